// The terminal while the loop runs, and the renderer that redraws the frame
// in place on it.
#include "lib/mvu/screen.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include "lib/sysio/sysio.h"

namespace mvu::detail {

namespace {

bool sameModes(const termios& a, const termios& b) {
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag && a.c_lflag == b.c_lflag &&
         std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0;
}

constexpr std::string_view kHideCursor = "\x1b[?25l";
constexpr std::string_view kShowCursor = "\x1b[?25h";

// Writes to the terminal. A write fails when the terminal went away; the
// input thread then sees the end of its input and ends the loop, so bytes
// lost meanwhile matter to no one.
void put(std::string_view bytes) { (void)sysio::WriteAll(STDOUT_FILENO, bytes); }

// Sets modes the terminal had or took before: that fails only when the
// terminal went away, and then there are no modes left to set.
void setModes(int fd, const termios& modes) { (void)tcsetattr(fd, TCSANOW, &modes); }

}  // namespace

// ---------------------------------------------------------------------------
// The terminal: raw mode, the cursor, and every write while the loop runs.

status::Error Terminal::enterRaw() {
  std::lock_guard<std::mutex> lock(mu_);
  // The earlier modes are read first and raw_ is set last, so after a failure here restore has no
  // modes to put back.
  if (tcgetattr(fd_, &saved_) != 0) {
    return status::Error::Fail("cannot switch the terminal to raw mode: " + status::ErrnoText(errno));
  }
  termios raw = saved_;
  raw.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON);
  raw.c_oflag &= ~static_cast<tcflag_t>(OPOST);
  raw.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
  raw.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB);
  raw.c_cflag |= CS8;
  // A read waits without a time limit until one byte is there, then returns.
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  if (tcsetattr(fd_, TCSANOW, &raw) != 0) {
    return status::Error::Fail("cannot switch the terminal to raw mode: " + status::ErrnoText(errno));
  }
  // What the terminal keeps, to tell later whether someone changed it.
  if (tcgetattr(fd_, &rawModes_) != 0) rawModes_ = raw;
  raw_ = true;
  return {};
}

void Terminal::hideCursor() {
  std::lock_guard<std::mutex> lock(mu_);
  if (restored_) return;
  put(kHideCursor);
  hidden_ = true;
}

void Terminal::draw(std::string_view bytes) {
  std::lock_guard<std::mutex> lock(mu_);
  if (restored_ || suspended_) return;
  put(bytes);
  drawn_ = true;
}

void Terminal::suspend() {
  std::lock_guard<std::mutex> lock(mu_);
  if (restored_ || suspended_) return;
  suspended_ = true;
  if (hidden_) put(kShowCursor);
  if (raw_) setModes(fd_, saved_);
}

bool Terminal::resume() {
  std::lock_guard<std::mutex> lock(mu_);
  if (restored_ || !raw_) return false;
  if (!suspended_) {
    termios now{};
    if (tcgetattr(fd_, &now) != 0 || sameModes(now, rawModes_)) return false;
  }
  // From a background process group this stops the process (SIGTTOU) until
  // it is brought to the foreground, and then goes on.
  setModes(fd_, rawModes_);
  if (hidden_) put(kHideCursor);
  suspended_ = false;
  return true;
}

void Terminal::restore() {
  std::lock_guard<std::mutex> lock(mu_);
  if (restored_) return;
  restored_ = true;
  if (!suspended_) {
    std::string tail;
    if (drawn_) tail += "\r\n";
    if (hidden_) tail += kShowCursor;
    put(tail);
  }
  if (!raw_) return;
  setModes(fd_, saved_);
}

// ---------------------------------------------------------------------------
// Drawing.

void Renderer::start() {
  thread_ = std::thread([this] { run(); });
}

void Renderer::setFrame(std::string frame, std::optional<WindowSizeMsg> size) {
  {
    std::lock_guard<std::mutex> lock(mu_);
    frame_ = std::move(frame);
    hasFrame_ = true;
    // A new size forces a redraw even of the same text, since the cut of the lines and the number
    // kept depend on it.
    if (size && (size->width != width_ || size->height != height_)) {
      width_ = size->width;
      height_ = size->height;
      force_ = true;
    }
  }
  cv_.notify_all();
}

void Renderer::finish() {
  {
    std::lock_guard<std::mutex> lock(mu_);
    stop_ = true;
  }
  cv_.notify_all();
  if (thread_.joinable()) thread_.join();
}

void Renderer::suspend() {
  // Waits until a frame being written is complete, so that linesOnScreen_ matches the screen when
  // the frame is erased.
  std::lock_guard<std::mutex> drawing(drawMu_);
  {
    std::lock_guard<std::mutex> lock(mu_);
    if (stop_) return;  // the last frame stays
    suspended_ = true;
  }
  if (linesOnScreen_ == 0) return;
  std::string out = "\r";
  if (linesOnScreen_ > 1) out += "\x1b[" + std::to_string(linesOnScreen_ - 1) + "A";
  out += "\x1b[J";
  terminal_.draw(out);
  linesOnScreen_ = 0;
}

void Renderer::resume() {
  {
    std::lock_guard<std::mutex> drawing(drawMu_);
    // With 0 lines compose moves up no rows, so what stands above the cursor is left alone.
    linesOnScreen_ = 0;
    std::lock_guard<std::mutex> lock(mu_);
    suspended_ = false;
    force_ = true;
  }
  cv_.notify_all();
}

void Renderer::run() {
  // The earliest possible time, so the first frame is drawn without waiting.
  auto next = std::chrono::steady_clock::time_point::min();
  std::unique_lock<std::mutex> lock(mu_);
  while (true) {
    cv_.wait(lock, [this] { return stop_ || dirty(); });
    // After finish a frame not drawn yet still goes through the loop once; the thread ends only
    // when nothing is left to draw.
    if (!dirty()) return;
    // The false predicate keeps notifications from ending the wait early. Frames set meanwhile
    // replace frame_, and the check after it catches a suspend or a return to the text already
    // drawn.
    cv_.wait_until(lock, next, [] { return false; });
    if (!dirty()) continue;
    std::string frame = frame_;
    int width = width_, height = height_;
    force_ = false;
    lock.unlock();
    {
      // A suspend can come between the copy above and this lock, so suspended_ is read again.
      // force_ was cleared with the copy and has to be set back, or a redraw due to a new size
      // would be lost.
      std::lock_guard<std::mutex> drawing(drawMu_);
      bool suspended;
      {
        std::lock_guard<std::mutex> again(mu_);
        suspended = suspended_;
        if (suspended) force_ = true;  // drawn once resumed
      }
      if (!suspended) {
        terminal_.draw(compose(frame, width, height));
        drawn_ = std::move(frame);
        drawnAny_ = true;
      }
    }
    next = std::chrono::steady_clock::now() + period_;
    lock.lock();
  }
}

std::string Renderer::compose(std::string_view frame, int width, int height) {
  std::vector<std::string_view> lines;
  size_t start = 0;
  while (true) {
    size_t nl = frame.find('\n', start);
    lines.push_back(frame.substr(start, nl == std::string_view::npos ? std::string_view::npos : nl - start));
    if (nl == std::string_view::npos) break;
    start = nl + 1;
  }
  // With 30 lines and a height of 24 the first 6 are dropped. A height of 0, before a size was
  // given, keeps them all.
  if (height > 0 && lines.size() > static_cast<size_t>(height)) {
    lines.erase(lines.begin(), lines.end() - height);
  }
  // After the window got shorter, no more than its height of the previous
  // frame can still be on screen.
  if (height > 0) linesOnScreen_ = std::min(linesOnScreen_, static_cast<size_t>(height));
  // The cursor rests on the last line of the previous frame, so a frame of 5 lines needs 4 rows up
  // to reach its first.
  std::string out = "\r";
  if (linesOnScreen_ > 1) out += "\x1b[" + std::to_string(linesOnScreen_ - 1) + "A";
  for (size_t i = 0; i < lines.size(); ++i) {
    CutLine line = Cut(lines[i], width);
    out += line.text;
    // A full line needs no clearing, and clearing there could erase its
    // last cell on terminals that hold the cursor on it.
    if (width <= 0 || line.cells < width) out += "\x1b[K";
    if (i + 1 < lines.size()) out += "\r\n";
  }
  if (lines.size() < linesOnScreen_) {
    // From 5 lines to 3, the 2 rows below are cleared and the cursor goes back up 2, to the new
    // last line, where the next redraw expects it.
    size_t extra = linesOnScreen_ - lines.size();
    for (size_t i = 0; i < extra; ++i) out += "\r\n\x1b[2K";
    out += "\x1b[" + std::to_string(extra) + "A";
  }
  linesOnScreen_ = lines.size();
  return out;
}

}  // namespace mvu::detail
