// Key names of terminal input, from a table of inputs and the names they give.
#include "lib/mvu/mvu.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "lib/keys/keys.h"
#include "lib/utf8/utf8.h"

namespace mvu {
namespace {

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
      // ESC before a key whose modifier number holds Alt already.
      {"\x1b\x1b[1;3A", {"alt+alt+up"}},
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
    EXPECT_EQ(joined(KeyNames(c.input)), joined(c.want)) << "input: " << utf8::Quote(c.input);
  }
}

// The loop reads the key table's sequences as the full-screen toolkit does:
// each one gives its key's name, alone and with ESC (Alt) before it.
TEST(KeyNames, NameEverySequenceOfTheKeyTable) {
  for (const keys::Sequence& s : keys::Sequences()) {
    std::string name = keys::Name(s.key);
    EXPECT_EQ(joined(KeyNames(s.text)), joined({name})) << "input: " << utf8::Quote(s.text);
    EXPECT_EQ(joined(KeyNames("\x1b" + s.text)), joined({"alt+" + name})) << "input: ESC " << utf8::Quote(s.text);
  }
}

// The end that may still be an escape sequence whose rest is on its way, and
// what is complete already.
TEST(UnfinishedEscape, HoldsBackTheStartOfASequenceAtTheEndOnly) {
  struct Case {
    std::string input;
    size_t held;
  } cases[] = {
      {"", 0},
      {"q", 0},
      {"\x1b", 1},
      {"ab\x1b", 1},
      {"\x1b[", 2},
      {"\x1b[1;5", 5},
      {"\x1bO", 2},
      {"\x1b\x1b", 2},
      {"\x1b\x1b[", 3},
      {"q\x1b\x1b[1", 4},
      // Whole keys at the end.
      {"\x1b[B", 0},
      {"\x1bOB", 0},
      {"\x1bq", 0},
      {"\x1b[1;5A", 0},
      {"\x1b[200~", 0},
      // Alt+Esc is whole; the ESC after it may be a sequence's.
      {"\x1b\x1b\x1b", 1},
      {"\x1b\x1b\x1b[", 2},
      {"\x1b[A\x1b", 1},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(UnfinishedEscape(c.input), c.held) << "input: " << utf8::Quote(c.input);
  }
}

}  // namespace
}  // namespace mvu
