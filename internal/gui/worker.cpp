// The monitor's background thread and its queue of jobs.
#include "internal/gui/worker.h"

#include <condition_variable>
#include <deque>
#include <mutex>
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
        shared->cv.wait(lock, [&] { return shared->closed || !shared->jobs.empty(); });
        if (shared->closed) return;
        Job job = std::move(shared->jobs.front());
        shared->jobs.pop_front();
        shared->busy = true;
        lock.unlock();
        Apply apply = job(*db);
        job = nullptr;
        lock.lock();
        shared->busy = false;
        if (shared->app != nullptr && apply) shared->app->Post(std::move(apply));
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

void worker::Close() {
  bool busy;
  {
    std::lock_guard<std::mutex> lock(shared_->mu);
    shared_->closed = true;
    shared_->app = nullptr;
    shared_->jobs.clear();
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
