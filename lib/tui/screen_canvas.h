// The terminal screen as a canvas, for the application's loop. A frame is
// drawn into memory first; Present then hands ncurses only the cells that
// differ from the frame before, so a screen on which one number changed
// costs ncurses one cell, not a whole screen to erase, rebuild and compare.
// Needs a running ncurses screen for Begin and Present. A frame is at most
// kMaxColumns by kMaxRows cells (application.h), and holds no more memory
// than its size needs once the screen got smaller.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "lib/tui/canvas.h"

namespace tui {

class ScreenCanvas : public Canvas {
 public:
  // With `colors`, cells take colour pairs where the terminal has colours.
  explicit ScreenCanvas(bool colors) : wantedColors_(colors) {}

  // The size of the frame being drawn: the terminal's at Begin, bounded by
  // kMaxColumns and kMaxRows.
  int Width() const override { return width_; }
  int Height() const override { return height_; }
  // Whether cells show in colour, known from Begin on.
  bool HasColors() const override { return colors_; }

  // Starts a frame of the terminal's size (within the bounds): every cell
  // blank in the default style, no cursor, no clip.
  void Begin();

  // Puts the frame on the terminal: hands ncurses the cells that differ from
  // the last frame presented, places or hides the cursor, and updates the
  // terminal. After a change of size, or when ncurses is to repaint the
  // whole terminal (clearok), the screen is erased and every cell that
  // isn't blank is handed over.
  void Present();

 protected:
  void PutCell(int x, int y, char32_t rune, int width, const Style& style) override;
  void FillCells(int x, int y, int count, char32_t rune, const Style& style) override;
  void PutAscii(int x, int y, std::string_view text, const Style& style) override;

 private:
  // A cell packed into 64 bits, so a frame is small and two frames compare
  // fast: the character, whether it is the left or the right half of a
  // wide character, the attributes and both colours.
  using Packed = uint64_t;
  static Packed pack(char32_t rune, bool wide, bool continuation, const Style& style);
  // The row of the frame at y, with what is left of a wide character that
  // the cells [x, end) cut in half blanked.
  Packed* splitEnds(int x, int end, int y);
  // Hands one cell of the frame to ncurses at (x, y).
  void emit(int x, int y, Packed cell);

  int width_ = 0;
  int height_ = 0;
  std::vector<Packed> frame_;  // the frame being drawn, row by row
  std::vector<Packed> shown_;  // the last frame presented
  int shownWidth_ = 0;
  int shownHeight_ = 0;
  bool shownValid_ = false;
  std::optional<std::pair<int, int>> shownCursor_;  // where the last frame put the cursor
  const bool wantedColors_;
  bool colors_ = false;  // wanted and has_colors, asked once per frame
  // The colour pair of the last cell handed over, by its two colours.
  std::optional<std::pair<std::pair<int, int>, int>> lastPair_;
};

}  // namespace tui
