// A new file is made durable: after the file itself, the directory that holds
// its name is flushed to disk; and what a failure of that flush leaves.
//
// The flushes are watched through a definition of fsync in this test program,
// which the helper's calls reach in place of the C library's: it records the
// file of each descriptor it is given, can fail for directories (an I/O error
// can't be had from a healthy disk on demand), and otherwise does the real
// system call.
#include "lib/sysio/sysio.h"

#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "tests/harness/tempdir.h"

namespace {

std::vector<std::pair<dev_t, ino_t>> gFlushed;
int gDirectoryError = 0;

std::pair<dev_t, ino_t> fileOf(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(stat(path.c_str(), &st), 0) << path;
  return {st.st_dev, st.st_ino};
}

}  // namespace

extern "C" int fsync(int fd) {
  struct stat st {};
  if (fstat(fd, &st) == 0) {
    gFlushed.emplace_back(st.st_dev, st.st_ino);
    if (S_ISDIR(st.st_mode) && gDirectoryError != 0) {
      errno = gDirectoryError;
      return -1;
    }
  }
  return static_cast<int>(syscall(SYS_fsync, fd));
}

namespace {

TEST(CreateNewDurably, FlushesTheFileThenItsDirectory) {
  harness::TempDir dir;
  harness::MakeDirs(dir / "hosts");
  gFlushed.clear();
  auto failure = sysio::CreateNew(dir / "hosts/db1", "profile", 0600);
  ASSERT_FALSE(failure.has_value()) << failure->step << " " << failure->err;
  const std::vector<std::pair<dev_t, ino_t>> expected = {fileOf(dir / "hosts/db1"), fileOf(dir / "hosts")};
  EXPECT_EQ(gFlushed, expected);
}

// The file is complete by then, so it stays whatever the directory's flush
// gives; a file system that can't flush directories at all (EINVAL) is no
// failure.
TEST(CreateNewDurably, AFailedDirectoryFlushKeepsTheCompleteFile) {
  struct Case {
    int err;
    bool fails;
  };
  const Case cases[] = {{EIO, true}, {ENOSPC, true}, {EINVAL, false}};
  for (const Case& c : cases) {
    harness::TempDir dir;
    gDirectoryError = c.err;
    auto failure = sysio::CreateNew(dir / "f", "all of it", 0600);
    gDirectoryError = 0;
    ASSERT_EQ(failure.has_value(), c.fails) << c.err;
    if (failure) {
      EXPECT_EQ(failure->step, "sync directory");
      EXPECT_EQ(failure->err, c.err);
    }
    EXPECT_EQ(harness::ReadFile(dir / "f"), "all of it") << c.err;
  }
}

}  // namespace
