/*
 * Runs the helpers against the real system, with temporary files, pipes and signals the process
 * raises on itself. The tests bring about each failure themselves and check the errno together
 * with what is left on disk. Umask, signal handlers and signal masks outlive a single call, so the
 * order of setting, calling and putting back matters in the tests that touch them.
 */
#include "lib/sysio/sysio.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <string>
#include <thread>

#include "tests/harness/process.h"
#include "tests/harness/tempdir.h"

namespace {

std::string slurp(const std::string& path) { return harness::ReadFile(path); }

TEST(CreateNew, WritesTheWholeTextWithTheGivenMode) {
  harness::TempDir dir;
  const std::string path = dir / "f";
  // A known umask makes the resulting mode predictable: 022 takes no bit away from 0640. It is put
  // back before the assertions, which may leave the test early.
  mode_t old = umask(022);
  auto failure = sysio::CreateNew(path, "line one\nline two", 0640);
  umask(old);
  ASSERT_FALSE(failure.has_value()) << failure->step << " " << failure->err;
  EXPECT_EQ(slurp(path), "line one\nline two");
  struct stat st {};
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
}

TEST(CreateNew, RefusesAnExistingFileAndLeavesItAlone) {
  harness::TempDir dir;
  const std::string path = dir / "f";
  ASSERT_FALSE(sysio::CreateNew(path, "first", 0600).has_value());
  // The exclusive open fails before anything is written, and that path must not reach the unlink
  // meant for a half-written file.
  auto failure = sysio::CreateNew(path, "second", 0600);
  ASSERT_TRUE(failure.has_value());
  EXPECT_EQ(failure->step, "open");
  EXPECT_EQ(failure->err, EEXIST);
  EXPECT_EQ(slurp(path), "first");
}

TEST(CreateNew, AMissingDirectoryFailsAtOpen) {
  harness::TempDir dir;
  auto failure = sysio::CreateNew(dir / "no/f", "x", 0600);
  ASSERT_TRUE(failure.has_value());
  EXPECT_EQ(failure->step, "open");
  EXPECT_EQ(failure->err, ENOENT);
}

// A file size limit makes the write fail part-way; nothing may stay behind.
TEST(CreateNew, RemovesAFileItCouldNotComplete) {
  harness::TempDir dir;
  const std::string path = dir / "f";
  EXPECT_TRUE(harness::RunWithFileSizeLimit(4, [&] {
    // The first write takes 4 of the 20 bytes; WriteAll then tries the other 16 and gets EFBIG.
    auto failure = sysio::CreateNew(path, "more than four bytes", 0600);
    return failure && failure->step == "write" && failure->err == EFBIG;
  }));
  EXPECT_NE(access(path.c_str(), F_OK), 0);
}

// On a non-blocking pipe whose buffer fills up, the rest waits until the
// reader has made room; every byte arrives in order.
TEST(WriteAll, WaitsForRoomOnAFullNonBlockingDescriptor) {
  int fds[2];
  ASSERT_EQ(pipe2(fds, O_NONBLOCK), 0);
  std::string data;
  // Far more than a pipe holds by default on Linux (65536 bytes), so the writer must meet EAGAIN
  // and poll. The repeating alphabet makes a lost or misplaced piece show up.
  for (int i = 0; i < 300000; ++i) data += static_cast<char>('a' + i % 26);
  std::string received;
  std::thread reader([&] {
    int flags = fcntl(fds[0], F_GETFL);
    // Only the read end becomes blocking, as each end has its own flags. Otherwise a read from an
    // empty pipe would give -1 and end the loop too early.
    fcntl(fds[0], F_SETFL, flags & ~O_NONBLOCK);
    char buf[4096];
    ssize_t n;
    while ((n = read(fds[0], buf, sizeof buf)) > 0) received.append(buf, static_cast<size_t>(n));
  });
  EXPECT_EQ(sysio::WriteAll(fds[1], data), 0);
  // The reader's loop ends only once the write end is closed, so joining first would hang.
  close(fds[1]);
  reader.join();
  close(fds[0]);
  EXPECT_EQ(received, data);
}

TEST(WriteAll, GivesTheErrnoOfAFailedWrite) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  close(fds[0]);
  // By default SIGPIPE would end the process before write could return EPIPE.
  signal(SIGPIPE, SIG_IGN);
  EXPECT_EQ(sysio::WriteAll(fds[1], "x"), EPIPE);
  close(fds[1]);
}

TEST(SignalRedirect, SignalsArriveAsBytesUntilRestored) {
  sysio::Pipe pipe;
  ASSERT_EQ(pipe.Open(), 0);
  struct sigaction before {};
  sigaction(SIGUSR1, nullptr, &before);
  signal(SIGUSR2, SIG_IGN);
  {
    sysio::SignalRedirect redirect(pipe.WriteEnd());
    ASSERT_TRUE(redirect.Add(SIGUSR1, true));
    ASSERT_TRUE(redirect.Add(SIGUSR2, true));
    // The handler has run by the time raise returns, so the byte is already in the pipe for the
    // non-blocking read below. Room for eight bytes lets an unwanted second one show in the count.
    raise(SIGUSR1);
    raise(SIGUSR2);  // ignored before, so still ignored: no byte
    unsigned char bytes[8];
    ASSERT_EQ(read(pipe.ReadEnd(), bytes, sizeof bytes), 1);
    EXPECT_EQ(bytes[0], SIGUSR1);
  }
  struct sigaction after {};
  sigaction(SIGUSR1, nullptr, &after);
  EXPECT_EQ(after.sa_handler, before.sa_handler);
  sigaction(SIGUSR2, nullptr, &after);
  EXPECT_EQ(after.sa_handler, SIG_IGN);
  signal(SIGUSR2, SIG_DFL);
}

std::atomic<int> gCaught{0};
void countSignal(int) { gCaught.fetch_add(1); }

// SIGWINCH, whose default action is to do nothing, shows both halves without
// ending the test: the handler is passed over once, then is back in place
// with the signal mask as it was.
TEST(RaiseDefault, TakesTheDefaultActionOnceThenPutsTheHandlingBack) {
  struct sigaction counting {};
  struct sigaction before {};
  counting.sa_handler = countSignal;
  sigemptyset(&counting.sa_mask);
  ASSERT_EQ(sigaction(SIGWINCH, &counting, &before), 0);
  sigset_t blocked;
  sigset_t mask;
  sigemptyset(&blocked);
  sigaddset(&blocked, SIGWINCH);
  // Blocked on purpose: RaiseDefault has to unblock the signal itself, or it would stay pending
  // instead of being taken.
  pthread_sigmask(SIG_BLOCK, &blocked, &mask);
  gCaught.store(0);

  sysio::RaiseDefault(SIGWINCH);
  EXPECT_EQ(gCaught.load(), 0);
  sigset_t now;
  pthread_sigmask(SIG_BLOCK, nullptr, &now);
  EXPECT_EQ(sigismember(&now, SIGWINCH), 1) << "the mask is not as it was";
  sigset_t pending;
  sigpending(&pending);
  // A signal left pending would reach the handler once the mask is put back and spoil the count of
  // 1 below.
  EXPECT_EQ(sigismember(&pending, SIGWINCH), 0);

  pthread_sigmask(SIG_SETMASK, &mask, nullptr);
  raise(SIGWINCH);
  EXPECT_EQ(gCaught.load(), 1);
  sigaction(SIGWINCH, &before, nullptr);
}

}  // namespace
