// Terminal input turned into keys, without the terminal: characters and
// control codes to keys, the names of modified cursor keys to keys, and the
// pairing of ESC with the key that arrives together with it into an Alt key.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lib/tui/widget.h"

namespace tui {

// The key a character read from the terminal stands for: Tab (9), Enter (13
// and 10), Backspace (127 and 8 as Ctrl+H), Escape (27), Ctrl+letter and the
// other control codes, else the character itself.
Key KeyFromChar(char32_t c);

// The key for a terminal description's name of a modified cursor or editing
// key ("kLFT3" is Alt+Left, "kRIT5" Ctrl+Right, "kDC3" Alt+Delete, ...): the
// key, with `alt` set when the modifier includes Alt. Nothing for other names.
std::optional<Key> KeyFromName(std::string_view name);

// One escape sequence a terminal may send for a key.
struct KeySequence {
  std::string text;
  Key key;
};

// The sequences terminals commonly send for the cursor and editing keys and
// Backtab, in the xterm, VT220, rxvt and screen forms, with xterm's modifier
// numbers (`alt` set where the modifier includes Alt). A terminal description
// lists only its own forms; knowing these too keeps the keys working, rather
// than arriving as ESC and typed text, when TERM doesn't match the terminal.
const std::vector<KeySequence>& CommonKeySequences();

// Joins ESC with the key right after it. Feed every key as it is read; when
// the terminal has nothing more to read at once, call Flush. An ESC followed
// by a key in the same burst gives that key with `alt` set (a further ESC
// gives Alt+Escape); an ESC with nothing after it gives Escape.
class AltPairing {
 public:
  // The keys that are complete after `key`.
  std::vector<Key> Feed(const Key& key);
  // The held ESC as Escape, if one is held.
  std::optional<Key> Flush();

 private:
  bool escape_ = false;
};

// True for characters a text field takes as typed text: not a control
// character (C0, DEL, C1) and a valid scalar value.
bool IsPrintable(char32_t c);

}  // namespace tui
