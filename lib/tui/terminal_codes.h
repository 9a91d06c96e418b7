// The terminal's own control strings for what the screen canvas writes
// itself: cursor addressing and relative motions, the attributes and
// colours of a cell, the cursor's visibility, clearing the rest of a line,
// and automatic margins. They come from the terminal description ncurses
// runs on (terminfo, through tigetstr and tiparm), with padding left out: a
// terminal that needs delays has none to wait for on a pseudo-terminal or an
// emulator.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tui {

// How a cell shows on the terminal: its attributes and its colours as the
// terminal numbers them (kDefaultColor for the terminal's own).
struct TermStyle {
  int fg = -1;
  int bg = -1;
  bool bold = false;
  bool underline = false;
  bool reverse = false;

  bool Plain() const { return fg < 0 && bg < 0 && !bold && !underline && !reverse; }
  friend bool operator==(const TermStyle&, const TermStyle&) = default;
};

class TerminalCodes {
 public:
  // Reads the strings of the terminal description ncurses uses now
  // (cur_term). Call with a running screen, again after another one was
  // made.
  void Load();
  // The terminal description the strings were read from.
  const void* Source() const { return source_; }

  // The colours SetStyle can give a cell (0 for none): what the description
  // says, when it can set foreground and background.
  int Colors() const { return colors_; }

  // Appends the shortest bytes that move the cursor from (fromX, fromY) to
  // (x, y): absolute addressing, or a relative move (along the line, up or
  // down, a carriage return and line feeds) where that is shorter. A
  // negative fromY means the cursor's place isn't known: the move is then
  // absolute. Line feeds are used only after a carriage return, so they work
  // whether or not the terminal's output adds a carriage return to them.
  void Move(std::string& out, int fromX, int fromY, int x, int y) const;

  // Appends what changes the terminal's style from `from` to `to` (nothing
  // when they are the same). `to`'s colours must be the terminal's own
  // (below Colors(), or kDefaultColor).
  void SetStyle(std::string& out, const TermStyle& from, const TermStyle& to) const;

  // Whether the cursor may be moved while the style isn't plain; where it
  // may not, the style is reset first.
  bool MovesInStyle() const { return movesInStyle_; }

  // Resets the style to plain (sgr0, and the original colours where sgr0
  // alone may not reset them).
  std::string_view Plain() const { return plain_; }
  std::string_view ShowCursor() const { return showCursor_; }
  std::string_view HideCursor() const { return hideCursor_; }
  // Clears from the cursor to the end of the line (empty when the terminal
  // can't); in the current background on terminals that erase so.
  std::string_view ClearToEnd() const { return clearToEnd_; }

  // How the last cell of the screen can be written without the terminal
  // scrolling: between AutoMarginsOff and AutoMarginsOn, or plainly where
  // writing there doesn't scroll; CanWriteLastCell is false where neither
  // holds.
  std::string_view AutoMarginsOff() const { return marginsOff_; }
  std::string_view AutoMarginsOn() const { return marginsOn_; }
  bool CanWriteLastCell() const { return !marginsOff_.empty() || !wraps_ || wrapPending_; }

 private:
  // The bytes of a parameterised string with `a` (and `b`), without padding.
  std::string param(const std::string& cap, int a, int b = 0) const;
  // The shortest bytes that move the cursor `n` columns right (n > 0) or
  // left (n < 0) on its line, or down or up `n` lines: empty for 0, nothing
  // where the terminal can't.
  std::optional<std::string> horizontal(int n) const;
  std::optional<std::string> vertical(int n) const;
  // The bytes that put the cursor at (x, y) wherever it is.
  std::string absolute(int x, int y) const;
  const std::string& color(bool foreground, int color) const;

  const void* source_ = nullptr;
  int colors_ = 0;
  bool movesInStyle_ = false;
  bool wraps_ = false;        // am: writing the last column moves to the next line
  bool wrapPending_ = false;  // xenl: ...only when the next character comes
  bool bgr_ = false;          // setf/setb rather than setaf/setab: other colour numbers
  // Static strings, padding taken out.
  std::string home_, cr_;
  std::string plain_, bold_, underline_, reverse_, origPair_;
  std::string showCursor_, hideCursor_, clearToEnd_, marginsOff_, marginsOn_;
  // Parameterised strings, as the description has them.
  std::string cup_, setFg_, setBg_;
  // The colour strings made so far, by colour (below 256).
  mutable std::vector<std::string> fgCache_, bgCache_;
  // The relative moves made so far, by distance (each made on first use).
  struct Moves {
    mutable std::vector<std::optional<std::optional<std::string>>> byDistance;
    std::string parameterised;  // cuf, cub, cud, cuu
    std::string one;            // cuf1, cub1, cud1, cuu1
    const std::optional<std::string>& get(const TerminalCodes& codes, int n) const;
  };
  Moves right_, left_, down_, up_;
  // The shortest absolute address there is (of the first cell).
  size_t shortestCup_ = 0;
};

}  // namespace tui
