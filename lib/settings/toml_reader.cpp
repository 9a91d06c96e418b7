// The TOML reader of the settings store (the one place toml++ is compiled).

// toml++ (3.3) asserts things about its input that a malformed file can make
// false (a table header such as "[{a]", for one); its parser then goes on to
// refuse the text, as it does in builds without assertions. So assertions
// are off here in every build, and such a file is refused, not an abort.
#define TOML_ASSERT(expr) static_cast<void>(0)
#include <toml++/toml.h>

#include <algorithm>
#include <cstdio>
#include <exception>
#include <string>

#include "lib/settings/store.h"
#include "lib/utf8/utf8.h"

namespace settings {

namespace {

std::string textOf(const toml::node& node) {
  if (const auto* s = node.as_string()) return s->get();
  if (const auto* i = node.as_integer()) return std::to_string(i->get());
  if (const auto* f = node.as_floating_point()) return DecimalText(f->get());
  if (const auto* b = node.as_boolean()) return b->get() ? "true" : "false";
  return "";
}

// toml++ (3.3) must not meet two kinds of text:
// - It recurses once for each level of table nesting, and every part of a
//   dotted key or table header is a level. A header can't span lines, and a
//   key-value pair spans lines only inside its value's brackets, so a bound
//   on the dots of a statement (a line, with the lines of any brackets it
//   opens; strings and comments don't count) bounds the nesting, together
//   with toml++'s own bound on nested arrays and inline tables.
// - Its test for non-ASCII white space reaches an "unreachable" point (which
//   is undefined behaviour) for many characters, é among them, and it makes
//   that test in more places than can be foreseen. So toml++ gets only ASCII:
//   in strings every other character becomes its \u escape (literal strings
//   are handed on as basic strings of the same text, where escapes work), in
//   comments a "?", and outside strings and comments, where TOML allows
//   none, such a character is refused.
// Preparer checks the text and gives what toml++ may parse.
constexpr int kMaxDotsPerStatement = 512;

class Preparer {
 public:
  explicit Preparer(std::string_view text) : s_(text) { out_.reserve(text.size()); }

  status::Result<std::string> run() {
    while (i_ < s_.size()) {
      char c = s_[i_];
      if (c == '\n') {
        if (open_ == 0) dots_ = 0;
        ++line_;
        out_ += s_[i_++];
      } else if (c == '#') {
        for (; i_ < s_.size() && s_[i_] != '\n'; ++i_) {
          bool ascii = static_cast<unsigned char>(s_[i_]) < 0x80;
          out_ += ascii ? s_[i_] : '?';
          changed_ |= !ascii;
        }
      } else if (c == '"' || c == '\'') {
        status::Error err = s_.substr(i_, 3) == std::string(3, c) ? multiLine(c) : oneLine(c);
        if (!err.ok()) return err;
      } else if (static_cast<unsigned char>(c) >= 0x80) {
        return fail("unexpected non-ASCII character");
      } else {
        if (c == '.' && ++dots_ > kMaxDotsPerStatement) return fail("nested too deeply");
        if (c == '[' || c == '{') ++open_;
        if ((c == ']' || c == '}') && open_ > 0) --open_;
        out_ += s_[i_++];
      }
    }
    return std::move(out_);
  }

  // True when the text handed on differs from the text read.
  bool changed() const { return changed_; }

 private:
  status::Error fail(const std::string& what) const {
    return status::Error::Fail("line " + std::to_string(line_) + ": " + what);
  }

  // Appends the character at s_[i_] as a \u escape and steps over it.
  status::Error escapeNonAscii() {
    utf8::Decoded r = utf8::DecodeAt(s_, i_);
    if (!r.valid) return fail("not valid UTF-8");
    char buf[16];
    std::snprintf(buf, sizeof buf, r.rune > 0xFFFF ? "\\U%08X" : "\\u%04X", static_cast<unsigned>(r.rune));
    out_ += buf;
    i_ += r.size;
    changed_ = true;
    return {};
  }

  // The text of a basic string from s_[i_] up to `end`, with its escapes
  // kept; a backslash before a non-ASCII character is no escape.
  status::Error basicText(size_t end) {
    while (i_ < end) {
      auto c = static_cast<unsigned char>(s_[i_]);
      if (c == '\n') ++line_;
      if (c == '\\' && i_ + 1 < end) {
        if (static_cast<unsigned char>(s_[i_ + 1]) >= 0x80) return fail("invalid escape sequence");
        if (s_[i_ + 1] == '\n') ++line_;
        out_ += s_.substr(i_, 2);
        i_ += 2;
      } else if (c >= 0x80) {
        if (auto err = escapeNonAscii(); !err.ok()) return err;
      } else {
        out_ += s_[i_++];
      }
    }
    return {};
  }

  // The text of a literal string from s_[i_] up to `end`, as the text of a
  // basic string.
  status::Error literalAsBasic(size_t end) {
    while (i_ < end) {
      char c = s_[i_];
      if (c == '\n') ++line_;
      if (c == '\\' || c == '"') {
        out_ += '\\';
        out_ += s_[i_++];
        changed_ = true;
      } else if (static_cast<unsigned char>(c) >= 0x80) {
        if (auto err = escapeNonAscii(); !err.ok()) return err;
      } else {
        out_ += s_[i_++];
      }
    }
    return {};
  }

  // TOML allows no quote right after a string. Since literal strings are
  // handed on in double quotes, one there could join them into a text that
  // toml++ reads differently ('' and " into """), so it is refused here.
  status::Error quoteAfterString() const {
    if (i_ < s_.size() && (s_[i_] == '"' || s_[i_] == '\'')) return fail("a quote right after a string");
    return {};
  }

  status::Error stringText(char quote, size_t end) { return quote == '"' ? basicText(end) : literalAsBasic(end); }

  // A one-line string ends at its closing quote or, unclosed, at the line end.
  status::Error oneLine(char quote) {
    size_t end = i_ + 1;
    while (end < s_.size() && s_[end] != '\n' && s_[end] != quote) {
      end += (quote == '"' && s_[end] == '\\' && end + 1 < s_.size() && s_[end + 1] != '\n') ? 2 : 1;
    }
    const bool closed = end < s_.size() && s_[end] == quote;
    out_ += '"';
    ++i_;
    if (auto err = stringText(quote, end); !err.ok()) return err;
    if (closed) {
      out_ += '"';
      ++i_;
    }
    return quoteAfterString();
  }

  // A multi-line string ends at the first three quotes (not escaped), of a
  // run of up to five: the others belong to the text.
  status::Error multiLine(char quote) {
    const std::string triple(3, quote);
    size_t end = i_ + 3;
    while (end < s_.size() && s_.compare(end, 3, triple) != 0) {
      end += (quote == '"' && s_[end] == '\\' && end + 1 < s_.size()) ? 2 : 1;
    }
    size_t run = 0;
    while (end + run < s_.size() && s_[end + run] == quote) ++run;
    const size_t inText = run > 3 ? std::min<size_t>(run - 3, 2) : 0;
    const size_t textEnd = std::min(end + inText, s_.size());
    out_ += "\"\"\"";
    i_ += 3;
    if (auto err = stringText(quote, textEnd); !err.ok()) return err;
    // The closing quotes (none when the string is not closed), and any
    // beyond them for toml++ to refuse.
    const size_t after = run - inText;
    const size_t closing = std::min<size_t>(after, 3);
    out_.append(closing, '"');
    out_.append(after - closing, quote);
    i_ = textEnd + after;
    return quoteAfterString();
  }

  std::string_view s_;
  std::string out_;
  size_t i_ = 0;
  int line_ = 1;
  int dots_ = 0;  // dots of the current statement
  int open_ = 0;  // brackets and braces open
  bool changed_ = false;
};

}  // namespace

status::Result<Entries> ReadToml(std::string_view text) {
  Preparer preparer(text);
  auto prepared = preparer.run();
  if (!prepared.ok()) return prepared.error();
  try {
    toml::table root = toml::parse(prepared.value());
    Entries out;
    for (const auto& [key, node] : root) out.emplace_back(std::string(key.str()), textOf(node));
    return out;
  } catch (const toml::parse_error& e) {
    const auto& where = e.source().begin;
    // Escapes put in by the preparer shift the columns, but not the lines.
    std::string column = preparer.changed() ? "" : ", column " + std::to_string(where.column);
    return status::Error::Fail("line " + std::to_string(where.line) + column + ": " + std::string(e.description()));
  } catch (const std::exception& e) {
    return status::Error::Fail(e.what());
  }
}

}  // namespace settings
