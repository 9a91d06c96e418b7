// Terminal input turned into keys, without the terminal: the bytes of UTF-8
// into characters, characters and control codes to keys, the names of
// modified cursor keys to keys, the key table's sequences that a terminal
// description may lack, and the pairing of ESC with the key that arrives
// together with it into an Alt key.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lib/keys/keys.h"
#include "lib/tui/widget.h"

namespace tui {

// Puts the characters of UTF-8 input together from its bytes, one byte at a
// time, across reads. Each byte that can't start or go on a character
// becomes one U+FFFD (utf8::kReplacement), and so does the start of a
// character that another byte cuts short, which then counts on its own: no
// byte after a bad one is lost.
class Utf8Decoder {
 public:
  // The characters that are complete after `byte`: none while a character
  // is still unfinished, else one, or two when `byte` cut one short.
  std::vector<char32_t> Feed(unsigned char byte);
  // The unfinished character's bytes as U+FFFD (something other than a
  // byte came), if there are any.
  std::optional<char32_t> Flush();

 private:
  std::string pending_;  // the bytes of an unfinished character
};

// The key a character read from the terminal stands for: as keys::FromChar,
// except that a line feed (10) is Enter too.
Key KeyFromChar(char32_t c);

// The key for a terminal description's name of a modified cursor or editing
// key ("kLFT3" is Alt+Left, "kRIT5" Ctrl+Right, "kDC3" Alt+Delete, "kLFT"
// Shift+Left, ...), with the modifiers of xterm's modifier number. Nothing
// for other names.
std::optional<Key> KeyFromName(std::string_view name);

// The sequences of the key table (keys::Sequences) for the cursor and
// editing keys and Backtab, in xterm's forms with its modifier numbers; the
// function keys are left to the terminal description. A terminal
// description lists only its own forms; knowing these too keeps the keys
// working, rather than arriving as ESC and typed text, when TERM doesn't
// match the terminal.
const std::vector<keys::Sequence>& CommonKeySequences();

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

// True for characters a text field takes as typed text: those that show as
// something visible, as utf8::Printable decides by the Unicode tables
// (letters, marks, numbers, punctuation, symbols and the ASCII space; not
// controls, other spaces, format characters, surrogates, private-use or
// unassigned code points), so a field takes only what the rest of the
// program shows as itself.
bool IsPrintable(char32_t c);

}  // namespace tui
