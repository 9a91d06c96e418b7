// Keys of a terminal keyboard, for every terminal loop: one key type, the
// table of escape sequences that xterm (and the terminals that follow it)
// sends for the cursor, editing and function keys with its modifier
// numbers, the keys that control characters stand for, and the keys' names.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace keys {

enum class KeyCode {
  kRune,  // a character, in Key::rune
  kCtrl,  // a control key: Key::rune holds the lower-case letter ('a' for Ctrl+A)
          // or the punctuation of the code (Ctrl+@ '@', Ctrl+] ']', ...)
  kEnter,
  kTab,
  kBacktab,  // Shift+Tab
  kEscape,
  kBackspace,
  kDelete,
  kInsert,
  kLeft,
  kRight,
  kUp,
  kDown,
  kHome,
  kEnd,
  kPageUp,
  kPageDown,
  kFunction,  // F1..F63: the number in Key::rune
};

// One key press. A key pressed with Alt has `alt` set (terminals send ESC
// before the key, or a modifier number). `ctrl` and `shift` are set on the
// keys that a terminal reports with those modifiers by a modifier number
// (Ctrl+Up, Shift+Delete); Ctrl with a letter is a kCtrl key, and Shift with
// a character is that character.
struct Key {
  KeyCode code = KeyCode::kRune;
  char32_t rune = 0;
  bool alt = false;
  bool ctrl = false;
  bool shift = false;

  static constexpr Key Rune(char32_t rune, bool alt = false) { return {KeyCode::kRune, rune, alt}; }
  static constexpr Key Ctrl(char letter) { return {KeyCode::kCtrl, static_cast<char32_t>(letter)}; }
  static constexpr Key Named(KeyCode code, bool alt = false) { return {code, 0, alt}; }
  static constexpr Key Function(int number) { return {KeyCode::kFunction, static_cast<char32_t>(number)}; }

  bool Is(KeyCode c) const { return code == c; }
  bool IsCtrl(char letter) const { return code == KeyCode::kCtrl && rune == static_cast<char32_t>(letter); }

  friend bool operator==(const Key&, const Key&) = default;
};

// The key a character typed on a terminal in raw mode stands for: Tab (9),
// Enter (13), Escape (27), Backspace (127), Ctrl+@ (0), Ctrl and the letter
// for the other codes from 1 to 26 (8 is Ctrl+H, 10 Ctrl+J), Ctrl+\ ] ^ _
// (28 to 31), else the character itself.
Key FromChar(char32_t c);

// The key of a CSI sequence, ESC "[" numbers final, given its final byte and
// its numbers (-1 for one left empty, as in ESC "[;5A"):
//   - final A Up, B Down, C Right, D Left, H Home, F End, P to S F1 to F4,
//     with no number or a first one of at most 1;
//   - final "~" with a first number of 1 or 7 Home, 2 Insert, 3 Delete, 4 or
//     8 End, 5 Page Up, 6 Page Down, 11 to 15 F1 to F5, 17 to 21 F6 to F10,
//     23 F11, 24 F12;
//   - final Z with no number: Backtab.
// A second number is xterm's modifier number (see AddModifiers). Nothing for
// any other sequence, nor for more than two numbers.
std::optional<Key> FromCsi(char final, const std::vector<int>& numbers);

// The key of ESC "O" final: A Up, B Down, C Right, D Left, H Home, F End, P
// to S F1 to F4. Nothing for any other byte.
std::optional<Key> FromSs3(char final);

// Sets on `key` the modifiers of xterm's modifier number (the m of
// ESC "[1;" m "A"): m is 1 plus a bit mask of Shift (1), Alt (2) and Ctrl
// (4). A number below 2 sets none; other bits of the mask are ignored.
void AddModifiers(Key& key, int number);

// How long a terminal loop waits, in milliseconds, after a lone ESC or the
// unfinished start of an escape sequence for the rest of it, before taking
// what came as it is (ESC as Escape). A key's sequence normally arrives in
// one piece, but a slow link (ssh) can part it; a short wait tells the two
// apart without a noticeable delay for an Escape typed alone.
constexpr int kEscapeDelayMs = 25;

// One escape sequence a terminal may send for a key.
struct Sequence {
  std::string text;
  Key key;
};

// Every sequence of the table, each once: for a key with a final byte
// ESC "[" final, ESC "[1;" m final for m from 2 to 8, and ESC "O" final; for
// a key with a number ESC "[" number "~" and ESC "[" number ";" m "~" for m
// from 2 to 8; and ESC "[Z" for Backtab.
const std::vector<Sequence>& Sequences();

// The key's name: a character is its UTF-8 text ("q", "Q", " ", "é"); the
// others are "enter", "tab", "shift+tab" (Backtab), "esc", "backspace",
// "delete", "insert", "left", "right", "up", "down", "home", "end", "pgup",
// "pgdown", "f1" to "f63", and "ctrl+" with the letter or punctuation of a
// control key ("ctrl+c", "ctrl+@"). The modifiers go before the name in the
// order "alt+", "ctrl+", "shift+" ("alt+q", "ctrl+shift+up").
std::string Name(const Key& key);

// Where a view scrolled to line `offset` of 0 to `last` goes on a movement
// key: Up and Down a line, Page Up and Page Down `page` lines, Home and End
// the ends, never past them. Nothing for any other key, nor with Alt.
std::optional<int> Scrolled(const Key& key, int offset, int page, int last);

}  // namespace keys
