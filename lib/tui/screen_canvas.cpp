// The screen canvas: frames drawn in memory, and only their changes written
// to the terminal.
#include "lib/tui/screen_canvas.h"

#include <curses.h>
#include <term.h>

#include <algorithm>
#include <cstring>
#include <cwchar>
#include <tuple>

#include "lib/sysio/sysio.h"
#include "lib/tui/application.h"
#include "lib/tui/color.h"
#include "lib/utf8/utf8.h"

namespace tui {

namespace {

// Where the parts of a packed cell lie.
constexpr int kRuneBits = 21;
constexpr uint64_t kRuneMask = (uint64_t{1} << kRuneBits) - 1;
constexpr uint64_t kWide = uint64_t{1} << 21;
constexpr uint64_t kContinuation = uint64_t{1} << 22;
constexpr uint64_t kBold = uint64_t{1} << 23;
constexpr uint64_t kUnderline = uint64_t{1} << 24;
constexpr uint64_t kReverse = uint64_t{1} << 25;
constexpr int kFgShift = 26;
constexpr int kBgShift = 35;
constexpr uint64_t kColorMask = 0x1ff;
// A colour is stored plus one (kDefaultColor is 0); every colour outside
// the palette is stored as the one past it, which no terminal has either.
constexpr int kOutside = 256;

uint64_t colorBits(int color) {
  if (color < kDefaultColor || color > 255) color = kOutside;
  return static_cast<uint64_t>(color) + 1;
}

int colorOf(uint64_t bits) { return static_cast<int>(bits & kColorMask) - 1; }

// A blank in the default style: what werase leaves in every cell.
constexpr uint64_t kBlank = U' ';

// Fills `cells` with `count` blanks, giving back the memory of a larger
// frame it held before.
void blankFrame(std::vector<uint64_t>& cells, size_t count) {
  cells.assign(count, kBlank);
  if (cells.capacity() > count) cells.shrink_to_fit();
}

}  // namespace

ScreenCanvas::Packed ScreenCanvas::pack(char32_t rune, bool wide, bool continuation, const Style& style) {
  Packed p = static_cast<Packed>(rune) & kRuneMask;
  if (wide) p |= kWide;
  if (continuation) p |= kContinuation;
  if (style.bold) p |= kBold;
  if (style.underline) p |= kUnderline;
  if (style.reverse) p |= kReverse;
  p |= colorBits(style.fg) << kFgShift;
  p |= colorBits(style.bg) << kBgShift;
  return p;
}

void ScreenCanvas::Begin() {
  Reset();
  if (codes_.Source() != cur_term) codes_.Load();
  colors_ = wantedColors_ && has_colors() && codes_.Colors() > 0;
  width_ = std::clamp(COLS, 0, kMaxColumns);
  height_ = std::clamp(LINES, 0, kMaxRows);
  blankFrame(frame_, static_cast<size_t>(width_) * static_cast<size_t>(height_));
}

ScreenCanvas::Packed* ScreenCanvas::splitEnds(int x, int end, int y) {
  Packed* row = frame_.data() + static_cast<size_t>(y) * static_cast<size_t>(width_);
  // The other half keeps the style it had.
  constexpr Packed kStyleBits = ~(kRuneMask | kWide | kContinuation);
  if ((row[x] & kContinuation) != 0 && x > 0) row[x - 1] = (row[x - 1] & kStyleBits) | kBlank;
  if (end < width_ && (row[end] & kContinuation) != 0) row[end] = (row[end] & kStyleBits) | kBlank;
  return row;
}

void ScreenCanvas::PutCell(int x, int y, char32_t rune, int width, const Style& style) {
  // Overwriting half of a wide character blanks its other half.
  Packed* row = splitEnds(x, x + width, y);
  row[x] = pack(rune, width == 2, false, style);
  if (width == 2) row[x + 1] = pack(U' ', false, true, style);
}

void ScreenCanvas::FillCells(int x, int y, int count, char32_t rune, const Style& style) {
  if (count <= 0) return;
  Packed* row = splitEnds(x, x + count, y);
  std::fill_n(row + x, count, pack(rune, false, false, style));
}

void ScreenCanvas::PutAscii(int x, int y, std::string_view text, const Style& style) {
  if (text.empty()) return;
  Packed* out = splitEnds(x, x + static_cast<int>(text.size()), y) + x;
  const Packed bits = pack(0, false, false, style);
  for (char c : text) *out++ = bits | static_cast<unsigned char>(c);
}

TermStyle ScreenCanvas::styleOf(Packed cell) {
  constexpr Packed kStyleBits = ~(kRuneMask | kWide | kContinuation);
  const Packed bits = cell & kStyleBits;
  if (lastStyle_ && lastStyle_->first == bits) return lastStyle_->second;
  TermStyle style;
  style.bold = (cell & kBold) != 0;
  style.underline = (cell & kUnderline) != 0;
  style.reverse = (cell & kReverse) != 0;
  const int fg = colorOf(cell >> kFgShift);
  const int bg = colorOf(cell >> kBgShift);
  if (colors_) {
    std::tie(style.fg, style.bg) = NearestColors(fg, bg, codes_.Colors());
  } else if (fg != kDefaultColor || bg != kDefaultColor) {
    // Without colours, a background lighter than its text shows reversed.
    int lightFg = Brightness(fg == kDefaultColor ? 7 : fg);
    int lightBg = Brightness(bg == kDefaultColor ? 0 : bg);
    if (lightBg > lightFg) style.reverse = !style.reverse;
  }
  lastStyle_ = std::make_pair(bits, style);
  return style;
}

void ScreenCanvas::flush() {
  if (out_.empty()) return;
  // A terminal that can't be written to any more has gone away: the loop
  // sees that on its side (the terminal closes), so a lost frame matters to
  // no one.
  (void)sysio::WriteAll(fd_, out_);
  out_.clear();
}

void ScreenCanvas::Leave() {
  if (!style_.Plain()) out_ += codes_.Plain();
  style_ = TermStyle{};
  cursorY_ = -1;
  cursorShown_.reset();
  flush();
}

void ScreenCanvas::clearAll() {
  // ncurses writes next, believing the style plain.
  Leave();
  // ncurses clears the terminal from its blank window: after endwin it
  // takes the terminal again first (its modes, the alternate screen, the
  // keypad), as for its own drawing. It leaves the cursor where clearing
  // put it (leaveok), and its window stays untouched, so nothing makes it
  // draw again before the next clear.
  werase(stdscr);
  leaveok(stdscr, TRUE);
  clearok(curscr, TRUE);
  // The updates are small: ncurses need not look for typed keys.
  typeahead(-1);
  wnoutrefresh(stdscr);
  doupdate();
  blankFrame(shown_, frame_.size());
  shownWidth_ = width_;
  shownHeight_ = height_;
  shownValid_ = true;
  shownCursor_.reset();
  lastStyle_.reset();
}

void ScreenCanvas::moveTo(int x, int y, const Packed* row) {
  if (cursorY_ == y && cursorX_ == x) return;
  if (!style_.Plain() && !codes_.MovesInStyle()) {
    out_ += codes_.Plain();
    style_ = TermStyle{};
  }
  std::string motion;
  codes_.Move(motion, cursorX_, cursorY_, x, y);
  // A few cells to the right that the terminal shows as they are can be
  // written again rather than moved over, where that is shorter: ASCII
  // characters in the style the terminal is in already.
  if (cursorY_ == y && cursorX_ < x && x - cursorX_ < static_cast<int>(motion.size())) {
    bool same = true;
    for (int i = cursorX_; i < x && same; ++i) {
      const auto rune = static_cast<char32_t>(row[i] & kRuneMask);
      same = (row[i] & (kWide | kContinuation)) == 0 && rune >= 0x20 && rune < 0x7f && styleOf(row[i]) == style_;
    }
    if (same) {
      for (int i = cursorX_; i < x; ++i) out_ += static_cast<char>(row[i] & kRuneMask);
      cursorX_ = x;
      return;
    }
  }
  out_ += motion;
  cursorX_ = x;
  cursorY_ = y;
}

void ScreenCanvas::writeCell(int x, int y, Packed cell) {
  const TermStyle style = styleOf(cell);
  codes_.SetStyle(out_, style_, style);
  style_ = style;
  const auto rune = static_cast<char32_t>(cell & kRuneMask);
  const int width = (cell & kWide) != 0 ? 2 : 1;
  // The terminal places characters by the C library's idea of their width
  // (as ncurses does); where that differs from the layout's, a replacement
  // keeps the columns. A printable ASCII character is one cell to both.
  const bool agrees = (rune >= 0x20 && rune < 0x7f) || wcwidth(static_cast<wchar_t>(rune)) == width;
  // The last cell of the screen, written plainly, would scroll a terminal
  // that moves to the next line at once after its last column.
  const bool last = x + width >= width_ && y == height_ - 1;
  if (last) out_ += codes_.AutoMarginsOff();
  if (agrees) {
    utf8::Append(out_, rune);
  } else {
    utf8::Append(out_, U'\uFFFD');
    if (width == 2) out_ += ' ';
  }
  if (last) out_ += codes_.AutoMarginsOn();
  cursorX_ = x + width;
  // After the last column the cursor waits at the line's end, or has moved
  // to the next line, as the terminal does it.
  if (cursorX_ >= width_) cursorY_ = -1;
}

void ScreenCanvas::writeRow(int y, const Packed* now, const Packed* before) {
  // Where the row is blank to its end: a change there can clear the rest of
  // the line at once.
  int blankFrom = width_;
  while (blankFrom > 0 && now[blankFrom - 1] == kBlank) --blankFrom;
  const std::string_view clear = codes_.ClearToEnd();
  for (int x = 0; x < width_; ++x) {
    // The right half of a wide character changes only with its left
    // half, which covers it.
    if (now[x] == before[x] || (now[x] & kContinuation) != 0) continue;
    if (x >= blankFrom && !clear.empty()) {
      int changed = 0;
      for (int i = x; i < width_; ++i) changed += now[i] != before[i] ? 1 : 0;
      const size_t cost = clear.size() + (style_.Plain() ? 0 : codes_.Plain().size());
      if (static_cast<size_t>(changed) > cost) {
        moveTo(x, y, now);
        if (!style_.Plain()) {
          out_ += codes_.Plain();
          style_ = TermStyle{};
        }
        out_ += clear;
        return;
      }
    }
    const bool last = x + ((now[x] & kWide) != 0 ? 2 : 1) >= width_ && y == height_ - 1;
    if (last && !codes_.CanWriteLastCell()) continue;
    moveTo(x, y, now);
    writeCell(x, y, now[x]);
  }
}

void ScreenCanvas::Present() {
  if (codes_.Source() != cur_term) codes_.Load();
  if (!shownValid_ || shownWidth_ != width_ || shownHeight_ != height_ || is_cleared(curscr)) clearAll();
  bool changed = false;
  const size_t w = static_cast<size_t>(width_);
  for (int y = 0; y < height_; ++y) {
    const Packed* now = frame_.data() + static_cast<size_t>(y) * w;
    const Packed* before = shown_.data() + static_cast<size_t>(y) * w;
    if (std::memcmp(now, before, w * sizeof(Packed)) == 0) continue;
    writeRow(y, now, before);
    changed = true;
  }
  // The cursor shows where the frame asks, after the cells are written;
  // hidden, it stays where the writing left it.
  const std::optional<std::pair<int, int>> cursor = Cursor();
  if (changed || cursor != shownCursor_ || !cursorShown_) {
    if (cursor) {
      moveTo(cursor->first, cursor->second, frame_.data() + static_cast<size_t>(cursor->second) * w);
      if (cursorShown_ != true) out_ += codes_.ShowCursor();
    } else if (cursorShown_ != false) {
      out_ += codes_.HideCursor();
    }
    cursorShown_ = cursor.has_value();
  }
  shownCursor_ = cursor;
  shown_.swap(frame_);
  flush();
}

}  // namespace tui
