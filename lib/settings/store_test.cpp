// Tests of the settings store and its file readers.
#include "lib/settings/store.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/harness/process.h"
#include "tests/harness/tempdir.h"

namespace {

namespace fs = std::filesystem;
using settings::Format;
using settings::Values;

// Streams the whole file into a string; binary mode keeps line ends and control bytes as they are.
// A file that can't be opened gives an empty string instead of an error, so a wrong path only
// shows up later as a failed parse or comparison.
std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Replaces whatever the file held. The stream's destructor flushes and closes it on return, so a
// store can read the content straight afterwards. Failures to open or write are not reported, and
// the parent directory has to exist already.
void writeFile(const std::string& path, const std::string& content) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << content;
}

// Builds the text for failure messages, such as { k="v" }, or { } when there are no values. Quotes
// and line breaks inside a value are not escaped, so the result is meant for reading and not for
// comparing.
std::string describe(const Values& values) {
  std::string out = "{";
  for (const auto& [k, v] : values) out += " " + k + "=\"" + v + "\"";
  return out + " }";
}

// The sets are compared whole, so a missing key fails the test just as an extra one does. Lists
// and tables keep their key but have empty text. For TOML that comes from the last return of
// textOf, which dates and times reach too.
TEST(Formats, FixtureFilesReadAsText) {
  struct Case {
    const char* file;
    Format format;
    Values expected;
  };
  const Case cases[] = {
      {"config.json",
       Format::kJson,
       {{"hostsdirectory", "/srv/hosts"},
        {"port", "31"},
        {"ratio", "1.5"},
        {"big", "123456789012345678901234567890"},
        {"debug", "true"},
        {"nothing", ""},
        {"list", ""},
        {"table", ""}}},
      {"config.toml",
       Format::kToml,
       {{"hostsdirectory", "/srv/hosts"},
        {"port", "31"},
        {"ratio", "1.5"},
        {"big", "1000"},
        {"debug", "true"},
        {"list", ""},
        {"when", ""},
        {"table", ""}}},
      {"config.yaml",
       Format::kYaml,
       {{"hostsdirectory", "/srv/hosts"},
        {"port", "31"},
        {"ratio", "1.5"},
        {"big", "15"},
        {"debug", "true"},
        {"quoted", "0x1F"},
        {"nothing", ""},
        {"list", ""},
        {"table", ""}}},
      {"config.properties",
       Format::kProperties,
       {{"hostsdirectory", "/srv/hosts"},
        {"port", "31"},
        {"ratio", "1.50"},
        {"debug", "true"},
        {"long", "first, second"},
        {"table", ""}}},
      {"config.hcl",
       Format::kHcl,
       {{"hostsdirectory", "/srv/hosts"},
        {"port", "31"},
        {"ratio", "1.5"},
        {"debug", "true"},
        {"nothing", ""},
        {"list", ""},
        {"object", ""},
        {"block", ""}}},
      {"config.env",
       Format::kDotenv,
       {{"hostsdirectory", "/srv/hosts"},
        {"port", "31"},
        {"ratio", "1.50"},
        {"debug", "true"},
        {"multi", "one\ntwo"},
        {"literal", "$HOME \\n"}}},
      {"config.ini",
       Format::kIni,
       {{"default.hostsdirectory", "/srv/hosts"}, {"paths.hostsdirectory", "/srv/other"}, {"paths.port", "31"}}},
  };
  for (const auto& c : cases) {
    // TESTDATA_DIR has to be a macro that expands to a string literal, because the compiler joins
    // it to "/formats/" before c.file is appended at run time.
    auto values = settings::Parse(c.format, readFile(std::string(TESTDATA_DIR "/formats/") + c.file));
    // A file that can't be parsed ends the test here, because value() below needs a result; a mere
    // mismatch lets the loop go on to the next format. The streamed message is evaluated only when
    // the check fails, so error() is not called on a good result.
    ASSERT_TRUE(values.ok()) << c.file << ": " << values.error().message();
    EXPECT_EQ(values.value(), c.expected) << c.file << " gave " << describe(values.value());
  }
}

// Single values, each text holding one key "k".
TEST(Formats, ValueForms) {
  // Plain numbers are expected in one decimal form whatever their spelling: JSON 1e3 gives 1000,
  // YAML +007 gives 7 and HCL -2.50e1 gives -25. Quoted text keeps its spelling, and so do
  // unquoted YAML words such as yes and 0x.
  struct Case {
    Format format;
    const char* text;
    // Where two entries meet at one key, the later one wins. {"k": 1, "K": 2} gives 2 because the
    // keys differ only in case. In properties, k.sub after k turns k into a table with empty text,
    // while k after k.sub gives 1.
    const char* expected;
  };
  const Case cases[] = {
      {Format::kJson, R"({"k": -0})", "0"},
      {Format::kJson, R"({"k": -120})", "-120"},
      {Format::kJson, R"({"k": 1e3})", "1000"},
      {Format::kJson, R"({"k": "a\u00e9\ud83d\ude00"})", "a\u00e9\U0001F600"},
      {Format::kJson, R"({"k": 1, "K": 2})", "2"},
      {Format::kToml, "k = 'literal\\n'", "literal\\n"},
      {Format::kToml, "k = -inf", "-inf"},
      {Format::kToml, "k = 1e2", "100"},
      {Format::kToml, "k = 0.1", "0.1"},
      {Format::kToml, "k = \"\"\"\nmulti\nline\"\"\"", "multi\nline"},
      {Format::kToml, "k.inner = 1", ""},
      // Non-ASCII text where toml++ would test it for white space.
      {Format::kToml, "k = \"\"\"a\\\n   \u00e9\u0291\"\"\" # caf\u00e9", "a\u00e9\u0291"},
      {Format::kToml, "k = \"\"\"a\\\n\n\U0001F600\"\"\"", "a\U0001F600"},
      {Format::kToml, "\"caf\u00e9\" = 1\nk = 'caf\u00e9 \u0291'", "caf\u00e9 \u0291"},
      {Format::kToml, "k = 'C:\\\u00e9 \"q\"'", "C:\\\u00e9 \"q\""},
      {Format::kToml, "k = '''\n\u00e9\\n\"'''''", "\u00e9\\n\"''"},
      {Format::kToml, "k = '''\\'''", "\\"},
      {Format::kToml, "k = \"\"\"\u00e9\"\"\"\"\"", "\u00e9\"\""},
      {Format::kToml, "k = \"\u00e9\\\"\\t\"", "\u00e9\"\t"},
      {Format::kYaml, "k: +007", "7"},
      {Format::kYaml, "k: -00", "0"},
      {Format::kYaml, "k: -0012", "-12"},
      {Format::kYaml, "k: 'True'", "True"},
      {Format::kYaml, "k: FALSE", "false"},
      {Format::kYaml, "k: yes", "yes"},
      {Format::kYaml, "k: -.inf", "-inf"},
      {Format::kYaml, "k: 0x", "0x"},
      {Format::kYaml, "k: 0xFFFFFFFFFFFFFFFFF", "0xFFFFFFFFFFFFFFFFF"},
      {Format::kYaml, "k: !!str 12", "12"},
      {Format::kYaml, "k: |\n  block\n  text\n", "block\ntext\n"},
      {Format::kProperties, "k", ""},
      {Format::kProperties, "k=", ""},
      {Format::kProperties, "   k   =   v  ", "v  "},
      {Format::kProperties, "k:=v", "=v"},
      {Format::kProperties, "k = a\\\n  b\\\n\tc", "abc"},
      {Format::kProperties, "k = a\\\\\nx = y", "a\\"},
      {Format::kProperties, "k = \\t\\n\\r\\f\\q\\\\", "\t\n\r\fq\\"},
      {Format::kProperties, "k = \\u00e9\\uD83D\\uDE00", "\u00e9\U0001F600"},
      {Format::kProperties, "k\\ name = v\nk = w", "w"},
      {Format::kProperties, "# k = comment \\\nk = v", "v"},
      {Format::kProperties, "k = v\r\n", "v"},
      {Format::kProperties, "k = v\rx = y", "v"},
      {Format::kProperties, "k = trailing\\", "trailing"},
      {Format::kProperties, "k = 1\nk.sub = 2", ""},
      {Format::kProperties, "k.sub = 2\nk = 1", "1"},
      {Format::kHcl, "k = \"a\\tb\\u00e9\\U0001F600\"", "a\tb\u00e9\U0001F600"},
      {Format::kHcl, "k = \"$${x} %%{y} $ %\"", "${x} %{y} $ %"},
      {Format::kHcl, "k = -2.50e1", "-25"},
      {Format::kHcl, "k = 007", "7"},
      {Format::kHcl, "k = -0", "0"},
      {Format::kHcl, "k = -010", "-10"},
      {Format::kHcl, "k = 123456789012345678901234567890", "123456789012345678901234567890"},
      {Format::kHcl, "k = <<EOT\nline one\n  line two\nEOT\n", "line one\n  line two\n"},
      {Format::kHcl, "k = <<-EOT\n    one\n      two\n    EOT", "one\n  two\n"},
      {Format::kHcl, "k = false // comment", "false"},
      {Format::kHcl, "k /* c */ = /* c */ \"v\" # c", "v"},
      {Format::kHcl, "b { x = 1 }\nk = \"v\"", "v"},
      {Format::kHcl, "b \"l1\" l2 {\n  inner {\n    x = [{a = 1}]\n  }\n}\nk = 1", "1"},
      {Format::kHcl, "k { }", ""},
      {Format::kDotenv, "k=", ""},
      {Format::kDotenv, "  export   k = spaced out  ", "spaced out"},
      {Format::kDotenv, "k=a#b", "a#b"},
      {Format::kDotenv, "k=a #b", "a"},
      {Format::kDotenv, "k=\"a \\\"q\\\" \\n \\$ \\x\" # c", "a \"q\" \n $ \\x"},
      {Format::kDotenv, "k='a # b'", "a # b"},
      {Format::kDotenv, "k=1\r\nj=2\r\n", "1"},
      {Format::kDotenv, "export=1\nk=export", "export"},
  };
  for (const auto& c : cases) {
    auto values = settings::Parse(c.format, c.text);
    ASSERT_TRUE(values.ok()) << "input: " << c.text << "\nerror: " << values.error().message();
    // Just k is looked up, since some texts hold further keys, such as "export=1\nk=export". The
    // check against end() must stop the test, because reading it->second from end() is undefined.
    auto it = values.value().find("k");
    ASSERT_NE(it, values.value().end()) << "input: " << c.text << "\ngave " << describe(values.value());
    EXPECT_EQ(it->second, c.expected) << "input: " << c.text;
  }
}

// Section and key are joined by a dot and lower-cased, so Key under [Sec] becomes sec.key. An
// indented line continues the value above it, and the two parts are joined by a line break: a and
// b give "a\nb".
TEST(Formats, IniContinuationLinesJoinAndKeysOutsideSectionsAreDefault) {
  auto values = settings::Parse(Format::kIni, "top = 1\n[Sec]\nKey = a\n  b\n");
  ASSERT_TRUE(values.ok()) << values.error().message();
  EXPECT_EQ(values.value(), (Values{{"default.top", "1"}, {"sec.key", "a\nb"}}));

  // inih's line buffer holds 198 characters and the line end.
  const std::string longest = "k = " + std::string(194, 'x');
  // "k = " and 194 x's make exactly 198 characters, the longest line that is still read. Checking
  // the value's full length shows that nothing was cut off.
  values = settings::Parse(Format::kIni, longest + "\nj = 1\n");
  ASSERT_TRUE(values.ok()) << values.error().message();
  EXPECT_EQ(values.value().at("default.k"), std::string(194, 'x'));
  // One more x makes 199 characters. The long line now comes second, so the message proves that
  // lines are counted from 1 and that the failing one is named.
  values = settings::Parse(Format::kIni, "j = 1\n" + longest + "x\n");
  ASSERT_FALSE(values.ok());
  EXPECT_EQ(values.error().message(), "line 2: longer than 198 characters");
}

TEST(Formats, BrokenTextsAreRefused) {
  struct Case {
    Format format;
    // A std::string and not a const char*, because one text holds a NUL byte: "k = a\0b" is given
    // its length of 7, and a plain C string would end after the a.
    std::string text;
  };
  const Case cases[] = {
      // Checks common to every format.
      {Format::kToml, "k = \"\xff\""},
      {Format::kDotenv, "k=\xc3"},
      {Format::kProperties, std::string("k = a\0b", 7)},
      {Format::kHcl, "k = \"\x01\""},
      // One format at a time.
      {Format::kJson, "[1, 2]"},
      {Format::kJson, R"({"k": 1,})"},
      {Format::kJson, ""},
      {Format::kToml, "k = "},
      {Format::kToml, "k = 1\nk = 2"},
      {Format::kToml, "k = \u00e9"},
      {Format::kToml, "k = 1979-05-27T07\u0291"},
      {Format::kToml, "k = \"\"\"\\\u00e9\"\"\""},
      {Format::kToml, "k = '''\u00e9''''''"},
      {Format::kToml, "k = '\u00e9"},
      {Format::kToml, "k = '''\u00e9"},
      {Format::kToml, "k = 1979-05-27\\\"\u00e9\""},
      {Format::kToml, "[{a]"},
      // Literal strings go to toml++ in double quotes; a quote right after
      // one must not join them into a longer string.
      {Format::kToml, "k = ''\"\"\"\nx\"\"\""},
      {Format::kToml, "k = '\'\'x\'\'\'\""},
      {Format::kToml, "k = 'x'\""},
      {Format::kToml, "k = \"x\"'y'"},
      {Format::kToml, "k = 1\n[ {b = \"x\"\n"},
      {Format::kYaml, "- a\n- b"},
      {Format::kYaml, "just text"},
      {Format::kYaml, "k: [1, 2"},
      {Format::kYaml, "? [a, b]\n: c"},
      {Format::kProperties, "k = \\u12"},
      {Format::kProperties, "k = \\uD83D"},
      {Format::kProperties, "k = \\uDE00x"},
      {Format::kHcl, "k = var.x"},
      {Format::kHcl, "k = \"${var.x}\""},
      {Format::kHcl, "k = <<EOT\n%{ if x }\nEOT"},
      {Format::kHcl, "k = 1\nk = 2"},
      {Format::kHcl, "k = 1 j = 2"},
      {Format::kHcl, "k = \"open"},
      {Format::kHcl, "k = \"a\nb\""},
      {Format::kHcl, "k = \"\\q\""},
      {Format::kHcl, "k = \"\\uD800\""},
      {Format::kHcl, "k = [1, 2"},
      {Format::kHcl, "k = [1 2]"},
      {Format::kHcl, "k = {a = 1 b = 2}"},
      {Format::kHcl, "k = 1.2.3"},
      {Format::kHcl, "k = 1e"},
      {Format::kHcl, "k = <<EOT\nnever closed\n"},
      {Format::kHcl, "b {\n  x = 1\n"},
      {Format::kHcl, "b \"label\"\n{\n}"},
      {Format::kHcl, "/* open comment"},
      {Format::kHcl, "= 1"},
      {Format::kDotenv, "just words"},
      {Format::kDotenv, "=value"},
      {Format::kDotenv, "k=\"open"},
      {Format::kDotenv, "k='open\n"},
      {Format::kDotenv, "k=\"a\" b"},
      {Format::kDotenv, "k='it''s'"},
      {Format::kDotenv, "two words=1"},
      {Format::kIni, "[open section\nk = v"},
      {Format::kIni, "no equals sign"},
  };
  for (const auto& c : cases) {
    auto values = settings::Parse(c.format, c.text);
    // describe() runs only if the text was accepted after all, which is when value() exists.
    EXPECT_FALSE(values.ok()) << "input: " << c.text << "\ngave " << describe(values.value());
    // EXPECT_FALSE doesn't stop the test, so a text that was wrongly accepted still gets here and
    // has no error to look at.
    if (!values.ok()) {
      // Reasons have to fit on one line. The TOML reader ensures this with oneLine, which turns
      // line breaks and tabs in the parser's own description into spaces.
      EXPECT_EQ(values.error().message().find('\n'), std::string::npos)
          << "input: " << c.text << "\nreason: " << values.error().message();
    }
  }
}

// A parser that recurses for each level would exhaust the stack on these texts and end the whole
// test program, so a regression shows up as a crash and not as a failed check.
TEST(Formats, DeepNestingIsRefusedOrReadWithoutCrashing) {
  const size_t depth = 100000;
  struct Case {
    Format format;
    std::string text;
  };
  const Case cases[] = {
      {Format::kJson, "{\"k\": " + std::string(depth, '[') + std::string(depth, ']') + "}"},
      {Format::kToml, "k = " + std::string(depth, '[') + std::string(depth, ']')},
      {Format::kToml, "k = " +
                          [&] {
                            std::string s;
                            // Inline tables nest through their values, here {a={a={a=1}}} for a
                            // depth of three. The text is well formed, so depth is the one reason
                            // to refuse it.
                            for (size_t i = 0; i < depth; ++i) s += "{a=";
                            return s + "1" + std::string(depth, '}');
                          }()},
      {Format::kYaml, "k: " + std::string(depth, '[') + std::string(depth, ']')},
      {Format::kYaml, "k: " + std::string(depth, '{')},
      {Format::kHcl, "k = " + std::string(depth, '[') + std::string(depth, ']')},
      {Format::kHcl,
       [&] {
         std::string s;
         // Blocks are opened one to a line, so this depth is spread over 100000 lines and a limit
         // on a single line's content would not catch it.
         for (size_t i = 0; i < depth; ++i) s += "b {\n";
         return s + std::string(depth, '}');
       }()},
  };
  for (const auto& c : cases) {
    // The message shows just the first 40 characters, as the whole text runs to hundreds of
    // thousands.
    EXPECT_FALSE(settings::Parse(c.format, c.text).ok()) << "input: " << c.text.substr(0, 40) << "...";
  }
  // Dotted TOML keys nest tables as deep as they have parts.
  std::string dotted = "a";
  // Gives 100001 parts with 100000 dots between them. checkNesting gives up at dot 513 of a line,
  // before toml++ sees the text, both for the key and for the table header below.
  for (size_t i = 0; i < depth; ++i) dotted += ".a";
  EXPECT_FALSE(settings::Parse(Format::kToml, dotted + " = 1").ok());
  EXPECT_FALSE(settings::Parse(Format::kToml, "[" + dotted + "]").ok());
  // A value's brackets may span lines, and each line of them may nest
  // further: {a.a...a = [ on every line, well within toml++'s own bound on
  // nested values, is still tens of thousands of tables deep.
  std::string spanning = "k = ";
  const std::string part = "{" + dotted.substr(0, 2 * 400 - 1) + " = [\n";
  for (int i = 0; i < 120; ++i) spanning += part;
  spanning += "1";
  for (int i = 0; i < 120; ++i) spanning += "]}";
  EXPECT_FALSE(settings::Parse(Format::kToml, spanning).ok());
  // Dots in strings and comments are no nesting, and each statement counts
  // on its own once its brackets are closed.
  const std::string dots(2000, '.');
  // Eleven brackets are opened over two lines and closed again before the next statement starts,
  // so what follows must not count as nested in them.
  std::string statements = "a = [\n" + std::string(10, '[') + "1.5,\n" + std::string(10, ']') + "]\n";
  // Each line such as b0 = {c.d = 1.5} has two dots, one in the key and one in the number. The 600
  // lines make 1200, well above kMaxDotsPerLine, so the text passes only because the count starts
  // again at each line end.
  for (int i = 0; i < 600; ++i) {
    statements += 'b';
    statements += std::to_string(i);
    statements += " = {c.d = 1.5}\n";
  }
  // The runs of 2000 dots are about four times the limit of 512, placed in a literal string, a
  // comment, a basic string, a multi-line string and a quoted key. The basic string ends in an
  // escaped quote, so a scan that took \" for its end would lose track of where strings start.
  for (const std::string& text : {"k = '" + dots + "' # " + dots, "k = \"" + dots + "\\\"\"",
                                  "k = \"\"\"\n" + dots + "\n" + dots + "\"\"\"", "'" + dots + "' = 1", statements}) {
    EXPECT_TRUE(settings::Parse(Format::kToml, text).ok()) << "input: " << text.substr(0, 20) << "...";
  }
}

TEST(Formats, ExtensionsNameTheirFormat) {
  struct Case {
    const char* ext;
    // Empty when the extension names no format. The extension is passed without its dot and
    // matched whole in either case: TOML is found, but the prefix tom is not.
    std::optional<Format> format;
  };
  const Case cases[] = {
      {"json", Format::kJson},
      {"toml", Format::kToml},
      {"yaml", Format::kYaml},
      {"yml", Format::kYaml},
      {"properties", Format::kProperties},
      {"props", Format::kProperties},
      {"prop", Format::kProperties},
      {"hcl", Format::kHcl},
      {"dotenv", Format::kDotenv},
      {"env", Format::kDotenv},
      {"ini", Format::kIni},
      {"TOML", Format::kToml},
      {"txt", std::nullopt},
      {"", std::nullopt},
      {"tom", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(settings::FormatFromExtension(c.ext), c.format) << "extension: " << c.ext;
}

TEST(DecimalText, NumbersInDecimal) {
  struct Case {
    double value;
    const char* text;
  };
  // Whole numbers are written out up to some size, as 1e20 is, while 1e300 keeps its exponent.
  // Negative zero loses its sign. A double can't hold -9223372036854775807, so the literal is
  // rounded to -2^63 and the text ends in 8.
  const Case cases[] = {
      {0, "0"},
      {-0.0, "0"},
      {42, "42"},
      {-7, "-7"},
      {1.5, "1.5"},
      {0.1, "0.1"},
      {1e20, "100000000000000000000"},
      {-9223372036854775807.0, "-9223372036854775808"},
      {1e300, "1e+300"},
      {2.5e-8, "2.5e-08"},
  };
  for (const auto& c : cases) EXPECT_EQ(settings::DecimalText(c.value), c.text) << "value: " << c.value;
  // Infinities have to come out in this spelling, because textOf passes TOML floats through
  // DecimalText and ValueForms expects "-inf" for k = -inf.
  EXPECT_EQ(settings::DecimalText(1.0 / 0.0), "inf");
  EXPECT_EQ(settings::DecimalText(-1.0 / 0.0), "-inf");
}

TEST(CleanPath, Table) {
  struct Case {
    const char* in;
    const char* out;
  };
  // Repeated slashes, "." parts and a trailing slash go, but ".." stays after a name: if b is a
  // symbolic link, /a/b/.. need not be /a. Directly under the root it is dropped, as the root is
  // its own parent. An empty path becomes ".".
  const Case cases[] = {
      {"/home/u/.app/config/", "/home/u/.app/config"},
      {"/home/u//.app/config/", "/home/u/.app/config"},
      {"//a///b//", "/a/b"},
      {"/", "/"},
      {"//", "/"},
      {"", "."},
      {"a/./b/.", "a/b"},
      {"/a/b/../c/", "/a/b/../c"},
      {"/../a", "/a"},
      {"/..", "/"},
      {"../a//..", "../a/.."},
  };
  for (const auto& c : cases) EXPECT_EQ(settings::CleanPath(c.in), c.out) << "input: " << c.in;
}

// The environment variables of these tests carry the test's name, so they
// can't meet any real setting.
TEST(Store, ReadsEnvironmentThenFileThenDefault) {
  harness::TempDir dir;
  // The keys are spelled in mixed case here, in other cases in the defaults and upper-case in the
  // environment, so each lookup below also depends on names being matched without regard to case.
  writeFile(dir / "config.toml", "StoreLayerFile = 'file'\nStoreLayerBoth = 'file'\nStoreLayerEnv = 'file'\n");
  settings::Store store;
  store.SetDefault("StoreLayerDefault", "default");
  // This key and the next have a default as well as a value in the file, so the checks below fail
  // if a default hides a higher layer.
  store.SetDefault("storelayerfile", "default");
  store.SetDefault("STORELAYERENV", "default");
  store.AddConfigPath(dir.path());
  store.SetConfigName("config");
  setenv("STORELAYERENV", "env", 1);
  setenv("STORELAYEREMPTY", "", 1);
  setenv("STORELAYERDEFAULT", "", 1);

  // Before the environment lookup is enabled, the variables don't count.
  ASSERT_TRUE(store.ReadConfigFile().ok());
  EXPECT_EQ(store.GetString("storelayerenv"), "file");

  // Called after the file was read, and no second read follows: the environment is a layer looked
  // up on top of the file's values.
  store.ConsultEnvironment();
  EXPECT_EQ(store.GetString("StoreLayerEnv"), "env");
  EXPECT_EQ(store.GetString("storeLayerFile"), "file");
  EXPECT_EQ(store.GetString("storelayerdefault"), "default");  // an empty variable is unset
  EXPECT_EQ(store.GetString("StoreLayerBoth"), "file");
  EXPECT_EQ(store.GetString("StoreLayerEmpty"), "");
  EXPECT_EQ(store.GetString("StoreLayerMissing"), "");

  // The environment is read afresh at every read.
  setenv("STORELAYERENV", "changed", 1);
  EXPECT_EQ(store.GetString("storelayerenv"), "changed");
  // With the variable gone the file's value shows again, so the lookup must not have stored the
  // environment's text over it.
  unsetenv("STORELAYERENV");
  EXPECT_EQ(store.GetString("storelayerenv"), "file");
  // The environment belongs to the whole process, so variables left set would still be there for
  // later tests.
  unsetenv("STORELAYEREMPTY");
  unsetenv("STORELAYERDEFAULT");
}

TEST(Store, SearchTakesTheFirstExtensionThatIsAFile) {
  harness::TempDir dir;
  writeFile(dir / "config.yaml", "k: yaml\n");
  writeFile(dir / "config.ini", "k = ini\n");
  fs::create_directory(dir / "config.json");                 // a directory is skipped
  fs::create_symlink(dir / "missing", dir / "config.toml");  // so is a dangling link
  writeFile(dir / "other.json", "{\"k\": \"other name\"}");

  settings::Store store;
  // The untidy ending checks that the directory is cleaned when added: ConfigFileUsed below must
  // give the plain path, without the "//./".
  store.AddConfigPath(dir.path() + "//./");
  store.SetConfigName("config");
  ASSERT_TRUE(store.ReadConfigFile().ok());
  EXPECT_EQ(store.GetString("k"), "yaml");
  EXPECT_EQ(store.ConfigFileUsed(), dir / "config.yaml");

  // config.ini is still there and valid, so a search that went on after a parse error would
  // succeed by reading it.
  writeFile(dir / "config.yml", "k: [not closed\n");
  fs::remove(dir / "config.yaml");
  // The first candidate that exists is the file, even when it can't be parsed.
  EXPECT_FALSE(store.ReadConfigFile().ok());
}

TEST(Store, RelativeSearchDirectoryIsResolvedAgainstTheCurrentDirectory) {
  harness::TempDir dir;
  fs::create_directory(dir / "sub");
  writeFile(dir / "sub/config.env", "k=v\n");
  // The current directory is shared by the whole process, so it is saved here and put back as soon
  // as the search directory has been added.
  const fs::path before = fs::current_path();
  fs::current_path(dir.path());
  settings::Store store;
  store.AddConfigPath("sub//");
  fs::current_path(before);  // the search directory was fixed when added

  store.SetConfigName("config");
  ASSERT_TRUE(store.ReadConfigFile().ok());
  // The system reports the current directory with symbolic links resolved, so the expected path
  // needs canonical() in case the temporary directory is reached through a link.
  EXPECT_EQ(store.ConfigFileUsed(), fs::canonical(dir.path()).string() + "/sub/config.env");
}

TEST(Store, FileThatFailsLeavesNothingOfItself) {
  harness::TempDir dir;
  writeFile(dir / "good.toml", "a = 'good'\n");
  // The first two lines are fine; the third breaks the file.
  writeFile(dir / "bad.toml", "a = 'bad'\nb = 'bad'\nc = \n");
  settings::Store store;
  // Without this default, b would read as empty. With it, the check below tells "still the
  // default" from "bad", which would mean the first lines of the broken file had leaked in.
  store.SetDefault("b", "default");
  store.SetConfigFile(dir / "good.toml");
  ASSERT_TRUE(store.ReadConfigFile().ok());

  store.SetConfigFile(dir / "bad.toml");
  auto err = store.ReadConfigFile();
  ASSERT_FALSE(err.ok());
  // The reason comes from ReadToml, which puts the parser's line and column in front. Its entries
  // are filled only after the whole text has been parsed, so an error returns none of them.
  EXPECT_NE(err.message().find("line 3"), std::string::npos) << err.message();
  EXPECT_EQ(store.GetString("a"), "good");
  EXPECT_EQ(store.GetString("b"), "default");
  // The name goes with the values: it still points to the last file that was read successfully,
  // not to the one set last.
  EXPECT_EQ(store.ConfigFileUsed(), dir / "good.toml");
}

TEST(Store, NamedFileThatCantBeReadFailsWithItsReason) {
  harness::TempDir dir;
  fs::create_directory(dir / "dir.toml");
  // Opening a FIFO for reading normally blocks until something opens it for writing. Nothing does
  // so here, so a store that simply opened the path would hang the test.
  ASSERT_EQ(mkfifo((dir / "fifo.toml").c_str(), 0644), 0);
  writeFile(dir / "settings.txt", "k = 1\n");
  writeFile(dir / "noext", "k = 1\n");
  // 5 << 20 is 5242880 characters, above the limit of 4 MiB, which is 4194304. The text is
  // otherwise valid TOML, so size is the one reason to refuse it.
  writeFile(dir / "huge.toml", "k = '" + std::string(5 << 20, 'x') + "'\n");
  struct Case {
    std::string path;
    const char* reason;
  };
  const Case cases[] = {
      {dir / "missing.toml", "no such file or directory"},
      {dir / "dir.toml", "is a directory"},
      {dir / "fifo.toml", "not a regular file"},  // refused, not waited on
      {dir / "settings.txt", "unknown file extension \"txt\""},
      {dir / "noext", "no file extension to tell its format"},
      {dir / "huge.toml", "larger than 4 MiB"},
  };
  for (const auto& c : cases) {
    // A new store for each case, so that an empty ConfigFileUsed shows that this very file was not
    // taken.
    settings::Store store;
    store.SetConfigFile(c.path);
    auto err = store.ReadConfigFile();
    EXPECT_EQ(err.message(), c.reason) << "file: " << c.path;
    EXPECT_EQ(store.ConfigFileUsed(), "") << "file: " << c.path;
  }
}

TEST(Store, WritesSortedTomlWithEscapes) {
  harness::TempDir dir;
  settings::Store store;
  store.SetDefault("zeta", "last");
  store.SetDefault("Alpha", "first");
  store.SetDefault("quotes", "say \"hi\" \\o/");
  store.SetDefault("controls", std::string("\b\t\n\f\r\x01\x1e\x1f\x7f", 9));
  store.SetDefault("unicode", "caf\u00e9 \U0001F600");
  store.SetDefault("with space", "v");
  setenv("ZETA", "from env", 1);
  store.ConsultEnvironment();

  // The expected mode of 0644 depends on the process's umask, so it is fixed for the write. It is
  // restored, and ZETA unset, before the ASSERT, which would leave the test early on failure.
  const mode_t old = umask(022);
  auto err = store.WriteNewConfigFile(dir / "out.toml");
  umask(old);
  unsetenv("ZETA");
  ASSERT_TRUE(err.ok()) << err.message();
  // The order follows the bare key, not its written form: "with space" comes between unicode and
  // zeta, although its opening quote would sort before the letters. ZETA replaces the default of
  // zeta, so the values written are the ones GetString would give.
  EXPECT_EQ(readFile(dir / "out.toml"),
            "alpha = \"first\"\n"
            "controls = \"\\b\\t\\n\\f\\r\\u0001\\u001E\\u001F\\u007F\"\n"
            "quotes = \"say \\\"hi\\\" \\\\o/\"\n"
            "unicode = \"caf\u00e9 \U0001F600\"\n"
            "\"with space\" = \"v\"\n"
            "zeta = \"from env\"\n");
  struct stat st {};
  ASSERT_EQ(stat((dir / "out.toml").c_str(), &st), 0);
  // The mask drops the file type bits from st_mode but keeps set-user-ID, set-group-ID and sticky,
  // so the check also fails if one of those is set.
  EXPECT_EQ(st.st_mode & 07777, 0644u);

  // What was written reads back as the same values.
  settings::Store back;
  // This store has no defaults and doesn't consult the environment, so its values can come only
  // from the file.
  back.SetConfigFile(dir / "out.toml");
  ASSERT_TRUE(back.ReadConfigFile().ok());
  EXPECT_EQ(back.GetString("controls"), std::string("\b\t\n\f\r\x01\x1e\x1f\x7f", 9));
  EXPECT_EQ(back.GetString("quotes"), "say \"hi\" \\o/");
  EXPECT_EQ(back.GetString("with space"), "v");
}

TEST(Store, WritingLeavesAnExistingFileOrDirectoryAlone) {
  harness::TempDir dir;
  writeFile(dir / "config.toml", "mine");
  fs::create_directory(dir / "taken.toml");
  settings::Store store;
  store.SetDefault("k", "v");
  EXPECT_FALSE(store.WriteNewConfigFile(dir / "config.toml").ok());
  EXPECT_EQ(readFile(dir / "config.toml"), "mine");
  EXPECT_FALSE(store.WriteNewConfigFile(dir / "taken.toml").ok());
  EXPECT_TRUE(fs::is_directory(dir / "taken.toml"));
  // The name is free, so it is the extension that gets refused: YAML can be read but is not
  // written. The check below makes sure that no empty file is left behind.
  EXPECT_FALSE(store.WriteNewConfigFile(dir / "config.yaml").ok());
  EXPECT_FALSE(fs::exists(dir / "config.yaml"));
}

TEST(Store, HalfWrittenFileIsRemoved) {
  harness::TempDir dir;
  const std::string path = dir / "config.toml";
  // In a child whose files may not grow past 16 bytes, the write fails
  // half-way.
  EXPECT_TRUE(harness::RunWithFileSizeLimit(16, [&] {
    settings::Store store;
    // Written out, key = "a value longer than the limit" and its line end take 38 bytes, so the
    // limit of 16 is hit after the file has been created.
    store.SetDefault("key", "a value longer than the limit");
    auto err = store.WriteNewConfigFile(path);
    // Both conditions are returned as one bool, since a failed EXPECT inside the child would be
    // recorded there and not in this process.
    return !err.ok() && !fs::exists(path);
  }));
}

// The written file is always valid TOML, so it is read back: each byte of a
// value (or key) that is not valid UTF-8 is written as U+FFFD.
TEST(Store, InvalidUtf8IsWrittenAsReplacementCharacters) {
  harness::TempDir dir;
  const std::string fffd = "\xef\xbf\xbd";
  settings::Store store;
  store.SetDefault("logfile", "log");
  store.SetDefault("k\xff", "v");
  // \xff can't occur in UTF-8, and \xc3 needs a continuation byte, which "(" is not. So two bytes
  // are replaced one for one and the bracket is kept.
  setenv("LOGFILE", "log\xff\xc3(", 1);
  store.ConsultEnvironment();
  auto err = store.WriteNewConfigFile(dir / "config.toml");
  unsetenv("LOGFILE");
  ASSERT_TRUE(err.ok()) << err.message();
  // The replacement character is not allowed in a bare TOML key, so the first key is written in
  // quotes.
  EXPECT_EQ(harness::ReadFile(dir / "config.toml"), "\"k" + fffd +
                                                        "\" = \"v\"\n"
                                                        "logfile = \"log" +
                                                        fffd + fffd + "(\"\n");

  settings::Store back;
  back.SetConfigFile(dir / "config.toml");
  ASSERT_TRUE(back.ReadConfigFile().ok());
  EXPECT_EQ(back.GetString("logfile"), "log" + fffd + fffd + "(");
  EXPECT_EQ(back.GetString("k" + fffd), "v");
}

// A key or value that decodes to a NUL character can't be a setting (a
// NUL ends the text wherever it goes to the system), so such an entry is
// skipped; the rest of the file is read as usual.
TEST(Formats, EntriesHoldingANulCharacterAreSkipped) {
  struct Case {
    Format format;
    // The NUL is written as an escape of the format itself, so the text holds no NUL byte. A real
    // NUL byte makes Parse refuse the whole text, as BrokenTextsAreRefused checks; a decoded one
    // costs just its entry.
    std::string text;
  };
  const Case cases[] = {
      {Format::kJson, R"({"foo\u0000bar": 42, "loglevel": "info"})"},
      {Format::kJson, R"({"\u0000": 1, "loglevel": "info"})"},
      {Format::kJson, R"({"k": "a\u0000b", "loglevel": "info"})"},
      {Format::kToml, "\"foo\\u0000bar\" = 42\nloglevel = \"info\"\n"},
      {Format::kToml, "k = \"a\\u0000b\"\nloglevel = \"info\"\n"},
      {Format::kYaml, "\"foo\\0bar\": 42\nloglevel: info\n"},
      {Format::kYaml, "k: \"a\\x00b\"\nloglevel: info\n"},
      {Format::kProperties, "foo\\u0000bar = 42\nloglevel = info\n"},
      {Format::kProperties, "k = a\\u0000b\nloglevel = info\n"},
  };
  for (const auto& c : cases) {
    auto values = settings::Parse(c.format, c.text);
    // Records the failure and goes on, so one format that refuses its text doesn't hide the
    // results of the others.
    if (!values.ok()) {
      ADD_FAILURE() << "input: " << c.text << "\nreason: " << values.error().message();
      continue;
    }
    // Comparing the whole set shows that the entry is really gone, and was not kept under a name
    // or value cut off at the NUL, such as foo.
    EXPECT_EQ(values.value(), (Values{{"loglevel", "info"}})) << "input: " << c.text;
  }
}

}  // namespace
