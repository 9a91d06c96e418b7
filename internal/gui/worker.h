// The monitor's one background thread: it runs the reads and actions on the
// database handle, one at a time, in the order they were handed over, and
// hands each outcome to the application's loop thread. The loop thread alone
// decides what to read; the worker only does what it is given. The refresh
// of the panel on screen is a standing read that the worker repeats by
// itself, so that the loop thread wakes only to show what each run read.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <thread>

#include "internal/database/database.h"
#include "lib/tui/application.h"

namespace gui {

class worker {
 public:
  // What a job gives back: work for the loop thread (may be empty).
  using Apply = std::function<void()>;
  // Runs on the worker thread with the handle; it must touch nothing but the
  // handle and what it captured by value.
  using Job = std::function<Apply(database::Database&)>;

  explicit worker(std::shared_ptr<database::Database> db);
  // Close.
  ~worker();
  worker(const worker&) = delete;
  worker& operator=(const worker&) = delete;

  // Starts the thread; outcomes go to `app` by Post. False when no thread
  // can be made (the monitor then keeps what it read before).
  bool Start(tui::Application& app);

  using Clock = std::chrono::steady_clock;

  // Queues a job (from the loop thread). Ignored before Start and after
  // Close.
  void Submit(Job job);

  // Makes `job` the standing read (from the loop thread), in place of any
  // other: it runs first at `first`, then `period` after each run began (at
  // once after a run that took longer), until Withdraw or Close; queued jobs
  // go first. Ignored before Start and after Close.
  void Repeat(Job job, Clock::time_point first, Clock::duration period);

  // Drops the standing read (from the loop thread): true when none of its
  // runs is under way, false when one is, whose outcome still comes.
  bool Withdraw();

  // Drops the jobs that haven't started and ends the thread. A job under way is never
  // waited for (the server may not answer): the thread is let go, finds on
  // return that it was closed, drops the outcome and ends.
  void Close();

 private:
  struct Shared;
  std::shared_ptr<Shared> shared_;
  std::shared_ptr<database::Database> db_;
  std::thread thread_;
};

}  // namespace gui
