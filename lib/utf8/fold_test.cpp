// Unicode simple case folding and comparison of texts by it.
#include "lib/utf8/utf8.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace utf8 {
namespace {

TEST(Fold, SimpleCaseFoldingMatchesKeys) {
  struct Case {
    std::string a, b;
    bool equal;
  };
  const Case cases[] = {
      {"hostname", "hostname", true},
      {"HOSTNAME", "hostname", true},
      {"HostName", "hostname", true},
      {"ho\xc5\xbftname", "hostname", true},  // U+017F LATIN SMALL LETTER LONG S
      {"\xe2\x84\xaa"
       "ey",
       "key", true},                                                   // U+212A KELVIN SIGN
      {"\xe2\x84\xab", "\xc3\xa5", true},                              // U+212B ANGSTROM SIGN, a with ring
      {"\xce\xa3\xcf\x83\xcf\x82", "\xcf\x83\xcf\x83\xcf\x83", true},  // Σσς
      {"\xe1\xba\x9e", "\xc3\x9f", true},                              // capital sharp s folds to ß (status S)
      {"\xc3\x9f", "ss", false},                                       // but full folding (F) is not used
      {"\xc4\xb0", "i", false},                                        // İ: only full and Turkic foldings
      {"\xc4\xb1", "i", false},                                        // dotless ı has none
      {"I", "\xc4\xb1", false},                                        // the Turkic (T) mapping is not used
      {"\xf0\x90\x90\x80", "\xf0\x90\x90\xa8", true},                  // Deseret, four-byte forms
      {"\xe1\x8f\xb8", "\xe1\x8f\xb0", true},                          // Cherokee small letter folds to capital
      {"host", "hostname", false},
      {"hostnam\xd0\xb5", "hostname", false},  // Cyrillic ie is another letter
      {"", "", true},
      {"\xff", "\xff", true},
      {"\xff", "\xfe", false},
      {"\xff", "\xef\xbf\xbd", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(EqualFold(c.a, c.b), c.equal) << Quote(c.a) << " vs " << Quote(c.b);
    EXPECT_EQ(EqualFold(c.b, c.a), c.equal) << Quote(c.b) << " vs " << Quote(c.a);
  }
}

TEST(Fold, FoldingIsStableAndKeepsCharactersValid) {
  for (char32_t r = 0; r <= 0x10FFFF; ++r) {
    char32_t f = FoldCase(r);
    ASSERT_EQ(FoldCase(f), f) << std::hex << static_cast<uint32_t>(r);
    ASSERT_FALSE(f >= 0xD800 && f <= 0xDFFF && f != r) << std::hex << static_cast<uint32_t>(r);
  }
  EXPECT_EQ(FoldCase(U'A'), U'a');
  EXPECT_EQ(FoldCase(U'a'), U'a');
  EXPECT_EQ(FoldCase(0x00B5), char32_t{0x03BC});  // micro sign folds to Greek mu
}

}  // namespace
}  // namespace utf8
