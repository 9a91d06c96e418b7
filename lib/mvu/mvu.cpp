// An inline model-update-view loop for small interactive terminal programs.
//
// Threads of one run: the caller's thread runs the model (Init, Update, View)
// and takes messages from a queue one at a time; an input thread turns
// standard input into key messages; a signal thread turns the bytes that the
// signal handlers write into a pipe into window-size messages, or restores the
// terminal and ends the process for SIGTERM, SIGHUP and SIGINT; a renderer
// thread draws the latest frame on its clock; each command runs on a thread
// of its own. Everything but the model meets in the queue, the renderer's
// frame slot and the terminal's lock.
#include "lib/mvu/mvu.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <exception>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "lib/sysio/sysio.h"
#include "lib/utf8/utf8.h"

namespace mvu {

namespace {

constexpr char kEsc = '\x1b';

// ---------------------------------------------------------------------------
// Messages the loop keeps to itself.

struct errorMsg {
  status::Error error;
};

// A failure thrown by a command, to be rethrown on the loop thread.
struct failureMsg {
  std::exception_ptr failure;
};

// ---------------------------------------------------------------------------
// Key names.

std::string controlName(unsigned char b) {
  switch (b) {
    case 0: return "ctrl+@";
    case 9: return "tab";
    case 13: return "enter";
    case 27: return "esc";
    case 28: return "ctrl+\\";
    case 29: return "ctrl+]";
    case 30: return "ctrl+^";
    case 31: return "ctrl+_";
    case 127: return "backspace";
    default: return std::string("ctrl+") + static_cast<char>('a' + b - 1);
  }
}

// xterm's modifier parameter is 1 + (1 shift, 2 alt, 4 ctrl).
std::string modifierPrefix(int parameter) {
  if (parameter < 2) return {};
  int bits = parameter - 1;
  std::string out;
  if (bits & 2) out += "alt+";
  if (bits & 4) out += "ctrl+";
  if (bits & 1) out += "shift+";
  return out;
}

std::string letterKey(char final) {
  switch (final) {
    case 'A': return "up";
    case 'B': return "down";
    case 'C': return "right";
    case 'D': return "left";
    case 'H': return "home";
    case 'F': return "end";
    case 'P': return "f1";
    case 'Q': return "f2";
    case 'R': return "f3";
    case 'S': return "f4";
    default: return {};
  }
}

std::string tildeKey(int number) {
  switch (number) {
    case 1: case 7: return "home";
    case 2: return "insert";
    case 3: return "delete";
    case 4: case 8: return "end";
    case 5: return "pgup";
    case 6: return "pgdown";
    case 11: return "f1";
    case 12: return "f2";
    case 13: return "f3";
    case 14: return "f4";
    case 15: return "f5";
    case 17: return "f6";
    case 18: return "f7";
    case 19: return "f8";
    case 20: return "f9";
    case 21: return "f10";
    case 23: return "f11";
    case 24: return "f12";
    default: return {};
  }
}

struct parsedKey {
  std::string name;  // empty: a sequence that names no key
  size_t size;
};

// A CSI sequence (ESC "[" parameters final) at s[i]; nullopt when it is
// unfinished or malformed, so that its ESC is read as Alt with "[".
std::optional<parsedKey> parseCsi(std::string_view s, size_t i) {
  size_t j = i + 2;
  std::string params;
  while (j < s.size() && s[j] >= 0x20 && s[j] <= 0x3F) params += s[j++];
  if (j >= s.size() || s[j] < 0x40 || s[j] > 0x7E) return std::nullopt;
  char final = s[j];
  size_t size = j + 1 - i;

  // Numbers above kMaxNumber name no key: their sequence is skipped whole.
  // A number stops growing once it is past that, so that no count of digits
  // can overflow it.
  constexpr int kMaxNumber = 1000;
  std::vector<int> numbers;
  bool plain = true;  // only digits and ';', every number at most kMaxNumber
  int current = -1;
  for (char c : params) {
    if (c >= '0' && c <= '9') {
      if (current <= kMaxNumber) current = (current < 0 ? 0 : current) * 10 + (c - '0');
      if (current > kMaxNumber) plain = false;
    } else if (c == ';') {
      numbers.push_back(current);
      current = -1;
    } else {
      plain = false;
    }
  }
  if (!params.empty()) numbers.push_back(current);
  if (!plain || numbers.size() > 2) return parsedKey{{}, size};
  int modifier = numbers.size() == 2 ? numbers[1] : 1;

  if (final == '~') {
    std::string name = numbers.empty() ? std::string() : tildeKey(numbers[0]);
    return parsedKey{name.empty() ? name : modifierPrefix(modifier) + name, size};
  }
  if (final == 'Z' && numbers.empty()) return parsedKey{"shift+tab", size};
  if (!numbers.empty() && numbers[0] > 1) return parsedKey{{}, size};
  std::string name = letterKey(final);
  return parsedKey{name.empty() ? name : modifierPrefix(modifier) + name, size};
}

parsedKey parseKey(std::string_view s, size_t i, bool allow_alt) {
  auto b = static_cast<unsigned char>(s[i]);
  if (b == kEsc) {
    if (i + 1 == s.size()) return {"esc", 1};
    if (s[i + 1] == '[') {
      if (auto csi = parseCsi(s, i)) return *csi;
    } else if (s[i + 1] == 'O' && i + 2 < s.size()) {
      std::string name = letterKey(s[i + 2]);
      if (!name.empty()) return {name, 3};
    }
    if (!allow_alt) return {"esc", 1};
    parsedKey inner = parseKey(s, i + 1, false);
    if (inner.name.empty()) return {{}, 1 + inner.size};
    return {"alt+" + inner.name, 1 + inner.size};
  }
  if (b < 0x20 || b == 0x7F) return {controlName(b), 1};
  utf8::Decoded d = utf8::DecodeAt(s, i);
  return {std::string(s.substr(i, d.size)), d.size};
}

// ---------------------------------------------------------------------------
// Cutting lines.

// The length of the escape sequence at s[i] (s[i] is ESC): CSI up to its
// final byte, OSC/DCS/APC/PM up to BEL or ESC "\", others ESC and one byte.
size_t escapeLength(std::string_view s, size_t i) {
  if (i + 1 >= s.size()) return 1;
  char kind = s[i + 1];
  size_t j = i + 2;
  if (kind == '[') {
    while (j < s.size() && s[j] >= 0x20 && s[j] <= 0x3F) ++j;
    if (j < s.size() && s[j] >= 0x40 && s[j] <= 0x7E) ++j;
    return j - i;
  }
  if (kind == ']' || kind == 'P' || kind == '_' || kind == '^') {
    while (j < s.size()) {
      if (s[j] == '\a') return j + 1 - i;
      if (s[j] == kEsc && j + 1 < s.size() && s[j + 1] == '\\') return j + 2 - i;
      ++j;
    }
    return j - i;
  }
  return 2;
}

struct cutLine {
  std::string text;
  int cells;
};

cutLine cut(std::string_view line, int width) {
  cutLine out{{}, 0};
  bool full = false;
  size_t i = 0;
  while (i < line.size()) {
    if (line[i] == kEsc) {
      size_t len = escapeLength(line, i);
      out.text.append(line.substr(i, len));
      i += len;
      continue;
    }
    utf8::Decoded d = utf8::DecodeAt(line, i);
    int w = d.valid ? utf8::Width(d.rune) : 1;
    if (!full && (width <= 0 || out.cells + w <= width)) {
      out.text.append(line.substr(i, d.size));
      out.cells += w;
    } else {
      full = true;
    }
    i += d.size;
  }
  return out;
}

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
// The terminal: raw mode, the cursor, and every write while the loop runs.

class Terminal {
 public:
  explicit Terminal(int fd) : fd_(fd) {}
  ~Terminal() { restore(); }
  Terminal(const Terminal&) = delete;
  Terminal& operator=(const Terminal&) = delete;

  status::Error enterRaw() {
    std::lock_guard<std::mutex> lock(mu_);
    if (tcgetattr(fd_, &saved_) != 0) {
      return status::Error::Fail("cannot switch the terminal to raw mode: " + status::ErrnoText(errno));
    }
    termios raw = saved_;
    raw.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON);
    raw.c_oflag &= ~static_cast<tcflag_t>(OPOST);
    raw.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
    raw.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB);
    raw.c_cflag |= CS8;
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    if (tcsetattr(fd_, TCSANOW, &raw) != 0) {
      return status::Error::Fail("cannot switch the terminal to raw mode: " + status::ErrnoText(errno));
    }
    raw_ = true;
    return {};
  }

  void hideCursor() {
    std::lock_guard<std::mutex> lock(mu_);
    if (restored_) return;
    sysio::WriteAll(STDOUT_FILENO, "\x1b[?25l");
    hidden_ = true;
  }

  // Writes frame bytes; nothing once the terminal is restored.
  void draw(std::string_view bytes) {
    std::lock_guard<std::mutex> lock(mu_);
    if (restored_) return;
    sysio::WriteAll(STDOUT_FILENO, bytes);
    drawn_ = true;
  }

  // Ends the last frame's line, shows the cursor, restores the earlier mode.
  // Safe to call more than once and from any thread.
  void restore() {
    std::lock_guard<std::mutex> lock(mu_);
    if (restored_) return;
    restored_ = true;
    std::string tail;
    if (drawn_) tail += "\r\n";
    if (hidden_) tail += "\x1b[?25h";
    sysio::WriteAll(STDOUT_FILENO, tail);
    if (raw_) tcsetattr(fd_, TCSANOW, &saved_);
  }

 private:
  std::mutex mu_;
  int fd_;
  termios saved_{};
  bool raw_ = false;
  bool hidden_ = false;
  bool drawn_ = false;
  bool restored_ = false;
};

// ---------------------------------------------------------------------------
// Signals: the handlers only write the signal's number into a pipe.

std::atomic<bool> g_running{false};

constexpr int kEndingSignals[] = {SIGTERM, SIGHUP, SIGINT};

// The terminal is restored first; then the signal ends the process with its
// default action.
void endBySignal(int signo, Terminal& terminal) {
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

void watchSignals(int signal_fd, int stop_fd, Queue& queue, Terminal& terminal) {
  while (true) {
    pollfd fds[2] = {{signal_fd, POLLIN, 0}, {stop_fd, POLLIN, 0}};
    if (poll(fds, 2, -1) < 0 && errno != EINTR) return;
    bool resized = false;
    unsigned char bytes[64];
    ssize_t n;
    while ((n = ::read(signal_fd, bytes, sizeof bytes)) > 0) {
      for (ssize_t i = 0; i < n; ++i) {
        if (bytes[i] == SIGWINCH) {
          resized = true;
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

void readInput(int stop_fd, Queue& queue) {
  auto fail = [&](const std::string& why) {
    queue.push(errorMsg{status::Error::Fail("reading standard input: " + why)});
  };
  std::string pending;
  char buf[4096];
  while (true) {
    pollfd fds[2] = {{STDIN_FILENO, POLLIN, 0}, {stop_fd, POLLIN, 0}};
    if (poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return fail(status::ErrnoText(errno));
    }
    if (fds[1].revents != 0) return;
    if (fds[0].revents == 0) continue;
    ssize_t n = ::read(STDIN_FILENO, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR || errno == EAGAIN) continue;
      return fail(status::ErrnoText(errno));
    }
    if (n == 0) return fail("end of input");
    pending.append(buf, static_cast<size_t>(n));
    size_t complete = completeLength(pending);
    std::string_view chunk(pending.data(), complete);
    if (!utf8::Valid(chunk)) return fail("the input is not valid UTF-8");
    for (std::string& name : KeyNames(chunk)) queue.push(KeyMsg{std::move(name)});
    pending.erase(0, complete);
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

// ---------------------------------------------------------------------------
// Drawing.

class Renderer {
 public:
  Renderer(Terminal& terminal, std::chrono::nanoseconds period) : terminal_(terminal), period_(period) {}
  ~Renderer() { finish(); }

  void start() {
    thread_ = std::thread([this] { run(); });
  }

  // Hands over the frame to draw, and with it the terminal's size when it
  // has changed, so that a frame is never drawn with a size it wasn't made
  // for.
  void setFrame(std::string frame, std::optional<WindowSizeMsg> size = std::nullopt) {
    {
      std::lock_guard<std::mutex> lock(mu_);
      frame_ = std::move(frame);
      has_frame_ = true;
      if (size && (size->width != width_ || size->height != height_)) {
        width_ = size->width;
        height_ = size->height;
        force_ = true;
      }
    }
    cv_.notify_all();
  }

  // Draws the last frame if it isn't on screen yet, then stops drawing.
  void finish() {
    {
      std::lock_guard<std::mutex> lock(mu_);
      stop_ = true;
    }
    cv_.notify_all();
    if (thread_.joinable()) thread_.join();
  }

 private:
  bool dirty() const { return has_frame_ && (force_ || !drawn_any_ || frame_ != drawn_); }

  void run() {
    auto next = std::chrono::steady_clock::time_point::min();
    std::unique_lock<std::mutex> lock(mu_);
    while (true) {
      cv_.wait(lock, [this] { return stop_ || dirty(); });
      if (!dirty()) return;
      cv_.wait_until(lock, next, [] { return false; });
      if (!dirty()) continue;
      std::string frame = frame_;
      int width = width_, height = height_;
      force_ = false;
      lock.unlock();
      terminal_.draw(compose(frame, width, height));
      drawn_ = std::move(frame);
      drawn_any_ = true;
      next = std::chrono::steady_clock::now() + period_;
      lock.lock();
    }
  }

  // The bytes that replace the previous frame with `frame`.
  std::string compose(std::string_view frame, int width, int height) {
    std::vector<std::string_view> lines;
    size_t start = 0;
    while (true) {
      size_t nl = frame.find('\n', start);
      lines.push_back(frame.substr(start, nl == std::string_view::npos ? std::string_view::npos : nl - start));
      if (nl == std::string_view::npos) break;
      start = nl + 1;
    }
    if (height > 0 && lines.size() > static_cast<size_t>(height)) {
      lines.erase(lines.begin(), lines.end() - height);
    }
    // After the window got shorter, no more than its height of the previous
    // frame can still be on screen.
    if (height > 0) lines_on_screen_ = std::min(lines_on_screen_, static_cast<size_t>(height));
    std::string out = "\r";
    if (lines_on_screen_ > 1) out += "\x1b[" + std::to_string(lines_on_screen_ - 1) + "A";
    for (size_t i = 0; i < lines.size(); ++i) {
      cutLine line = cut(lines[i], width);
      out += line.text;
      // A full line needs no clearing, and clearing there could erase its
      // last cell on terminals that hold the cursor on it.
      if (width <= 0 || line.cells < width) out += "\x1b[K";
      if (i + 1 < lines.size()) out += "\r\n";
    }
    if (lines.size() < lines_on_screen_) {
      size_t extra = lines_on_screen_ - lines.size();
      for (size_t i = 0; i < extra; ++i) out += "\r\n\x1b[2K";
      out += "\x1b[" + std::to_string(extra) + "A";
    }
    lines_on_screen_ = lines.size();
    return out;
  }

  Terminal& terminal_;
  const std::chrono::nanoseconds period_;
  std::mutex mu_;
  std::condition_variable cv_;
  // Under mu_:
  std::string frame_;
  bool has_frame_ = false;
  int width_ = 0;
  int height_ = 0;
  bool force_ = false;
  bool stop_ = false;
  // The renderer thread's own:
  std::string drawn_;
  bool drawn_any_ = false;
  size_t lines_on_screen_ = 0;
  std::thread thread_;
};

constexpr std::string_view kNoTerminal =
    "cannot start: none of standard input, standard output and standard error is a terminal\n";

}  // namespace

// ---------------------------------------------------------------------------

Cmd Quit() {
  return [](std::stop_token) { return Msg(QuitMsg{}); };
}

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

std::vector<std::string> KeyNames(std::string_view input) {
  std::vector<std::string> names;
  size_t i = 0;
  while (i < input.size()) {
    parsedKey key = parseKey(input, i, true);
    if (!key.name.empty()) names.push_back(std::move(key.name));
    i += key.size;
  }
  return names;
}

std::string CutToWidth(std::string_view line, int width) { return cut(line, width).text; }

namespace detail {

status::Error RunLoop(const Hooks& hooks, const Options& options) {
  if (g_running.exchange(true)) return status::Error::Fail("a terminal loop is already running");
  struct release {
    ~release() { g_running.store(false); }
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

  terminal.hideCursor();
  status::Error error;
  std::exception_ptr escaped;
  std::optional<std::string> caught;
  {
    Renderer renderer(terminal, options.frame_period);
    Commands commands(queue);
    std::thread input, watcher;
    try {
      watcher = std::thread(watchSignals, signal_pipe.ReadEnd(), stop_signals.ReadEnd(), std::ref(queue), std::ref(terminal));
      input = std::thread(readInput, stop_input.ReadEnd(), std::ref(queue));
      commands.start(hooks.init());
      renderer.setFrame(hooks.view(), size.value());
      // The first message is the size queued above. Drawing starts once it
      // has been handled, so that the first frame drawn is one made for the
      // window (a model may fit its view to it).
      bool drawing = false;
      while (true) {
        Msg msg = queue.pop();
        if (msg.As<QuitMsg>() != nullptr) break;
        if (const auto* e = msg.As<errorMsg>()) {
          error = e->error;
          break;
        }
        if (const auto* f = msg.As<failureMsg>()) std::rethrow_exception(f->failure);
        std::optional<WindowSizeMsg> resized;
        if (const auto* ws = msg.As<WindowSizeMsg>()) resized = *ws;
        commands.start(hooks.update(msg));
        renderer.setFrame(hooks.view(), resized);
        if (!drawing) {
          renderer.start();
          drawing = true;
        }
      }
    } catch (const std::exception& e) {
      if (options.catch_failures) caught = e.what();
      else escaped = std::current_exception();
    } catch (...) {
      if (options.catch_failures) caught = "unknown exception";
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
