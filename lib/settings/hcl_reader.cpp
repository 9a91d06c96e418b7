// The reader of HCL files (attributes and blocks of literal values) for the
// settings store.
#include <algorithm>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "lib/settings/store.h"
#include "lib/utf8/utf8.h"

namespace settings {

namespace {

// Lists, objects and blocks nest at most this deep.
constexpr int kMaxDepth = 100;

bool isDigit(char c) { return c >= '0' && c <= '9'; }
// Bytes from 0x80 up count as letters, so names with UTF-8 characters are read whole. The cast is
// needed because char may be signed, and such bytes would then compare as negative.
bool isIdentStart(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || static_cast<unsigned char>(c) >= 0x80;
}
bool isIdentChar(char c) { return isIdentStart(c) || isDigit(c) || c == '-'; }

// A recursive descent over the text in which each method starts at pos_ and leaves it after what
// it read. Everything is checked for syntax, but just the top-level names become entries; what
// stands inside blocks, lists and objects is read and dropped.
class Parser {
 public:
  explicit Parser(std::string_view text) : s_(text) {}

  status::Result<Entries> run() {
    Entries out;
    // A block may be repeated and gives an entry each time, but an attribute's name may be used
    // once. "a {}" twice passes; "a = 1" together with "a {}" fails in either order.
    std::set<std::string> attributes, blocks;
    for (;;) {
      if (auto e = skip(true); !e.ok()) return e;
      if (pos_ >= s_.size()) break;
      std::string name = identifier();
      if (name.empty()) return fail("expected an attribute or a block");
      if (auto e = skip(false); !e.ok()) return e;
      if (peek() == '=') {
        ++pos_;
        if (attributes.count(name) != 0 || blocks.count(name) != 0) return fail("\"" + name + "\" is defined twice");
        attributes.insert(name);
        auto value = expression(0);
        if (!value.ok()) return value.error();
        out.emplace_back(name, std::move(value).value());
      } else {
        if (attributes.count(name) != 0) return fail("\"" + name + "\" is defined twice");
        blocks.insert(name);
        if (auto e = blockRest(0); !e.ok()) return e;
        // A block is recorded with an empty value, which shows that the name is there without
        // giving its contents.
        out.emplace_back(name, "");
      }
      if (auto e = endOfItem(false); !e.ok()) return e;
    }
    return out;
  }

 private:
  // Gives "\0" at the end of the text, so callers can compare without a bounds check. A NUL byte
  // in the text looks the same, so where the end matters pos_ is compared with the size.
  char peek() const { return pos_ < s_.size() ? s_[pos_] : '\0'; }

  status::Error fail(const std::string& what) const {
    // The line is counted from the start of the text on each failure, so moving pos_ back needs no
    // bookkeeping. The line named is the one pos_ stands on when this is called.
    int line = 1;
    for (size_t i = 0; i < pos_ && i < s_.size(); ++i) line += s_[i] == '\n';
    return status::Error::Fail("line " + std::to_string(line) + ": " + what);
  }

  // Skips blanks and comments, and line ends too when `newlines` is set.
  status::Error skip(bool newlines) {
    while (pos_ < s_.size()) {
      char c = s_[pos_];
      if (c == ' ' || c == '\t' || c == '\r' || c == '\f' || (newlines && c == '\n')) {
        ++pos_;
      } else if (c == '#' || s_.substr(pos_, 2) == "//") {
        while (pos_ < s_.size() && s_[pos_] != '\n') ++pos_;
      } else if (s_.substr(pos_, 2) == "/*") {
        size_t end = s_.find("*/", pos_ + 2);
        if (end == std::string_view::npos) return fail("a /* comment is not closed");
        pos_ = end + 2;
      } else {
        break;
      }
    }
    return {};
  }

  // After an item: a line end, the end of the text, or (in a block) the "}".
  status::Error endOfItem(bool inBlock) {
    if (auto e = skip(false); !e.ok()) return e;
    // Nothing is consumed: the caller's next skip(true) takes the line end, and blockRest's own
    // loop takes the "}". At the end of the text inside a block this succeeds, and that loop then
    // reports the unclosed block.
    if (pos_ >= s_.size() || peek() == '\n' || (inBlock && peek() == '}')) return {};
    return fail("expected a line end after an attribute or block");
  }

  // Returns an empty string without moving when no identifier starts here; callers use that as
  // their test.
  std::string identifier() {
    if (pos_ >= s_.size() || !isIdentStart(s_[pos_])) return "";
    size_t start = pos_;
    while (pos_ < s_.size() && isIdentChar(s_[pos_])) ++pos_;
    return std::string(s_.substr(start, pos_ - start));
  }

  // After a block's name: its labels, then its body in braces.
  status::Error blockRest(int depth) {
    // Blocks and values share one depth, which bounds the recursion on hostile nesting. Top-level
    // blocks have depth 0, so the hundredth nested block (depth 99) still opens, but an attribute
    // in it fails, since its value would have depth 100.
    if (depth >= kMaxDepth) return fail("nested too deeply");
    for (;;) {
      if (auto e = skip(false); !e.ok()) return e;
      if (peek() == '"') {
        auto label = quoted();
        if (!label.ok()) return label.error();
      } else if (identifier().empty()) {
        break;
      }
    }
    if (peek() != '{') return fail("expected \"=\" or a block's \"{\"");
    ++pos_;
    std::set<std::string> attributes;
    for (;;) {
      if (auto e = skip(true); !e.ok()) return e;
      if (pos_ >= s_.size()) return fail("a block is not closed");
      if (peek() == '}') {
        ++pos_;
        return {};
      }
      std::string name = identifier();
      if (name.empty()) return fail("expected an attribute, a block or \"}\"");
      if (auto e = skip(false); !e.ok()) return e;
      if (peek() == '=') {
        ++pos_;
        if (!attributes.insert(name).second) return fail("\"" + name + "\" is defined twice");
        // The value is parsed for its errors alone and then dropped.
        auto value = expression(depth + 1);
        if (!value.ok()) return value.error();
      } else if (auto e = blockRest(depth + 1); !e.ok()) {
        return e;
      }
      if (auto e = endOfItem(true); !e.ok()) return e;
    }
  }

  // A literal value as settings text.
  status::Result<std::string> expression(int depth) {
    if (depth >= kMaxDepth) return fail("nested too deeply");
    if (auto e = skip(false); !e.ok()) return e;
    char c = peek();
    if (c == '"') return quoted();
    if (c == '<' && s_.substr(pos_, 2) == "<<") return heredoc();
    if (c == '[') return list(depth);
    if (c == '{') return object(depth);
    // A "-" without a digit after it is not a number and ends in the failure below.
    if (isDigit(c) || (c == '-' && pos_ + 1 < s_.size() && isDigit(s_[pos_ + 1]))) return number();
    size_t start = pos_;
    // The whole word is read before it is compared, so "trueish" is refused rather than taken as
    // "true" with text after it. A null gives the same empty text as an empty string.
    std::string word = identifier();
    if (word == "true" || word == "false") return word;
    if (word == "null") return std::string();
    pos_ = start;
    return fail("only literal values are supported");
  }

  status::Result<std::string> number() {
    size_t start = pos_;
    if (peek() == '-') ++pos_;
    while (isDigit(peek())) ++pos_;
    bool integral = true;
    // A "." without a digit after it is left unread: "1." gives the number 1, and the caller then
    // fails on the ".".
    if (peek() == '.' && pos_ + 1 < s_.size() && isDigit(s_[pos_ + 1])) {
      integral = false;
      ++pos_;
      while (isDigit(peek())) ++pos_;
    }
    if (peek() == 'e' || peek() == 'E') {
      size_t mark = pos_++;
      if (peek() == '+' || peek() == '-') ++pos_;
      if (!isDigit(peek())) {
        pos_ = mark;
        return fail("malformed number");
      }
      integral = false;
      while (isDigit(peek())) ++pos_;
    }
    // Refuses text glued to the number, such as "12ab" or "1-2"; "-" counts because it may be part
    // of an identifier.
    if (isIdentChar(peek())) return fail("malformed number");
    // Integers keep all their digits.
    if (integral) return IntegerText(s_.substr(start, pos_ - start));
    // The copy gives strtod the terminating NUL that a view into the text doesn't have.
    return DecimalText(std::strtod(std::string(s_.substr(start, pos_ - start)).c_str(), nullptr));
  }

  // Appends the text of `raw` (the inside of a string or a heredoc's lines)
  // with "$${" and "%%{" unescaped; refuses template sequences.
  status::Error templateText(std::string& out, std::string_view raw) {
    for (size_t i = 0; i < raw.size(); ++i) {
      char c = raw[i];
      if ((c == '$' || c == '%') && i + 1 < raw.size()) {
        if (raw[i + 1] == c && i + 2 < raw.size() && raw[i + 2] == '{') {
          out += c;
          out += '{';
          // With the loop's own step this passes all three characters: "$${x}" becomes "${x}". A
          // "$$" without a "{" after it is kept as it is.
          i += 2;
          continue;
        }
        if (raw[i + 1] == '{') return fail("template sequences are not supported");
      }
      out += c;
    }
    return {};
  }

  status::Result<std::string> quoted() {
    ++pos_;  // the opening quote
    std::string out;
    std::string plain;  // text since the last escape, checked for templates
    auto flush = [&]() -> status::Error {
      auto e = templateText(out, plain);
      plain.clear();
      return e;
    };
    for (;;) {
      if (pos_ >= s_.size() || s_[pos_] == '\n') return fail("a string is not closed");
      char c = s_[pos_++];
      if (c == '"') break;
      if (c != '\\') {
        plain += c;
        continue;
      }
      // Must come before the escape is appended, or the text before it would land after it.
      if (auto e = flush(); !e.ok()) return e;
      if (pos_ >= s_.size()) return fail("a string is not closed");
      char e = s_[pos_++];
      switch (e) {
        case 'n': out += '\n'; break;
        case 'r': out += '\r'; break;
        case 't': out += '\t'; break;
        case '"': out += '"'; break;
        case '\\': out += '\\'; break;
        case 'u':
        case 'U': {
          size_t count = e == 'u' ? 4 : 8;
          if (pos_ + count > s_.size()) return fail("malformed \\u escape");
          char32_t rune = 0;
          for (size_t k = 0; k < count; ++k) {
            int d = utf8::HexValue(s_[pos_ + k]);
            if (d < 0) return fail("malformed \\u escape");
            rune = rune * 16 + static_cast<char32_t>(d);
          }
          pos_ += count;
          if (rune > 0x10FFFF || (rune >= 0xD800 && rune <= 0xDFFF)) return fail("\\u escape of an invalid character");
          utf8::Append(out, rune);
          break;
        }
        default: return fail("unknown escape sequence");
      }
    }
    if (auto e = flush(); !e.ok()) return e;
    return out;
  }

  // <<MARKER or <<-MARKER, a line end, lines, a line holding the marker. The
  // "-" form takes off the indentation that all lines share.
  status::Result<std::string> heredoc() {
    pos_ += 2;
    bool indented = peek() == '-';
    if (indented) ++pos_;
    std::string marker = identifier();
    if (marker.empty()) return fail("a heredoc needs a marker");
    if (peek() == '\r') ++pos_;
    if (peek() != '\n') return fail("a heredoc's marker must end its line");
    ++pos_;
    std::vector<std::string_view> lines;
    for (;;) {
      if (pos_ >= s_.size()) return fail("a heredoc is not closed");
      size_t end = s_.find('\n', pos_);
      std::string_view line = s_.substr(pos_, end == std::string_view::npos ? std::string_view::npos : end - pos_);
      // The marker is compared without the blanks around it, so in both forms the closing line may
      // be indented or end in "\r". The line itself is stored untrimmed.
      std::string_view trimmed = line;
      while (!trimmed.empty() && (trimmed.front() == ' ' || trimmed.front() == '\t')) trimmed.remove_prefix(1);
      while (!trimmed.empty() && (trimmed.back() == ' ' || trimmed.back() == '\t' || trimmed.back() == '\r'))
        trimmed.remove_suffix(1);
      if (trimmed == marker) {
        // The closing marker's line end stays for the item's end.
        pos_ += line.size();
        break;
      }
      lines.push_back(line);
      pos_ = end == std::string_view::npos ? s_.size() : end + 1;
    }
    size_t indent = 0;
    if (indented) {
      // Stands for "no line seen yet", so that the first line that isn't blank sets the minimum.
      // For "    a" and "  b" the result is 2, and the text becomes "  a" and "b".
      indent = std::string_view::npos;
      for (auto line : lines) {
        size_t n = 0;
        while (n < line.size() && (line[n] == ' ' || line[n] == '\t')) ++n;
        if (n == line.size()) continue;  // blank lines don't count
        indent = std::min(indent, n);
      }
      if (indent == std::string_view::npos) indent = 0;
    }
    std::string out;
    for (auto line : lines) {
      // A blank line may be shorter than the shared indentation, and substr throws when its start
      // lies past the end.
      std::string_view body = line.substr(std::min(indent, line.size()));
      if (auto e = templateText(out, body); !e.ok()) return e;
      // Each line gets its line end back, the last one too; a heredoc without lines gives an empty
      // text. Backslashes are not escapes here.
      out += '\n';
    }
    return out;
  }

  status::Result<std::string> list(int depth) {
    ++pos_;  // "["
    for (;;) {
      if (auto e = skip(true); !e.ok()) return e;
      if (peek() == ']') {
        ++pos_;
        // The items are checked and dropped; a list's value is an empty text, as is an object's.
        return std::string();
      }
      if (pos_ >= s_.size()) return fail("a list is not closed");
      auto item = expression(depth + 1);
      if (!item.ok()) return item.error();
      if (auto e = skip(true); !e.ok()) return e;
      if (peek() == ',') {
        // Going round again after a comma allows one before the "]": "[1, 2,]" passes, while "[,]"
        // fails because an item is expected.
        ++pos_;
      } else if (peek() != ']') {
        return fail("expected \",\" or \"]\" in a list");
      }
    }
  }

  status::Result<std::string> object(int depth) {
    ++pos_;  // "{"
    for (;;) {
      if (auto e = skip(true); !e.ok()) return e;
      if (peek() == '}') {
        ++pos_;
        return std::string();
      }
      if (pos_ >= s_.size()) return fail("an object is not closed");
      if (peek() == '"') {
        auto key = quoted();
        if (!key.ok()) return key.error();
      } else if (identifier().empty()) {
        return fail("expected a key in an object");
      }
      if (auto e = skip(false); !e.ok()) return e;
      if (peek() != '=' && peek() != ':') return fail("expected \"=\" or \":\" after an object key");
      ++pos_;
      auto item = expression(depth + 1);
      if (!item.ok()) return item.error();
      // Line ends are left in place here because one may separate two items just as a comma does.
      if (auto e = skip(false); !e.ok()) return e;
      if (peek() == ',' || peek() == '\n') {
        ++pos_;
      } else if (peek() != '}') {
        return fail("expected \",\", a line end or \"}\" in an object");
      }
    }
  }

  std::string_view s_;
  size_t pos_ = 0;
};

}  // namespace

status::Result<Entries> ReadHcl(std::string_view text) { return Parser(text).run(); }

}  // namespace settings
