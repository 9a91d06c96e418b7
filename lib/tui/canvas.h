// Where items draw: a grid of terminal cells addressed by column and row, each
// holding one character and its style. The terminal screen is one canvas; an
// in-memory canvas lets drawing be checked without a terminal.
#pragma once

#include <climits>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tui {

// A rectangle of cells: the column and row of its top-left cell and its size.
struct Rect {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;

  bool Empty() const { return width <= 0 || height <= 0; }
  // True when the cell (px, py) lies inside.
  bool Contains(int px, int py) const { return px >= x && px < x + width && py >= y && py < y + height; }
  // The rectangle shrunk by `n` cells on every side (never below zero size).
  Rect Inset(int n) const;
  // The cells both rectangles share (empty when they don't meet).
  Rect Intersect(const Rect& other) const;

  friend bool operator==(const Rect&, const Rect&) = default;
};

// A colour of the xterm 256-colour palette (0-255), or kDefaultColor for the
// terminal's own foreground or background.
inline constexpr int kDefaultColor = -1;

// How a cell looks.
struct Style {
  int fg = kDefaultColor;
  int bg = kDefaultColor;
  bool bold = false;
  bool underline = false;
  bool reverse = false;

  friend bool operator==(const Style&, const Style&) = default;
};

// The box-drawing characters of a border.
enum class BorderLine { kSingle, kDouble };

// A drawing surface. Drawing outside the canvas or outside the current clip
// rectangle is silently dropped, so items may draw without bounds checks.
class Canvas {
 public:
  virtual ~Canvas() = default;

  virtual int Width() const = 0;
  virtual int Height() const = 0;

  // Whether colours show on this canvas. Where they don't, items that would
  // stand out by their colours alone draw with attributes instead.
  virtual bool HasColors() const { return true; }

  // Puts `rune` at (x, y). A character two cells wide also covers x + 1; when
  // that cell is clipped, a blank is drawn instead. Characters of width zero
  // (combining marks, controls) are not drawn.
  void Set(int x, int y, char32_t rune, const Style& style);

  // Writes UTF-8 text from (x, y) rightwards, at most `maxCells` cells; a wide
  // character that would not fit whole is left out. Returns the cells used.
  int Print(int x, int y, std::string_view text, const Style& style, int maxCells = INT_MAX);

  // Fills the rectangle with `rune` in `style`.
  void Fill(const Rect& rect, const Style& style, char32_t rune = U' ');

  // Draws a frame along the rectangle's edges (at least 2x2 cells).
  void Box(const Rect& rect, BorderLine line, const Style& style);

  // Asks for the terminal cursor to show at (x, y) after this draw; without
  // a call (or when the cell is clipped) the cursor stays hidden.
  void ShowCursor(int x, int y);
  std::optional<std::pair<int, int>> Cursor() const { return cursor_; }

  // The clip rectangle (initially the whole canvas).
  Rect Clip() const;

  // Restricts drawing to the part of `rect` inside the current clip for the
  // guard's lifetime, then puts the former clip back.
  class ClipScope {
   public:
    ClipScope(Canvas& canvas, const Rect& rect);
    ~ClipScope();
    ClipScope(const ClipScope&) = delete;
    ClipScope& operator=(const ClipScope&) = delete;

   private:
    Canvas& canvas_;
    std::optional<Rect> saved_;
  };

  // Forgets the cursor and the clip; called before each full draw.
  void Reset() {
    cursor_.reset();
    clip_.reset();
  }

 protected:
  // Stores one character of `width` cells (1 or 2) at a visible position.
  virtual void PutCell(int x, int y, char32_t rune, int width, const Style& style) = 0;
  // Stores `count` copies of a character one cell wide from (x, y)
  // rightwards, all at visible positions (Fill's common case). The default
  // stores them one by one with PutCell.
  virtual void FillCells(int x, int y, int count, char32_t rune, const Style& style);
  // Stores `text`, printable ASCII characters only, one cell each from
  // (x, y) rightwards, all at visible positions (Print's common case). The
  // default stores them one by one with PutCell.
  virtual void PutAscii(int x, int y, std::string_view text, const Style& style);

 private:
  // Stores `rune` at the visible position (x, y), or a blank when it is two
  // cells wide and its right half would fall at or past column `right`.
  void putBefore(int x, int y, char32_t rune, int width, int right, const Style& style);

  std::optional<Rect> clip_;
  std::optional<std::pair<int, int>> cursor_;
};

// A canvas held in memory, for tests and off-screen drawing.
class MemoryCanvas : public Canvas {
 public:
  struct Cell {
    char32_t rune = U' ';
    Style style;
    bool continuation = false;  // the right half of a wide character
  };

  MemoryCanvas(int width, int height);

  int Width() const override { return width_; }
  int Height() const override { return height_; }
  bool HasColors() const override { return colors_; }
  // Draws as a terminal with colours (the default) or without.
  void SetHasColors(bool colors) { colors_ = colors; }

  const Cell& At(int x, int y) const {
    return cells_[static_cast<size_t>(y) * static_cast<size_t>(width_) + static_cast<size_t>(x)];
  }
  // Row `y` as UTF-8 text, each wide character once, trailing blanks kept.
  std::string Row(int y) const;

 protected:
  void PutCell(int x, int y, char32_t rune, int width, const Style& style) override;
  void FillCells(int x, int y, int count, char32_t rune, const Style& style) override;
  void PutAscii(int x, int y, std::string_view text, const Style& style) override;

 private:
  // Blanks what is left of a wide character that the cells [x, end) of row
  // y cut in half.
  void splitEnds(int x, int end, int y);

  int width_;
  int height_;
  bool colors_ = true;
  std::vector<Cell> cells_;
};

}  // namespace tui
