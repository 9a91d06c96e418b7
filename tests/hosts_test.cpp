// Listing the hosts directory (readHosts) through tests/tools/list_hosts and,
// for the roads that end the process, through vantrel load itself, after the
// real settings initialisation, in a fresh home.
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/blackbox.h"
#include "tests/harness/process.h"
#include "tests/harness/tempdir.h"

namespace {

// VANTREL_TOOLS_DIR is a string literal from the build. Wrapping it in std::string lets + join the
// name to it.
const std::string kTool = std::string(VANTREL_TOOLS_DIR) + "/list_hosts";

// The programs that reach readHosts: the listing tool, and vantrel load, which
// lists the hosts directory before anything else it does.
const std::vector<std::vector<std::string>> kReaders = {{kTool}, {blackbox::VantrelBinary(), "load"}};

// Keeps the filtered names beside the raw run, so a test can compare the entries and still check
// the exact output, error text and exit status.
struct Listing {
  std::vector<std::string> names;  // stdout lines, without the settings file notice
  harness::RunResult run;
};

// Runs one of the readers with HOSTSDIRECTORY set to the directory under test, then splits its
// standard output into names at the line feeds. A name used with it must therefore hold no line
// feed and must not start like the settings notice.
Listing listHosts(const harness::TempDir& home, const std::string& hosts,
                  const std::vector<std::string>& argv = {kTool}) {
  harness::RunOptions options;
  options.env = {
      {"HOME", home.path()}, {"HOSTSDIRECTORY", hosts}, {"LOGSDIRECTORY", home / "logs"}, {"LOGFILE", "log"}};
  // The log directory must exist, or a record would fall back to standard error and break the
  // checks that it is empty. The log file itself isn't made here, so finding it later proves that
  // the program opened it.
  harness::MakeDirs(home / "logs");
  Listing l;
  l.run = harness::Run(argv, options);
  std::istringstream out(l.run.out);
  for (std::string line; std::getline(out, line);) {
    if (line.rfind("Using config file: ", 0) == 0) continue;
    l.names.push_back(line);
  }
  return l;
}

// What the settings initialisation prints before any action runs.
std::string settingsNotice(const harness::TempDir& home) {
  return "Using config file: " + home.path() + "/.vantrel/config/config.toml\n";
}

// The directory's entries as the system gives them, "." and ".." left out.
std::vector<std::string> systemOrder(const std::string& path) {
  std::vector<std::string> names;
  DIR* dir = ::opendir(path.c_str());
  if (dir == nullptr) {
    ADD_FAILURE() << "opendir " << path;
    return names;
  }
  // readdir gives no sorted order, and nothing is sorted here: the expectation is the order of the
  // file system itself.
  while (const dirent* e = ::readdir(dir)) {
    std::string name = e->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  ::closedir(dir);
  return names;
}

TEST(ReadHosts, ListsEveryEntryInTheSystemsOrder) {
  harness::TempDir home;
  const std::string hosts = home / "hosts";
  harness::MakeDirs(hosts + "/subdir");
  for (std::string name : {"db1", "db-2.example.com", ".hidden", "my host", "Zeta", "10.0.0.5", "caf\xc3\xa9", "a", "b",
                           "c", "d", "e", "f", "g", "h"}) {
    harness::WriteFile(hosts + "/" + name, "{}", 0600);
  }
  ASSERT_EQ(::symlink("db1", (hosts + "/link").c_str()), 0);
  // Read after the last entry is made, since adding one may change the order. The 17 entries are
  // 15 files, the subdirectory and the link.
  std::vector<std::string> want = systemOrder(hosts);
  ASSERT_EQ(want.size(), 17u);

  Listing l = listHosts(home, hosts);
  EXPECT_EQ(l.run.status, 0) << l.run.err;
  EXPECT_EQ(l.run.err, "");
  EXPECT_EQ(l.names, want);
}

TEST(ReadHosts, EmptyDirectoryGivesNoNames) {
  harness::TempDir home;
  harness::MakeDirs(home / "hosts");
  Listing l = listHosts(home, home / "hosts");
  EXPECT_EQ(l.run.status, 0) << l.run.err;
  EXPECT_EQ(l.run.err, "");
  EXPECT_TRUE(l.names.empty());
}

TEST(ReadHosts, MissingDirectoryLogsErrorAndEndsWithZero) {
  for (const auto& argv : kReaders) {
    harness::TempDir home;
    const std::string hosts = home / "gone";
    // A missing directory is an ordinary end with status 0. The error shows up in the log alone,
    // while the screen gets just the settings notice.
    Listing l = listHosts(home, hosts, argv);
    EXPECT_EQ(l.run.status, 0) << argv[0];
    EXPECT_EQ(l.run.out, settingsNotice(home)) << argv[0];
    EXPECT_EQ(l.run.err, "") << argv[0];
    EXPECT_TRUE(std::regex_match(
        harness::ReadFile(home / "logs/log"),
        std::regex("time=\"[^\"]+\" level=error msg=\"unable to access directory\" filepath=" + hosts + "\n")))
        << argv[0] << ": " << harness::ReadFile(home / "logs/log");
  }
}

TEST(ReadHosts, PathThatOpensButIsNoDirectoryIsFatal) {
  for (const auto& argv : kReaders) {
    harness::TempDir home;
    harness::WriteFile(home / "file", "{}");
    // A blocking open of a pipe that has no writer would wait for ever, so the fifo also checks
    // that the reader doesn't hang; timedOut below tells that apart from a wrong status.
    ASSERT_EQ(::mkfifo((home / "fifo").c_str(), 0600), 0);
    for (std::string name : {"file", "fifo"}) {
      const std::string hosts = home / name;
      Listing l = listHosts(home, hosts, argv);
      EXPECT_EQ(l.run.status, 1) << argv[0] << " " << name;
      EXPECT_FALSE(l.run.timedOut) << argv[0] << " " << name;
      EXPECT_EQ(l.run.out, settingsNotice(home)) << argv[0] << " " << name;
      EXPECT_TRUE(std::regex_match(
          l.run.err, std::regex(R"(\d{4}/\d\d/\d\d \d\d:\d\d:\d\d readdir )" + hosts + ": not a directory\n")))
          << argv[0] << ": " << l.run.err;
      // The fatal line goes to standard error without passing through the event log, so not even
      // an empty log file may appear.
      EXPECT_FALSE(harness::Exists(home / "logs/log")) << argv[0] << " " << name;
    }
  }
}

}  // namespace
