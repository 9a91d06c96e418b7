// Texts of the monitor's cells and status line.
#include "internal/gui/format.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "lib/utf8/utf8.h"

namespace gui {

std::string duration(int64_t seconds) {
  // Without temporaries: a sessions panel formats one per session a read.
  if (seconds < 0) seconds = 0;
  std::string out;
  auto number = [&out](int64_t n) {
    char buf[24];
    out.append(buf, std::to_chars(buf, buf + sizeof buf, n).ptr);
  };
  auto two = [&out](int64_t n) {
    out += static_cast<char>('0' + n / 10);
    out += static_cast<char>('0' + n % 10);
  };
  const int64_t minutes = seconds / 60;
  const int64_t hours = minutes / 60;
  if (hours >= 24) {
    number(hours / 24);
    out += "d ";
    number(hours % 24);
    out += 'h';
  } else if (hours > 0) {
    number(hours);
    out += ':';
    two(minutes % 60);
    out += ':';
    two(seconds % 60);
  } else {
    number(minutes);
    out += ':';
    two(seconds % 60);
  }
  return out;
}

namespace {

// What a byte is to flatten: kPlain is printable ASCII other than the blank,
// kSpace ASCII white space, kOther a control or part of a longer character.
enum ByteKind : unsigned char { kPlain, kSpace, kOther };

constexpr std::array<unsigned char, 256> byteKinds() {
  std::array<unsigned char, 256> kinds{};
  for (int b = 0; b < 256; ++b) {
    kinds[static_cast<size_t>(b)] = b > 0x20 && b < 0x7f                   ? kPlain
                                    : b == ' ' || (b >= '\t' && b <= '\r') ? kSpace
                                                                           : kOther;
  }
  return kinds;
}
constexpr std::array<unsigned char, 256> kByteKinds = byteKinds();

bool asciiOnly(std::string_view s) {
  unsigned char all = 0;
  for (char c : s) all |= static_cast<unsigned char>(c);
  return all < 0x80;
}

char lowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

constexpr uint64_t kOnes = 0x0101010101010101;
constexpr uint64_t kHighs = 0x8080808080808080;

// Whether the 8 bytes of `w` are each printable ASCII or a blank, no two
// blanks side by side: what flatten copies as it is. It may say no to such
// bytes now and then (a borrow from one byte into the next), never yes to
// others.
bool copiesAsIs(uint64_t w) {
  const uint64_t below = (w - kOnes * 0x20) & ~w & kHighs;  // a byte under 0x20
  const uint64_t above = ((w + kOnes) | w) & kHighs;        // 0x7f and up
  const uint64_t x = w ^ (kOnes * 0x20);
  const uint64_t blanks = (x - kOnes) & ~x & kHighs;  // blanks
  return (below | above | (blanks & (blanks >> 8))) == 0;
}

// Whether flatten leaves `s` as it is: printable ASCII words with single
// blanks between them, as most cell texts and queries are.
bool alreadyFlat(std::string_view s) {
  if (s.empty()) return true;
  if (s.front() == ' ' || s.back() == ' ') return false;
  size_t i = 0;
#if defined(__SSE2__)
  // Sixteen bytes at a time: as signed bytes, everything below a blank and
  // everything from 0x80 up is under 0x20; DEL is the one above; and a
  // blank at j with another at j + 1 is a pair to join.
  const __m128i space = _mm_set1_epi8(' ');
  const __m128i del = _mm_set1_epi8(0x7f);
  for (; i + 17 <= s.size(); i += 16) {
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s.data() + i));
    const __m128i next = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s.data() + i + 1));
    const __m128i bad = _mm_or_si128(_mm_or_si128(_mm_cmplt_epi8(b, space), _mm_cmpeq_epi8(b, del)),
                                     _mm_and_si128(_mm_cmpeq_epi8(b, space), _mm_cmpeq_epi8(next, space)));
    if (_mm_movemask_epi8(bad) != 0) return false;
  }
#endif
  for (; i + 8 <= s.size(); i += 8) {
    uint64_t chunk;
    std::memcpy(&chunk, s.data() + i, 8);
    if (!copiesAsIs(chunk)) return false;
    if (s[i + 7] == ' ' && i + 8 < s.size() && s[i + 8] == ' ') return false;
  }
  for (; i < s.size(); ++i) {
    const char c = s[i];
    if (c < 0x20 || c > 0x7e) return false;
    if (c == ' ' && s[i - 1] == ' ') return false;  // i > 0: the first isn't a blank
  }
  return true;
}

}  // namespace

std::string flatten(std::string_view query) {
  int width = 0;
  return flatten(query, width);
}

std::string flatten(std::string&& query, int& width) {
  if (alreadyFlat(query)) {
    width = static_cast<int>(query.size());
    return std::move(query);
  }
  return flatten(std::string_view(query), width);
}

std::string flatten(std::string_view query, int& width) {
  if (alreadyFlat(query)) {
    width = static_cast<int>(query.size());
    return std::string(query);
  }
  // Most queries are ASCII: the bytes are copied, white space written as a
  // blank that only counts when the byte before wasn't one too, without a
  // branch that a query's word lengths would keep mispredicting. The first
  // byte that is neither ends this part; the general loop takes the rest.
  // Eight bytes at a time where they are printable ASCII with single
  // blanks between words, as most of a query is, copied as they are.
  std::string out(query.size(), '\0');
  char* w = out.data();
  unsigned char afterSpace = 1;  // so leading white space is dropped
  size_t pos = 0;
  const size_t size = query.size();
  while (pos < size) {
    if (pos + 8 <= size) {
      uint64_t chunk;
      std::memcpy(&chunk, query.data() + pos, 8);
      if (copiesAsIs(chunk) && !(afterSpace != 0 && query[pos] == ' ')) {
        std::memcpy(w, &chunk, 8);
        w += 8;
        pos += 8;
        afterSpace = query[pos - 1] == ' ' ? 1 : 0;
        continue;
      }
    }
    const size_t stop = std::min(size, pos + 8);
    bool other = false;
    for (; pos < stop; ++pos) {
      const auto c = static_cast<unsigned char>(query[pos]);
      const unsigned char kind = kByteKinds[c];
      if (kind == kOther) {
        other = true;
        break;
      }
      const unsigned char space = kind;  // 1 for white space
      *w = space != 0 ? ' ' : static_cast<char>(c);
      w += (space & afterSpace) ^ 1;
      afterSpace = space;
    }
    if (other) break;
  }
  size_t n = static_cast<size_t>(w - out.data());
  if (pos == query.size()) {
    if (afterSpace != 0 && n > 0) --n;  // the trailing blank
    out.resize(n);
    width = static_cast<int>(n);
    return out;
  }
  // A blank written last stays pending: it shows only before more text.
  bool blank = afterSpace != 0 && n > 0;
  if (blank) --n;
  out.resize(n);
  const size_t ascii = n;
  while (pos < query.size()) {
    utf8::Decoded d = utf8::DecodeAt(query, pos);
    const bool space = d.valid && (d.rune == ' ' || d.rune == '\t' || d.rune == '\n' || d.rune == '\r' ||
                                   d.rune == '\f' || d.rune == '\v');
    if (space) {
      blank = !out.empty();
    } else {
      if (blank) out += ' ';
      blank = false;
      if (d.valid && utf8::Printable(d.rune)) {
        out.append(query.substr(pos, d.size));
      } else {
        utf8::AppendEscaped(out, query.substr(pos, d.size), '\\');
      }
    }
    pos += d.size;
  }
  width = static_cast<int>(ascii) + utf8::Width(std::string_view(out).substr(ascii));
  return out;
}

std::string firstWords(const std::string& shown) {
  constexpr size_t kMost = 40;
  if (shown.size() <= kMost) return shown;
  size_t cut = shown.rfind(' ', kMost);
  if (cut == std::string::npos || cut < kMost / 2) cut = kMost;
  while (cut > 0 && (static_cast<unsigned char>(shown[cut]) & 0xC0) == 0x80) --cut;  // a whole character
  return shown.substr(0, cut) + "\u2026";
}

std::string visibleLines(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  int column = 0;  // in the line, for the tabs
  size_t pos = 0;
  while (pos < text.size()) {
    const auto c = static_cast<unsigned char>(text[pos]);
    if (kByteKinds[c] == kPlain || c == ' ') {
      // A run of printable ASCII, as most of a query is, copied at once;
      // found eight bytes at a time while it lasts.
      size_t end = pos + 1;
      for (uint64_t w; end + 8 <= text.size(); end += 8) {
        std::memcpy(&w, text.data() + end, 8);
        if ((((w - kOnes * 0x20) & ~w) | ((w + kOnes) | w)) & kHighs) break;
      }
      while (end < text.size()) {
        const auto b = static_cast<unsigned char>(text[end]);
        if (kByteKinds[b] != kPlain && b != ' ') break;
        ++end;
      }
      out.append(text.substr(pos, end - pos));
      column += static_cast<int>(end - pos);
      pos = end;
      continue;
    }
    if (c == '\n' || (c == '\r' && pos + 1 < text.size() && text[pos + 1] == '\n')) {
      out += '\n';
      column = 0;
      pos += c == '\n' ? 1 : 2;
      continue;
    }
    if (c == '\t') {
      const int blanks = 8 - column % 8;
      out.append(static_cast<size_t>(blanks), ' ');
      column += blanks;
      ++pos;
      continue;
    }
    const utf8::Decoded d = utf8::DecodeAt(text, pos);
    if (d.valid && utf8::Printable(d.rune)) {
      out.append(text.substr(pos, d.size));
      column += utf8::Width(d.rune);
    } else {
      const size_t before = out.size();
      utf8::AppendEscaped(out, text.substr(pos, d.size), '\\');
      column += static_cast<int>(out.size() - before);
    }
    pos += d.size;
  }
  return out;
}

std::string folded(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t pos = 0; pos < text.size();) {
    utf8::Decoded d = utf8::DecodeAt(text, pos);
    if (d.valid && d.rune < 0x80) {
      out += lowerAscii(static_cast<char>(d.rune));
    } else {
      utf8::Append(out, utf8::FoldCase(d.rune));
    }
    pos += d.size;
  }
  return out;
}

bool containsFolded(std::string_view text, std::string_view needle) {
  if (needle.empty()) return true;
  // Folded ASCII is ASCII: while the text is, a needle with anything else
  // can't be in it, and a match is a match of the lower-cased bytes. The
  // first byte past ASCII sends the whole text through folding.
  const bool asciiNeedle = asciiOnly(needle);
  const char first = needle[0];
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if ((static_cast<unsigned char>(c) & 0x80) != 0) return folded(text).find(needle) != std::string::npos;
    if (!asciiNeedle || lowerAscii(c) != first || text.size() - i < needle.size()) continue;
    size_t k = 1;
    while (k < needle.size() && lowerAscii(text[i + k]) == needle[k]) ++k;
    if (k == needle.size()) return true;
  }
  return false;
}

}  // namespace gui
