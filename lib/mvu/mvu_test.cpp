// Tests of the loop's pure parts: key names and cutting lines to a width.
// The loop itself runs on a real terminal in the black-box tests.
#include "lib/mvu/mvu.h"

#include <gtest/gtest.h>

namespace mvu {
namespace {

std::string shown(std::string_view s) {
  std::string out;
  for (unsigned char c : s) {
    if (c == 0x1b) {
      out += "ESC";
    } else if (c < 0x20 || c == 0x7f) {
      char buf[8];
      snprintf(buf, sizeof buf, "\\x%02x", c);
      out += buf;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

std::string joined(const std::vector<std::string>& names) {
  std::string out;
  for (const auto& n : names) {
    if (!out.empty()) out += ' ';
    out += '<';
    out += n;
    out += '>';
  }
  return out;
}

TEST(KeyNames, NamesCharactersControlsAndSequences) {
  struct Case {
    std::string input;
    std::vector<std::string> want;
  } cases[] = {
      {"q", {"q"}},
      {"Q", {"Q"}},
      {"jkl", {"j", "k", "l"}},
      {" :%", {" ", ":", "%"}},
      {"\xc3\xa9\xe2\x80\xa2", {"\xc3\xa9", "\xe2\x80\xa2"}},
      {"\r", {"enter"}},
      {"\t", {"tab"}},
      {"\x7f", {"backspace"}},
      {"\x03", {"ctrl+c"}},
      {"\x01\x1a", {"ctrl+a", "ctrl+z"}},
      {"\n", {"ctrl+j"}},
      {std::string("\0", 1), {"ctrl+@"}},
      {"\x1c\x1d\x1e\x1f", {"ctrl+\\", "ctrl+]", "ctrl+^", "ctrl+_"}},
      {"\x1b", {"esc"}},
      {"\x1b[A\x1b[B\x1b[C\x1b[D", {"up", "down", "right", "left"}},
      {"\x1bOA\x1bOB\x1bOC\x1bOD", {"up", "down", "right", "left"}},
      {"\x1b[H\x1b[F\x1bOH\x1bOF", {"home", "end", "home", "end"}},
      {"\x1b[1;5A\x1b[1;2B\x1b[1;3C\x1b[1;8D", {"ctrl+up", "shift+down", "alt+right", "alt+ctrl+shift+left"}},
      {"\x1b[2~\x1b[3~\x1b[5~\x1b[6~\x1b[1~\x1b[4~", {"insert", "delete", "pgup", "pgdown", "home", "end"}},
      {"\x1b[3;5~", {"ctrl+delete"}},
      {"\x1bOP\x1b[15~\x1b[24~", {"f1", "f5", "f12"}},
      {"\x1b[Z", {"shift+tab"}},
      {"\x1bq", {"alt+q"}},
      {"\x1bQ", {"alt+Q"}},
      {"\x1b\x1b[B", {"alt+down"}},
      {"\x1b\x1bOA", {"alt+up"}},
      {"\x1b\x1b", {"alt+esc"}},
      {"\x1b\x1b\x1b", {"alt+esc", "esc"}},
      {"\x1b\x03", {"alt+ctrl+c"}},
      {"\x1b\r", {"alt+enter"}},
      {"\x1b[", {"alt+["}},
      {"\x1bO", {"alt+O"}},
      {"\x1bOx", {"alt+O", "x"}},
      // Sequences that name no key are skipped whole.
      {"\x1b[?1;2cq", {"q"}},
      {"\x1b[200~j", {"j"}},
      {"\x1b[9Xk", {"k"}},
      // Numbers too long to be a key's: the sequence is skipped whole, without
      // wrapping around to a number that names one.
      {"\x1b[9999999999Aq", {"q"}},
      {"\x1b[1;99999999999999999999Bq", {"q"}},
      {"\x1b[4294967297~q", {"q"}},
      {"\x1b[1001Aq", {"q"}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(joined(KeyNames(c.input)), joined(c.want)) << "input: " << shown(c.input);
  }
}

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
      {"ab\xe4\xb8\xad" "c", 3, "ab"},
      {"a \xe2\x80\xa2 b", 3, "a \xe2\x80\xa2"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(shown(CutToWidth(c.line, c.width)), shown(c.want))
        << "line: " << shown(c.line) << ", width " << c.width;
  }
}

TEST(Commands, TickYieldsItsMessageOnceAfterTheWait) {
  struct pulse {
    int n;
  };
  Cmd tick = Tick(std::chrono::milliseconds(20), [](auto) { return Msg(pulse{7}); });
  auto before = std::chrono::steady_clock::now();
  std::stop_source source;
  Msg msg = tick(source.get_token());
  EXPECT_GE(std::chrono::steady_clock::now() - before, std::chrono::milliseconds(20));
  ASSERT_NE(msg.As<pulse>(), nullptr);
  EXPECT_EQ(msg.As<pulse>()->n, 7);
}

TEST(Commands, TickStopsWaitingWhenTheLoopEnds) {
  Cmd tick = Tick(std::chrono::seconds(30), [](auto) { return Msg(1); });
  std::stop_source source;
  std::thread stopper([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    source.request_stop();
  });
  auto before = std::chrono::steady_clock::now();
  Msg msg = tick(source.get_token());
  stopper.join();
  EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(5));
  EXPECT_TRUE(msg.empty());
}

}  // namespace
}  // namespace mvu
