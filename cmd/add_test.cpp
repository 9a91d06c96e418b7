// Saving a new profile: the order of the checks, exclusive creation, names
// that are refused, and a failed write that leaves nothing behind.
#include "cmd/add.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/harness/process.h"
#include "tests/harness/tempdir.h"

namespace cmd {
namespace {

namespace fs = std::filesystem;

// A fresh hosts directory, in a temporary directory of the test's own.
class HostsDir {
 public:
  HostsDir() { harness::MakeDirs(hosts()); }
  std::string root() const { return root_.path(); }
  std::string hosts() const { return root_ / "hosts"; }
  std::string path(const std::string& name) const { return hosts() + "/" + name; }

 private:
  harness::TempDir root_;
};

std::string slurp(const std::string& path) { return harness::ReadFile(path); }

void put(const std::string& path, const std::string& text) { harness::WriteFile(path, text); }

model::HostDetails details(const std::string& host) { return {"pw", host, "sales", "ana"}; }

TEST(SaveProfile, WritesTheWholeProfileWithMode0600) {
  HostsDir dir;
  mode_t old = umask(022);
  SaveOutcome out = saveProfile(dir.hosts(), details("db1"));
  umask(old);
  ASSERT_EQ(out.kind, SaveOutcome::kSaved) << out.message;
  EXPECT_EQ(slurp(dir.path("db1")), model::EncodeHostDetails(details("db1")));
  struct stat st {};
  ASSERT_EQ(stat(dir.path("db1").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
}

TEST(SaveProfile, AnyEmptyValueIsBlankBeforeAnyOtherCheck) {
  HostsDir dir;
  put(dir.path("db1"), "old");
  std::vector<model::HostDetails> cases = {
      {"pw", "", "sales", "ana"},    {"pw", "db1", "", "ana"},
      {"pw", "db1", "sales", ""},    {"", "db1", "sales", "ana"},  // an existing host name: still blank first
      {"", "sub/x", "sales", "ana"},
  };
  for (const auto& d : cases) {
    EXPECT_EQ(saveProfile(dir.hosts(), d).kind, SaveOutcome::kBlank) << d.Hostname << "/" << d.Secret;
  }
  EXPECT_EQ(slurp(dir.path("db1")), "old");
  // Blanks are content.
  EXPECT_EQ(saveProfile(dir.hosts(), {" ", "  ", "\t", " "}).kind, SaveOutcome::kSaved);
}

TEST(SaveProfile, ExistingOrUnreadablePathsAreDuplicates) {
  HostsDir dir;
  put(dir.path("db1"), "old");
  put(dir.path("plain"), "a file");
  fs::create_directory(dir.path("present"));
  for (std::string host : {"db1", ".", "..", "present", "plain/x"}) {
    SaveOutcome out = saveProfile(dir.hosts(), details(host));
    EXPECT_EQ(out.kind, SaveOutcome::kDuplicate) << host;
  }
  EXPECT_EQ(slurp(dir.path("db1")), "old");
}

TEST(SaveProfile, CreationIsExclusiveAndNeverFollowsALink) {
  HostsDir dir;
  // A dangling link has no status of its own to report (stat follows it), so
  // only the exclusive creation stands between it and a file at its target,
  // as with a profile that appears after the status query.
  fs::create_symlink(dir.root() + "/target", dir.path("db1"));
  EXPECT_EQ(saveProfile(dir.hosts(), details("db1")).kind, SaveOutcome::kDuplicate);
  EXPECT_FALSE(fs::exists(dir.root() + "/target"));
}

TEST(SaveProfile, NamesWithASlashOrNulAreNotCreated) {
  HostsDir dir;
  fs::create_directory(dir.path("present"));
  const std::vector<std::string> hosts = {"sub/db1", "present/db1", "../db1", std::string("db1\0x", 5)};
  for (const std::string& host : hosts) {
    SaveOutcome out = saveProfile(dir.hosts(), details(host));
    EXPECT_EQ(out.kind, SaveOutcome::kCreateFailed) << host;
    EXPECT_EQ(out.message, "unable to create file: " + dir.hosts() + "/" + host);
  }
  EXPECT_FALSE(fs::exists(dir.path("present/db1")));
  EXPECT_FALSE(fs::exists(dir.root() + "/db1"));
  EXPECT_FALSE(fs::exists(dir.path("db1")));
}

TEST(SaveProfile, AMissingHostsDirectoryCannotBeCreatedIn) {
  HostsDir dir;
  SaveOutcome out = saveProfile(dir.root() + "/nowhere", details("db1"));
  EXPECT_EQ(out.kind, SaveOutcome::kCreateFailed);
  EXPECT_EQ(out.message, "unable to create file: " + dir.root() + "/nowhere/db1");
}

TEST(SaveProfile, AFailedWriteRemovesTheIncompleteFile) {
  HostsDir dir;
  // In a child: files may not grow at all, so the write fails after the
  // creation succeeded.
  EXPECT_TRUE(harness::RunWithFileSizeLimit(0, [&] {
    SaveOutcome out = saveProfile(dir.hosts(), details("db1"));
    return out.kind == SaveOutcome::kWriteFailed && out.message == "write " + dir.path("db1") + ": file too large";
  }));
  EXPECT_FALSE(fs::exists(dir.path("db1")));
}

}  // namespace
}  // namespace cmd
