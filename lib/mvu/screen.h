// Inside the mvu layer only: the terminal while a loop runs (raw mode, the
// cursor, every write), the renderer that draws the latest frame on it on
// its own clock, and cutting a frame's line to the terminal's width.
#pragma once

#include <termios.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "lib/mvu/mvu.h"
#include "lib/status/status.h"

namespace mvu::detail {

// A line cut to a width: its text and the cells that text takes.
struct CutLine {
  std::string text;
  int cells;
};

// `line` cut to `width` cells as CutToWidth cuts it, with the cells it takes.
CutLine Cut(std::string_view line, int width);

// The terminal `fd` (the first of the standard streams that is one) while
// the loop runs; output goes to standard output. Every member is safe to
// call from any thread.
class Terminal {
 public:
  explicit Terminal(int fd) : fd_(fd) {}
  ~Terminal() { restore(); }
  Terminal(const Terminal&) = delete;
  Terminal& operator=(const Terminal&) = delete;

  // Switches the terminal to raw mode, keeping its earlier mode.
  status::Error enterRaw();

  void hideCursor();

  // Writes frame bytes; nothing while suspended or once restored.
  void draw(std::string_view bytes);

  // Gives the terminal back for a while (the process is about to stop): the
  // cursor shown, the earlier mode restored. Nothing is drawn until resume.
  void suspend();

  // Takes the terminal again after the process went on: raw mode, the cursor
  // hidden. True when it did, after a suspend or when the terminal's mode was
  // changed meanwhile (a stop the loop didn't see, after which the shell set
  // its own mode), so that the frame is to be drawn anew; false when there
  // was nothing to take back.
  bool resume();

  // Ends the last frame's line, shows the cursor and restores the earlier
  // mode (the loop's terminal guard then discards what was typed and not
  // read). Safe to call more than once.
  void restore();

 private:
  std::mutex mu_;
  int fd_;
  termios saved_{};
  termios rawModes_{};  // as the terminal reported them once set
  bool raw_ = false;
  bool hidden_ = false;
  bool drawn_ = false;
  bool suspended_ = false;
  bool restored_ = false;
};

// Draws the frame it was handed last on a thread of its own, at most once
// per period and only when it differs from the frame drawn last.
class Renderer {
 public:
  Renderer(Terminal& terminal, std::chrono::nanoseconds period) : terminal_(terminal), period_(period) {}
  ~Renderer() { finish(); }
  Renderer(const Renderer&) = delete;
  Renderer& operator=(const Renderer&) = delete;

  // Starts drawing.
  void start();

  // Hands over the frame to draw, and with it the terminal's size when it
  // has changed, so that a frame is never drawn with a size it wasn't made
  // for.
  void setFrame(std::string frame, std::optional<WindowSizeMsg> size = std::nullopt);

  // Draws the last frame if it isn't on screen yet, then stops drawing.
  void finish();

  // Erases the frame on screen, leaving the cursor where the frame began,
  // and draws nothing until resume. Does nothing once finishing.
  void suspend();

  // Draws again: the next frame starts afresh on the line where the cursor
  // stands, since what is above it may no longer be the previous frame.
  void resume();

 private:
  bool dirty() const { return !suspended_ && hasFrame_ && (force_ || !drawnAny_ || frame_ != drawn_); }
  void run();
  // The bytes that replace the previous frame with `frame`.
  std::string compose(std::string_view frame, int width, int height);

  Terminal& terminal_;
  const std::chrono::nanoseconds period_;
  std::mutex mu_;
  std::condition_variable cv_;
  // Under mu_:
  std::string frame_;
  bool hasFrame_ = false;
  int width_ = 0;
  int height_ = 0;
  bool force_ = false;
  bool stop_ = false;
  bool suspended_ = false;
  // The renderer thread's own:
  std::string drawn_;
  bool drawnAny_ = false;
  std::thread thread_;
  // Held while a frame is composed and written, and by suspend and resume;
  // taken before mu_, never while holding it.
  std::mutex drawMu_;
  // Under drawMu_: the lines of the frame on screen.
  size_t linesOnScreen_ = 0;
};

}  // namespace mvu::detail
