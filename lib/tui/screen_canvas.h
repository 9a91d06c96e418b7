// The terminal screen as a canvas, for the application's loop. A frame is
// drawn into memory first; Present then writes to the terminal only the
// cells that differ from the frame before, itself, in the terminal's own
// control strings (TerminalCodes): a move of the cursor to each run of
// changed cells, the style of each cell where it changes, and the
// characters, all in one write. So a screen on which one number changed
// costs the terminal a cursor move and that digit.
//
// ncurses keeps the rest: it sets the terminal up, reads the keys and gives
// the terminal back (endwin), and the canvas has it clear the terminal
// whenever the whole screen is to be drawn (the first frame, a change of
// size, a repaint asked for with clearok, the way back after endwin), so
// that ncurses takes the terminal again after endwin as it does for its own
// drawing. ncurses' own picture of the screen stays blank: nothing else may
// have ncurses draw (the application reads keys from a window of its own,
// which ncurses never refreshes), and before ncurses writes again (endwin)
// Leave puts the terminal's style back to plain. The cursor's place and
// visibility are the canvas' own.
//
// Needs a running ncurses screen for Begin and Present. A frame is at most
// kMaxColumns by kMaxRows cells (application.h), and holds no more memory
// than its size needs once the screen got smaller.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "lib/tui/canvas.h"
#include "lib/tui/terminal_codes.h"

namespace tui {

class ScreenCanvas : public Canvas {
 public:
  // With `colors`, cells show their colours where the terminal has
  // colours. The frames are written to `fd`, the descriptor of the stream
  // ncurses writes to.
  explicit ScreenCanvas(bool colors, int fd = STDOUT_FILENO) : wantedColors_(colors), fd_(fd) {}

  // The size of the frame being drawn: the terminal's at Begin, bounded by
  // kMaxColumns and kMaxRows.
  int Width() const override { return width_; }
  int Height() const override { return height_; }
  // Whether cells show in colour, known from Begin on.
  bool HasColors() const override { return colors_; }

  // Starts a frame of the terminal's size (within the bounds): every cell
  // blank in the default style, no cursor, no clip.
  void Begin();

  // Puts the frame on the terminal: writes the cells that differ from the
  // last frame presented, places or hides the cursor. After a change of
  // size, when a repaint was asked for (clearok on curscr), and for the
  // first frame, ncurses clears the terminal first and every cell that
  // isn't blank is written. A frame like the last one, cursor and all,
  // writes nothing.
  void Present();

  // Before ncurses writes to the terminal again (endwin): the style is put
  // back to plain, and where the cursor is and whether it shows are taken
  // as unknown from then on.
  void Leave();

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

  // Has ncurses clear the terminal and forgets the frame shown.
  void clearAll();
  // Appends what writes the changed cells of row `y`.
  void writeRow(int y, const Packed* now, const Packed* before);
  // Appends a move of the cursor to (x, y) of the row `row`, whose cells
  // before x on that line the terminal shows as they are.
  void moveTo(int x, int y, const Packed* row);
  // Appends the cell at (x, y), the cursor being there.
  void writeCell(int x, int y, Packed cell);
  // How `cell` shows on this terminal.
  TermStyle styleOf(Packed cell);
  // Writes what was appended, in one write.
  void flush();

  int width_ = 0;
  int height_ = 0;
  std::vector<Packed> frame_;  // the frame being drawn, row by row
  std::vector<Packed> shown_;  // the last frame presented
  int shownWidth_ = 0;
  int shownHeight_ = 0;
  bool shownValid_ = false;
  std::optional<std::pair<int, int>> shownCursor_;  // where the last frame put the cursor
  const bool wantedColors_;
  const int fd_;
  bool colors_ = false;  // wanted and has_colors, asked once per frame
  TerminalCodes codes_;
  // The terminal as the canvas left it: the cursor's place (cursorY_ < 0:
  // unknown), the style, and whether the cursor shows (nothing: unknown).
  int cursorX_ = 0;
  int cursorY_ = -1;
  TermStyle style_;
  std::optional<bool> cursorShown_;
  // The style of the last cell looked up, by its style bits.
  std::optional<std::pair<Packed, TermStyle>> lastStyle_;
  std::string out_;  // the bytes of the frame being written
};

}  // namespace tui
