// The screen canvas: frames drawn in memory, and only their changes handed
// to ncurses.
#include "lib/tui/screen_canvas.h"

#include <curses.h>

#include <algorithm>
#include <cstring>
#include <cwchar>

#include "lib/tui/application.h"
#include "lib/tui/color.h"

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
  return static_cast<uint64_t>(color + 1);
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
  colors_ = wantedColors_ && has_colors();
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

void ScreenCanvas::emit(int x, int y, Packed cell) {
  attr_t attrs = A_NORMAL;
  if ((cell & kBold) != 0) attrs |= A_BOLD;
  if ((cell & kUnderline) != 0) attrs |= A_UNDERLINE;
  if ((cell & kReverse) != 0) attrs |= A_REVERSE;
  const int fg = colorOf(cell >> kFgShift);
  const int bg = colorOf(cell >> kBgShift);
  int pair = 0;
  if (colors_) {
    // Neighbouring cells mostly share their colours.
    if (!lastPair_ || lastPair_->first != std::make_pair(fg, bg)) {
      lastPair_ = std::make_pair(std::make_pair(fg, bg), ColorPair(fg, bg));
    }
    pair = lastPair_->second;
  } else if (fg != kDefaultColor || bg != kDefaultColor) {
    // Without colours, a background lighter than its text shows reversed.
    int lightFg = Brightness(fg == kDefaultColor ? 7 : fg);
    int lightBg = Brightness(bg == kDefaultColor ? 0 : bg);
    if (lightBg > lightFg) attrs ^= A_REVERSE;
  }
  const auto rune = static_cast<char32_t>(cell & kRuneMask);
  const int width = (cell & kWide) != 0 ? 2 : 1;
  // ncurses places characters by the C library's idea of their width; where
  // that differs from the layout's, a replacement keeps the columns. A
  // printable ASCII character is one cell to both.
  const bool agrees = (rune >= 0x20 && rune < 0x7f) || wcwidth(static_cast<wchar_t>(rune)) == width;
  wchar_t text[2] = {agrees ? static_cast<wchar_t>(rune) : L'\uFFFD', L'\0'};
  cchar_t shown;
  setcchar(&shown, text, attrs, 0, &pair);
  mvwadd_wch(stdscr, y, x, &shown);
  if (!agrees && width == 2) {
    text[0] = L' ';
    setcchar(&shown, text, attrs, 0, &pair);
    mvwadd_wch(stdscr, y, x + 1, &shown);
  }
}

void ScreenCanvas::Present() {
  // After a change of size ncurses' own copy of the screen no longer matches
  // the last frame, and a repaint asked for by clearok redraws from that
  // copy: start both from blanks.
  bool changed = false;
  if (!shownValid_ || shownWidth_ != width_ || shownHeight_ != height_ || is_cleared(curscr)) {
    werase(stdscr);
    blankFrame(shown_, frame_.size());
    shownWidth_ = width_;
    shownHeight_ = height_;
    shownValid_ = true;
    shownCursor_.reset();
    changed = true;
    // The updates are small: ncurses need not look for typed keys, and send
    // what it has so far, before each line it updates.
    typeahead(-1);
  }
  const size_t w = static_cast<size_t>(width_);
  for (int y = 0; y < height_; ++y) {
    const Packed* now = frame_.data() + static_cast<size_t>(y) * w;
    const Packed* before = shown_.data() + static_cast<size_t>(y) * w;
    if (std::memcmp(now, before, w * sizeof(Packed)) == 0) continue;
    for (int x = 0; x < width_; ++x) {
      // The right half of a wide character changes only with its left
      // half, which covers it.
      if (now[x] != before[x] && (now[x] & kContinuation) == 0) {
        emit(x, y, now[x]);
        changed = true;
      }
    }
  }
  shown_.swap(frame_);
  // A frame like the last one, cursor and all, leaves the terminal alone.
  if (!changed && Cursor() == shownCursor_) return;
  shownCursor_ = Cursor();
  if (shownCursor_) {
    wmove(stdscr, shownCursor_->second, shownCursor_->first);
    curs_set(1);
  } else {
    curs_set(0);
  }
  wnoutrefresh(stdscr);
  doupdate();
}

}  // namespace tui
