// UTF-8 decoding and encoding, how many terminal cells a character takes,
// which characters are printable, texts with the others escaped, texts made
// fit for one line of a terminal, and comparison that ignores case by
// Unicode simple case folding. The character tables are of Unicode 15.0.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace utf8 {

// U+FFFD, what an invalid sequence stands for.
inline constexpr char32_t kReplacement = 0xFFFD;

// The result of decoding one character: the code point and how many bytes it
// took. An invalid or truncated sequence decodes as kReplacement with size 1
// (exactly one byte is consumed) and valid == false. Surrogate code points
// (U+D800..U+DFFF), overlong forms and values above U+10FFFF are invalid.
struct Decoded {
  char32_t rune;
  size_t size;
  bool valid;
};

// Decodes the character that starts at s[pos]; pos must be < s.size().
Decoded DecodeAt(std::string_view s, size_t pos);

// Appends the UTF-8 form of `rune` (kReplacement when it is not a valid
// scalar value).
void Append(std::string& out, char32_t rune);

// True when the whole text is valid UTF-8.
bool Valid(std::string_view s);

// The text's first `maxBytes` bytes at most, without the part of a
// character that they would cut (an invalid byte counts as a character).
std::string_view Prefix(std::string_view s, size_t maxBytes);

// The text with each invalid byte replaced by U+FFFD.
std::string Sanitize(std::string_view s);

// The number of terminal cells the character takes: 0 for combining marks
// and other zero-width characters, 2 for wide (East Asian wide and
// fullwidth) characters and most emoji, 1 otherwise. Control characters
// count 0.
int Width(char32_t rune);

// The sum of Width over the text's characters (invalid bytes count 1).
int Width(std::string_view s);

// True for characters that show as something visible: letters, marks,
// numbers, punctuation, symbols and the ASCII space. Controls, other spaces,
// format characters, surrogates, private-use and unassigned code points are
// not printable.
bool Printable(char32_t rune);

// Appends `text` with backslash escapes for what isn't printable: `quote`
// and the backslash get a backslash in front; bell, backspace, form feed,
// line feed, carriage return, tab and vertical tab are \a \b \f \n \r \t
// \v; other characters below U+0020 are \x and two hex digits; other
// unprintable characters are \u and four hex digits, or \U and eight above
// U+FFFF; each byte of invalid UTF-8 is \x and two hex digits. Hex digits
// are lower-case. No quotes are added.
void AppendEscaped(std::string& out, std::string_view text, char quote);

// The text escaped as by AppendEscaped, between double quotes.
std::string Quote(std::string_view text);

// How OneLine keeps a text on one line of a terminal.
enum class OneLineMode {
  // Each character below U+0020, and DEL, becomes a blank; each byte of
  // invalid UTF-8 becomes U+FFFD.
  kBlankControls,
  // Each run of blanks, tabs, line feeds and carriage returns becomes one
  // blank, and none is left at either end; everything else stays as it is.
  kJoinWhiteSpace,
  // Line feed, tab and carriage return become \n, \t and \r; the other
  // characters below U+0020, and DEL, become \x and two hex digits, the C1
  // controls (U+0080..U+009F) \u and four; each byte of invalid UTF-8
  // becomes \x and two hex digits. Hex digits are lower-case; everything
  // else stays as it is.
  kEscapeControls,
};

// `text` made fit for one line of a terminal, in the given mode.
std::string OneLine(std::string_view text, OneLineMode mode);

// The character's simple case folding (Unicode CaseFolding, statuses C and S);
// a character without one folds to itself.
char32_t FoldCase(char32_t rune);

// True when the two texts are equal once each character is case folded.
// Bytes that are not valid UTF-8 match only the same bytes.
bool EqualFold(std::string_view a, std::string_view b);

// The value of an ASCII hexadecimal digit (either case), or -1.
int HexValue(char c);

}  // namespace utf8
