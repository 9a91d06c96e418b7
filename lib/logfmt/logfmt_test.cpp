// Tests of the record layouts, from a fixed clock and zone.
#include "lib/logfmt/logfmt.h"

#include <gtest/gtest.h>

namespace logfmt {
namespace {

using std::chrono::hours;
using std::chrono::minutes;
using std::chrono::seconds;

// 2020-11-05 13:03:27 UTC.
constexpr std::chrono::sys_seconds kNoon{seconds{1604581407}};

// Builds a record at the fixed moment. The zone defaults to one hour east, which is why the
// expected times read 14:03:27+01:00 although the moment is 13:03:27 UTC.
Record record(Level level, std::string message, std::map<std::string, std::string> fields = {},
              seconds offset = hours{1}) {
  Record r;
  r.time = kNoon;
  r.utcOffset = offset;
  r.level = level;
  r.message = std::move(message);
  r.fields = std::move(fields);
  return r;
}

// Fatal and error share colour 31, so in the coloured layout only the label tells them apart.
TEST(LogfmtLevels, NamesLabelsAndColours) {
  struct Case {
    Level level;
    std::string_view name, label;
    int color;
  };
  const Case cases[] = {
      {Level::kFatal, "fatal", "FATA", 31},     {Level::kError, "error", "ERRO", 31},
      {Level::kWarning, "warning", "WARN", 33}, {Level::kInfo, "info", "INFO", 36},
      {Level::kDebug, "debug", "DEBU", 37},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Name(c.level), c.name);
    EXPECT_EQ(Label(c.level), c.label);
    EXPECT_EQ(Color(c.level), c.color) << c.name;
  }
}

// A level equal to the threshold is let through, and a threshold of kDebug lets through even the
// least severe level.
TEST(LogfmtLevels, ThresholdKeepsOnlyAsSevereOrMore) {
  EXPECT_TRUE(Enabled(Level::kFatal, Level::kInfo));
  EXPECT_TRUE(Enabled(Level::kWarning, Level::kInfo));
  EXPECT_TRUE(Enabled(Level::kInfo, Level::kInfo));
  EXPECT_FALSE(Enabled(Level::kDebug, Level::kInfo));
  EXPECT_TRUE(Enabled(Level::kDebug, Level::kDebug));
  EXPECT_FALSE(Enabled(Level::kInfo, Level::kError));
}

TEST(LogfmtValue, BareOrQuotedAndEscaped) {
  struct Case {
    std::string in, want;
  };
  // The case that starts with a NUL byte gives its length of 4 explicitly, since a string built
  // from the bare literal would end at that NUL and be empty.
  const Case cases[] = {
      {"", ""},
      {"/home/u/hosts", "/home/u/hosts"},
      {"db-1", "db-1"},
      {"10.0.0.5", "10.0.0.5"},
      {"a+b^c@d_E9", "a+b^c@d_E9"},
      {" ", "\" \""},
      {"empty form", "\"empty form\""},
      {"host:5432", "\"host:5432\""},
      {"say \"hi\"", "\"say \\\"hi\\\"\""},
      {"C:\\dir", "\"C:\\\\dir\""},
      {"\a\b\f\n\r\t\v", "\"\\a\\b\\f\\n\\r\\t\\v\""},
      {std::string("\0\x01\x1b\x1f", 4), "\"\\x00\\x01\\x1b\\x1f\""},
      {"\x7f", "\"\\u007f\""},                       // DEL
      {"\xc2\x85", "\"\\u0085\""},                   // a C1 control
      {"caf\xc3\xa9", "\"caf\xc3\xa9\""},            // é stays
      {"e\xcc\x81", "\"e\xcc\x81\""},                // a combining mark stays
      {"\xe3\x83\x84", "\"\xe3\x83\x84\""},          // ツ stays
      {"\xf0\x9f\x98\x80", "\"\xf0\x9f\x98\x80\""},  // an emoji stays
      {"a\xc2\xa0z", "\"a\\u00a0z\""},               // no-break space
      {"\xe2\x80\x8b", "\"\\u200b\""},               // zero-width space (format)
      {"\xe2\x80\xa8", "\"\\u2028\""},               // line separator
      {"\xee\x80\x80", "\"\\ue000\""},               // private use
      {"\xcd\xb8", "\"\\u0378\""},                   // unassigned
      {"\xf3\xa0\x80\x81", "\"\\U000e0001\""},       // a tag character (format)
      {"\xf3\xb0\x80\x80", "\"\\U000f0000\""},       // supplementary private use
      {"\xff", "\"\\xff\""},
      {"a\xe2\x82", "\"a\\xe2\\x82\""},         // truncated sequence
      {"\xed\xa0\x80", "\"\\xed\\xa0\\x80\""},  // an encoded surrogate
      {"\xc0\xaf", "\"\\xc0\\xaf\""},           // overlong slash
  };
  for (const Case& c : cases) {
    // The input is printed in escaped form, because many of these cases hold control characters or
    // invalid UTF-8.
    EXPECT_EQ(Value(c.in), c.want) << "input: " << ::testing::PrintToString(c.in);
  }
}

// The key "add config" keeps its blank and gets no quotes; only the message and the field values
// go through Value.
TEST(LogfmtPlain, WarningExample) {
  EXPECT_EQ(Plain(record(Level::kWarning, "zero length input value not allowed", {{"add config", "empty form"}})),
            "time=\"2020-11-05T14:03:27+01:00\" level=warning "
            "msg=\"zero length input value not allowed\" add config=\"empty form\"\n");
}

// The offsets of 14 hours move the date as well as the hour: 13:03 plus 14 hours falls on the 6th,
// minus 14 hours on the 4th. With half an hour west the minutes change too, 13:03 less 5:30 being
// 07:33. The message is empty, so the level ends the line.
TEST(LogfmtPlain, ZoneIsZOrSignedHoursAndMinutes) {
  struct Case {
    seconds offset;
    std::string want;
  };
  const Case cases[] = {
      {seconds{0}, "2020-11-05T13:03:27Z"},
      {hours{1}, "2020-11-05T14:03:27+01:00"},
      {-(hours{5} + minutes{30}), "2020-11-05T07:33:27-05:30"},
      {hours{14}, "2020-11-06T03:03:27+14:00"},
      {-hours{14}, "2020-11-04T23:03:27-14:00"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Plain(record(Level::kInfo, "", {}, c.offset)), "time=\"" + c.want + "\" level=info\n")
        << "offset " << c.offset.count();
  }
}

// An empty message drops the whole msg item, while an empty field keeps its key and the equals
// sign, so a reader can still see that the field was set.
TEST(LogfmtPlain, MessageLeftOutWhenEmptyAndValuesMayBeEmpty) {
  EXPECT_EQ(Plain(record(Level::kError, "", {{"filepath", ""}})),
            "time=\"2020-11-05T14:03:27+01:00\" level=error filepath=\n");
  EXPECT_EQ(Plain(record(Level::kInfo, "created", {{"file", "db1"}})),
            "time=\"2020-11-05T14:03:27+01:00\" level=info msg=created file=db1\n");
}

// Renaming comes before ordering, so the three reserved keys sort as "fields." between b and g.
// Capital A comes before b because its byte is smaller, and é comes last because its first byte,
// 0xc3, is above all of ASCII.
TEST(LogfmtPlain, FieldsInByteOrderAndReservedKeysRenamed) {
  EXPECT_EQ(Plain(record(
                Level::kInfo, "m",
                {{"b", "1"}, {"A", "2"}, {"msg", "x"}, {"time", "t"}, {"level", "l"}, {"g", "3"}, {"\xc3\xa9", "4"}})),
            "time=\"2020-11-05T14:03:27+01:00\" level=info msg=m A=2 b=1 fields.level=l "
            "fields.msg=x fields.time=t g=3 \xc3\xa9=4\n");
}

// The first message has 46 characters and gets no padding, so the two blanks after it are the
// fixed one and the one that starts each field. The empty message of the second record becomes 44
// blanks of padding plus the fixed one. The seconds widen from 0007 to 12345 without being cut.
TEST(LogfmtTerminal, ColouredLabelSecondsPaddedMessageAndFields) {
  EXPECT_EQ(Terminal(record(Level::kWarning, "duplicate configuration file names not allowed",
                            {{"duplicate file", "db 1"}, {"msg", "m"}}),
                     seconds{7}),
            "\x1b[33mWARN\x1b[0m[0007] duplicate configuration file names not allowed "
            " \x1b[33mduplicate file\x1b[0m=\"db 1\" \x1b[33mfields.msg\x1b[0m=m\n");
  EXPECT_EQ(Terminal(record(Level::kFatal, "", {}), seconds{12345}),
            "\x1b[31mFATA\x1b[0m[12345] " + std::string(44, ' ') + " \n");
}

// A message of 43 characters gets one blank of padding and the fixed one, so 2; from 44 characters
// on only the fixed one is left.
TEST(LogfmtTerminal, MessagePaddedTo44Characters) {
  struct Case {
    std::string message;
    size_t blanks;  // after the message, before the line feed
  };
  const std::string e = "\xc3\xa9";  // two bytes, one character
  std::string e43;
  // The result is 43 characters in 86 bytes. Padding counted in bytes would find it wide enough
  // and leave 1 blank instead of 2.
  for (int i = 0; i < 43; ++i) e43 += e;
  const Case cases[] = {
      {std::string(43, 'x'), 2},
      {std::string(43, 'x') + "\n", 2},    // one trailing line feed is dropped
      {std::string(42, 'x') + "\n\n", 2},  // only one: the other counts
      {e43, 2},
      {std::string(44, 'x'), 1},
      {std::string(50, 'x'), 1},  // never cut
  };
  for (const Case& c : cases) {
    std::string want = "\x1b[36mINFO\x1b[0m[0000] ";
    std::string shown = c.message;
    // Mirrors the single line feed that Terminal drops. With two at the end, the other stays in
    // the output and counts as the 43rd character.
    if (!shown.empty() && shown.back() == '\n') shown.pop_back();
    want += shown + std::string(c.blanks, ' ') + "\n";
    EXPECT_EQ(Terminal(record(Level::kInfo, c.message), seconds{0}), want)
        << "message: " << ::testing::PrintToString(c.message);
  }
}

}  // namespace
}  // namespace logfmt
