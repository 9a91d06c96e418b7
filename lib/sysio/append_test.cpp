// Appending a record whole or not at all, in a child process whose files may
// not grow past a limit (SIGXFSZ left at its default, which would end the
// child if a write went past the limit).
#include "lib/sysio/sysio.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include <gtest/gtest.h>

#include "tests/harness/tempdir.h"

namespace {

TEST(AppendWhole, AWriteThatFailsPartWayIsTakenBack) {
  struct Case {
    rlim_t limit;
    std::string data;
    int err;
    std::string after;
  };
  const Case cases[] = {
      {14, "0123456789", 0, "old\n0123456789"},  // fits exactly
      {10, "0123456789", EFBIG, "old\n"},        // 6 bytes fit: taken back
      {4, "0123456789", EFBIG, "old\n"},         // at the limit already
  };
  for (const Case& c : cases) {
    harness::TempDir dir;
    const std::string path = dir / "log";
    harness::WriteFile(path, "old\n");
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      rlimit limit{c.limit, c.limit};
      setrlimit(RLIMIT_FSIZE, &limit);
      int fd = open(path.c_str(), O_WRONLY | O_APPEND);
      _exit(fd < 0 ? 100 : sysio::AppendWhole(fd, c.data));
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << "limit " << c.limit << ": ended by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), c.err) << "limit " << c.limit;
    EXPECT_EQ(harness::ReadFile(path), c.after) << "limit " << c.limit;
  }
}

}  // namespace
