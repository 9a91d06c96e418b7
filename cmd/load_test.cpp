// Reading the chosen profile's file.
#include "cmd/load.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>

#include <fcntl.h>
#include <sys/stat.h>

#include "tests/harness/tempdir.h"

#include "tests/harness/tempdir.h"

namespace cmd {
namespace {

TEST(ReadProfileFile, GivesTheContentOrNothingAndNeverWaits) {
  harness::TempDir tmp;
  const std::string& dir = tmp.path();
  std::string big(10000, 'x');
  std::ofstream(dir + "/file") << "{\n \"a\": 1\n}" << big;
  mkdir((dir + "/sub").c_str(), 0755);
  mkfifo((dir + "/pipe").c_str(), 0644);

  EXPECT_EQ(readProfileFile(dir + "/file"), "{\n \"a\": 1\n}" + big);
  EXPECT_EQ(readProfileFile(dir + "/missing"), "");
  EXPECT_EQ(readProfileFile(dir + "/sub"), "");
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(readProfileFile(dir + "/pipe"), "");  // no writer: must not block
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
}

// Only a regular file of at most 1 MiB is read; anything else reads as
// nothing (and so fails to decode), at once and without growing memory.
TEST(ReadProfileFile, ReadsOnlyARegularFileWithinTheBound) {
  harness::TempDir dir;
  const std::string profile = "{\n \"hostname\": \"db1\"\n}";
  const std::string padded = profile + std::string((1 << 20) - profile.size(), ' ');
  harness::WriteFile(dir / "at-bound", padded);
  harness::WriteFile(dir / "over-bound", padded + " ");
  ASSERT_EQ(symlink("/dev/zero", (dir / "zero").c_str()), 0);
  ASSERT_EQ(symlink("/dev/urandom", (dir / "urandom").c_str()), 0);
  ASSERT_EQ(symlink("at-bound", (dir / "link").c_str()), 0);
  ASSERT_EQ(mkfifo((dir / "fed-pipe").c_str(), 0644), 0);
  // A writer waits on the pipe with a profile; the reader must not take it.
  int writerReady = open((dir / "fed-pipe").c_str(), O_RDWR | O_NONBLOCK);
  ASSERT_GE(writerReady, 0);
  ASSERT_EQ(write(writerReady, profile.data(), profile.size()), static_cast<ssize_t>(profile.size()));

  struct Case {
    std::string name;
    std::string content;
  };
  const Case cases[] = {
      {"at-bound", padded}, {"link", padded},  // a link to a regular file is read as that file
      {"over-bound", ""},   {"zero", ""},     {"urandom", ""}, {"fed-pipe", ""},
  };
  for (const Case& c : cases) {
    auto start = std::chrono::steady_clock::now();
    // Compared without printing: the texts run to a mebibyte.
    std::string got = readProfileFile(dir / c.name);
    EXPECT_TRUE(got == c.content) << c.name << ": " << got.size() << " bytes";
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2)) << c.name;
  }
  close(writerReady);
}

}  // namespace
}  // namespace cmd
