// The reader of Java-style properties files for the settings store.
#include <string>

#include "lib/settings/store.h"
#include "lib/utf8/utf8.h"

namespace settings {

namespace {

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\f'; }

// The next logical line: natural lines (ended by \n, \r or \r\n) joined while
// one ends in an odd number of backslashes, each with its leading blanks
// removed. Comment and blank lines are skipped, never continued. `line` is
// the number of the logical line's first natural line.
class LineReader {
 public:
  explicit LineReader(std::string_view text) : text_(text) {}

  bool next(std::string& logical, int& line) {
    logical.clear();
    bool continuing = false;
    while (pos_ < text_.size() || continuing) {
      if (pos_ >= text_.size()) return true;  // a continuation at the very end
      std::string_view natural = nextNatural();
      while (!natural.empty() && isBlank(natural.front())) natural.remove_prefix(1);
      if (!continuing) {
        if (natural.empty() || natural.front() == '#' || natural.front() == '!') continue;
        line = line_;
      }
      size_t backslashes = 0;
      while (backslashes < natural.size() && natural[natural.size() - 1 - backslashes] == '\\') ++backslashes;
      if (backslashes % 2 == 1) {
        logical.append(natural.substr(0, natural.size() - 1));
        continuing = true;
        continue;
      }
      logical.append(natural);
      return true;
    }
    return false;
  }

 private:
  std::string_view nextNatural() {
    ++line_;
    size_t start = pos_;
    while (pos_ < text_.size() && text_[pos_] != '\n' && text_[pos_] != '\r') ++pos_;
    std::string_view natural = text_.substr(start, pos_ - start);
    if (pos_ < text_.size()) {
      if (text_[pos_] == '\r' && pos_ + 1 < text_.size() && text_[pos_ + 1] == '\n') ++pos_;
      ++pos_;
    }
    return natural;
  }

  std::string_view text_;
  size_t pos_ = 0;
  int line_ = 0;
};

// Decodes the escapes of a key or value. \uXXXX takes exactly four hex
// digits; a surrogate pair makes one character, a lone surrogate is refused.
// A backslash before any other character stands for that character.
status::Result<std::string> unescape(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '\\') {
      out += s[i];
      continue;
    }
    if (++i == s.size()) break;  // a lone backslash at the end is dropped
    char c = s[i];
    switch (c) {
      case 't': out += '\t'; break;
      case 'n': out += '\n'; break;
      case 'r': out += '\r'; break;
      case 'f': out += '\f'; break;
      case 'u': {
        auto readUnit = [&](size_t at) -> long {
          if (at + 4 > s.size()) return -1;
          long v = 0;
          for (size_t k = at; k < at + 4; ++k) {
            int d = utf8::HexValue(s[k]);
            if (d < 0) return -1;
            v = v * 16 + d;
          }
          return v;
        };
        long unit = readUnit(i + 1);
        if (unit < 0) return status::Error::Fail("malformed \\uXXXX escape");
        i += 4;
        char32_t rune = static_cast<char32_t>(unit);
        if (unit >= 0xD800 && unit <= 0xDBFF) {
          long low = (i + 2 < s.size() && s[i + 1] == '\\' && s[i + 2] == 'u') ? readUnit(i + 3) : -1;
          if (low < 0xDC00 || low > 0xDFFF) return status::Error::Fail("unpaired surrogate in \\u escape");
          rune = 0x10000 + ((static_cast<char32_t>(unit) - 0xD800) << 10) + (static_cast<char32_t>(low) - 0xDC00);
          i += 6;
        } else if (unit >= 0xDC00 && unit <= 0xDFFF) {
          return status::Error::Fail("unpaired surrogate in \\u escape");
        }
        utf8::Append(out, rune);
        break;
      }
      default: out += c;
    }
  }
  return out;
}

}  // namespace

status::Result<Entries> ReadProperties(std::string_view text) {
  Entries out;
  LineReader reader(text);
  std::string logical;
  int line = 0;
  while (reader.next(logical, line)) {
    // The key ends at the first unescaped "=", ":" or blank; blanks and one
    // "=" or ":" separate it from the value.
    size_t i = 0;
    while (i < logical.size()) {
      char c = logical[i];
      if (c == '\\') {
        i += 2;
        continue;
      }
      if (c == '=' || c == ':' || isBlank(c)) break;
      ++i;
    }
    size_t keyEnd = i < logical.size() ? i : logical.size();
    while (i < logical.size() && isBlank(logical[i])) ++i;
    if (i < logical.size() && (logical[i] == '=' || logical[i] == ':')) ++i;
    while (i < logical.size() && isBlank(logical[i])) ++i;

    auto key = unescape(std::string_view(logical).substr(0, keyEnd));
    auto value = unescape(std::string_view(logical).substr(i < logical.size() ? i : logical.size()));
    if (!key.ok()) return status::Error::Fail("line " + std::to_string(line) + ": " + key.error().message());
    if (!value.ok()) return status::Error::Fail("line " + std::to_string(line) + ": " + value.error().message());

    // A dotted key nests its value under its first element, which thereby
    // becomes a table.
    const std::string& k = key.value();
    if (size_t dot = k.find('.'); dot != std::string::npos) {
      out.emplace_back(k.substr(0, dot), "");
    } else {
      out.emplace_back(k, std::move(value).value());
    }
  }
  return out;
}

}  // namespace settings
