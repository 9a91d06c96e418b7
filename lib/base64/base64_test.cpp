// Base64 against the vectors of RFC 4648 and every byte value.
#include "lib/base64/base64.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(Base64, TheVectorsOfTheRfc) {
  const std::pair<std::string, std::string> cases[] = {
      {"", ""},
      {"f", "Zg=="},
      {"fo", "Zm8="},
      {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="},
      {"fooba", "Zm9vYmE="},
      {"foobar", "Zm9vYmFy"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(base64::Encode(in), out) << in;
}

TEST(Base64, AnyBytesAndAppendingAfterText) {
  // Bytes that are not text, the top bits that pick + and /, and a NUL.
  EXPECT_EQ(base64::Encode(std::string("\xff\xfe\x1b[2J\x00", 7)), "//4bWzJKAA==");
  EXPECT_EQ(base64::Encode("\xfb\xef\xbe"), "++++");
  std::string all;
  for (int b = 0; b < 256; ++b) all += static_cast<char>(b);
  const std::string encoded = base64::Encode(all);
  EXPECT_EQ(encoded.size(), 344u);
  EXPECT_EQ(encoded.substr(0, 16), "AAECAwQFBgcICQoL");
  EXPECT_EQ(encoded.substr(encoded.size() - 8), "/P3+/w==");

  std::string out = "\x1b]52;c;";
  base64::AppendEncoded(out, "select 1");
  EXPECT_EQ(out, "\x1b]52;c;c2VsZWN0IDE=");
}

}  // namespace
