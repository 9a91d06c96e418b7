// The monitor's one background thread: it runs the reads and actions on the
// database handle, one at a time, in the order they were handed over, and
// hands each outcome to the application's loop thread. The loop thread alone
// decides when to read; the worker only does what it is given.
#pragma once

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

  // Queues a job (from the loop thread). Ignored before Start and after
  // Close.
  void Submit(Job job);

  // Drops the queued jobs and ends the thread. A job under way is never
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
