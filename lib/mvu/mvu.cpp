// The loop of an inline model-update-view program: the message queue, the
// input, signal and command threads, and Run itself.
//
// Threads of one run: the caller's thread runs the model (Init, Update, View)
// and takes messages from a queue one at a time; an input thread turns
// standard input into key messages; a signal thread hands the signals that
// the terminal guard's handlers write into its pipe to the guard, which
// turns window changes into window-size messages, restores the terminal and
// ends the process for SIGTERM, SIGHUP, SIGINT and SIGQUIT, and gives the
// terminal back across a stop (SIGTSTP, then SIGCONT); a renderer
// thread draws the latest frame on its clock; each command runs on a thread
// of its own. Everything but the model meets in the queue, the renderer's
// frame slot and the terminal's lock.
#include "lib/mvu/mvu.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <exception>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "lib/keys/keys.h"
#include "lib/mvu/screen.h"
#include "lib/sysio/sysio.h"
#include "lib/sysio/terminal_guard.h"
#include "lib/utf8/utf8.h"

namespace mvu {

namespace {

// ---------------------------------------------------------------------------
// Messages the loop keeps to itself.

struct ErrorMsg {
  status::Error error;
};

// A failure thrown by a command, to be rethrown on the loop thread.
struct FailureMsg {
  std::exception_ptr failure;
};

// The command that Quit gives: the loop knows it by its type.
struct QuitCommand {
  Msg operator()(const std::stop_token&) const { return Msg(QuitMsg{}); }
};

bool isQuit(const Cmd& cmd) { return cmd && cmd.target<QuitCommand>() != nullptr; }

// ---------------------------------------------------------------------------
// Small system helpers.

status::Result<WindowSizeMsg> windowSize() {
  winsize ws{};
  if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &ws) != 0) {
    return status::Error::Fail("cannot read the size of standard output: " + status::ErrnoText(errno));
  }
  return WindowSizeMsg{ws.ws_col, ws.ws_row};
}

// The length of `s` without an unfinished UTF-8 sequence at its end.
size_t completeLength(std::string_view s) {
  size_t k = s.size();
  size_t back = 0;
  while (k > 0 && back < 3 && (static_cast<unsigned char>(s[k - 1]) & 0xC0) == 0x80) --k, ++back;
  if (k == 0) return s.size();
  auto lead = static_cast<unsigned char>(s[k - 1]);
  size_t need = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC2 ? 2 : 1;
  if (lead < 0xC2 || lead > 0xF4) return s.size();
  return back + 1 < need ? k - 1 : s.size();
}

// ---------------------------------------------------------------------------
// The message queue.

class Queue {
 public:
  void push(Msg msg) {
    {
      std::lock_guard<std::mutex> lock(mu_);
      messages_.push_back(std::move(msg));
    }
    cv_.notify_one();
  }

  Msg pop() {
    std::unique_lock<std::mutex> lock(mu_);
    cv_.wait(lock, [this] { return !messages_.empty(); });
    Msg msg = std::move(messages_.front());
    messages_.pop_front();
    return msg;
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  std::deque<Msg> messages_;
};

// ---------------------------------------------------------------------------
// Signals: the guard's handlers only write the signal's number into its
// pipe; the signal thread hands them to the guard.

std::atomic<bool> gRunning{false};

// After the process went on: the terminal is taken again when it was given
// back, or when someone changed its mode while the loop wasn't looking (a
// SIGSTOP, after which the shell set its own mode). True when it was; the
// frame is then drawn anew.
bool takeBack(detail::Terminal& terminal, detail::Renderer& renderer) {
  if (!terminal.resume()) return false;
  renderer.resume();
  return true;
}

// Until `stopFd` says the loop is ending: a window change sends the new size;
// a stop gives the terminal back (the frame erased, the cursor shown, the
// earlier mode restored) while the process is stopped and takes it again
// once it is continued; an ending signal restores the terminal and then
// takes the effect it had before the loop (so it ends the process, unless a
// handler of the program's lets it go on: the loop then ends with that
// failure).
void watchSignals(sysio::TerminalGuard& guard, int stopFd, Queue& queue, detail::Terminal& terminal,
                  detail::Renderer& renderer) {
  bool resized = false;
  const sysio::TerminalGuard::Screen screen{
      [&] {
        renderer.suspend();
        terminal.suspend();
      },
      [&](bool afterStop) {
        // After a stop the window may have changed too.
        if (takeBack(terminal, renderer) || afterStop) resized = true;
      },
      [&](int) { resized = true; },  // SIGWINCH, the only other signal taken
  };
  while (true) {
    pollfd fds[2] = {{guard.WakeFd(), POLLIN, 0}, {stopFd, POLLIN, 0}};
    if (poll(fds, 2, -1) < 0 && errno != EINTR) {
      queue.push(ErrorMsg{status::Error::Fail("waiting for signals: " + status::ErrnoText(errno))});
      return;
    }
    resized = false;
    if (guard.Take(screen)) {
      terminal.restore();
      queue.push(ErrorMsg{guard.Release()});
      return;
    }
    if (fds[1].revents != 0) return;
    if (resized) {
      auto size = windowSize();
      if (size.ok()) {
        queue.push(size.value());
      } else {
        queue.push(ErrorMsg{size.error()});
      }
    }
  }
}

// ---------------------------------------------------------------------------
// Input.

// The terminal's suspend key, which raw mode turns into a key.
constexpr std::string_view kSuspendKey = "ctrl+z";

// Does what the terminal does for its suspend key outside raw mode: a
// SIGTSTP to the process group in the foreground (the program's, since it
// reads the terminal). The loop then handles it as a SIGTSTP from outside,
// and where SIGTSTP is ignored nothing happens.
// (kill can't fail for the caller's own process group.)
void suspend() { (void)kill(0, SIGTSTP); }

// Turns what standard input sends into key messages, but for Ctrl+Z, which
// suspends the loop. An escape sequence that is unfinished at the end of
// what arrived (a lone ESC most of all) is held back for
// keys::kEscapeDelayMs, for the rest of it to come, and is then taken as it
// is.
void readInput(int stopFd, Queue& queue) {
  auto fail = [&](const std::string& why) {
    queue.push(ErrorMsg{status::Error::Fail("reading standard input: " + why)});
  };
  std::string pending;
  // Whether the end of `pending` is an escape sequence held back, and until
  // when.
  bool holding = false;
  std::chrono::steady_clock::time_point heldUntil;
  // The keys of `pending` (but a held-back end, unless `all`) go out.
  auto take = [&](bool all) {
    size_t complete = completeLength(pending);
    std::string_view chunk(pending.data(), complete);
    if (!utf8::Valid(chunk)) return false;
    size_t held = all ? 0 : UnfinishedEscape(chunk);
    for (std::string& name : KeyNames(chunk.substr(0, complete - held))) {
      if (name == kSuspendKey) {
        suspend();
      } else {
        queue.push(KeyMsg{std::move(name)});
      }
    }
    pending.erase(0, complete - held);
    // Each piece of a sequence that comes gives the rest as long again.
    if (held > 0) {
      heldUntil = std::chrono::steady_clock::now() + std::chrono::milliseconds(keys::kEscapeDelayMs);
    }
    holding = held > 0;
    return true;
  };
  char buf[4096];
  while (true) {
    pollfd fds[2] = {{STDIN_FILENO, POLLIN, 0}, {stopFd, POLLIN, 0}};
    int timeout = -1;
    if (holding) {
      auto left = std::chrono::ceil<std::chrono::milliseconds>(heldUntil - std::chrono::steady_clock::now());
      timeout = static_cast<int>(std::max<int64_t>(0, left.count()));
    }
    int ready = poll(fds, 2, timeout);
    if (ready < 0) {
      if (errno == EINTR) continue;
      return fail(status::ErrnoText(errno));
    }
    if (fds[1].revents != 0) return;
    if (ready == 0) {
      // The rest didn't come: what was held back is taken as it is (a lone
      // ESC is Escape).
      if (!take(true)) return fail("the input is not valid UTF-8");
      continue;
    }
    if (fds[0].revents == 0) continue;
    ssize_t n = ::read(STDIN_FILENO, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR || errno == EAGAIN) continue;
      return fail(status::ErrnoText(errno));
    }
    if (n == 0) {
      take(true);  // an Escape held back was typed before the end
      return fail("end of input");
    }
    pending.append(buf, static_cast<size_t>(n));
    if (!take(false)) return fail("the input is not valid UTF-8");
  }
}

// ---------------------------------------------------------------------------
// Commands, each on a thread of its own.

class Commands {
 public:
  explicit Commands(Queue& queue) : queue_(queue) {}
  ~Commands() { stopAll(); }

  void start(Cmd cmd) {
    if (!cmd) return;
    running_.remove_if([](const Running& r) { return r.done->load(); });  // joins them
    auto done = std::make_shared<std::atomic<bool>>(false);
    Queue& queue = queue_;
    running_.push_back({std::jthread([cmd = std::move(cmd), done, &queue](const std::stop_token& stop) {
                          try {
                            Msg msg = cmd(stop);
                            if (!msg.empty() && !stop.stop_requested()) queue.push(std::move(msg));
                          } catch (...) {
                            queue.push(FailureMsg{std::current_exception()});
                          }
                          done->store(true);
                        }),
                        done});
  }

  void stopAll() {
    for (auto& r : running_) r.thread.request_stop();
    running_.clear();  // joins them
  }

 private:
  struct Running {
    std::jthread thread;
    std::shared_ptr<std::atomic<bool>> done;
  };
  Queue& queue_;
  std::list<Running> running_;
};

constexpr std::string_view kNoTerminal =
    "cannot start: none of standard input, standard output and standard error is a terminal\n";

}  // namespace

// ---------------------------------------------------------------------------

Cmd Quit() { return QuitCommand{}; }

Cmd Tick(std::chrono::nanoseconds wait, std::function<Msg(std::chrono::system_clock::time_point)> fn) {
  return [wait, fn = std::move(fn)](const std::stop_token& stop) -> Msg {
    std::mutex mu;
    std::condition_variable_any cv;
    std::unique_lock<std::mutex> lock(mu);
    cv.wait_for(lock, stop, wait, [] { return false; });
    if (stop.stop_requested()) return {};
    return fn(std::chrono::system_clock::now());
  };
}

namespace detail {

status::Error RunLoop(const Hooks& hooks, const Options& options) {
  if (gRunning.exchange(true)) return status::Error::Fail("a terminal loop is already running");
  struct Release {
    ~Release() { gRunning.store(false); }
  } running_flag;

  // The loop writes to standard output's descriptor directly: what the
  // caller left in stdio's buffer goes out first. Should that fail, the
  // loop's own writes meet the same failure; the buffer has nowhere else to go.
  (void)std::fflush(stdout);

  int tty = -1;
  for (int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
    if (isatty(fd) == 1) {
      tty = fd;
      break;
    }
  }
  if (tty < 0) {
    (void)sysio::WriteAll(STDOUT_FILENO, kNoTerminal);  // the report itself: nowhere else to tell of it
    return {};
  }

  // A closed standard input is a failure to read it; left as it is, the pipes
  // below could take its number and be read as keys.
  if (fcntl(STDIN_FILENO, F_GETFD) < 0) {
    return status::Error::Fail("reading standard input: " + status::ErrnoText(errno));
  }
  // The signals are taken before the terminal is changed, so that none can
  // leave it changed; they wait in the guard's pipe until the signal thread
  // starts. Those ignored now stay ignored.
  sysio::TerminalGuard guard;
  if (status::Error e = guard.Install(STDIN_FILENO, {SIGWINCH}); !e.ok()) return e;
  Terminal terminal(tty);
  if (status::Error e = terminal.enterRaw(); !e.ok()) return e;
  // Checked before anything is written, so that output redirected away from
  // the terminal gets no control sequences.
  status::Result<WindowSizeMsg> size = windowSize();
  if (!size.ok()) return size.error();

  sysio::Pipe stop_input, stop_signals;
  for (sysio::Pipe* p : {&stop_input, &stop_signals}) {
    if (int err = p->Open(); err != 0) return status::Error::Fail("cannot make a pipe: " + status::ErrnoText(err));
  }
  Queue queue;
  queue.push(size.value());

  terminal.hideCursor();
  status::Error error;
  std::exception_ptr escaped;
  std::optional<std::string> caught;
  {
    Renderer renderer(terminal, options.framePeriod);
    Commands commands(queue);
    std::thread input, watcher;
    try {
      watcher = std::thread(watchSignals, std::ref(guard), stop_signals.ReadEnd(), std::ref(queue), std::ref(terminal),
                            std::ref(renderer));
      input = std::thread(readInput, stop_input.ReadEnd(), std::ref(queue));
      // Once the model has given the Quit command, no later message reaches
      // it: keys typed in the same burst as a quit key or a choice change
      // nothing, and its view then is the last frame.
      Cmd first = hooks.init();
      bool quitting = isQuit(first);
      if (!quitting) commands.start(std::move(first));
      renderer.setFrame(hooks.view(), size.value());
      // The first message is the size queued above. Drawing starts once it
      // has been handled, so that the first frame drawn is one made for the
      // window (a model may fit its view to it).
      bool drawing = false;
      while (!quitting) {
        Msg msg = queue.pop();
        if (msg.As<QuitMsg>() != nullptr) break;
        if (const auto* e = msg.As<ErrorMsg>()) {
          error = e->error;
          break;
        }
        if (const auto* f = msg.As<FailureMsg>()) std::rethrow_exception(f->failure);
        std::optional<WindowSizeMsg> resized;
        if (const auto* ws = msg.As<WindowSizeMsg>()) resized = *ws;
        Cmd next = hooks.update(msg);
        quitting = isQuit(next);
        if (!quitting) commands.start(std::move(next));
        renderer.setFrame(hooks.view(), resized);
        if (!drawing) {
          renderer.start();
          drawing = true;
        }
      }
      if (quitting && !drawing) renderer.start();  // Init quit at once: its frame is the last
    } catch (const std::exception& e) {
      if (options.catchFailures)
        caught = e.what();
      else
        escaped = std::current_exception();
    } catch (...) {
      if (options.catchFailures)
        caught = "unknown exception";
      else
        escaped = std::current_exception();
    }

    // Winding down, in an order that keeps the terminal restorable from the
    // signal thread until the end.
    stop_input.CloseWrite();
    if (input.joinable()) input.join();
    renderer.finish();
    commands.stopAll();
    terminal.restore();
    stop_signals.CloseWrite();
    if (watcher.joinable()) watcher.join();
  }
  // The keys typed ahead are dropped and the signals' former handling is
  // back; an ending signal that came while the loop was ending takes effect.
  if (status::Error released = guard.Release(); !released.ok() && error.ok()) error = released;

  // The report of a caught failure has nowhere else to go when it can't be
  // written either.
  if (caught) (void)sysio::WriteAll(STDOUT_FILENO, "caught failure: " + *caught + "\n");
  if (escaped) std::rethrow_exception(escaped);
  return error;
}

}  // namespace detail

}  // namespace mvu
