/*
 * Pins down how the utf8 functions treat well-formed, malformed and borderline text: decoding,
 * checking, repairing, appending, cutting, measuring and flattening to one line. The decode,
 * prefix and one-line tests each run a table of cases through a single loop, so the input is
 * streamed into the failure message to tell which row failed. The tests share no state and can run
 * in any order.
 */
#include "lib/utf8/utf8.h"

#include <gtest/gtest.h>

namespace {

// What decoding at offset 0 must give. Invalid rows pair U+FFFD with size 1, even for a four-byte
// input, so a caller that steps by size tries again at the very next byte.
struct DecodeCase {
  std::string input;
  char32_t rune;
  size_t size;
  bool valid;
};

TEST(Utf8, DecodesValidAndInvalidSequences) {
  const DecodeCase cases[] = {
      {"a", U'a', 1, true},
      {"\xC3\xA9", U'\u00E9', 2, true},
      {"\xE2\x80\xA2", U'\u2022', 3, true},
      {"\xF0\x9F\x98\x80", U'\U0001F600', 4, true},
      {"\xC0\xAF", 0xFFFD, 1, false},          // overlong
      {"\xE0\x80\xAF", 0xFFFD, 1, false},      // overlong
      {"\xED\xA0\x80", 0xFFFD, 1, false},      // surrogate
      {"\xF4\x90\x80\x80", 0xFFFD, 1, false},  // above U+10FFFF
      {"\xE2\x80", 0xFFFD, 1, false},          // truncated
      {"\x80", 0xFFFD, 1, false},              // stray continuation
      {"\xFF", 0xFFFD, 1, false},
  };
  for (const auto& c : cases) {
    utf8::Decoded d = utf8::DecodeAt(c.input, 0);
    EXPECT_EQ(d.rune, c.rune) << testing::PrintToString(c.input);
    EXPECT_EQ(d.size, c.size) << testing::PrintToString(c.input);
    EXPECT_EQ(d.valid, c.valid) << testing::PrintToString(c.input);
  }
}

TEST(Utf8, SanitizeReplacesEachInvalidByte) {
  // E2 80 begins a three-byte character that z cuts short. Its two bytes become two U+FFFD, not
  // one, and z survives.
  EXPECT_EQ(utf8::Sanitize("a\xE2\x80z"), "a\xEF\xBF\xBD\xEF\xBF\xBDz");
  EXPECT_TRUE(utf8::Valid("h\xC3\xA9llo"));
  EXPECT_FALSE(utf8::Valid("h\xC3llo"));
}

TEST(Utf8, AppendRoundTripsAndReplacesSurrogates) {
  // One rune for each encoded length, from one byte to four.
  for (char32_t r : {U'a', U'\u00E9', U'\u2028', U'\U0010FFFF'}) {
    std::string s;
    utf8::Append(s, r);
    EXPECT_EQ(utf8::DecodeAt(s, 0).rune, r);
  }
  std::string s;
  // A surrogate has no UTF-8 form, so U+FFFD is appended instead.
  utf8::Append(s, 0xD800);
  EXPECT_EQ(s, "\xEF\xBF\xBD");
}

TEST(Utf8, PrefixNeverCutsACharacter) {
  // The limit counts bytes: a limit of 2 would split the two-byte character after "a", so only "a"
  // is left, while 3 lets it in whole. An invalid byte counts as one and is kept unrepaired.
  // Literals are split where a following letter such as b would be read as part of the hex escape.
  const struct {
    std::string text;
    size_t most;
    std::string want;
  } cases[] = {
      {"abc", 2, "ab"},
      {"abc", 5, "abc"},
      {"a\xc3\xa9"
       "b",
       2, "a"},
      {"a\xc3\xa9"
       "b",
       3, "a\xc3\xa9"},
      {"\xe6\x97\xa5"
       "x",
       2, ""},
      {"\xff"
       "z",
       1, "\xff"},
      {"", 3, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(utf8::Prefix(c.text, c.most), c.want) << c.text << " " << c.most;
}

TEST(Utf8, WidthCountsCells) {
  EXPECT_EQ(utf8::Width("abc"), 3);
  EXPECT_EQ(utf8::Width("\xE4\xB8\xAD"), 2);      // CJK ideograph
  EXPECT_EQ(utf8::Width("e\xCC\x81"), 1);         // e + combining acute
  EXPECT_EQ(utf8::Width("\xF0\x9F\x98\x80"), 2);  // emoji
  EXPECT_EQ(utf8::Width("\xEF\xBC\xA1"), 2);      // fullwidth A
  EXPECT_EQ(utf8::Width(U'\t'), 0);
}

// The tables are of Unicode 15.0, and a code point that is not assigned takes
// one cell, except in the blocks and planes of ideographs, where it takes two.
TEST(Utf8, TablesAreOfUnicode15) {
  EXPECT_EQ(utf8::Width(U'\U0001FAE8'), 2);  // SHAKING FACE, new in 15.0
  EXPECT_TRUE(utf8::Printable(U'\U0001FAE8'));
  EXPECT_EQ(utf8::Width(U'\U00011F00'), 0);     // KAWI SIGN CANDRABINDU, a mark new in 15.0
  EXPECT_EQ(utf8::Width(U'\U00031350'), 2);     // a CJK ideograph of Extension H, new in 15.0
  EXPECT_EQ(utf8::Width(char32_t{0x0378}), 1);  // not assigned
  EXPECT_FALSE(utf8::Printable(char32_t{0x0378}));
  EXPECT_EQ(utf8::Width(char32_t{0xE0080}), 1);  // not assigned
  // The first code point after Extension B, which ends at U+2A6DF.
  EXPECT_EQ(utf8::Width(char32_t{0x2A6E0}), 2);  // not assigned, among ideographs
  EXPECT_EQ(utf8::Width(char32_t{0x3FFFD}), 2);  // not assigned, plane 3
}

TEST(Utf8, OneLineKeepsATextOnOneLineInEachMode) {
  using utf8::OneLineMode;
  // Blanking turns each control into its own blank, so \r\t gives two, but keeps U+009B and
  // repairs invalid bytes. Joining shrinks runs of white space to one blank, trims the ends and
  // leaves other controls and invalid bytes alone. Escaping spells out controls and invalid bytes
  // but not backslashes or quotes.
  struct Case {
    std::string text;
    OneLineMode mode;
    std::string want;
  } cases[] = {
      {"plain caf\xC3\xA9", OneLineMode::kBlankControls, "plain caf\xC3\xA9"},
      {"a\nb\r\tc\x7f"
       "d\x1b[1m",
       OneLineMode::kBlankControls, "a b  c d [1m"},
      {"\xC2\x9B\xFF"
       "x",
       OneLineMode::kBlankControls, "\xC2\x9B\xEF\xBF\xBDx"},
      {"", OneLineMode::kBlankControls, ""},
      {"  FATAL:  no\n\tsuch  role \r\n", OneLineMode::kJoinWhiteSpace, "FATAL: no such role"},
      {"a\x1b"
       "b\x01 \xFF  c",
       OneLineMode::kJoinWhiteSpace,
       "a\x1b"
       "b\x01 \xFF c"},
      {" \n\t ", OneLineMode::kJoinWhiteSpace, ""},
      {"a\nb\tc\rd", OneLineMode::kEscapeControls, "a\\nb\\tc\\rd"},
      {"e\x1b[2Jf\x7f\x01", OneLineMode::kEscapeControls, "e\\x1b[2Jf\\x7f\\x01"},
      {"\xC2\x9B"
       "1m\xFF\xC3",
       OneLineMode::kEscapeControls, "\\u009b1m\\xff\\xc3"},
      {"caf\xC3\xA9 \xE2\x80\xA2 \\ \"", OneLineMode::kEscapeControls, "caf\xC3\xA9 \xE2\x80\xA2 \\ \""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(utf8::Quote(utf8::OneLine(c.text, c.mode)), utf8::Quote(c.want))
        << utf8::Quote(c.text) << " in mode " << static_cast<int>(c.mode);
  }
}

}  // namespace
