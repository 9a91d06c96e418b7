// UTF-8 decoding and encoding, character widths, printable characters,
// escaped texts and texts on one line.
#include "lib/utf8/utf8.h"

#include <algorithm>

namespace utf8 {

namespace {

// Both ends are inclusive. A table of these has to be sorted by first with no overlaps, because
// inTable examines a single candidate range.
struct Range {
  char32_t first;
  char32_t last;
};

#include "lib/utf8/printable_table.inc"
#include "lib/utf8/width_table.inc"

template <size_t N>
bool inTable(const Range (&table)[N], char32_t rune) {
  // Finds the first range that starts after rune, so the range just before it is the only one that
  // can contain rune.
  auto it = std::upper_bound(std::begin(table), std::end(table), rune,
                             [](char32_t r, const Range& range) { return r < range.first; });
  // A rune below the whole table has no range before it, and stepping back would leave the array.
  if (it == std::begin(table)) return false;
  --it;
  return rune >= it->first && rune <= it->last;
}

// Writes exactly `digits` digits, highest first, keeping leading zeros and dropping higher bits:
// value 0x1b with 2 digits takes shifts 4 and 0 and gives "1b".
void appendHex(std::string& out, const char* prefix, int digits, unsigned long value) {
  static constexpr char kDigits[] = "0123456789abcdef";
  out += prefix;
  for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4) out += kDigits[(value >> shift) & 0xf];
}

}  // namespace

// The lead byte gives the length, the top bits and the smallest value that length may encode; each
// continuation byte then adds six bits. For E2 84 AA, rune goes 0x2, 0x84, 0x212A. Every failure
// returns size 1, so callers that step by size always advance and retry at the next byte.
Decoded DecodeAt(std::string_view s, size_t pos) {
  const auto byte = [&](size_t i) { return static_cast<unsigned char>(s[i]); };
  const Decoded invalid{kReplacement, 1, false};
  unsigned char b0 = byte(pos);
  if (b0 < 0x80) return {b0, 1, true};
  size_t need;
  char32_t rune;
  char32_t min;
  // C0 and C1 could only start overlong forms, and F5 upwards only values above U+10FFFF, so they
  // fall through to invalid along with stray continuation bytes.
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    need = 1, rune = b0 & 0x1F, min = 0x80;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    need = 2, rune = b0 & 0x0F, min = 0x800;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    need = 3, rune = b0 & 0x07, min = 0x10000;
  } else {
    return invalid;
  }
  // need counts only the bytes after the lead, so the last one read is at pos + need and must lie
  // inside the text.
  if (pos + need >= s.size()) return invalid;
  for (size_t i = 1; i <= need; ++i) {
    unsigned char b = byte(pos + i);
    if ((b & 0xC0) != 0x80) return invalid;
    rune = (rune << 6) | (b & 0x3F);
  }
  // The lead byte alone doesn't exclude these: E0 9F BF yields 0x7FF, which is below min 0x800 and
  // so overlong.
  if (rune < min || rune > 0x10FFFF || (rune >= 0xD800 && rune <= 0xDFFF)) return invalid;
  return {rune, need + 1, true};
}

void Append(std::string& out, char32_t rune) {
  // Done first so that the branches below see only scalar values, and a bad one comes out as the
  // three bytes of U+FFFD.
  if (rune > 0x10FFFF || (rune >= 0xD800 && rune <= 0xDFFF)) rune = kReplacement;
  if (rune < 0x80) {
    out += static_cast<char>(rune);
  } else if (rune < 0x800) {
    out += static_cast<char>(0xC0 | (rune >> 6));
    out += static_cast<char>(0x80 | (rune & 0x3F));
  } else if (rune < 0x10000) {
    out += static_cast<char>(0xE0 | (rune >> 12));
    out += static_cast<char>(0x80 | ((rune >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (rune & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (rune >> 18));
    out += static_cast<char>(0x80 | ((rune >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((rune >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (rune & 0x3F));
  }
}

bool Valid(std::string_view s) {
  for (size_t i = 0; i < s.size();) {
    Decoded d = DecodeAt(s, i);
    if (!d.valid) return false;
    i += d.size;
  }
  return true;
}

std::string Sanitize(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size();) {
    Decoded d = DecodeAt(s, i);
    if (d.valid) {
      out.append(s.substr(i, d.size));
    } else {
      // One byte grows to three here, so the reserved size is only a starting estimate.
      Append(out, kReplacement);
    }
    i += d.size;
  }
  return out;
}

int Width(char32_t rune) {
  if (rune < 0x20 || (rune >= 0x7F && rune < 0xA0)) return 0;
  // Below U+0300 the tables are not consulted, so an entry there would have no effect.
  if (rune < 0x300) return 1;
  // Zero width is tested first and wins if a character is in both tables.
  if (inTable(kZeroWidth, rune)) return 0;
  if (inTable(kDoubleWidth, rune)) return 2;
  return 1;
}

int Width(std::string_view s) {
  int total = 0;
  for (size_t i = 0; i < s.size();) {
    const auto b = static_cast<unsigned char>(s[i]);
    // This shortcut must give the same results as Width(char32_t) for ASCII.
    if (b < 0x80) {
      // ASCII, most text: one cell, none for a control.
      total += (b >= 0x20 && b != 0x7f) ? 1 : 0;
      ++i;
      continue;
    }
    Decoded d = DecodeAt(s, i);
    total += d.valid ? Width(d.rune) : 1;
    i += d.size;
  }
  return total;
}

bool Printable(char32_t rune) {
  if (rune >= 0x20 && rune < 0x7f) return true;
  return inTable(kPrintable, rune);
}

void AppendEscaped(std::string& out, std::string_view text, char quote) {
  for (size_t pos = 0; pos < text.size();) {
    Decoded d = DecodeAt(text, pos);
    if (!d.valid) {
      appendHex(out, "\\x", 2, static_cast<unsigned char>(text[pos]));
      pos += 1;
      continue;
    }
    char32_t r = d.rune;
    // Tested before Printable, since a printable quote or backslash would otherwise be copied
    // without its escape.
    if (r == static_cast<unsigned char>(quote) || r == '\\') {
      out += '\\';
      out += static_cast<char>(r);
    } else if (Printable(r)) {
      out.append(text.substr(pos, d.size));
    } else {
      switch (r) {
        case '\a': out += "\\a"; break;
        case '\b': out += "\\b"; break;
        case '\f': out += "\\f"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        case '\v': out += "\\v"; break;
        default:
          if (r < 0x20) {
            appendHex(out, "\\x", 2, r);
          } else if (r <= 0xFFFF) {
            appendHex(out, "\\u", 4, r);
          } else {
            appendHex(out, "\\U", 8, r);
          }
      }
    }
    pos += d.size;
  }
}

std::string Quote(std::string_view text) {
  std::string out = "\"";
  AppendEscaped(out, text, '"');
  out += '"';
  return out;
}

std::string OneLine(std::string_view text, OneLineMode mode) {
  std::string out;
  out.reserve(text.size());
  bool blank = false;  // white space seen after what is kept (kJoinWhiteSpace)
  for (size_t pos = 0; pos < text.size();) {
    Decoded d = DecodeAt(text, pos);
    std::string_view bytes = text.substr(pos, d.size);
    // Advanced before the switch, so every mode moves on by one character whichever branch it
    // takes.
    pos += d.size;
    char32_t r = d.rune;
    bool control = d.valid && (r < 0x20 || r == 0x7F);
    switch (mode) {
      case OneLineMode::kBlankControls:
        if (!d.valid) {
          Append(out, kReplacement);
        } else if (control) {
          out += ' ';
        } else {
          out.append(bytes);
        }
        break;
      case OneLineMode::kJoinWhiteSpace:
        if (d.valid && (r == ' ' || r == '\t' || r == '\n' || r == '\r')) {
          // Only noted here and written before the next kept character, which drops blanks at both
          // ends: "\t a \n b " becomes "a b".
          blank = !out.empty();
          break;
        }
        if (blank) out += ' ';
        blank = false;
        out.append(bytes);
        break;
      case OneLineMode::kEscapeControls:
        if (!d.valid) {
          appendHex(out, "\\x", 2, static_cast<unsigned char>(bytes[0]));
        } else if (r == '\n') {
          out += "\\n";
        } else if (r == '\t') {
          out += "\\t";
        } else if (r == '\r') {
          out += "\\r";
        } else if (control) {
          appendHex(out, "\\x", 2, r);
        } else if (r >= 0x80 && r <= 0x9F) {
          appendHex(out, "\\u", 4, r);
        } else {
          out.append(bytes);
        }
        break;
    }
  }
  return out;
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string_view Prefix(std::string_view s, size_t maxBytes) {
  size_t end = 0;
  while (end < s.size()) {
    const Decoded d = DecodeAt(s, end);
    // Stops at the first character that doesn't fit, even if a later one is shorter: two
    // three-byte characters with maxBytes 4 give 3 bytes. The result is a view into the caller's
    // text, not a copy.
    if (end + d.size > maxBytes) break;
    end += d.size;
  }
  return s.substr(0, end);
}

}  // namespace utf8
