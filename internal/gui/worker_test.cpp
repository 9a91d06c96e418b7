// The monitor's worker thread: queued jobs in order, and a standing read that
// repeats by itself, gives way to queued jobs and stops when withdrawn.
#include "internal/gui/worker.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace gui {
namespace {

using namespace std::chrono_literals;

// What the jobs did, in order, with when each began.
struct journal {
  std::mutex mu;
  std::condition_variable cv;
  std::vector<std::string> names;
  std::vector<worker::Clock::time_point> at;

  worker::Job job(const std::string& name) {
    return [this, name](database::Database&) -> worker::Apply {
      // Notified under the lock, so that the journal is never touched once
      // the test has seen the job's entry.
      std::lock_guard<std::mutex> lock(mu);
      names.push_back(name);
      at.push_back(worker::Clock::now());
      cv.notify_all();
      return nullptr;
    };
  }

  // Waits until `n` jobs have run (or two seconds have passed).
  std::vector<std::string> after(size_t n) {
    std::unique_lock<std::mutex> lock(mu);
    cv.wait_for(lock, 2s, [&] { return names.size() >= n; });
    return names;
  }
};

TEST(Worker, AStandingReadRepeatsByItselfAfterQueuedJobsUntilWithdrawn) {
  // Nothing listens at the address: the jobs never use the handle.
  auto db = database::Database::New({"pw", "127.0.0.3", "db", "user"}).value();
  tui::Application app;
  journal j;  // destroyed after the worker
  worker w(db);
  ASSERT_TRUE(w.Start(app));

  const auto handed = worker::Clock::now();
  w.Repeat(j.job("refresh"), handed + 300ms, 200ms);
  w.Submit(j.job("cancel"));
  w.Submit(j.job("end"));
  EXPECT_EQ(j.after(4), (std::vector<std::string>{"cancel", "end", "refresh", "refresh"}));
  {
    std::lock_guard<std::mutex> lock(j.mu);
    ASSERT_GE(j.at.size(), 4u);
    EXPECT_LT(j.at[1] - handed, 250ms) << "queued jobs don't wait for the standing read";
    EXPECT_GE(j.at[2] - handed, 300ms) << "the first run begins when due, not before";
    EXPECT_GE(j.at[3] - j.at[2], 200ms) << "then a period after each run began";
    EXPECT_LT(j.at[3] - j.at[2], 400ms);
  }

  // The loop thread hasn't taken the outcomes (nothing runs the application
  // here), so the last run still counts as under way.
  EXPECT_FALSE(w.Withdraw());
  std::vector<std::string> before;
  {
    std::lock_guard<std::mutex> lock(j.mu);
    before = j.names;
  }
  std::this_thread::sleep_for(500ms);
  w.Submit(j.job("last"));
  before.push_back("last");
  EXPECT_EQ(j.after(before.size()), before) << "no run after Withdraw";
  w.Close();
}

}  // namespace
}  // namespace gui
