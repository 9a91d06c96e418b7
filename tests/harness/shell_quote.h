// Quoting for sh command lines. Header only, so that helpers outside the
// harness library (tests/tools/db_fixture.h, which unit tests include too)
// can use it without linking the library.
#pragma once

#include <string>

namespace harness {

// The text as one sh word: in single quotes, each ' written as '\''.
inline std::string ShellQuote(const std::string& s) {
  std::string out = "'";
  for (char c : s) {
    if (c == '\'') {
      out += "'\\''";
    } else {
      out += c;
    }
  }
  return out + "'";
}

}  // namespace harness
