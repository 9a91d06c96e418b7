// The reader of dotenv files (NAME=value per line) for the settings store.
#include <string>

#include "lib/settings/store.h"

namespace settings {

namespace {

// A line end is not a blank, so skipping blanks never leaves the line. "\r" is one, which drops it
// from the end of an unquoted value when lines end in CR LF.
bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\f'; }

class Parser {
 public:
  explicit Parser(std::string_view text) : s_(text) {}

  status::Result<Entries> run() {
    Entries out;
    while (pos_ < s_.size()) {
      skipBlanks();
      if (atLineEnd()) {
        endLine();
        continue;
      }
      if (s_[pos_] == '#') {
        skipToLineEnd();
        endLine();
        continue;
      }
      // The blank must follow directly, so "export=1" still defines the name "export".
      if (s_.substr(pos_, 7) == "export " || s_.substr(pos_, 7) == "export\t") {
        pos_ += 7;
        skipBlanks();
      }
      size_t nameStart = pos_;
      while (pos_ < s_.size() && s_[pos_] != '=' && s_[pos_] != '\n' && !isBlank(s_[pos_])) {
        char c = s_[pos_];
        if (c == '"' || c == '\'' || c == '#') return fail("a name holds a quote or \"#\"");
        ++pos_;
      }
      std::string name(s_.substr(nameStart, pos_ - nameStart));
      skipBlanks();
      if (pos_ >= s_.size() || s_[pos_] != '=') return fail("expected NAME=value");
      if (name.empty()) return fail("a value without a name");
      ++pos_;
      skipBlanks();

      auto value = readValue();
      if (!value.ok()) return value.error();
      // Repeated names are not refused here: each gets its own entry, in the order of the text.
      out.emplace_back(std::move(name), std::move(value).value());
      endLine();
    }
    return out;
  }

 private:
  status::Result<std::string> readValue() {
    if (pos_ < s_.size() && (s_[pos_] == '"' || s_[pos_] == '\'')) {
      const char quote = s_[pos_++];
      // A quoted value may run over several lines, so an unclosed one is reported at its opening
      // quote's line rather than at the end of the text.
      const int startLine = line_;
      std::string value;
      for (;;) {
        if (pos_ >= s_.size()) {
          line_ = startLine;
          return fail("a quoted value is not closed");
        }
        char c = s_[pos_++];
        if (c == quote) break;
        if (c == '\n') ++line_;
        // Escapes count in double quotes alone; in single quotes a backslash is plain text. An
        // unknown escape keeps its backslash, so "\d" stays as those two characters.
        if (c == '\\' && quote == '"' && pos_ < s_.size()) {
          char e = s_[pos_++];
          switch (e) {
            case 'n': value += '\n'; break;
            case 'r': value += '\r'; break;
            case 't': value += '\t'; break;
            case '\\':
            case '"':
            case '$': value += e; break;
            default:
              // An escaped line end still moves to a new line; uncounted, it would make later
              // failures name too low a line.
              if (e == '\n') ++line_;
              value += '\\';
              value += e;
          }
          continue;
        }
        value += c;
      }
      // After the closing quote only blanks and a comment may follow.
      skipBlanks();
      if (!atLineEnd() && s_[pos_] != '#') return fail("text after a quoted value");
      skipToLineEnd();
      return value;
    }
    // Unquoted: the rest of the line, up to a "#" that follows a blank.
    size_t start = pos_;
    // `end` stays just past the last character that is not blank, which trims the value: "A=b c  #
    // note" gives "b c". A "#" inside a word is kept, so "A=b#c" gives "b#c", while "A=#c" gives
    // an empty value.
    size_t end = pos_;
    while (pos_ < s_.size() && s_[pos_] != '\n') {
      if (s_[pos_] == '#' && (pos_ == start || isBlank(s_[pos_ - 1]))) {
        skipToLineEnd();
        break;
      }
      ++pos_;
      if (!isBlank(s_[pos_ - 1])) end = pos_;
    }
    return std::string(s_.substr(start, end - start));
  }

  void skipBlanks() {
    while (pos_ < s_.size() && isBlank(s_[pos_])) ++pos_;
  }
  void skipToLineEnd() {
    while (pos_ < s_.size() && s_[pos_] != '\n') ++pos_;
  }
  bool atLineEnd() const { return pos_ >= s_.size() || s_[pos_] == '\n'; }
  void endLine() {
    if (pos_ < s_.size() && s_[pos_] == '\n') {
      ++pos_;
      ++line_;
    }
  }
  status::Error fail(const std::string& what) const {
    return status::Error::Fail("line " + std::to_string(line_) + ": " + what);
  }

  std::string_view s_;
  size_t pos_ = 0;
  // Goes up by one for each "\n" passed, in endLine and in the quoted branch of readValue; the
  // skipping helpers stop before a line end.
  int line_ = 1;
};

}  // namespace

status::Result<Entries> ReadDotenv(std::string_view text) { return Parser(text).run(); }

}  // namespace settings
