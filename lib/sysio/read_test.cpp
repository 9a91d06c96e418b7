// Reading small regular files whole: what is read, and what is refused at
// once instead of waited on or read without end; listing a directory.
#include "lib/sysio/sysio.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/harness/tempdir.h"

namespace {

// Runs the bounded file read and the directory listing against real entries in a fresh temporary
// directory for each test. The file read is driven by a table that pairs a path and a bound with
// either the content or the exact error text. The listing gets descriptors opened here and is
// checked once for success and once for failure.
TEST(ReadRegularFile, ReadsARegularFileWithinTheBoundAndRefusesTheRest) {
  harness::TempDir dir;
  harness::WriteFile(dir / "ten", "0123456789");
  harness::WriteFile(dir / "eleven", "0123456789a");
  harness::WriteFile(dir / "empty", "");
  harness::MakeDirs(dir / "sub");
  ASSERT_EQ(mkfifo((dir / "pipe").c_str(), 0644), 0);
  ASSERT_EQ(symlink("ten", (dir / "link").c_str()), 0);
  // The open follows the link to a character device, so fstat's file type refuses it before a byte
  // is read.
  ASSERT_EQ(symlink("/dev/zero", (dir / "zero").c_str()), 0);
  struct Case {
    std::string name;
    size_t max;
    bool ok;
    std::string text;  // the content, or the reason
  };
  // The bound is inclusive: 10 bytes pass at 10, 11 fail. A bound of 0 is worded in bytes although
  // 0 divides evenly into MiB.
  const Case cases[] = {
      {"ten", 10, true, "0123456789"},
      {"link", 10, true, "0123456789"},
      {"empty", 0, true, ""},
      {"eleven", 10, false, "larger than 10 bytes"},
      {"eleven", 0, false, "larger than 0 bytes"},
      {"sub", 10, false, "is a directory"},
      {"pipe", 10, false, "not a regular file"},  // no writer, and none waited for
      {"zero", 3 << 20, false, "not a regular file"},
      {"missing", 10, false, "no such file or directory"},
  };
  for (const Case& c : cases) {
    auto start = std::chrono::steady_clock::now();
    auto read = sysio::ReadRegularFile(dir / c.name, c.max);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2)) << c.name;
    ASSERT_EQ(read.ok(), c.ok) << c.name << " (" << c.max << ")";
    EXPECT_EQ(read.ok() ? read.value() : read.error().message(), c.text) << c.name << " (" << c.max << ")";
  }
}

TEST(ReadDirectory, ListsEveryEntryButTheDotsAndFailsOnWhatIsNoDirectory) {
  harness::TempDir dir;
  harness::WriteFile(dir / "a", "");
  harness::WriteFile(dir / ".hidden", "");
  harness::MakeDirs(dir / "sub");
  // ReadDirectory closes the descriptor on success and failure alike, so closing it here would be
  // a second close.
  auto listed = sysio::ReadDirectory(::open(dir.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC), dir.path());
  ASSERT_TRUE(listed.ok()) << listed.error().message();
  std::vector<std::string> names = listed.value();
  // readdir promises no order.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{".hidden", "a", "sub"}));

  // A regular file opens, but is not read as a directory.
  const std::string file = dir / "a";
  // Without O_DIRECTORY the open succeeds, leaving fdopendir to fail with ENOTDIR.
  auto refused = sysio::ReadDirectory(::open(file.c_str(), O_RDONLY | O_CLOEXEC), file);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().message(), status::Errno("readdir", file, ENOTDIR).message());
}

}  // namespace
