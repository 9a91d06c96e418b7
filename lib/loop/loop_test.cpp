// The poll loop of its own: watches, timers, and ending.
#include "lib/loop/loop.h"

#include <gtest/gtest.h>

#include <poll.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace loop {
namespace {

TEST(PollLoop, WatchesAndTimersRunInTheirOrderUntilDone) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  PollLoop l;
  std::vector<std::string> seen;
  uint64_t watch = 0;
  watch = l.Watch(fds[0], POLLIN, [&](short revents) {
    EXPECT_NE(revents & POLLIN, 0);
    char c;
    ASSERT_EQ(read(fds[0], &c, 1), 1);
    seen.push_back(std::string("read ") + c);
    l.Unwatch(watch);  // from its own handler
  });
  l.After(std::chrono::milliseconds(30), [&] { seen.push_back("late"); });
  const uint64_t dropped = l.After(std::chrono::milliseconds(10), [&] { seen.push_back("dropped"); });
  l.After(std::chrono::milliseconds(5), [&] {
    seen.push_back("early");
    ASSERT_EQ(write(fds[1], "x", 1), 1);
  });
  l.Cancel(dropped);
  ASSERT_TRUE(l.RunUntil([&] { return seen.size() == 3; }).ok());
  EXPECT_EQ(seen, (std::vector<std::string>{"early", "read x", "late"}));

  // Nothing left to wait for, and not done: it says so instead of hanging.
  EXPECT_FALSE(l.RunUntil([] { return false; }).ok());
  close(fds[0]);
  close(fds[1]);
}

}  // namespace
}  // namespace loop
