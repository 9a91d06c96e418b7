// The monitor's background thread: its queue of jobs and its standing read.
#include "internal/gui/worker.h"

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <system_error>

namespace gui {

// Shared by the worker's owner and its thread, which may outlive the owner
// (let go in the middle of a job); it then finds `app` null and ends.
struct worker::Shared {
  std::mutex mu;
  std::condition_variable cv;
  tui::Application* app = nullptr;  // set while running; null once closed
  bool closed = false;
  bool busy = false;  // a job is under way
  std::deque<Job> jobs;
  // The standing read.
  struct standing {
    Job job;
    Clock::time_point due;  // its next run
    Clock::duration period;
    uint64_t generation;  // which Repeat set it
  };
  std::optional<standing> repeat;
  uint64_t generation = 0;
  // A run of the standing read began and the loop thread hasn't taken its
  // outcome yet.
  bool inFlight = false;
};

worker::worker(std::shared_ptr<database::Database> db)
    : shared_(std::make_shared<Shared>()), db_(std::move(db)) {}

worker::~worker() { Close(); }

bool worker::Start(tui::Application& app) {
  {
    std::lock_guard<std::mutex> lock(shared_->mu);
    if (shared_->closed || shared_->app != nullptr) return false;
    shared_->app = &app;
  }
  try {
    thread_ = std::thread([shared = shared_, db = db_] {
      std::unique_lock<std::mutex> lock(shared->mu);
      while (true) {
        if (shared->closed) return;
        Job job;
        std::optional<uint64_t> run;  // the generation of the standing read run
        const Clock::time_point began = Clock::now();
        if (!shared->jobs.empty()) {
          job = std::move(shared->jobs.front());
          shared->jobs.pop_front();
        } else if (shared->repeat && began >= shared->repeat->due) {
          job = shared->repeat->job;
          run = shared->repeat->generation;
          shared->inFlight = true;
        } else {
          if (shared->repeat) {
            shared->cv.wait_until(lock, shared->repeat->due);
          } else {
            shared->cv.wait(lock);
          }
          continue;
        }
        shared->busy = true;
        lock.unlock();
        Apply apply = job(*db);
        job = nullptr;
        lock.lock();
        shared->busy = false;
        if (!run) {
          if (shared->app != nullptr && apply) shared->app->Post(std::move(apply));
          continue;
        }
        if (shared->repeat && shared->repeat->generation == *run) {
          shared->repeat->due = std::max(began + shared->repeat->period, Clock::now());
        }
        if (shared->app != nullptr) {
          // Once the loop thread has the outcome, the run is no longer under way.
          shared->app->Post([shared, apply = std::move(apply)] {
            {
              std::lock_guard<std::mutex> taken(shared->mu);
              shared->inFlight = false;
            }
            if (apply) apply();
          });
        }
      }
    });
  } catch (const std::system_error&) {
    std::lock_guard<std::mutex> lock(shared_->mu);
    shared_->app = nullptr;
    return false;
  }
  return true;
}

void worker::Submit(Job job) {
  {
    std::lock_guard<std::mutex> lock(shared_->mu);
    if (shared_->closed || shared_->app == nullptr) return;
    shared_->jobs.push_back(std::move(job));
  }
  shared_->cv.notify_one();
}

void worker::Repeat(Job job, Clock::time_point first, Clock::duration period) {
  {
    std::lock_guard<std::mutex> lock(shared_->mu);
    if (shared_->closed || shared_->app == nullptr) return;
    shared_->repeat = Shared::standing{std::move(job), first, period, ++shared_->generation};
  }
  shared_->cv.notify_one();
}

bool worker::Withdraw() {
  std::lock_guard<std::mutex> lock(shared_->mu);
  shared_->repeat.reset();
  return !shared_->inFlight;
}

void worker::Close() {
  bool busy;
  {
    std::lock_guard<std::mutex> lock(shared_->mu);
    shared_->closed = true;
    shared_->app = nullptr;
    shared_->jobs.clear();
    shared_->repeat.reset();
    busy = shared_->busy;
  }
  shared_->cv.notify_all();
  if (!thread_.joinable()) return;
  if (busy) {
    thread_.detach();
  } else {
    thread_.join();
  }
}

}  // namespace gui
