// The terminal description's strings for the screen canvas' own writing.
#include "lib/tui/terminal_codes.h"

#include <curses.h>
#include <term.h>

#include <cstddef>
#include <cstdint>

namespace tui {

namespace {

// The string capability `name`, or empty where the description has none.
std::string stringCap(const char* name) {
  const char* s = tigetstr(const_cast<char*>(name));
  if (s == nullptr || s == reinterpret_cast<const char*>(-1)) return {};  // NOLINT(performance-no-int-to-ptr)
  return s;
}

bool flagCap(const char* name) { return tigetflag(const_cast<char*>(name)) > 0; }

// `s` without its padding ("$<5>", "$<2*/>"): the delays are for hardware
// terminals on slow lines.
std::string withoutPadding(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '$' && i + 1 < s.size() && s[i + 1] == '<') {
      size_t end = s.find('>', i + 2);
      if (end != std::string_view::npos &&
          s.substr(i + 2, end - i - 2).find_first_not_of("0123456789.*/") == std::string_view::npos) {
        i = end;
        continue;
      }
    }
    out += s[i];
  }
  return out;
}

// `s` `n` times; empty past a few, where a parameterised move is shorter.
std::string repeated(const std::string& s, int n) {
  constexpr size_t kLongest = 16;
  if (s.empty() || s.size() * static_cast<size_t>(n) > kLongest) return {};
  std::string out;
  out.reserve(s.size() * static_cast<size_t>(n));
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

// The shorter of two ways, where a way may be missing (empty).
std::string shorter(std::string a, std::string b) {
  if (a.empty()) return b;
  if (b.empty()) return a;
  return b.size() < a.size() ? b : a;
}

// Whether `sgr0` is the ANSI reset, which sets the colours back as well.
bool resetsColors(std::string_view sgr0) {
  return sgr0.find("\x1b[m") != std::string_view::npos || sgr0.find("\x1b[0m") != std::string_view::npos;
}

}  // namespace

void TerminalCodes::Load() {
  source_ = cur_term;
  cup_ = stringCap("cup");
  home_ = withoutPadding(stringCap("home"));
  cr_ = withoutPadding(stringCap("cr"));
  auto moves = [](struct Moves& m, const char* parameterised, const char* one) {
    m.byDistance.clear();
    m.parameterised = stringCap(parameterised);
    m.one = withoutPadding(stringCap(one));
  };
  moves(right_, "cuf", "cuf1");
  moves(left_, "cub", "cub1");
  moves(down_, "cud", "cud1");
  moves(up_, "cuu", "cuu1");
  // A line feed moves down only where the output adds no carriage return.
  if (down_.one == "\n") down_.one.clear();
  shortestCup_ = param(cup_, 0, 0).size();

  bold_ = withoutPadding(stringCap("bold"));
  underline_ = withoutPadding(stringCap("smul"));
  reverse_ = withoutPadding(stringCap("rev"));
  origPair_ = withoutPadding(stringCap("op"));
  setFg_ = stringCap("setaf");
  setBg_ = stringCap("setab");
  bgr_ = false;
  if (setFg_.empty() || setBg_.empty()) {
    setFg_ = stringCap("setf");
    setBg_ = stringCap("setb");
    bgr_ = true;
  }
  colors_ = 0;
  if (!setFg_.empty() && !setBg_.empty()) {
    const int n = tigetnum(const_cast<char*>("colors"));
    colors_ = n > 0 ? n : 0;
  }
  const std::string sgr0 = withoutPadding(stringCap("sgr0"));
  plain_ = sgr0;
  if (colors_ > 0 && !resetsColors(sgr0)) plain_ += origPair_;
  movesInStyle_ = flagCap("msgr");

  showCursor_ = withoutPadding(stringCap("cnorm"));
  hideCursor_ = withoutPadding(stringCap("civis"));
  clearToEnd_ = withoutPadding(stringCap("el"));
  marginsOff_ = withoutPadding(stringCap("rmam"));
  marginsOn_ = withoutPadding(stringCap("smam"));
  if (marginsOff_.empty() || marginsOn_.empty()) {
    marginsOff_.clear();
    marginsOn_.clear();
  }
  wraps_ = flagCap("am");
  wrapPending_ = flagCap("xenl");
  fgCache_.assign(256, std::string());
  bgCache_.assign(256, std::string());
}

std::string TerminalCodes::param(const std::string& cap, int a, int b) const {
  if (cap.empty()) return {};
  const char* s = tiparm(cap.c_str(), a, b);
  return s != nullptr ? withoutPadding(s) : std::string();
}

const std::optional<std::string>& TerminalCodes::Moves::get(const TerminalCodes& codes, int n) const {
  if (static_cast<size_t>(n) >= byDistance.size()) byDistance.resize(static_cast<size_t>(n) + 1);
  auto& way = byDistance[static_cast<size_t>(n)];
  if (!way) {
    std::string best = shorter(codes.param(parameterised, n), repeated(one, n));
    way.emplace(best.empty() ? std::nullopt : std::optional<std::string>(std::move(best)));
  }
  return *way;
}

std::optional<std::string> TerminalCodes::horizontal(int n) const {
  // Copied out: the cache may grow with the next look-up.
  return n > 0 ? right_.get(*this, n) : n < 0 ? left_.get(*this, -n) : std::string();
}

std::optional<std::string> TerminalCodes::vertical(int n) const {
  return n > 0 ? down_.get(*this, n) : n < 0 ? up_.get(*this, -n) : std::string();
}

std::string TerminalCodes::absolute(int x, int y) const {
  return x == 0 && y == 0 && !home_.empty() ? home_ : param(cup_, y, x);
}

void TerminalCodes::Move(std::string& out, int fromX, int fromY, int x, int y) const {
  if (fromY == y && fromX == x) return;
  if (fromY < 0) {
    out += absolute(x, y);
    return;
  }
  // The relative ways: along the line after a move up or down, or from the
  // line's start (line feeds only after a carriage return).
  const int down = y - fromY;
  const std::optional<std::string> across = horizontal(x - fromX);
  const std::optional<std::string> upDown = vertical(down);
  size_t best = SIZE_MAX;
  int way = 0;
  if (across && upDown) {
    best = upDown->size() + across->size();
    way = 1;
  }
  const std::optional<std::string> fromStart = horizontal(x);
  if (!cr_.empty() && fromStart && (down > 0 ? down <= 16 : upDown.has_value())) {
    const size_t size = cr_.size() + (down > 0 ? static_cast<size_t>(down) : upDown->size()) + fromStart->size();
    if (size < best) {
      best = size;
      way = 2;
    }
  }
  // Addressing, where it may be shorter: it is never shorter than the
  // address of the first cell (but "home" for that cell may be).
  if (way == 0 || best > shortestCup_ || (x == 0 && y == 0)) {
    std::string address = absolute(x, y);
    if (way == 0 || address.size() < best) {
      out += address;
      return;
    }
  }
  if (way == 1) {
    out += *upDown;
    out += *across;
    return;
  }
  out += cr_;
  if (down > 0) {
    out.append(static_cast<size_t>(down), '\n');
  } else {
    out += *upDown;
  }
  out += *fromStart;
}

const std::string& TerminalCodes::color(bool foreground, int color) const {
  std::vector<std::string>& cache = foreground ? fgCache_ : bgCache_;
  if (color < 0 || color >= static_cast<int>(cache.size())) {
    thread_local std::string made;
    made = param(foreground ? setFg_ : setBg_, color);
    return made;
  }
  std::string& s = cache[static_cast<size_t>(color)];
  if (s.empty()) {
    // setf and setb number the basic colours with red and blue swapped.
    static constexpr int kBgr[8] = {0, 4, 2, 6, 1, 5, 3, 7};
    s = param(foreground ? setFg_ : setBg_, bgr_ && color < 8 ? kBgr[color] : color);
  }
  return s;
}

void TerminalCodes::SetStyle(std::string& out, const TermStyle& from, const TermStyle& to) const {
  if (from == to) return;
  TermStyle now = from;
  const bool attributeOff =
      (from.bold && !to.bold) || (from.underline && !to.underline) || (from.reverse && !to.reverse);
  const bool colorOff = (from.fg >= 0 && to.fg < 0) || (from.bg >= 0 && to.bg < 0);
  if (attributeOff || (colorOff && origPair_.empty())) {
    out += plain_;
    now = TermStyle{};
  } else if (colorOff) {
    out += origPair_;
    now.fg = now.bg = -1;
  }
  if (to.bold && !now.bold) out += bold_;
  if (to.underline && !now.underline) out += underline_;
  if (to.reverse && !now.reverse) out += reverse_;
  if (to.fg >= 0 && to.fg != now.fg) out += color(true, to.fg);
  if (to.bg >= 0 && to.bg != now.bg) out += color(false, to.bg);
}

}  // namespace tui
