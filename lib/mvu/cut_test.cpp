// Cutting frame lines to the terminal's width.
#include "lib/mvu/mvu.h"

#include <gtest/gtest.h>

#include <string>

#include "lib/utf8/utf8.h"

namespace mvu {
namespace {

TEST(CutToWidth, DropsWhatPassesTheWidthAndKeepsEscapesWhole) {
  struct Case {
    std::string line;
    int width;
    std::string want;
  } cases[] = {
      {"hello", 10, "hello"},
      {"hello", 5, "hello"},
      {"hello", 3, "hel"},
      {"hello", 0, "hello"},
      {"", 3, ""},
      {"\x1b[38;5;212m[x] alpha\x1b[0m", 5, "\x1b[38;5;212m[x] a\x1b[0m"},
      {"ab\x1b[90mcd\x1b[0mef", 3, "ab\x1b[90mc\x1b[0m"},
      {"\x1b]0;title\x07xy", 1, "\x1b]0;title\x07x"},
      // Wide characters take two cells and are never split.
      {"\xe4\xb8\xad\xe6\x96\x87x", 3, "\xe4\xb8\xad"},
      {"\xe4\xb8\xad\xe6\x96\x87x", 4, "\xe4\xb8\xad\xe6\x96\x87"},
      // A combining mark stays with its letter; nothing follows a cut.
      {"e\xcc\x81xyz", 1, "e\xcc\x81"},
      {"ab\xe4\xb8\xad"
       "c",
       3, "ab"},
      {"a \xe2\x80\xa2 b", 3, "a \xe2\x80\xa2"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(utf8::Quote(CutToWidth(c.line, c.width)), utf8::Quote(c.want))
        << "line: " << utf8::Quote(c.line) << ", width " << c.width;
  }
}

}  // namespace
}  // namespace mvu
