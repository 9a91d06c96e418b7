// Reading small regular files whole: what is read, and what is refused at
// once instead of waited on or read without end.
#include "lib/sysio/sysio.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <string>

#include <gtest/gtest.h>

#include "tests/harness/tempdir.h"

namespace {

TEST(ReadRegularFile, ReadsARegularFileWithinTheBoundAndRefusesTheRest) {
  harness::TempDir dir;
  harness::WriteFile(dir / "ten", "0123456789");
  harness::WriteFile(dir / "eleven", "0123456789a");
  harness::WriteFile(dir / "empty", "");
  harness::MakeDirs(dir / "sub");
  ASSERT_EQ(mkfifo((dir / "pipe").c_str(), 0644), 0);
  ASSERT_EQ(symlink("ten", (dir / "link").c_str()), 0);
  ASSERT_EQ(symlink("/dev/zero", (dir / "zero").c_str()), 0);
  struct Case {
    std::string name;
    size_t max;
    bool ok;
    std::string text;  // the content, or the reason
  };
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

}  // namespace
