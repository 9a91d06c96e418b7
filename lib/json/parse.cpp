// The JSON reader: one pass over the text with an explicit stack of open
// arrays and objects, so nesting costs heap, never call depth.
#include <charconv>
#include <limits>
#include <system_error>
#include <utility>

#include "lib/json/json.h"
#include "lib/utf8/utf8.h"

namespace json {

std::string_view KindName(Kind kind) {
  switch (kind) {
    case Kind::kNull: return "null";
    case Kind::kBoolean: return "boolean";
    case Kind::kNumber: return "number";
    case Kind::kString: return "string";
    case Kind::kArray: return "array";
    case Kind::kObject: return "object";
  }
  return "value";
}

namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

std::string hexByte(unsigned char b) {
  static constexpr char kHex[] = "0123456789abcdef";
  return {kHex[b >> 4], kHex[b & 0xF]};
}

// The value of a number literal that from_chars found out of range: infinity
// when its magnitude is above one, zero when below.
double outOfRange(std::string_view lit) {
  bool negative = !lit.empty() && lit[0] == '-';
  size_t i = negative ? 1 : 0;
  long long magnitude = 0;  // decimal exponent of the first non-zero digit, plus one
  bool seen = false;
  long long intDigits = 0;
  for (; i < lit.size() && isDigit(lit[i]); ++i, ++intDigits) {
    if (!seen && lit[i] != '0') {
      seen = true;
      magnitude = -intDigits;
    }
  }
  if (seen) magnitude += intDigits;
  if (i < lit.size() && lit[i] == '.') {
    long long frac = 0;
    for (++i; i < lit.size() && isDigit(lit[i]); ++i) {
      ++frac;
      if (!seen && lit[i] != '0') {
        seen = true;
        magnitude = -(frac - 1);
      }
    }
  }
  long long exponent = 0;
  if (i < lit.size() && (lit[i] == 'e' || lit[i] == 'E')) {
    ++i;
    bool minus = i < lit.size() && lit[i] == '-';
    if (i < lit.size() && (lit[i] == '-' || lit[i] == '+')) ++i;
    for (; i < lit.size(); ++i) {
      if (exponent < 1000000000) exponent = exponent * 10 + (lit[i] - '0');
    }
    if (minus) exponent = -exponent;
  }
  double big = seen && magnitude + exponent > 0 ? std::numeric_limits<double>::infinity() : 0.0;
  return negative ? -big : big;
}

class Parser {
 public:
  explicit Parser(std::string_view in) : in_(in) {}

  status::Result<Value> run() {
    std::vector<Value> open;  // the arrays and objects not yet closed, outermost first
    Value done;               // the value just completed
    for (;;) {
      // Read one value; an opened container loops back here for its first
      // element, a scalar or an empty container falls through as `done`.
      skipSpace();
      if (pos_ >= in_.size()) return unexpected("a value");
      char c = in_[pos_];
      if (c == '[' || c == '{') {
        if (open.size() >= kMaxDepth) {
          return fail("nesting deeper than " + std::to_string(kMaxDepth) + " levels");
        }
        ++pos_;
        open.emplace_back();
        open.back().kind = c == '[' ? Kind::kArray : Kind::kObject;
        skipSpace();
        if (pos_ < in_.size() && in_[pos_] == (c == '[' ? ']' : '}')) {
          ++pos_;
          done = std::move(open.back());
          open.pop_back();
        } else if (c == '[') {
          continue;
        } else {
          if (!memberKey(open.back())) return error_;
          continue;
        }
      } else {
        if (!scalar(done)) return error_;
      }
      // Hand completed values to their containers, closing each container
      // whose last element this was.
      for (;;) {
        if (open.empty()) {
          skipSpace();
          if (pos_ < in_.size()) return fail(found() + " after the value");
          return done;
        }
        Value& top = open.back();
        if (top.kind == Kind::kArray) {
          top.items.push_back(std::move(done));
        } else {
          top.members.back().value = std::move(done);
        }
        skipSpace();
        char close = top.kind == Kind::kArray ? ']' : '}';
        if (pos_ < in_.size() && in_[pos_] == ',') {
          ++pos_;
          if (top.kind == Kind::kObject && !memberKey(top)) return error_;
          break;
        }
        if (pos_ < in_.size() && in_[pos_] == close) {
          ++pos_;
          done = std::move(top);
          open.pop_back();
          continue;
        }
        return unexpected(top.kind == Kind::kArray ? "',' or ']'" : "',' or '}'");
      }
    }
  }

 private:
  void skipSpace() {
    while (pos_ < in_.size()) {
      char c = in_[pos_];
      if (c != ' ' && c != '\t' && c != '\n' && c != '\r') break;
      ++pos_;
    }
  }

  status::Error fail(const std::string& what) { return failAt(pos_, what); }

  status::Error failAt(size_t at, const std::string& what) {
    error_ = status::Error::Fail(what + " at byte " + std::to_string(at));
    return error_;
  }

  // What stands at pos_: "unexpected 'x'", the byte in hex when it is not
  // printable ASCII, or the end of input.
  std::string found() const {
    if (pos_ >= in_.size()) return "unexpected end of input";
    unsigned char b = static_cast<unsigned char>(in_[pos_]);
    if (b > 0x20 && b < 0x7F) return std::string("unexpected '") + static_cast<char>(b) + "'";
    return "unexpected byte 0x" + hexByte(b);
  }

  // The fault of finding something else where `wanted` should have been.
  status::Error unexpected(const std::string& wanted) { return fail(found() + ", expected " + wanted); }

  // Reads `"key" :` and opens a member of `object` with that key.
  bool memberKey(Value& object) {
    skipSpace();
    if (pos_ >= in_.size() || in_[pos_] != '"') {
      unexpected("a string key");
      return false;
    }
    std::string key;
    if (!string(key)) return false;
    skipSpace();
    if (pos_ >= in_.size() || in_[pos_] != ':') {
      unexpected("':'");
      return false;
    }
    ++pos_;
    object.members.push_back(Member{std::move(key), Value{}});
    return true;
  }

  // Reads a string, number or literal at pos_.
  bool scalar(Value& out) {
    out = Value{};
    char c = in_[pos_];
    if (c == '"') {
      out.kind = Kind::kString;
      return string(out.text);
    }
    if (c == '-' || isDigit(c)) {
      out.kind = Kind::kNumber;
      return number(out);
    }
    if (literal("true")) {
      out.kind = Kind::kBoolean;
      out.boolean = true;
      return true;
    }
    if (literal("false")) {
      out.kind = Kind::kBoolean;
      return true;
    }
    if (literal("null")) return true;
    unexpected("a value");
    return false;
  }

  // Steps over `word` when the text goes on with it.
  bool literal(std::string_view word) {
    if (in_.substr(pos_, word.size()) != word) return false;
    pos_ += word.size();
    return true;
  }

  // number = [ minus ] int [ frac ] [ exp ], int = zero / ( digit1-9 *DIGIT )
  bool number(Value& out) {
    size_t start = pos_;
    if (in_[pos_] == '-') ++pos_;
    if (pos_ < in_.size() && in_[pos_] == '0') {
      ++pos_;
    } else if (pos_ < in_.size() && isDigit(in_[pos_])) {
      while (pos_ < in_.size() && isDigit(in_[pos_])) ++pos_;
    } else {
      unexpected("a digit");
      return false;
    }
    if (pos_ < in_.size() && in_[pos_] == '.') {
      ++pos_;
      if (pos_ >= in_.size() || !isDigit(in_[pos_])) {
        unexpected("a digit after '.'");
        return false;
      }
      while (pos_ < in_.size() && isDigit(in_[pos_])) ++pos_;
    }
    if (pos_ < in_.size() && (in_[pos_] == 'e' || in_[pos_] == 'E')) {
      ++pos_;
      if (pos_ < in_.size() && (in_[pos_] == '+' || in_[pos_] == '-')) ++pos_;
      if (pos_ >= in_.size() || !isDigit(in_[pos_])) {
        unexpected("a digit in the exponent");
        return false;
      }
      while (pos_ < in_.size() && isDigit(in_[pos_])) ++pos_;
    }
    std::string_view lit = in_.substr(start, pos_ - start);
    out.text = std::string(lit);
    double value = 0;
    std::from_chars_result r = std::from_chars(lit.data(), lit.data() + lit.size(), value);
    out.number = r.ec == std::errc::result_out_of_range ? outOfRange(lit) : value;
    return true;
  }

  // Four hex digits at pos_, or -1.
  int hex4() {
    if (in_.size() - pos_ < 4) return -1;
    int v = 0;
    for (size_t i = 0; i < 4; ++i) {
      int h = utf8::HexValue(in_[pos_ + i]);
      if (h < 0) return -1;
      v = v * 16 + h;
    }
    return v;
  }

  // Reads the string that starts with the quote at pos_ and appends its
  // decoded text to `out`.
  bool string(std::string& out) {
    size_t open = pos_;
    ++pos_;
    for (;;) {
      size_t run = pos_;
      while (pos_ < in_.size()) {
        unsigned char b = static_cast<unsigned char>(in_[pos_]);
        if (b == '"' || b == '\\' || b < 0x20 || b >= 0x80) break;
        ++pos_;
      }
      out.append(in_.data() + run, pos_ - run);
      if (pos_ >= in_.size()) {
        failAt(open, "unterminated string");
        return false;
      }
      unsigned char b = static_cast<unsigned char>(in_[pos_]);
      if (b == '"') {
        ++pos_;
        return true;
      }
      if (b < 0x20) {
        fail("control character 0x" + hexByte(b) + " in a string");
        return false;
      }
      if (b >= 0x80) {
        utf8::Decoded d = utf8::DecodeAt(in_, pos_);
        if (d.valid) {
          out.append(in_.data() + pos_, d.size);
        } else {
          utf8::Append(out, utf8::kReplacement);
        }
        pos_ += d.size;
        continue;
      }
      if (!escape(out)) return false;
    }
  }

  // Decodes the escape sequence that starts with the backslash at pos_.
  bool escape(std::string& out) {
    size_t start = pos_;
    ++pos_;
    if (pos_ >= in_.size()) {
      failAt(start, "unterminated escape sequence");
      return false;
    }
    char c = in_[pos_++];
    switch (c) {
      case '"': out += '"'; return true;
      case '\\': out += '\\'; return true;
      case '/': out += '/'; return true;
      case 'b': out += '\b'; return true;
      case 'f': out += '\f'; return true;
      case 'n': out += '\n'; return true;
      case 'r': out += '\r'; return true;
      case 't': out += '\t'; return true;
      case 'u': break;
      default: failAt(start, "invalid escape sequence"); return false;
    }
    int unit = hex4();
    if (unit < 0) {
      failAt(start, "invalid \\u escape");
      return false;
    }
    pos_ += 4;
    char32_t rune = static_cast<char32_t>(unit);
    // A high surrogate makes a character only with a low one right after it;
    // otherwise it stands alone and what follows is read on its own. A lone
    // surrogate, high or low, is appended as U+FFFD.
    if (unit >= 0xD800 && unit <= 0xDBFF && in_.size() - pos_ >= 6 && in_[pos_] == '\\' && in_[pos_ + 1] == 'u') {
      pos_ += 2;
      int low = hex4();
      pos_ -= 2;
      if (low >= 0xDC00 && low <= 0xDFFF) {
        pos_ += 6;
        rune = 0x10000 + ((rune - 0xD800) << 10) + (static_cast<char32_t>(low) - 0xDC00);
      }
    }
    utf8::Append(out, rune);
    return true;
  }

  std::string_view in_;
  size_t pos_ = 0;
  status::Error error_;
};

}  // namespace

status::Result<Value> Parse(std::string_view text) { return Parser(text).run(); }

}  // namespace json
