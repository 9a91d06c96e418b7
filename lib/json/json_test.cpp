// Tests of the JSON reader, the string writer and case-insensitive keys.
#include "lib/json/json.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>

#include "lib/utf8/utf8.h"

namespace json {
namespace {

// A compact text of the tree: numbers as their literal, strings quoted by the
// writer, so two trees render alike exactly when they are alike.
std::string render(const Value& v) {
  switch (v.kind) {
    case Kind::kNull: return "null";
    case Kind::kBoolean: return v.boolean ? "true" : "false";
    case Kind::kNumber: return v.text;
    case Kind::kString: return Quote(v.text);
    case Kind::kArray: {
      std::string out = "[";
      for (const Value& item : v.items) {
        if (out.size() > 1) out += ',';
        out += render(item);
      }
      return out + "]";
    }
    case Kind::kObject: {
      std::string out = "{";
      for (const Member& m : v.members) {
        if (out.size() > 1) out += ',';
        out += Quote(m.key);
        out += ':';
        out += render(m.value);
      }
      return out + "}";
    }
  }
  return "?";
}

// Printable form of test input for failure messages.
std::string shown(std::string_view s) { return Quote(s); }

TEST(JsonParse, AcceptsEveryKindOfValueWithWhiteSpaceAround) {
  struct Case {
    std::string in, want;
  };
  const Case cases[] = {
      {"null", "null"},
      {"true", "true"},
      {"false", "false"},
      {" \t\r\n0 \t\r\n", "0"},
      {"-0", "-0"},
      {"12", "12"},
      {"-1.5e+3", "-1.5e+3"},
      {"0.25E-2", "0.25E-2"},
      {"1e5", "1e5"},
      {"\"\"", "\"\""},
      {"\"a b\"", "\"a b\""},
      {"[]", "[]"},
      {"[ ]", "[]"},
      {"{}", "{}"},
      {"{ }", "{}"},
      {"[1,[2,[]],{\"a\":[null]}]", "[1,[2,[]],{\"a\":[null]}]"},
      {" { \"k\" : true , \"l\" : [ 1 , 2 ] } ", "{\"k\":true,\"l\":[1,2]}"},
      {"{\"a\":1,\"a\":2,\"A\":3}", "{\"a\":1,\"a\":2,\"A\":3}"},  // duplicates kept in order
      {"{\"\":\"\"}", "{\"\":\"\"}"},
  };
  for (const Case& c : cases) {
    auto r = Parse(c.in);
    ASSERT_TRUE(r.ok()) << shown(c.in) << ": " << r.error().message();
    EXPECT_EQ(render(r.value()), c.want) << shown(c.in);
  }
}

TEST(JsonParse, RefusesWhatTheGrammarRefusesAndNamesTheOffset) {
  struct Case {
    std::string in;
    size_t offset;
  };
  const Case cases[] = {
      {"", 0},
      {"   ", 3},
      {"nul", 0},
      {"nulll", 4},
      {"True", 0},
      {"NaN", 0},
      {"Infinity", 0},
      {"-Infinity", 1},
      {"+1", 0},
      {"01", 1},
      {"-01", 2},
      {".5", 0},
      {"1.", 2},
      {"1.e3", 2},
      {"1e", 2},
      {"1e+", 3},
      {"-", 1},
      {"0x10", 1},
      {"1 2", 2},
      {"{} {}", 3},
      {"[1,]", 3},
      {"[,1]", 1},
      {"[1 2]", 3},
      {"[", 1},
      {"[1", 2},
      {"{\"a\"}", 4},
      {"{\"a\":}", 5},
      {"{\"a\":1,}", 7},
      {"{a:1}", 1},
      {"{'a':1}", 1},
      {"{1:1}", 1},
      {"{\"a\" 1}", 5},
      {"{\"a\":1", 6},
      {"\"abc", 0},
      {"\"a\\", 2},
      {"\"\\x\"", 1},
      {"\"\\u12\"", 1},
      {"\"\\u12g4\"", 1},
      {"\"\\U0041\"", 1},
      {"\"a\nb\"", 2},
      {std::string("\"\0\"", 3), 1},
      {"\"\x1f\"", 1},
      {"\xef\xbb\xbfnull", 0},  // a byte-order mark is not white space
      {"\f1", 0},
      {"\x0b1", 0},
      {"\xc2\xa0"
       "1",
       0},  // neither is a no-break space
      {"\xff", 0},
      {"// c\nnull", 0},
      {"[1]x", 3},
  };
  for (const Case& c : cases) {
    auto r = Parse(c.in);
    ASSERT_FALSE(r.ok()) << shown(c.in) << " parsed as " << render(r.value());
    const std::string& msg = r.error().message();
    std::string tail = " at byte " + std::to_string(c.offset);
    EXPECT_TRUE(msg.size() >= tail.size() && msg.compare(msg.size() - tail.size(), tail.size(), tail) == 0)
        << shown(c.in) << ": " << msg;
  }
}

TEST(JsonParse, MessagesSayWhatWentWrongWithoutRawBytes) {
  struct Case {
    std::string in, want;
  };
  const Case cases[] = {
      {"", "unexpected end of input, expected a value at byte 0"},
      {"[1 2]", "unexpected '2', expected ',' or ']' at byte 3"},
      {"{\"a\" 1}", "unexpected '1', expected ':' at byte 5"},
      {"\x1b[31m", "unexpected byte 0x1b, expected a value at byte 0"},
      {"\"a\tb\"", "control character 0x09 in a string at byte 2"},
      {"\"abc", "unterminated string at byte 0"},
      {"\"\\q\"", "invalid escape sequence at byte 1"},
      {"1 2", "unexpected '2' after the value at byte 2"},
  };
  for (const Case& c : cases) {
    auto r = Parse(c.in);
    ASSERT_FALSE(r.ok()) << shown(c.in);
    EXPECT_EQ(r.error().message(), c.want) << shown(c.in);
  }
}

TEST(JsonParse, DecodesStringEscapesSurrogatesAndInvalidUtf8) {
  struct Case {
    std::string in, want;
  };
  const std::string fffd = "\xef\xbf\xbd";
  const Case cases[] = {
      {R"("\"\\\/\b\f\n\r\t")", "\"\\/\b\f\n\r\t"},
      {R"("\u0041\u00e9\u20AC")", "A\xc3\xa9\xe2\x82\xac"},
      {R"("\u0000")", std::string("\0", 1)},
      {R"("\ud83d\ude00")", "\xf0\x9f\x98\x80"},  // a pair gives one character
      {R"("\uD834\uDD1E")", "\xf0\x9d\x84\x9e"},
      {R"("\ud83d")", fffd},                                   // high surrogate at the end
      {R"("\ud83dx")", fffd + "x"},                            // high surrogate before plain text
      {R"("\ud83d\u0041")", fffd + "A"},                       // high surrogate before a non-surrogate escape
      {R"("\ud83d\ud83d\ude00")", fffd + "\xf0\x9f\x98\x80"},  // two highs, then a low
      {R"("\ude00")", fffd},                                   // a low surrogate alone
      {R"("\ude00\ud83d")", fffd + fffd},
      {R"("\ud83d\n")", fffd + "\n"},
      {"\"\xff\"", fffd},  // each invalid byte gives one U+FFFD
      {"\"a\xc3(\"", "a" + fffd + "("},
      {"\"\xe2\x82\"", fffd + fffd},                        // a truncated sequence
      {"\"\xed\xa0\x80\"", fffd + fffd + fffd},             // an encoded surrogate
      {"\"\xc0\xaf\"", fffd + fffd},                        // an overlong form
      {"\"\xf4\x90\x80\x80\"", fffd + fffd + fffd + fffd},  // beyond U+10FFFF
      {"\"\xc3\xa9\xf0\x9f\x98\x80\x7f\"", "\xc3\xa9\xf0\x9f\x98\x80\x7f"},
  };
  for (const Case& c : cases) {
    auto r = Parse(c.in);
    ASSERT_TRUE(r.ok()) << shown(c.in) << ": " << r.error().message();
    ASSERT_EQ(r.value().kind, Kind::kString) << shown(c.in);
    EXPECT_EQ(r.value().text, c.want) << shown(c.in);
  }
}

TEST(JsonParse, NumbersKeepTheirLiteralAndValue) {
  struct Case {
    std::string in;
    double want;
  };
  const double inf = std::numeric_limits<double>::infinity();
  const Case cases[] = {
      {"0", 0},
      {"-0", -0.0},
      {"42", 42},
      {"-7", -7},
      {"3.25", 3.25},
      {"1E3", 1000},
      {"2e-2", 0.02},
      {"1e400", inf},
      {"-1e400", -inf},
      {"1e-400", 0},
      {"-1e-400", -0.0},
      {"0.000001e-400", 0},
      {"123456789012345678901234567890", 1.2345678901234568e29},
      {"0.1e310", inf},
      {"5e-324", 5e-324},
  };
  for (const Case& c : cases) {
    auto r = Parse(c.in);
    ASSERT_TRUE(r.ok()) << shown(c.in);
    EXPECT_EQ(r.value().kind, Kind::kNumber);
    EXPECT_EQ(r.value().text, c.in);
    EXPECT_EQ(r.value().number, c.want) << shown(c.in);
    EXPECT_EQ(std::signbit(r.value().number), std::signbit(c.want)) << shown(c.in);
  }
}

TEST(JsonParse, NestingIsLimitedWithoutOverflowingTheStack) {
  for (auto [open, close] : {std::pair{"[", "]"}, std::pair{"{\"k\":", "}"}}) {
    std::string ok, deep;
    for (size_t i = 0; i < kMaxDepth; ++i) ok += open;
    ok += "0";
    for (size_t i = 0; i < kMaxDepth; ++i) ok += close;
    auto r = Parse(ok);
    EXPECT_TRUE(r.ok()) << open << ": " << (r.ok() ? "" : r.error().message());

    // One level more is refused at the opening that goes too deep, and a
    // huge unclosed nest is refused just as fast.
    for (size_t i = 0; i <= kMaxDepth; ++i) deep += open;
    r = Parse(deep);
    ASSERT_FALSE(r.ok()) << open;
    EXPECT_NE(r.error().message().find("nesting deeper than 10000 levels"), std::string::npos);
    std::string huge(10'000'000, open[0]);  // NOLINT(bugprone-string-constructor): meant to be huge
    EXPECT_FALSE(Parse(huge).ok());
  }
}

TEST(JsonParse, LargeInputTakesLinearTime) {
  // Sixteen times the input must take about sixteen times as long, not 256
  // times: a ratio rather than a fixed bound, so that slow (sanitizer) builds
  // don't matter, and a wide one (64), because caches and a busy machine make
  // the larger input cost up to a few times more than its share. The best of
  // several runs evens out noise.
  const auto document = [](int members, int stringBytes) {
    std::string doc = "{\"big\":\"" + std::string(static_cast<size_t>(stringBytes), 'x') + "\"";
    for (int i = 0; i < members; ++i) doc += ",\"k\":[1,\"\\u00e9\"]";
    return doc + "}";
  };
  const auto parseTime = [](const std::string& doc, size_t wantMembers, int runs) {
    auto best = std::chrono::steady_clock::duration::max();
    for (int run = 0; run < runs; ++run) {
      auto start = std::chrono::steady_clock::now();
      auto parsed = Parse(doc);
      best = std::min(best, std::chrono::steady_clock::now() - start);
      EXPECT_TRUE(parsed.ok());
      if (parsed.ok()) {
        EXPECT_EQ(parsed.value().members.size(), wantMembers);
      }
    }
    return std::chrono::duration<double>(best).count();
  };
  double small = parseTime(document(12'500, 1 << 18), 12'501, 5);
  double large = parseTime(document(200'000, 4 << 20), 200'001, 3);
  EXPECT_LT(large, small * 64) << "small " << small << " s, large " << large << " s";
}

TEST(JsonQuote, EscapesExactlyWhatItMust) {
  struct Case {
    std::string in, want;
  };
  const Case cases[] = {
      {"", R"("")"},
      {"plain text 123", R"("plain text 123")"},
      {"\"\\", R"("\"\\")"},
      {"\n\r\t", R"("\n\r\t")"},
      {std::string("\0\x01\b\f\x1f", 5), R"("\u0000\u0001\u0008\u000c\u001f")"},
      {"<a href=\"x\">&amp;</a>", R"("\u003ca href=\"x\"\u003e\u0026amp;\u003c/a\u003e")"},
      {"/ ' \x7f", "\"/ ' \x7f\""},  // DEL and slash unchanged
      {"\xe2\x80\xa8\xe2\x80\xa9", R"("\u2028\u2029")"},
      {"\xe2\x80\xa7\xe2\x80\xaa", "\"\xe2\x80\xa7\xe2\x80\xaa\""},  // their neighbours unchanged
      {"\xc3\xa9\xe4\xb8\xad\xf0\x9f\x98\x80\xc2\x85", "\"\xc3\xa9\xe4\xb8\xad\xf0\x9f\x98\x80\xc2\x85\""},
      {"a\xffz", R"("a\ufffdz")"},
      {"\xe2\x82", R"("\ufffd\ufffd")"},  // each invalid byte
      {"\xed\xa0\x80", R"("\ufffd\ufffd\ufffd")"},
      {"\xef\xbf\xbd", "\"\xef\xbf\xbd\""},  // a real U+FFFD unchanged
  };
  for (const Case& c : cases) EXPECT_EQ(Quote(c.in), c.want) << shown(c.in);
}

TEST(JsonQuote, EveryCharacterReadsBackUnchanged) {
  std::string all;
  for (char32_t r = 0; r <= 0x10FFFF; ++r) {
    if (r >= 0xD800 && r <= 0xDFFF) continue;
    utf8::Append(all, r);
  }
  std::string quoted = Quote(all);
  auto r = Parse(quoted);
  ASSERT_TRUE(r.ok()) << r.error().message();
  EXPECT_TRUE(r.value().text == all);
  EXPECT_TRUE(utf8::Valid(quoted));
}

}  // namespace
}  // namespace json
