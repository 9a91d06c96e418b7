// The full-screen application on ncursesw: the terminal session (taken over
// and given back as one guard), the drawing canvas on the screen, and the
// event loop over the terminal and the wake-up pipe.
#include "lib/tui/application.h"

#include <curses.h>
#include <langinfo.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <term.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <optional>
#include <string>
#include <thread>
#include <utility>

#include "lib/keys/keys.h"
#include "lib/sysio/sysio.h"
#include "lib/sysio/terminal_guard.h"
#include "lib/tui/input.h"
#include "lib/tui/screen_canvas.h"

namespace tui {

namespace {

// The mouse events the application asks the terminal to report.
constexpr mmask_t kMouseEvents = BUTTON1_PRESSED | BUTTON1_RELEASED | BUTTON2_PRESSED | BUTTON2_RELEASED |
                                 BUTTON3_PRESSED | BUTTON3_RELEASED | BUTTON4_PRESSED | BUTTON5_PRESSED;

// The key codes given to the common key sequences that the terminal
// description lacks: far above the codes ncurses hands out itself, its own
// extended key names included, and within the 16 bits it keeps per key.
constexpr int kCommonKeyBase = 0x6000;

// Only one application can own the terminal at a time.
std::atomic<bool> gActive{false};
// The screen that the terminate handler gives back.
std::atomic<SCREEN*> gScreen{nullptr};
std::terminate_handler gPreviousTerminate = nullptr;

void onTerminate() {
  // An exception escaped: give the terminal back before the process aborts
  // and the runtime prints its message.
  if (gScreen.exchange(nullptr) != nullptr) {
    // The screen canvas may have left the terminal in a style of its own;
    // ncurses, which believes it plain, wouldn't reset it.
    const char* plain = tigetstr(const_cast<char*>("sgr0"));
    // NOLINTNEXTLINE(performance-no-int-to-ptr)
    if (plain != nullptr && plain != reinterpret_cast<const char*>(-1)) putp(plain);
    endwin();
    (void)fflush(stdout);  // the process is aborting: nothing is left to do about a failure
  }
  if (gPreviousTerminate != nullptr) gPreviousTerminate();
  std::abort();
}

bool utf8Locale() {
  const char* codeset = nl_langinfo(CODESET);
  return codeset != nullptr && (std::strcmp(codeset, "UTF-8") == 0 || std::strcmp(codeset, "utf8") == 0);
}

// The size ncurses takes at newterm (use_env, its default): LINES and
// COLUMNS from the environment where they are set, else the terminal's; 0
// where neither tells.
std::pair<int, int> startSize() {
  struct winsize ws {};
  int rows = 0;
  int cols = 0;
  if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &ws) == 0) {
    rows = ws.ws_row;
    cols = ws.ws_col;
  }
  // Read as ncurses reads them: any base strtol knows, the whole text.
  auto fromEnv = [](const char* name, int& value) {
    const char* text = std::getenv(name);
    if (text == nullptr) return;
    char* end = nullptr;
    long n = std::strtol(text, &end, 0);
    if (end != text && *end == '\0' && n > 0 && n <= INT_MAX) value = static_cast<int>(n);
  };
  fromEnv("LINES", rows);
  fromEnv("COLUMNS", cols);
  return {rows, cols};
}

// Ends with the terminal in its former state: everything the session changed
// is put back in the destructor, on every way out of Run.
class Session {
 public:
  Session() = default;
  ~Session() { close(); }
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  // Takes the terminal over, with `guard` taking the signals first.
  status::Error Open(sysio::TerminalGuard& guard, bool mouse, bool colors) {
    if (isatty(STDIN_FILENO) == 0) return status::Error::Fail("standard input is not a terminal");
    if (isatty(STDOUT_FILENO) == 0) return status::Error::Fail("standard output is not a terminal");
    const char* term = std::getenv("TERM");
    if (term == nullptr || *term == '\0') return status::Error::Fail("TERM is not set");

    // Look the description up first: setupterm reports a failure as a value,
    // where newterm would print it.
    int err = 0;
    if (setupterm(term, STDOUT_FILENO, &err) != OK) {
      if (err == -1) return status::Error::Fail("the terminal database could not be found");
      return status::Error::Fail("no terminal description for TERM \"" + std::string(term) + "\"");
    }
    const char* cup = tigetstr(const_cast<char*>("cup"));
    // terminfo says "not a string capability" with the address -1.
    bool addressable = cup != nullptr && cup != reinterpret_cast<const char*>(-1);  // NOLINT(performance-no-int-to-ptr)
    del_curterm(cur_term);
    if (!addressable) {
      return status::Error::Fail("the terminal \"" + std::string(term) + "\" cannot place the cursor");
    }

    // ncursesw reads and writes UTF-8 only under a UTF-8 character type;
    // only LC_CTYPE is changed, and only for the session's lifetime.
    if (!utf8Locale()) {
      const char* current = std::setlocale(LC_CTYPE, nullptr);
      savedLocale_ = current != nullptr ? current : "C";
      localeChanged_ = true;
      if (std::setlocale(LC_CTYPE, "") == nullptr || !utf8Locale()) {
        if (std::setlocale(LC_CTYPE, "C.UTF-8") == nullptr) std::setlocale(LC_CTYPE, savedLocale_.c_str());
      }
    }

    // Installed before newterm, so ncurses leaves SIGWINCH and SIGTSTP to the
    // loop: its own SIGTSTP handler would work the screen from inside the
    // handler, on whichever thread the signal finds.
    if (status::Error taken = guard.Install(STDIN_FILENO, {SIGWINCH}); !taken.ok()) {
      close();
      return taken;
    }
    gPreviousTerminate = std::set_terminate(onTerminate);
    terminateSet_ = true;

    // ncurses makes its windows for the size it takes at newterm. A size
    // beyond the bounds is never handed to it: it is told to take the
    // terminal description's size instead (use_env off: neither the
    // environment nor the terminal is asked), a small one, and the screen is
    // then made the bounded size before anything is drawn. Setting LINES and
    // COLUMNS around newterm would do as well, but could race with other
    // threads of the program reading the environment.
    // What stdio holds goes out before ncurses writes; a failing terminal
    // shows in ncurses' own writes.
    (void)std::fflush(stdout);
    const auto [rows, cols] = startSize();
    const bool oversized = rows > kMaxRows || cols > kMaxColumns;
    if (oversized) use_env(FALSE);
    screen_ = newterm(term, stdout, stdin);
    if (oversized) use_env(TRUE);
    if (screen_ == nullptr) {
      close();
      return status::Error::Fail("the terminal could not be set up");
    }
    set_term(screen_);
    gScreen.store(screen_);
    if (oversized) {
      // A side that nothing told keeps the description's size.
      resize_term(std::min(rows > 0 ? rows : LINES, kMaxRows), std::min(cols > 0 ? cols : COLS, kMaxColumns));
    }
    raw();
    noecho();
    nonl();
    // Keys are read from a pad of one cell: ncurses refreshes the window a
    // key is read from when it was changed, and a pad never. The screen
    // canvas writes the terminal itself, and stdscr is only ever a blank for
    // clearing it: a refresh of it that came with a key would clear the
    // screen under the canvas.
    input_ = newpad(1, 1);
    if (input_ == nullptr) {
      close();
      return status::Error::Fail("the terminal could not be set up");
    }
    for (WINDOW* w : {stdscr, input_}) {
      intrflush(w, FALSE);
      keypad(w, TRUE);
      meta(w, TRUE);
      wtimeout(w, 0);
    }
    // ncurses waits as long after ESC for the rest of an escape sequence.
    set_escdelay(keys::kEscapeDelayMs);
    const std::vector<keys::Sequence>& common = CommonKeySequences();
    for (size_t i = 0; i < common.size(); ++i) {
      if (key_defined(common[i].text.c_str()) == 0) {
        define_key(common[i].text.c_str(), kCommonKeyBase + static_cast<int>(i));
      }
    }
    curs_set(0);
    if (colors && has_colors()) {
      start_color();
      use_default_colors();
    }
    if (mouse) {
      mousemask(kMouseEvents, nullptr);
      mouseinterval(0);
    }
    return {};
  }

  // The window keys are read from.
  WINDOW* Input() const { return input_; }

 private:
  // Gives the terminal back; the guard, which outlives the session, then
  // discards the keys typed ahead and puts the signals' handling back.
  void close() {
    if (screen_ != nullptr) {
      gScreen.store(nullptr);
      if (input_ != nullptr) delwin(input_);
      input_ = nullptr;
      endwin();
      delscreen(screen_);
      screen_ = nullptr;
      (void)std::fflush(stdout);  // the terminal is being given back: nothing is left to do about a failure
    }
    if (terminateSet_) {
      // gPreviousTerminate stays: an exception thrown while the session
      // was open still ends in onTerminate, which hands on to it.
      std::set_terminate(gPreviousTerminate);
      terminateSet_ = false;
    }
    if (localeChanged_) {
      std::setlocale(LC_CTYPE, savedLocale_.c_str());
      localeChanged_ = false;
    }
  }

  SCREEN* screen_ = nullptr;
  WINDOW* input_ = nullptr;
  bool terminateSet_ = false;
  bool localeChanged_ = false;
  std::string savedLocale_;
};

Key shifted(KeyCode code) {
  Key key = Key::Named(code);
  key.shift = true;
  return key;
}

std::optional<Key> cursesKey(int code) {
  switch (code) {
    case KEY_LEFT: return Key::Named(KeyCode::kLeft);
    case KEY_RIGHT: return Key::Named(KeyCode::kRight);
    case KEY_UP: return Key::Named(KeyCode::kUp);
    case KEY_DOWN: return Key::Named(KeyCode::kDown);
    case KEY_HOME: return Key::Named(KeyCode::kHome);
    case KEY_END: return Key::Named(KeyCode::kEnd);
    case KEY_BACKSPACE: return Key::Named(KeyCode::kBackspace);
    case KEY_DC: return Key::Named(KeyCode::kDelete);
    case KEY_IC: return Key::Named(KeyCode::kInsert);
    case KEY_NPAGE: return Key::Named(KeyCode::kPageDown);
    case KEY_PPAGE: return Key::Named(KeyCode::kPageUp);
    case KEY_BTAB: return Key::Named(KeyCode::kBacktab);
    case KEY_ENTER: return Key::Named(KeyCode::kEnter);
    case KEY_SLEFT: return shifted(KeyCode::kLeft);
    case KEY_SRIGHT: return shifted(KeyCode::kRight);
    case KEY_SHOME: return shifted(KeyCode::kHome);
    case KEY_SEND: return shifted(KeyCode::kEnd);
    case KEY_SDC: return shifted(KeyCode::kDelete);
    default: break;
  }
  const std::vector<keys::Sequence>& common = CommonKeySequences();
  if (code >= kCommonKeyBase && code < kCommonKeyBase + static_cast<int>(common.size())) {
    return common[static_cast<size_t>(code - kCommonKeyBase)].key;
  }
  if (code >= KEY_F(1) && code <= KEY_F(63)) {
    return Key::Function(code - KEY_F0);
  }
  const char* name = keyname(code);
  if (name != nullptr) return KeyFromName(name);
  return std::nullopt;
}

std::optional<Mouse> mouseFrom(const MEVENT& event) {
  Mouse m;
  m.x = event.x;
  m.y = event.y;
  mmask_t b = event.bstate;
  if (b & (BUTTON1_PRESSED | BUTTON1_CLICKED)) {
    m.button = 1;
  } else if (b & BUTTON1_RELEASED) {
    m.button = 1;
    m.action = MouseAction::kRelease;
  } else if (b & (BUTTON2_PRESSED | BUTTON2_CLICKED)) {
    m.button = 2;
  } else if (b & BUTTON2_RELEASED) {
    m.button = 2;
    m.action = MouseAction::kRelease;
  } else if (b & (BUTTON3_PRESSED | BUTTON3_CLICKED)) {
    m.button = 3;
  } else if (b & BUTTON3_RELEASED) {
    m.button = 3;
    m.action = MouseAction::kRelease;
  } else if (b & BUTTON4_PRESSED) {
    m.button = 0;
    m.action = MouseAction::kWheelUp;
  } else if (b & BUTTON5_PRESSED) {
    m.button = 0;
    m.action = MouseAction::kWheelDown;
  } else {
    return std::nullopt;
  }
  return m;
}

// The mouse events ncurses holds, oldest first. It hands out the newest
// first, and several can be waiting when a press and its release arrive
// together.
std::vector<Mouse> cursesMice() {
  std::vector<Mouse> events;
  MEVENT event;
  while (getmouse(&event) == OK) {
    if (auto m = mouseFrom(event)) events.insert(events.begin(), *m);
  }
  return events;
}

// ncurses' screen made the terminal's size again, within the bounds.
void resizeToTerminal() {
  struct winsize ws {};
  if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &ws) == 0 && ws.ws_row > 0 && ws.ws_col > 0) {
    resize_term(std::min<int>(ws.ws_row, kMaxRows), std::min<int>(ws.ws_col, kMaxColumns));
  }
  clearok(curscr, TRUE);
}

}  // namespace

Application::Application() = default;

Application::~Application() = default;

void Application::SetRoot(std::shared_ptr<Widget> root, bool fullscreen) {
  root_ = std::move(root);
  fullscreen_ = fullscreen;
}

void Application::EnableMouse(bool enable) {
  mouse_ = enable;
  if (running_.load()) {
    mousemask(enable ? kMouseEvents : 0, nullptr);
  }
}

void Application::wakeLocked() {
  // The loop thread itself looks at the posted work and the timers before
  // it goes to sleep.
  if (wakeFd_ < 0 || std::this_thread::get_id() == loopThread_) return;
  unsigned char byte = 0;
  ssize_t ignored = write(wakeFd_, &byte, 1);
  (void)ignored;  // a full pipe wakes the loop all the same
}

void Application::SetInputCapture(std::function<bool(const Key&)> capture) { capture_ = std::move(capture); }

void Application::Stop() {
  std::lock_guard<std::mutex> lock(mu_);
  if (!running_.load()) return;
  stop_ = true;
  wakeLocked();
}

void Application::Post(std::function<void()> fn) {
  std::lock_guard<std::mutex> lock(mu_);
  posted_.push_back(std::move(fn));
  wakeLocked();
}

uint64_t Application::After(std::chrono::milliseconds delay, std::function<void()> fn) {
  std::lock_guard<std::mutex> lock(mu_);
  timers_.push_back({std::chrono::steady_clock::now() + delay, std::move(fn), ++lastTimer_});
  wakeLocked();
  return lastTimer_;
}

void Application::Cancel(uint64_t id) {
  // The loop works out how long to sleep from the timers left each time it
  // goes to sleep, so nothing needs waking.
  std::lock_guard<std::mutex> lock(mu_);
  timers_.erase(std::remove_if(timers_.begin(), timers_.end(), [id](const Timer& t) { return t.id == id; }),
                timers_.end());
}

uint64_t Application::Watch(int fd, short events, std::function<void(short)> fn) {
  uint64_t id;
  {
    std::lock_guard<std::mutex> lock(mu_);
    id = ++lastTimer_;  // one series of ids for timers and watches
  }
  watches_.push_back({id, fd, events, std::move(fn)});
  return id;
}

void Application::Unwatch(uint64_t id) {
  std::erase_if(watches_, [id](const Watched& w) { return w.id == id; });
}

void Application::Redraw() {
  Post([] {});
}

// One run of the event loop on an open terminal session. Each pass runs the
// work posted from other threads, draws when something changed, waits for
// the terminal, the wake-up pipe and the guard's signals, hands the signals
// to the guard (window changes, stops and continues, ending signals) and
// reads what the terminal sent.
class Application::Loop {
 public:
  // Marks the application running, with `wakeFd` (the wake-up pipe's write
  // end) for Stop and Post, and gives the root the focus and a redraw handler.
  Loop(Application& app, int wakeFd, int wakeupsFd, sysio::TerminalGuard& guard, WINDOW* input);
  // Takes the redraw handler back and marks the application not running.
  ~Loop();
  Loop(const Loop&) = delete;
  Loop& operator=(const Loop&) = delete;

  // Handles events until Stop, Ctrl+C or an ending signal (ok), or until
  // the terminal fails.
  status::Error run();

 private:
  // What the wait found.
  struct Ready {
    bool wakeups = false;                             // bytes in the wake-up pipe
    bool signals = false;                             // signals for the guard
    bool input = false;                               // the terminal has something to read
    bool closed = false;                              // the terminal went away
    std::vector<std::pair<uint64_t, short>> watched;  // watches ready, with what poll found
  };

  bool stopping();
  void runPosted();
  void draw();
  status::Result<Ready> wait();
  void takeWakeups();
  // Hands the signals that came to the guard; true after an ending one.
  bool takeSignals();
  void runWatched(const std::vector<std::pair<uint64_t, short>>& ready);
  void takeBack();
  void readTerminal();
  // Hands a key read from the terminal on, through the Alt pairing.
  void feed(const Key& key);
  void dispatch(const Key& key);

  Application& app_;
  const int wakeupsFd_;  // the wake-up pipe's read end
  sysio::TerminalGuard& guard_;
  WINDOW* const input_;  // where keys are read
  ScreenCanvas canvas_;
  Utf8Decoder utf8_;
  AltPairing pairing_;
  bool dirty_ = true;
};

Application::Loop::Loop(Application& app, int wakeFd, int wakeupsFd, sysio::TerminalGuard& guard, WINDOW* input)
    : app_(app), wakeupsFd_(wakeupsFd), guard_(guard), input_(input), canvas_(app.colors_) {
  if (app_.root_) {
    app_.root_->SetRedrawHandler([this] { dirty_ = true; });
    if (!app_.root_->HasFocus()) app_.root_->Focus();
  }
  std::lock_guard<std::mutex> lock(app_.mu_);
  app_.wakeFd_ = wakeFd;
  app_.loopThread_ = std::this_thread::get_id();
  app_.stop_ = false;
  app_.running_.store(true);
}

Application::Loop::~Loop() {
  // The session gives the terminal back next, through ncurses.
  canvas_.Leave();
  if (app_.root_) app_.root_->SetRedrawHandler(nullptr);
  std::lock_guard<std::mutex> lock(app_.mu_);
  app_.running_.store(false);
  app_.wakeFd_ = -1;
  app_.loopThread_ = std::thread::id();
  app_.stop_ = false;
}

status::Error Application::Loop::run() {
  while (true) {
    runPosted();
    if (stopping()) return {};
    draw();
    status::Result<Ready> found = wait();
    if (!found.ok()) return found.error();
    if (found.value().wakeups) takeWakeups();
    if (found.value().signals && takeSignals()) return {};
    if (found.value().closed) return status::Error::Fail("the terminal was closed");
    runWatched(found.value().watched);
    if (found.value().input) readTerminal();
  }
}

bool Application::Loop::stopping() {
  std::lock_guard<std::mutex> lock(app_.mu_);
  return app_.stop_;
}

// The work posted from other threads, in the order it was posted.
void Application::Loop::runPosted() {
  std::vector<std::function<void()>> work;
  {
    std::lock_guard<std::mutex> lock(app_.mu_);
    work.swap(app_.posted_);
    // The timers that are due, in the order they fall due.
    const auto now = std::chrono::steady_clock::now();
    auto due =
        std::stable_partition(app_.timers_.begin(), app_.timers_.end(), [&](const Timer& t) { return t.due > now; });
    std::stable_sort(due, app_.timers_.end(), [](const Timer& a, const Timer& b) { return a.due < b.due; });
    for (auto it = due; it != app_.timers_.end(); ++it) work.push_back(std::move(it->fn));
    app_.timers_.erase(due, app_.timers_.end());
  }
  for (auto& fn : work) {
    if (fn) fn();
    dirty_ = true;
  }
}

// Draws the root and places the cursor, when something changed since the
// last draw.
void Application::Loop::draw() {
  if (!dirty_) return;
  dirty_ = false;
  canvas_.Begin();
  if (app_.root_) {
    if (app_.fullscreen_) app_.root_->SetRect(Rect{0, 0, canvas_.Width(), canvas_.Height()});
    app_.root_->Draw(canvas_);
  }
  canvas_.Present();
}

// Waits until the terminal, the wake-up pipe or the guard's pipe has
// something; nothing is found when a signal interrupts the wait.
status::Result<Application::Loop::Ready> Application::Loop::wait() {
  std::vector<pollfd> polled = {{STDIN_FILENO, POLLIN, 0}, {wakeupsFd_, POLLIN, 0}, {guard_.WakeFd(), POLLIN, 0}};
  std::vector<uint64_t> watched;
  for (const Watched& w : app_.watches_) {
    polled.push_back({w.fd, w.events, 0});
    watched.push_back(w.id);
  }
  // Until the next timer falls due, or for ever when none is set.
  int timeout = -1;
  {
    std::lock_guard<std::mutex> lock(app_.mu_);
    for (const Timer& t : app_.timers_) {
      auto left = std::chrono::ceil<std::chrono::milliseconds>(t.due - std::chrono::steady_clock::now());
      int ms = static_cast<int>(std::clamp<int64_t>(left.count(), 0, int64_t{24} * 3600 * 1000));
      timeout = timeout < 0 ? ms : std::min(timeout, ms);
    }
    // Work the loop thread posted for itself, or a Stop of its own, is not
    // waited for.
    if (!app_.posted_.empty() || app_.stop_) timeout = 0;
  }
  if (poll(polled.data(), polled.size(), timeout) < 0) {
    if (errno == EINTR) return Ready{};
    return status::Error::Fail("waiting for input failed: " + status::ErrnoText(errno));
  }
  Ready found;
  found.wakeups = (polled[1].revents & POLLIN) != 0;
  found.signals = (polled[2].revents & POLLIN) != 0;
  found.closed = (polled[0].revents & (POLLHUP | POLLERR | POLLNVAL)) != 0;
  found.input = (polled[0].revents & POLLIN) != 0;
  for (size_t i = 3; i < polled.size(); ++i) {
    if (polled[i].revents != 0) found.watched.emplace_back(watched[i - 3], polled[i].revents);
  }
  return found;
}

// The watches that found their descriptor ready, each looked up by its id
// first: a handler may end another watch, or its own.
void Application::Loop::runWatched(const std::vector<std::pair<uint64_t, short>>& ready) {
  for (const auto& [id, revents] : ready) {
    auto it =
        std::find_if(app_.watches_.begin(), app_.watches_.end(), [id = id](const Watched& w) { return w.id == id; });
    if (it == app_.watches_.end()) continue;
    std::function<void(short)> fn = it->fn;
    fn(revents);
  }
}

// The bytes in the wake-up pipe (Stop, Post) only wake the loop.
void Application::Loop::takeWakeups() {
  unsigned char bytes[64];
  ssize_t n;
  // The pipe doesn't block: a short read, or EAGAIN, means it is empty (a
  // read that fails otherwise leaves bytes that wake the loop again).
  do {
    n = read(wakeupsFd_, bytes, sizeof bytes);
  } while (n == static_cast<ssize_t>(sizeof bytes));
}

// A window change resizes the screen. For a stop the terminal is given back
// as it was (endwin) before the process stops; once it is continued the
// screen is taken again and drawn whole. An ending signal ends the loop.
bool Application::Loop::takeSignals() {
  const sysio::TerminalGuard::Screen screen{
      [this] {
        canvas_.Leave();
        endwin();
        (void)std::fflush(stdout);  // the process stops next: nothing is left to do about a failure
      },
      // The next draw takes the terminal again, as ncurses does after endwin.
      [this](bool) { takeBack(); },
      [this](int) {  // SIGWINCH, the only other signal taken
        resizeToTerminal();
        dirty_ = true;
      },
  };
  return guard_.Take(screen);
}

// After the process went on, also from a stop the loop didn't see (SIGSTOP):
// the shell may have set its own modes and written on the screen
// meanwhile, and the window may have changed. The program's modes are set
// again and everything is drawn anew at the present size.
void Application::Loop::takeBack() {
  reset_prog_mode();
  resizeToTerminal();
  dirty_ = true;
}

// Everything the terminal has sent: keys (ESC joined with the key after it
// into an Alt key), mouse events and size changes, until it has no more or
// the application is to stop. Characters are read byte by byte and put
// together here: ncurses' wget_wch, given a byte that is no UTF-8, reads on
// into the bytes after it looking for the character's end and then fails,
// dropping them all where poll can't see them any more; a character whose
// bytes come in two reads is lost the same way.
void Application::Loop::readTerminal() {
  while (!stopping()) {
    const int code = wgetch(input_);
    if (code == ERR) {
      // An unfinished character waits for the rest of its bytes.
      if (auto key = pairing_.Flush()) dispatch(*key);
      return;
    }
    if (code <= 0xFF) {
      for (char32_t c : utf8_.Feed(static_cast<unsigned char>(code))) feed(KeyFromChar(c));
      continue;
    }
    if (auto cut = utf8_.Flush()) feed(KeyFromChar(*cut));
    if (code == KEY_RESIZE || code == KEY_MOUSE) {
      if (auto key = pairing_.Flush()) dispatch(*key);
      dirty_ = true;
      if (code == KEY_MOUSE && app_.root_) {
        for (const Mouse& mouse : cursesMice()) app_.root_->HandleMouse(mouse);
      }
      continue;
    }
    if (std::optional<Key> key = cursesKey(code)) feed(*key);
  }
}

void Application::Loop::feed(const Key& key) {
  for (const Key& k : pairing_.Feed(key)) dispatch(k);
}

// Ctrl+C stops the application and Ctrl+Z suspends it; every other key goes
// to the root.
void Application::Loop::dispatch(const Key& key) {
  dirty_ = true;
  if (app_.capture_ && app_.capture_(key)) return;
  if (key.IsCtrl('c')) {
    std::lock_guard<std::mutex> lock(app_.mu_);
    app_.stop_ = true;
    return;
  }
  if (key.IsCtrl('z')) {
    // Raw mode turned the terminal's suspend key into a key: it does what
    // the terminal would have done, a SIGTSTP to the process group in the
    // foreground (the program's, since it reads the terminal). So it is
    // handled exactly as a SIGTSTP from outside, through the terminal
    // guard, and does nothing where SIGTSTP is ignored.
    (void)kill(0, SIGTSTP);  // can't fail for the program's own process group
    return;
  }
  if (app_.root_) app_.root_->HandleKey(key);
}

status::Error Application::Run() {
  bool expected = false;
  if (!gActive.compare_exchange_strong(expected, true)) {
    return status::Error::Fail("another full-screen application is running");
  }
  struct Release {
    ~Release() { gActive.store(false); }
  } release;

  sysio::Pipe pipe;
  if (int err = pipe.Open(); err != 0) {
    return status::Error::Fail("cannot make the wake-up pipe: " + status::ErrnoText(err));
  }

  sysio::TerminalGuard guard;
  status::Error result;
  {
    Session session;
    result = session.Open(guard, mouse_, colors_);
    if (result.ok()) {
      Loop loop(*this, pipe.WriteEnd(), pipe.ReadEnd(), guard, session.Input());
      result = loop.run();
    }
  }  // the session ends here: the terminal is given back

  // The keys typed ahead are dropped and the signals' former handling is
  // back; an ending signal that came, also while the loop was ending, takes
  // the effect it would have had.
  if (status::Error released = guard.Release(); !released.ok()) return released;
  return result;
}

}  // namespace tui
