// Quoting for sh command lines.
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
