// The loop of an inline model-update-view program: the message queue, the
// input, signal and command threads, and Run itself.
//
// Threads of one run: the caller's thread runs the model (Init, Update, View)
// and takes messages from a queue one at a time; an input thread turns
// standard input into key messages; a signal thread turns the bytes that the
// signal handlers write into a pipe into window-size messages, restores the
// terminal and ends the process for SIGTERM, SIGHUP, SIGINT and SIGQUIT, and
// gives the terminal back across a stop (SIGTSTP, then SIGCONT); a renderer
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
#include "lib/utf8/utf8.h"

namespace mvu {

namespace {

// ---------------------------------------------------------------------------
// Messages the loop keeps to itself.

struct errorMsg {
  status::Error error;
};

// A failure thrown by a command, to be rethrown on the loop thread.
struct failureMsg {
  std::exception_ptr failure;
};

// The command that Quit gives: the loop knows it by its type.
struct quitCommand {
  Msg operator()(std::stop_token) const { return Msg(QuitMsg{}); }
};

bool isQuit(const Cmd& cmd) { return cmd && cmd.target<quitCommand>() != nullptr; }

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
// Signals: the handlers only write the signal's number into a pipe.

std::atomic<bool> gRunning{false};

constexpr int kEndingSignals[] = {SIGTERM, SIGHUP, SIGINT, SIGQUIT};

// The terminal is restored first; then the signal ends the process with its
// default action.
void endBySignal(int signo, detail::Terminal& terminal) {
  terminal.restore();
  struct sigaction action {};
  action.sa_handler = SIG_DFL;
  sigemptyset(&action.sa_mask);
  sigaction(signo, &action, nullptr);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, signo);
  pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
  raise(signo);
}

// After the process went on: the terminal is taken again when it was given
// back, or when someone changed its mode while the loop wasn't looking (a
// SIGSTOP, after which the shell set its own mode). True when it was; the
// frame is then drawn anew.
bool takeBack(detail::Terminal& terminal, detail::Renderer& renderer) {
  if (!terminal.resume()) return false;
  renderer.resume();
  return true;
}

// SIGTSTP: the terminal is given back (the frame erased, the cursor shown,
// the earlier mode restored) and the process stops as the signal would have
// stopped it; once it is continued, the terminal is taken again.
void stopForAWhile(detail::Terminal& terminal, detail::Renderer& renderer) {
  renderer.suspend();
  terminal.suspend();
  sysio::RaiseDefault(SIGTSTP);
  takeBack(terminal, renderer);
}

void watchSignals(int signalFd, int stopFd, Queue& queue, detail::Terminal& terminal,
                  detail::Renderer& renderer) {
  while (true) {
    pollfd fds[2] = {{signalFd, POLLIN, 0}, {stopFd, POLLIN, 0}};
    if (poll(fds, 2, -1) < 0 && errno != EINTR) return;
    bool resized = false;
    unsigned char bytes[64];
    ssize_t n;
    while ((n = ::read(signalFd, bytes, sizeof bytes)) > 0) {
      for (ssize_t i = 0; i < n; ++i) {
        if (bytes[i] == SIGWINCH) {
          resized = true;
        } else if (bytes[i] == SIGTSTP) {
          stopForAWhile(terminal, renderer);
          resized = true;  // the window may have changed while stopped
        } else if (bytes[i] == SIGCONT) {
          if (takeBack(terminal, renderer)) resized = true;
        } else {
          endBySignal(bytes[i], terminal);
        }
      }
    }
    if (fds[1].revents != 0) return;
    if (resized) {
      auto size = windowSize();
      if (size.ok()) {
        queue.push(size.value());
      } else {
        queue.push(errorMsg{size.error()});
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
void suspend() { kill(0, SIGTSTP); }

// Turns what standard input sends into key messages, but for Ctrl+Z, which
// suspends the loop. An escape sequence that is unfinished at the end of
// what arrived (a lone ESC most of all) is held back for
// keys::kEscapeDelayMs, for the rest of it to come, and is then taken as it
// is.
void readInput(int stopFd, Queue& queue) {
  auto fail = [&](const std::string& why) {
    queue.push(errorMsg{status::Error::Fail("reading standard input: " + why)});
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
    running_.remove_if([](const running& r) { return r.done->load(); });  // joins them
    auto done = std::make_shared<std::atomic<bool>>(false);
    Queue& queue = queue_;
    running_.push_back({std::jthread([cmd = std::move(cmd), done, &queue](std::stop_token stop) {
                          try {
                            Msg msg = cmd(stop);
                            if (!msg.empty() && !stop.stop_requested()) queue.push(std::move(msg));
                          } catch (...) {
                            queue.push(failureMsg{std::current_exception()});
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
  struct running {
    std::jthread thread;
    std::shared_ptr<std::atomic<bool>> done;
  };
  Queue& queue_;
  std::list<running> running_;
};

constexpr std::string_view kNoTerminal =
    "cannot start: none of standard input, standard output and standard error is a terminal\n";

}  // namespace

// ---------------------------------------------------------------------------

Cmd Quit() { return quitCommand{}; }

Cmd Tick(std::chrono::nanoseconds wait, std::function<Msg(std::chrono::system_clock::time_point)> fn) {
  return [wait, fn = std::move(fn)](std::stop_token stop) -> Msg {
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
  struct release {
    ~release() { gRunning.store(false); }
  } running_flag;

  // The loop writes to standard output's descriptor directly: what the
  // caller left in stdio's buffer goes out first.
  std::fflush(stdout);

  int tty = -1;
  for (int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
    if (isatty(fd) == 1) {
      tty = fd;
      break;
    }
  }
  if (tty < 0) {
    sysio::WriteAll(STDOUT_FILENO, kNoTerminal);
    return {};
  }

  Terminal terminal(tty);
  if (status::Error e = terminal.enterRaw(); !e.ok()) return e;
  // Checked before anything is written, so that output redirected away from
  // the terminal gets no control sequences.
  status::Result<WindowSizeMsg> size = windowSize();
  if (!size.ok()) return size.error();
  // A closed standard input is a failure to read it; left as it is, the pipes
  // below could take its number and be read as keys.
  if (fcntl(STDIN_FILENO, F_GETFD) < 0) {
    return status::Error::Fail("reading standard input: " + status::ErrnoText(errno));
  }

  sysio::Pipe signal_pipe, stop_input, stop_signals;
  for (sysio::Pipe* p : {&signal_pipe, &stop_input, &stop_signals}) {
    if (int err = p->Open(); err != 0) return status::Error::Fail("cannot make a pipe: " + status::ErrnoText(err));
  }
  Queue queue;
  queue.push(size.value());
  sysio::SignalRedirect signals(signal_pipe.WriteEnd());
  if (!signals.Add(SIGWINCH, false)) {
    return status::Error::Fail("cannot watch window changes: " + status::ErrnoText(errno));
  }
  // Signals that were ignored when the loop started stay ignored.
  for (int signo : kEndingSignals) signals.Add(signo, true);
  signals.Add(SIGTSTP, true);
  signals.Add(SIGCONT, false);

  terminal.hideCursor();
  status::Error error;
  std::exception_ptr escaped;
  std::optional<std::string> caught;
  {
    Renderer renderer(terminal, options.framePeriod);
    Commands commands(queue);
    std::thread input, watcher;
    try {
      watcher = std::thread(watchSignals, signal_pipe.ReadEnd(), stop_signals.ReadEnd(), std::ref(queue),
                            std::ref(terminal), std::ref(renderer));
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
        if (const auto* e = msg.As<errorMsg>()) {
          error = e->error;
          break;
        }
        if (const auto* f = msg.As<failureMsg>()) std::rethrow_exception(f->failure);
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
      if (options.catchFailures) caught = e.what();
      else escaped = std::current_exception();
    } catch (...) {
      if (options.catchFailures) caught = "unknown exception";
      else escaped = std::current_exception();
    }

    // Winding down, in an order that keeps the terminal restorable from the
    // signal thread until the end.
    stop_input.CloseWrite();
    if (input.joinable()) input.join();
    renderer.finish();
    commands.stopAll();
    terminal.restore();
    signals.Restore();
    stop_signals.CloseWrite();
    if (watcher.joinable()) watcher.join();
  }

  if (caught) sysio::WriteAll(STDOUT_FILENO, "caught failure: " + *caught + "\n");
  if (escaped) std::rethrow_exception(escaped);
  return error;
}

}  // namespace detail

}  // namespace mvu
