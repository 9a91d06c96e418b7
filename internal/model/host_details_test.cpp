// Tests of a host profile's JSON text: the exact bytes written, what reads
// back, and what is refused.
#include "internal/model/host_details.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <ostream>

#include "lib/json/json.h"
#include "lib/utf8/utf8.h"
#include "tests/harness/process.h"
#include "tests/harness/tempdir.h"

namespace model {

// GoogleTest finds this by argument-dependent lookup when a comparison of profiles fails, so it
// has to stand in namespace model itself, not in the unnamed namespace below. Quoting each value
// keeps control bytes and invalid UTF-8 readable in the failure text.
void PrintTo(const HostDetails& d, std::ostream* os) {
  *os << "{secret " << json::Quote(d.Secret) << ", hostname " << json::Quote(d.Hostname) << ", databaseName "
      << json::Quote(d.DatabaseName) << ", username " << json::Quote(d.Username) << "}";
}

namespace {

std::string shown(std::string_view s) { return json::Quote(s); }

// The other three fields stay empty, so comparing against this also proves that decoding touched
// nothing but the hostname.
HostDetails hostname(std::string h) {
  HostDetails d;
  d.Hostname = std::move(h);
  return d;
}

TEST(HostDetailsEncode, WritesTheSixLinesWithoutFinalLineFeed) {
  // Positional: secret, hostname, database name, user. Four different values make a swapped pair
  // of fields show up in the text.
  HostDetails d{"pw", "db1", "sales", "ana"};
  EXPECT_EQ(EncodeHostDetails(d),
            "{\n"
            " \"secret\": \"pw\",\n"
            " \"hostname\": \"db1\",\n"
            " \"databaseName\": \"sales\",\n"
            " \"username\": \"ana\"\n"
            "}");
  // An empty field is still written as a member with an empty string, never left out.
  EXPECT_EQ(EncodeHostDetails(HostDetails{}),
            "{\n \"secret\": \"\",\n \"hostname\": \"\",\n \"databaseName\": \"\",\n \"username\": \"\"\n}");
}

TEST(HostDetailsEncode, EscapesEachFieldTheSameWay) {
  struct Case {
    std::string value, written;
  };
  // `written` includes the surrounding quotes. The value that starts with NUL is built with its
  // length, 5, because a plain literal would end at that byte. DEL and é pass through as they are,
  // while <, >, &, U+2028 and U+2029 are escaped although JSON doesn't demand it, and the invalid
  // byte 0xFF comes out as the escape for U+FFFD.
  const Case cases[] = {
      {"a\"b\\c<d\te", R"("a\"b\\c\u003cd\te")"},
      {"x>y&z", R"("x\u003ey\u0026z")"},
      {"l1\nl2\r", R"("l1\nl2\r")"},
      {std::string("\0\x1b[0m", 5), R"("\u0000\u001b[0m")"},
      {"\x7f\xc3\xa9\xe2\x80\xa8\xe2\x80\xa9", "\"\x7f\xc3\xa9\\u2028\\u2029\""},
      {"pa\xffss", R"("pa\ufffdss")"},
  };
  for (const Case& c : cases) {
    // The same value in every field shows up escaped alike on every line.
    std::string text = EncodeHostDetails(HostDetails{c.value, c.value, c.value, c.value});
    std::string want = "{\n \"secret\": " + c.written + ",\n \"hostname\": " + c.written +
                       ",\n \"databaseName\": " + c.written + ",\n \"username\": " + c.written + "\n}";
    EXPECT_EQ(text, want) << shown(c.value);
  }
}

TEST(HostDetailsDecode, ReadsObjectsAndNull) {
  struct Case {
    std::string in;
    HostDetails want;
  };
  const std::string fffd = "\xef\xbf\xbd";
  // Near misses such as "hostname " with its trailing space must name no field. In the replacement
  // cases each bad unit gives its own U+FFFD: the bar parts a surrogate pair into two lone halves,
  // 0xFF and the unfinished 0xC3 give one each with the z kept, and the cut-off sequence E2 82
  // gives two, one per byte.
  const Case cases[] = {
      {"{\n \"secret\": \"pw\",\n \"hostname\": \"db1\",\n \"databaseName\": \"sales\",\n"
       " \"username\": \"ana\"\n}",
       {"pw", "db1", "sales", "ana"}},
      // White space around the value, a final line feed, CRLF lines.
      {" \r\n{\"username\":\"ana\",\"secret\":\"pw\"}\n", {"pw", "", "", "ana"}},
      {"{\r\n \"hostname\": \"db1\"\r\n}\r\n", hostname("db1")},
      {"null", {}},
      {" null\n", {}},
      {"{}", {}},
      // Unknown members are skipped whatever their value.
      {R"({"hostname":"db1","port":5432,"tls":{"on":[true,null]},"tags":[]})", hostname("db1")},
      {"{\"hostname \":\"x\",\"host\":\"y\",\"\":\"z\",\"\xff\":\"w\"}", {}},
      // Keys that differ only in case, by simple case folding.
      {R"({"HOSTNAME":"db1"})", hostname("db1")},
      {R"({"HostName":"db1"})", hostname("db1")},
      {"{\"ho\xc5\xbftname\":\"db1\"}", hostname("db1")},  // U+017F folds to s
      {R"({"SECRET":"a","DATABASENAME":"b","UserName":"c"})", {"a", "", "b", "c"}},
      {R"({"databasename":"sales"})", {"", "", "sales", ""}},
      {R"({"host\u006eame":"db1"})", hostname("db1")},  // keys are matched once decoded
      // The last member naming a field wins, exact or folded.
      {R"({"hostname":"a","hostname":"b"})", hostname("b")},
      {R"({"hostname":"a","HOSTNAME":"b"})", hostname("b")},
      {R"({"HOSTNAME":"a","hostname":"b"})", hostname("b")},
      {R"({"Hostname":"a","hostname":"b","HOSTNAME":"c"})", hostname("c")},
      // null leaves a field as it was.
      {R"({"hostname":null})", {}},
      {R"({"hostname":"db1","hostname":null})", hostname("db1")},
      {R"({"hostname":null,"hostname":"db1"})", hostname("db1")},
      // Values are decoded.
      {R"({"secret":"\"\\\/\b\f\n\r\t\u003c\u0026"})", {"\"\\/\b\f\n\r\t<&", "", "", ""}},
      {R"({"secret":"\u0000"})", {std::string("\0", 1), "", "", ""}},
      {R"({"secret":"\ud83d\ude00"})", {"\xf0\x9f\x98\x80", "", "", ""}},
      {R"({"secret":"\ud83d|\ude00"})", {fffd + "|" + fffd, "", "", ""}},
      {"{\"secret\":\"a\xff\xc3z\"}", {"a" + fffd + fffd + "z", "", "", ""}},
      {"{\"secret\":\"\xe2\x82\"}", {fffd + fffd, "", "", ""}},
  };
  for (const Case& c : cases) {
    auto r = DecodeHostDetails(c.in);
    // Stops the test on a failure, since the next line needs a value to compare.
    ASSERT_TRUE(r.ok()) << shown(c.in) << ": " << r.error().message();
    EXPECT_EQ(r.value(), c.want) << shown(c.in);
  }
}

TEST(HostDetailsDecode, RefusesWhatIsNotAProfile) {
  struct Case {
    std::string in, message;
  };
  // Byte positions count from zero: {"hostname":"db1"} fills bytes 0 to 17, so after one space the
  // stray x is at 19. In 05432 the 0 at byte 8 is already a whole number, which makes the 5 at
  // byte 9 the unexpected one. Messages about a wrong kind give the field's own key, so HOSTNAME
  // is reported as "hostname".
  const Case cases[] = {
      {"", "not valid JSON: unexpected end of input, expected a value at byte 0"},
      {"{\"hostname\":\"db1\"} x", "not valid JSON: unexpected 'x' after the value at byte 19"},
      {"{\"hostname\":\"db1\"}{}", "not valid JSON: unexpected '{' after the value at byte 18"},
      {"{\"secret\":\"a\tb\"}", "not valid JSON: control character 0x09 in a string at byte 12"},
      {"\"db1\"", "a profile must be an object, not string"},
      {"5432", "a profile must be an object, not number"},
      {"true", "a profile must be an object, not boolean"},
      {"[]", "a profile must be an object, not array"},
      {R"({"secret":1})", "\"secret\" must be a string, not number"},
      {R"({"hostname":true})", "\"hostname\" must be a string, not boolean"},
      {R"({"databaseName":{}})", "\"databaseName\" must be a string, not object"},
      {R"({"username":["ana"]})", "\"username\" must be a string, not array"},
      {R"({"HOSTNAME":false})", "\"hostname\" must be a string, not boolean"},
      // A wrong kind is refused even when a later member would set the field.
      {R"({"hostname":1,"hostname":"db1"})", "\"hostname\" must be a string, not number"},
      // Unknown members must still be valid JSON.
      {R"({"port":05432})", "not valid JSON: unexpected '5', expected ',' or '}' at byte 9"},
  };
  for (const Case& c : cases) {
    auto r = DecodeHostDetails(c.in);
    ASSERT_FALSE(r.ok()) << shown(c.in) << " decoded";
    EXPECT_EQ(r.error().message(), c.message) << shown(c.in);
  }
}

TEST(HostDetailsDecode, MalformedFilesAllFail) {
  std::filesystem::path dir = std::filesystem::path(TESTDATA_DIR) / "malformed";
  // Counts the files, because a loop over an empty directory would otherwise pass without checking
  // anything.
  size_t seen = 0;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    // Binary mode hands the decoder the file's exact bytes, line ends included.
    std::ifstream in(entry.path(), std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    auto r = DecodeHostDetails(text);
    EXPECT_FALSE(r.ok()) << entry.path().filename() << " decoded";
    ++seen;
  }
  EXPECT_GT(seen, 0u) << "no files in " << dir;
}

TEST(HostDetailsRoundTrip, ValidUtf8ReadsBackUnchanged) {
  const HostDetails cases[] = {
      {"pa\"ss\\<w>&\tord", "db1", "sales", "ana"},
      {"", "", "", ""},
      {std::string("\0\x01\x1f\x7f", 4), "\r\n", "\xe2\x80\xa8\xe2\x80\xa9", "\\u0041"},
      {"\xef\xbf\xbd", "h\xc3\xb4te.example", "\xe6\x95\xb0\xe6\x8d\xae", "\xf0\x9f\x98\x80"},
      {"}\n{", "\",\"hostname\":\"evil", "null", "/../x"},
  };
  for (const HostDetails& d : cases) {
    auto r = DecodeHostDetails(EncodeHostDetails(d));
    ASSERT_TRUE(r.ok()) << r.error().message();
    EXPECT_EQ(r.value(), d);
  }

  // Every character, spread over the four fields.
  HostDetails all;
  std::string* fields[] = {&all.Secret, &all.Hostname, &all.DatabaseName, &all.Username};
  // Code points are dealt out in turn: 0 goes to the secret, 1 to the hostname, 2 to the database
  // name, 3 to the user, 4 to the secret again. Surrogates are left out because UTF-8 has no valid
  // form for them, so they couldn't read back unchanged.
  for (char32_t c = 0; c <= 0x10FFFF; ++c) {
    if (c < 0xD800 || c > 0xDFFF) utf8::Append(*fields[c % 4], c);
  }
  auto r = DecodeHostDetails(EncodeHostDetails(all));
  ASSERT_TRUE(r.ok()) << r.error().message();
  // A plain truth check, as EXPECT_EQ would print both profiles, over a million characters each,
  // on failure.
  EXPECT_TRUE(r.value() == all);
}

// The scripts (the demo, the benchmark) write profiles of their own in
// shell: byte for byte what the program writes.
TEST(HostDetailsEncode, TheScriptsWriteProfilesAsTheProgramDoes) {
  harness::TempDir work;
  // Blanks, both kinds of quote and a backslash: characters that the shell treats specially, two
  // of which JSON must also escape.
  const HostDetails details{"se cr'et\\pw \"q\"", "127.0.0.2", "my db", "o'brien"};
  // The values stand bare after the equals sign, without any shell quoting.
  harness::WriteFile(work / "pg.env", "VANTREL_PG_HOST=" + details.Hostname + "\nVANTREL_PG_USER=" + details.Username +
                                          "\nVANTREL_PG_PASSWORD=" + details.Secret +
                                          "\nVANTREL_PG_DB=" + details.DatabaseName + "\n");
  const std::string script = std::string(VANTREL_SOURCE_DIR) + "/scripts/lib.sh";
  // With bash -c, the first argument after the command text becomes $0 and the next $1, so the
  // script is sourced from $0 and the work directory arrives as $1. Passing paths this way spares
  // quoting them inside the command, and && turns a failed sourcing into a nonzero status.
  auto r = harness::Run({"bash", "-c", ". \"$0\" && write_profile \"$1/profile\" \"$1\"", script, work.path()});
  ASSERT_EQ(r.status, 0) << r.err;
  // Compares whole files, so a final line feed from the script would fail here too.
  EXPECT_EQ(harness::ReadFile(work / "profile"), EncodeHostDetails(details));
}

}  // namespace
}  // namespace model
