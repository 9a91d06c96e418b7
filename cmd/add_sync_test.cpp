// Saving a profile whose directory can't be flushed to disk: the profile is
// complete and stays, and the failure is reported as a failed write is.
//
// The directory's flush is made to fail through a definition of fsync in this
// test program, which the saving's calls reach in place of the C library's (an
// I/O error can't be had from a healthy disk on demand); for files, and for
// directories while no error is set, it does the real system call.
#include "cmd/add.h"

#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include <gtest/gtest.h>

#include "tests/harness/tempdir.h"

namespace {

int gDirectoryError = 0;

}  // namespace

extern "C" int fsync(int fd) {
  struct stat st {};
  if (gDirectoryError != 0 && fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
    errno = gDirectoryError;
    return -1;
  }
  return static_cast<int>(syscall(SYS_fsync, fd));
}

namespace cmd {
namespace {

TEST(SaveProfile, AHostsDirectoryThatCantBeFlushedFailsButKeepsTheProfile) {
  harness::TempDir dir;
  harness::MakeDirs(dir / "hosts");
  const model::HostDetails details{"pw", "db1", "sales", "ana"};
  gDirectoryError = EIO;
  SaveOutcome out = saveProfile(dir / "hosts", details);
  gDirectoryError = 0;
  EXPECT_EQ(out.kind, SaveOutcome::kNotDurable);
  EXPECT_EQ(out.message, "sync " + dir.path() + "/hosts: input/output error");
  EXPECT_EQ(harness::ReadFile(dir / "hosts/db1"), model::EncodeHostDetails(details));
}

}  // namespace
}  // namespace cmd
