// The full-screen application: takes over the terminal, draws a root item,
// and runs the event loop that feeds it keys, mouse events and size changes
// until it is stopped, then gives the terminal back exactly as it was.
//
// The loop waits on the terminal and on a wake-up pipe only, so an idle
// application uses no processor time and Stop and Post work from any thread.
// While it runs, SIGTERM, SIGHUP, SIGINT and SIGQUIT sent from outside (unless
// they were ignored) restore the terminal first and then take their usual
// effect; an exception that escapes to std::terminate restores the terminal
// before the process aborts. SIGTSTP from outside gives the terminal back as
// it was while the process is stopped; when it is continued (and after any
// SIGCONT, such as one that follows a SIGSTOP) the program's terminal modes
// are set again and the screen is drawn whole. Ctrl+Z, which raw mode turns
// into a key, sends SIGTSTP to the process group as the terminal would, so
// it suspends the application the same way. When the terminal is given back
// at the end, what was typed and not read is discarded.
//
// What a screen costs is bounded, whatever size the terminal reports: the
// application draws at most kMaxColumns by kMaxRows cells (the rest of a
// larger terminal stays blank), ncurses is never given a larger size either,
// and the memory of a larger screen is given back when the window shrinks.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "lib/loop/loop.h"
#include "lib/status/status.h"
#include "lib/tui/widget.h"

namespace tui {

// The largest screen the application draws on, in cells. Each cell costs
// about a hundred bytes (ncurses' windows and the application's frames), so
// a terminal that reports 65535 by 65535 would cost hundreds of gigabytes.
constexpr int kMaxColumns = 1000;
constexpr int kMaxRows = 1000;

// The application is an event loop for other work too: descriptors watched
// beside the terminal (a server's connection, say) and timers.
class Application : public loop::Loop {
 public:
  // An application with no root, the mouse off, and Ctrl+C stopping it.
  Application();
  ~Application() override;
  Application(const Application&) = delete;
  Application& operator=(const Application&) = delete;

  // Makes `root` the item that is drawn and gets the events. With
  // `fullscreen` it is sized to the whole terminal at every draw; otherwise it
  // keeps the rectangle it was given. Call before Run or on the loop thread.
  void SetRoot(std::shared_ptr<Widget> root, bool fullscreen);

  // Switches mouse reporting on or off (off by default). Call before Run or
  // on the loop thread.
  void EnableMouse(bool enable);

  // Draws in colour where the terminal has colours (the default), or without
  // any colour pairs, as on a terminal that has none. Call before Run.
  void EnableColors(bool enable) { colors_ = enable; }

  // A hook that sees every key before the root does; returning true consumes
  // the key. Unconsumed Ctrl+C stops the application and unconsumed Ctrl+Z
  // suspends it (see the top of this file); any other key goes to the root.
  // Runs on the loop thread.
  void SetInputCapture(std::function<bool(const Key&)> capture);

  // Takes over the terminal (standard input and output must both be one),
  // draws the root, and handles events until Stop. Returns ok after a Stop,
  // with the terminal given back; fails at once, leaving the terminal
  // untouched, when there is no terminal, TERM names no known terminal
  // description (or one that can't place the cursor), the signals of the
  // top of this file can't be taken, the terminal set-up fails, or the
  // application is already running. Once running, it fails with the terminal given back
  // when the terminal goes away or can't be waited on, and after a
  // terminating signal whose former handling lets the process go on.
  status::Error Run();

  // Ends a running loop (from any thread); Run then returns ok. Does nothing
  // when the application isn't running.
  void Stop();

  // Runs `fn` on the loop thread soon, then redraws; callable from any
  // thread. Work posted while the application isn't running waits for the
  // next Run.
  void Post(std::function<void()> fn);

  // Runs `fn` on the loop thread once `delay` has passed, then redraws;
  // callable from any thread. The loop sleeps until the earliest such time,
  // so a timer costs nothing until it is due. Timers set while the
  // application isn't running count from when they were set and run in the
  // next Run; those still pending when Run returns wait for the next one.
  // Gives the timer's id, for Cancel.
  uint64_t After(std::chrono::milliseconds delay, std::function<void()> fn) override;

  // Drops the timer `id` if it hasn't run yet (from any thread); a timer
  // dropped from the loop thread doesn't wake the loop either. Does nothing
  // for a timer that ran or is unknown.
  void Cancel(uint64_t id) override;

  // Calls `fn` with what poll found each time `fd` is ready for `events`,
  // on the loop thread, while the application runs (a watch set before Run
  // waits for it); a handler that changes what is on screen asks for a
  // redraw itself. Call these on the loop thread or before Run.
  uint64_t Watch(int fd, short events, std::function<void(short revents)> fn) override;
  void Unwatch(uint64_t id) override;

  // Schedules a redraw (from any thread).
  void Redraw();

  // True while Run is handling events.
  bool Running() const { return running_.load(); }

 private:
  class Loop;  // one run of the event loop

  void wakeLocked();

  std::shared_ptr<Widget> root_;
  bool fullscreen_ = false;
  bool mouse_ = false;
  bool colors_ = true;
  std::function<bool(const Key&)> capture_;

  struct Timer {
    std::chrono::steady_clock::time_point due;
    std::function<void()> fn;
    uint64_t id = 0;
  };

  struct Watched {
    uint64_t id;
    int fd;
    short events;
    std::function<void(short)> fn;
  };
  std::vector<Watched> watches_;  // the loop thread's own

  std::mutex mu_;  // guards posted_, timers_, lastTimer_, wakeFd_, loopThread_ and stop_
  std::vector<std::function<void()>> posted_;
  std::vector<Timer> timers_;
  uint64_t lastTimer_ = 0;      // the id of the latest timer
  int wakeFd_ = -1;             // write end of the wake-up pipe while running
  std::thread::id loopThread_;  // the thread running the loop, while running
  bool stop_ = false;
  std::atomic<bool> running_{false};
};

}  // namespace tui
