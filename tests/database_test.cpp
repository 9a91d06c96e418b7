// The database handle's one fatal failure, seen from outside: when the
// PostgreSQL client library can't be loaded, `vantrel load` writes the fatal
// record on standard error and ends with exit status 1, after the "loaded"
// record and before the monitor.
#include <gtest/gtest.h>

#include <regex>

#include "tests/harness/pty.h"
#include "tests/harness/tempdir.h"

namespace {

TEST(Database, ClientLibraryThatCannotBeLoadedGivesTheFatalRecord) {
  harness::TempDir home;
  harness::MakeDirs(home / ".vantrel/hosts");
  harness::WriteFile(home / ".vantrel/hosts/db1",
                     "{\n \"secret\": \"pw\",\n \"hostname\": \"db1.example\",\n \"databaseName\": "
                     "\"sales\",\n \"username\": \"ann\"\n}",
                     0600);
  // The loader finds this empty file first and refuses it.
  harness::MakeDirs(home / "lib");
  harness::WriteFile(home / "lib/libpq.so.5", "");

  harness::PtyOptions options;
  options.env["HOME"] = home.path();
  options.env["LD_LIBRARY_PATH"] = home / "lib";
  options.stderrTty = false;
  options.stderrFile = home / "stderr";
  harness::PtyProcess p({VANTREL_BIN, "load"}, options);
  ASSERT_TRUE(p.WaitFor("[x] db1")) << p.Output();
  p.Write("\r");
  EXPECT_EQ(p.Wait(), 1) << p.Output();

  std::string err = harness::ReadFile(home / "stderr");
  std::string want =
      "level=fatal msg=\"database.new: Cannot establish connection to db1.example: " + home / "lib/libpq.so.5" +
      ": file too short\"\n";
  EXPECT_TRUE(std::regex_match(err, std::regex("time=\"[-0-9T:+Z]+\" [^\n]*\n"))) << err;
  EXPECT_NE(err.find(" " + want), std::string::npos) << err;
  EXPECT_EQ(err.find('\n'), err.size() - 1) << "one record only: " << err;

  std::string log = harness::ReadFile(home / ".vantrel/logs/log");
  EXPECT_NE(log.find("msg=\"config loading to ui\" loaded=db1\n"), std::string::npos) << log;
  EXPECT_EQ(log.find("fatal"), std::string::npos) << log;
  EXPECT_EQ(log.find("initPanels"), std::string::npos) << log;
}

}  // namespace
