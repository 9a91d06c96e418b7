// Tests of the loop's commands. The loop itself runs on a real terminal in
// the black-box tests.
#include "lib/mvu/mvu.h"

#include <gtest/gtest.h>

#include <chrono>
#include <stop_token>
#include <thread>

namespace mvu {
namespace {

// Calls the command directly on the test's thread, with no loop running. The clock is read after
// Tick has returned, so the 20 ms must pass inside the call itself.
TEST(Commands, TickYieldsItsMessageOnceAfterTheWait) {
  struct Pulse {
    int n;
  };
  Cmd tick = Tick(std::chrono::milliseconds(20), [](auto) { return Msg(Pulse{7}); });
  auto before = std::chrono::steady_clock::now();
  std::stop_source source;
  Msg msg = tick(source.get_token());
  EXPECT_GE(std::chrono::steady_clock::now() - before, std::chrono::milliseconds(20));
  ASSERT_NE(msg.As<Pulse>(), nullptr);
  EXPECT_EQ(msg.As<Pulse>()->n, 7);
}

TEST(Commands, TickStopsWaitingWhenTheLoopEnds) {
  Cmd tick = Tick(std::chrono::seconds(30), [](auto) { return Msg(1); });
  std::stop_source source;
  std::thread stopper([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    source.request_stop();
  });
  auto before = std::chrono::steady_clock::now();
  Msg msg = tick(source.get_token());
  stopper.join();
  // Far above the 20 ms before the stop and far below the 30 s wait, so a slow machine passes and
  // a wait that ignores the stop fails.
  EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(5));
  EXPECT_TRUE(msg.empty());
}

}  // namespace
}  // namespace mvu
