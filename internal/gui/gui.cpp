// The monitor application: building the screen, running the loop, and the
// reads that run beside it.
#include "internal/gui/gui.h"

#include <chrono>
#include <condition_variable>
#include <ctime>
#include <mutex>
#include <system_error>

#include "logger/logger.h"

namespace gui {

namespace {

constexpr auto kRefreshPeriod = std::chrono::seconds(2);

std::string clockNow() {
  std::time_t t = std::time(nullptr);
  std::tm tm{};
  localtime_r(&t, &tm);
  char buf[16];
  std::strftime(buf, sizeof buf, "%H:%M:%S", &tm);
  return buf;
}

// The label of a panel in the tab bar: a region named after its index.
std::string tabLabel(int index, const std::string& name) {
  std::string title = name;
  if (!title.empty() && title[0] >= 'a' && title[0] <= 'z') title[0] = static_cast<char>(title[0] - 'a' + 'A');
  return "  [\"" + std::to_string(index) + "\"]" + std::to_string(index + 1) + " " + title + "[\"\"] ";
}

}  // namespace

// Shared by the monitor and its reader thread. The reader may outlive the
// monitor (abandoned in the middle of a read); it then finds `app` null,
// drops the outcome and ends.
struct Gui::Reads {
  std::mutex mu;
  std::condition_variable cv;
  tui::Application* app = nullptr;  // set while the monitor runs
  bool stop = false;
  bool requested = false;            // a read is asked for; `done` takes its outcome
  bool inFlight = false;             // the reader is reading
  std::function<void(Read)> done;
};

std::unique_ptr<Gui> Gui::New(std::shared_ptr<database::Database> db) {
  return std::unique_ptr<Gui>(new Gui(std::move(db)));
}

Gui::Gui(std::shared_ptr<database::Database> db)
    : app(std::make_unique<tui::Application>()),
      panels(std::make_shared<tui::Panels>()),
      db(std::move(db)),
      reads_(std::make_shared<Reads>()) {}

Gui::~Gui() { closeReads(); }

Read Gui::readNow() {
  auto sessions = db->UserSessions();
  return Read{std::move(sessions), clockNow()};
}

void Gui::initPanels() {
  state.tabBar = std::make_shared<tui::TextView>();
  state.tabBar->SetRegions(true);
  auto sessions = newSessions(*this);
  logger::Lgr({"info", {{"initPanels", "ran"}}, "got this far"});
  panels->AddPanel(sessions->name(), sessions, true, true);
  state.tabBar->Write(tabLabel(0, sessions->name()));
  state.tabBar->Highlight({std::to_string(state.panels.currentPanel)});
  state.panels.panel.push_back(sessions);
  app->SetRoot(panels, true);
}

status::Error Gui::Start() {
  initPanels();
  logger::Lgr({"info", {{"init", "ran"}}, "got this far"});

  {
    std::lock_guard<std::mutex> lock(reads_->mu);
    reads_->app = app.get();
    reads_->stop = false;
  }
  try {
    // The reader: every period it has each panel ask for a read again, and
    // it runs the reads asked for, one at a time; each outcome goes to the
    // loop thread, which wakes only to show it. Once the reader runs it alone
    // uses the database handle (the first read ran on this thread before).
    // A read under way may be abandoned: after it, the reader looks at the
    // shared state only and ends, so it may outlive the monitor.
    reader_ = std::thread([reads = reads_, db = db, this] {
      std::unique_lock<std::mutex> lock(reads->mu);
      auto next = std::chrono::steady_clock::now() + kRefreshPeriod;
      while (true) {
        bool asked = reads->cv.wait_until(lock, next, [&] { return reads->stop || reads->requested; });
        if (reads->stop) return;
        if (!asked) {
          // The panels ask without the lock; their requests are found at
          // the top of the loop. After a read that ran past the period the
          // next one starts at once.
          next = std::chrono::steady_clock::now() + kRefreshPeriod;
          lock.unlock();
          refresh();
          lock.lock();
          continue;
        }
        reads->requested = false;
        reads->inFlight = true;
        auto done = std::move(reads->done);
        lock.unlock();
        Read read{db->UserSessions(), clockNow()};
        lock.lock();
        reads->inFlight = false;
        if (reads->app != nullptr && done) {
          reads->app->Post([done = std::move(done), read = std::move(read)]() mutable { done(std::move(read)); });
        }
      }
    });
  } catch (const std::system_error&) {
    // Without its reader the monitor still shows its first read.
  }

  status::Error err = app->Run();
  closeReads();
  return err;
}

void Gui::Stop() { app->Stop(); }

void Gui::refresh() {
  for (auto& p : state.panels.panel) p->entries(*this);
}

bool Gui::readAsync(std::function<void(Read)> done) {
  {
    std::lock_guard<std::mutex> lock(reads_->mu);
    if (reads_->inFlight || reads_->requested || reads_->app == nullptr) return false;
    reads_->requested = true;
    reads_->done = std::move(done);
  }
  reads_->cv.notify_all();
  return true;
}

void Gui::closeReads() {
  bool reading;
  {
    std::lock_guard<std::mutex> lock(reads_->mu);
    reads_->app = nullptr;
    reads_->stop = true;
    reads_->done = nullptr;
    reading = reads_->inFlight;
  }
  reads_->cv.notify_all();
  // A read under way is never waited for: the server may not answer.
  if (reader_.joinable()) {
    if (reading) {
      reader_.detach();
    } else {
      reader_.join();
    }
  }
}

}  // namespace gui
