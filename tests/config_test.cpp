// The settings initialisation seen from outside: `vantrel help` (a command
// with an action, so the initialisation runs first) in a temporary home, and
// what it creates, writes, reads and prints there.
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/blackbox.h"
#include "tests/harness/process.h"
#include "tests/harness/tempdir.h"

namespace {

namespace fs = std::filesystem;

const std::string kWriteError = "error occurred writing config files, may not have correct permissions\n";

// `vantrel help` with the given file-creation mask and options.
harness::RunResult help(const std::string& umask, const harness::RunOptions& options,
                        const std::vector<std::string>& extra = {}) {
  std::vector<std::string> argv{"sh", "-c", "umask " + umask + " && exec \"$0\" \"$@\"", std::string(VANTREL_BIN),
                                "help"};
  argv.insert(argv.end(), extra.begin(), extra.end());
  return harness::Run(argv, options);
}

harness::RunResult helpIn(const std::string& home, const std::vector<std::string>& extra = {}) {
  harness::RunOptions options;
  options.env = {{"HOME", home}};
  return help("022", options, extra);
}

// The root's help page, which `vantrel help` prints after the initialisation
// (`vantrel --help` prints it without running it).
const std::string& rootHelp() {
  static const std::string page = blackbox::RunVantrel({"--help"}).out;
  return page;
}

std::string defaultToml(const std::string& home, const std::string& hosts = "", const std::string& level = "debug") {
  const std::string base = home + "/.vantrel";
  return "configdirectory = \"" + base +
         "/config\"\n"
         "confighome = \".vantrel\"\n"
         "hostsdirectory = \"" +
         (hosts.empty() ? base + "/hosts" : hosts) +
         "\"\n"
         "logfile = \"log\"\n"
         "loglevel = \"" +
         level +
         "\"\n"
         "logsdirectory = \"" +
         base +
         "/logs\"\n"
         "querydirectory = \"" +
         base + "/query\"\n";
}

std::set<std::string> entries(const std::string& dir) {
  std::set<std::string> out;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(dir, ec)) out.insert(e.path().filename().string());
  return out;
}

bool isRoot() { return geteuid() == 0; }

// Runs argv as user and group `id` (root drops its privileges with setpriv);
// fails the test when that can't be done.
harness::RunResult runAs(int id, std::vector<std::string> argv, const harness::RunOptions& options) {
  std::vector<std::string> full{"setpriv", "--reuid=" + std::to_string(id), "--regid=" + std::to_string(id),
                                "--clear-groups", "--"};
  full.insert(full.end(), argv.begin(), argv.end());
  return harness::Run(full, options);
}

bool canDropPrivileges(int id) {
  if (!isRoot()) return false;
  auto probe = runAs(id, {"id", "-u"}, {});
  return probe.status == 0 && probe.out == std::to_string(id) + "\n";
}

TEST(FirstRun, CreatesTheTreeAndTheDefaultFileUnderTheMask) {
  struct Case {
    const char* umask;
    int dirMode, fileMode;
  };
  for (const Case& c : {Case{"022", 0755, 0644}, Case{"077", 0700, 0600}, Case{"027", 0750, 0640}}) {
    harness::TempDir dir;
    const std::string home = dir / "home";
    harness::MakeDirs(home);
    harness::RunOptions options;
    options.env = {{"HOME", home}};
    auto r = help(c.umask, options);

    EXPECT_EQ(r.status, 0) << "umask " << c.umask;
    EXPECT_EQ(r.err, "") << "umask " << c.umask;
    EXPECT_EQ(r.out, "Using config file: " + home + "/.vantrel/config/config.toml\n" + rootHelp())
        << "umask " << c.umask;
    EXPECT_EQ(entries(home), std::set<std::string>{".vantrel"});
    EXPECT_EQ(entries(home + "/.vantrel"), (std::set<std::string>{"config", "hosts", "logs", "query"}));
    EXPECT_EQ(entries(home + "/.vantrel/config"), std::set<std::string>{"config.toml"});
    for (const char* d : {"", "/logs", "/hosts", "/config", "/query"}) {
      EXPECT_EQ(harness::ModeOf(home + "/.vantrel" + d), c.dirMode) << d << ", umask " << c.umask;
    }
    EXPECT_EQ(harness::ModeOf(home + "/.vantrel/config/config.toml"), c.fileMode) << "umask " << c.umask;
    EXPECT_EQ(harness::ReadFile(home + "/.vantrel/config/config.toml"), defaultToml(home));
  }
}

TEST(FirstRun, MissingParentsOfTheHomeAreCreated) {
  harness::TempDir dir;
  const std::string home = dir / "not/yet/there";
  auto r = helpIn(home);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(harness::ReadFile(home + "/.vantrel/config/config.toml"), defaultToml(home));
}

TEST(LaterRun, CreatesNothingAndLeavesTheFileAlone) {
  harness::TempDir dir;
  const std::string& home = dir.path();
  ASSERT_EQ(helpIn(home).status, 0);
  const std::string file = home + "/.vantrel/config/config.toml";
  // A file of the user's own (here: with a changed value) is never rewritten.
  harness::WriteFile(file, "loglevel = \"info\"\n", 0600);
  struct stat before {};
  ASSERT_EQ(stat(file.c_str(), &before), 0);

  auto r = helpIn(home);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "Using config file: " + file + "\n" + rootHelp());
  EXPECT_EQ(harness::ReadFile(file), "loglevel = \"info\"\n");
  struct stat after {};
  ASSERT_EQ(stat(file.c_str(), &after), 0);
  EXPECT_EQ(after.st_ino, before.st_ino);
  EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
  EXPECT_EQ(harness::ModeOf(file), 0600);
  EXPECT_EQ(entries(home + "/.vantrel/config"), std::set<std::string>{"config.toml"});
}

TEST(LaterRun, RecreatesOnlyWhatWasRemoved) {
  harness::TempDir dir;
  const std::string& home = dir.path();
  ASSERT_EQ(helpIn(home).status, 0);
  harness::WriteFile(home + "/.vantrel/logs/kept", "x");
  harness::WriteFile(home + "/.vantrel/config/config.toml", "# mine\n");
  fs::remove(home + "/.vantrel/hosts");

  EXPECT_EQ(helpIn(home).status, 0);
  EXPECT_TRUE(fs::is_directory(home + "/.vantrel/hosts"));
  EXPECT_TRUE(harness::Exists(home + "/.vantrel/logs/kept"));
  EXPECT_EQ(harness::ReadFile(home + "/.vantrel/config/config.toml"), "# mine\n");

  // A removed default file is written again, from the values of that run.
  fs::remove(home + "/.vantrel/config/config.toml");
  harness::RunOptions options;
  options.env = {{"HOME", home}, {"LOGLEVEL", "warn"}};
  EXPECT_EQ(help("022", options).status, 0);
  EXPECT_EQ(harness::ReadFile(home + "/.vantrel/config/config.toml"), defaultToml(home, "", "warn"));
}

// Something in the way of the hosts directory stops the run there: what comes
// before it in the tree exists, what comes after it doesn't.
TEST(DirectoryTree, IsCreatedInOrderAndStopsAtTheFirstFailure) {
  harness::TempDir dir;
  const std::string& home = dir.path();
  harness::MakeDirs(home + "/.vantrel");
  fs::create_symlink(home + "/nowhere", home + "/.vantrel/hosts");  // a dangling link

  auto r = helpIn(home);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, kWriteError + "mkdir " + home + "/.vantrel/hosts: file exists\n");
  EXPECT_EQ(r.err, "");
  EXPECT_TRUE(fs::is_directory(home + "/.vantrel/logs"));
  EXPECT_FALSE(harness::Exists(home + "/.vantrel/config"));
  EXPECT_FALSE(harness::Exists(home + "/.vantrel/query"));
}

TEST(DirectoryTree, SettingsHomeThatIsAFileIsLeftToLaterSteps) {
  harness::TempDir dir;
  const std::string& home = dir.path();
  harness::WriteFile(home + "/.vantrel", "not a directory");
  auto r = helpIn(home);
  // Nothing can be created below a file, and nothing is said about it here;
  // no settings file is found, so only the help page is printed.
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, rootHelp());
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(harness::ReadFile(home + "/.vantrel"), "not a directory");
}

TEST(DirectoryTree, UnwritableHomeEndsTheRunBeforeTheAction) {
  harness::TempDir dir;
  const std::string home = dir / "home";
  harness::MakeDirs(home, 0555);
  ::chmod(dir.path().c_str(), 0755);
  harness::RunOptions options;
  options.env = {{"HOME", home}};
  harness::RunResult r;
  if (isRoot()) {
    // Permission bits don't stop root: run as nobody in a home owned by root.
    if (!canDropPrivileges(65534)) GTEST_SKIP() << "setpriv can't drop privileges here";
    r = runAs(65534, {std::string(VANTREL_BIN), "help"}, options);
  } else {
    r = blackbox::RunVantrel({"help"}, options);
  }
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, kWriteError + "mkdir " + home + "/.vantrel: permission denied\n");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(entries(home), std::set<std::string>{});
}

TEST(Environment, OverridesGoIntoTheWrittenFileButNotIntoTheTree) {
  harness::TempDir dir;
  const std::string& home = dir.path();
  harness::RunOptions options;
  options.env = {{"HOME", home},
                 {"HOSTSDIRECTORY", "/srv/h"},
                 {"LOGLEVEL", "info"},
                 {"LOGSDIRECTORY", ""},  // empty counts as unset
                 {"CONFIGDIRECTORY", home + "/elsewhere"}};
  auto r = help("022", options);
  EXPECT_EQ(r.status, 0);
  // The tree and the search come from the compiled-in names alone.
  EXPECT_EQ(r.out, "Using config file: " + home + "/.vantrel/config/config.toml\n" + rootHelp());
  EXPECT_TRUE(fs::is_directory(home + "/.vantrel/hosts"));
  EXPECT_FALSE(harness::Exists("/srv/h"));
  EXPECT_FALSE(harness::Exists(home + "/elsewhere"));
  std::string expected = defaultToml(home, "/srv/h", "info");
  const std::string configLine = "configdirectory = \"" + home + "/.vantrel/config\"";
  expected.replace(expected.find(configLine), configLine.size(), "configdirectory = \"" + home + "/elsewhere\"");
  EXPECT_EQ(harness::ReadFile(home + "/.vantrel/config/config.toml"), expected);
}

TEST(Environment, ValuesAreEscapedInTheWrittenFile) {
  harness::TempDir dir;
  const std::string& home = dir.path();
  harness::RunOptions options;
  options.env = {{"HOME", home}, {"HOSTSDIRECTORY", "/a \"b\"\\c\td\x1f\x7f\xc3\xa9"}};
  EXPECT_EQ(help("022", options).status, 0);
  const std::string file = harness::ReadFile(home + "/.vantrel/config/config.toml");
  EXPECT_NE(file.find("\nhostsdirectory = \"/a \\\"b\\\"\\\\c\\td\\u001F\\u007F\xc3\xa9\"\n"), std::string::npos)
      << file;
  // The file is valid TOML, so the next run still finds and reads it.
  auto r = helpIn(home);
  EXPECT_EQ(r.out, "Using config file: " + home + "/.vantrel/config/config.toml\n" + rootHelp());
}

TEST(Home, TrailingSlashStaysInPathsButNotInTheSearch) {
  harness::TempDir dir;
  const std::string home = dir.path() + "/";
  auto r = helpIn(home);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "Using config file: " + dir.path() + "/.vantrel/config/config.toml\n" + rootHelp());
  // The written paths keep the home text as it is: home//.vantrel/...
  EXPECT_EQ(harness::ReadFile(dir / ".vantrel/config/config.toml"), defaultToml(dir.path() + "/"));
}

TEST(Home, RelativeHomeIsSearchedFromTheCurrentDirectory) {
  harness::TempDir dir;
  harness::RunOptions options;
  options.env = {{"HOME", "rel"}};
  options.cwd = dir.path();
  auto r = help("022", options);
  EXPECT_EQ(r.status, 0);
  const std::string cwd = fs::canonical(dir.path()).string();
  EXPECT_EQ(r.out, "Using config file: " + cwd + "/rel/.vantrel/config/config.toml\n" + rootHelp());
  EXPECT_EQ(harness::ReadFile(dir / "rel/.vantrel/config/config.toml"), defaultToml("rel"));
}

TEST(Home, WithoutHomeTheUserDatabaseIsAsked) {
  // As root the user database would point at root's real home, so the run
  // happens as nobody, whose home in the database can't be created.
  if (!canDropPrivileges(65534)) GTEST_SKIP() << "needs root and setpriv";
  harness::RunOptions options;
  options.env = {{"HOME", std::nullopt}};
  auto r = runAs(65534, {std::string(VANTREL_BIN), "help"}, options);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, kWriteError + "mkdir /nonexistent: permission denied\n");

  // A user that isn't in the database: getent fails, and so does the run.
  const int stranger = 48721;
  if (harness::Run({"getent", "passwd", std::to_string(stranger)}).status == 0) {
    GTEST_SKIP() << "uid " << stranger << " exists here";
  }
  r = runAs(stranger, {std::string(VANTREL_BIN), "help"}, options);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "getent passwd " + std::to_string(stranger) + ": exit status 2\n");
  EXPECT_EQ(r.err, "");
}

TEST(Home, WithoutHomeOrUserEntryTheShellIsAsked) {
  // A getent that answers without an entry: the shell's `cd && pwd` then
  // gives the home, which without HOME is the current directory.
  harness::TempDir dir;
  harness::MakeDirs(dir / "bin");
  harness::WriteFile(dir / "bin/getent", "#!/bin/sh\necho 'short:entry'\n", 0755);
  harness::MakeDirs(dir / "cwd");
  harness::RunOptions options;
  options.env = {{"HOME", std::nullopt}, {"PATH", dir / "bin:/usr/bin:/bin"}};
  options.cwd = dir / "cwd";
  auto r = blackbox::RunVantrel({"help"}, options);
  EXPECT_EQ(r.status, 0) << r.out;
  const std::string home = fs::canonical(dir / "cwd").string();
  EXPECT_EQ(r.out, "Using config file: " + home + "/.vantrel/config/config.toml\n" + rootHelp());
  EXPECT_EQ(harness::ReadFile(home + "/.vantrel/config/config.toml"), defaultToml(home));

  // A shell that answers with white space only, or fails, gives no home.
  harness::MakeDirs(dir / "cwd2");
  options.cwd = dir / "cwd2";
  harness::WriteFile(dir / "bin/sh", "#!/bin/sh\necho ' '\n", 0755);
  r = blackbox::RunVantrel({"help"}, options);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "blank output when reading home directory\n");
  harness::WriteFile(dir / "bin/sh", "#!/bin/sh\nexit 4\n", 0755);
  r = blackbox::RunVantrel({"help"}, options);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "sh -c cd && pwd: exit status 4\n");
  EXPECT_TRUE(entries(dir / "cwd2").empty());
  fs::remove(dir / "bin/sh");

  // A getent that fails, or that can't be started, ends the run with its
  // error; the shell is not asked then.
  const std::string uid = std::to_string(getuid());
  harness::WriteFile(dir / "bin/getent", "#!/bin/sh\nexit 3\n", 0755);
  r = blackbox::RunVantrel({"help"}, options);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "getent passwd " + uid + ": exit status 3\n");
  harness::MakeDirs(dir / "empty");
  options.env["PATH"] = dir / "empty";
  r = blackbox::RunVantrel({"help"}, options);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "getent passwd " + uid + ": no such file or directory\n");
}

TEST(SettingsFile, SearchReadsTheFirstCandidateAndIgnoresOneThatFails) {
  struct Case {
    const char* what;
    std::vector<std::pair<std::string, std::string>> files;  // name, content ("/" for a directory)
    std::string used;                                        // empty: none
  };
  const std::string huge = "{\"k\": \"" + std::string(5 << 20, 'x') + "\"}";
  const Case cases[] = {
      {"json before yaml",
       {{"config.json", "{\"loglevel\": \"info\"}"}, {"config.yaml", "loglevel: warn\n"}},
       "config.json"},
      {"a directory is skipped", {{"config.json", "/"}}, "config.toml"},
      {"a broken file is ignored", {{"config.json", "{\"loglevel\": "}}, ""},
      {"binary junk",
       {{"config.json", std::string("\x7f"
                                    "ELF\x02\x01\x01\0\0\xff\xfe",
                                    11)}},
       ""},
      {"invalid UTF-8", {{"config.json", "{\"loglevel\": \"\xc3\x28\"}"}}, ""},
      {"deep nesting", {{"config.json", "{\"k\": " + std::string(200000, '[')}}, ""},
      {"a huge file", {{"config.json", huge}}, ""},
      {"a broken default file", {{"config.toml", "loglevel = \n"}}, ""},
      {"other names are not read", {{".config.json", "{}"}, {"settings.json", "{}"}}, "config.toml"},
      {"properties", {{"config.properties", "loglevel = info\n"}}, "config.toml"},  // toml comes first
  };
  for (const Case& c : cases) {
    harness::TempDir dir;
    const std::string& home = dir.path();
    const std::string config = home + "/.vantrel/config";
    harness::MakeDirs(config);
    for (const auto& [name, content] : c.files) {
      if (content == "/") {
        harness::MakeDirs(config + "/" + name);
      } else {
        harness::WriteFile(config + "/" + name, content);
      }
    }
    auto r = helpIn(home);
    EXPECT_EQ(r.status, 0) << c.what;
    EXPECT_EQ(r.err, "") << c.what;
    const std::string used = c.used.empty() ? "" : "Using config file: " + config + "/" + c.used + "\n";
    EXPECT_EQ(r.out, used + rootHelp()) << c.what;
  }
}

TEST(SettingsFile, FifoInTheSearchIsRefusedWithoutWaiting) {
  harness::TempDir dir;
  const std::string config = dir / ".vantrel/config";
  harness::MakeDirs(config);
  ASSERT_EQ(mkfifo((config + "/config.json").c_str(), 0644), 0);
  harness::RunOptions options;
  options.env = {{"HOME", dir.path()}};
  options.timeoutSeconds = 10;
  auto r = blackbox::RunVantrel({"help"}, options);
  EXPECT_FALSE(r.timedOut);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, rootHelp());
}

TEST(ConfigFlag, ReadsTheNamedFileOrEndsTheRunWithOneLine) {
  harness::TempDir dir;
  harness::WriteFile(dir / "good.yaml", "hostsDirectory: /srv/h\n");
  harness::WriteFile(dir / "good.props", "loglevel = info\n");
  harness::WriteFile(dir / "broken.toml", "loglevel = \"info\nother = 1\n");
  harness::WriteFile(dir / "junk.json", std::string("\x00\x01\x02\xff", 4));
  harness::WriteFile(dir / "settings.txt", "loglevel = info\n");
  harness::WriteFile(dir / "noextension", "loglevel = info\n");
  harness::MakeDirs(dir / "dir.json");
  struct Case {
    std::string flag;  // as given on the command line
    std::string err;   // empty: the file is read
  };
  const std::string pre = "Error reading config file \"";
  const Case cases[] = {
      {dir / "good.yaml", ""},
      {"good.props", ""},  // relative to the current directory, printed as given
      {dir / "missing.toml", pre + dir.path() + "/missing.toml\": no such file or directory\n"},
      {"settings.txt", pre + "settings.txt\": unknown file extension \"txt\"\n"},
      {"noextension", pre + "noextension\": no file extension to tell its format\n"},
      {"dir.json", pre + "dir.json\": is a directory\n"},
      {"junk.json", pre + "junk.json\": not valid UTF-8\n"},
      {"broken.toml", pre + "broken.toml\": line 1, column 17: "},  // toml++'s own words follow
      {"bad\nname.toml", pre + "bad\\nname.toml\": no such file or directory\n"},
  };
  for (const Case& c : cases) {
    harness::TempDir homeDir;
    const std::string& home = homeDir.path();
    harness::RunOptions options;
    options.env = {{"HOME", home}};
    options.cwd = dir.path();
    auto r = help("022", options, {"--config", c.flag});
    // The tree and the default file are there either way.
    EXPECT_EQ(harness::ReadFile(home + "/.vantrel/config/config.toml"), defaultToml(home)) << c.flag;
    if (c.err.empty()) {
      EXPECT_EQ(r.status, 0) << c.flag;
      EXPECT_EQ(r.err, "") << c.flag;
      EXPECT_EQ(r.out, "Using config file: " + c.flag + "\n" + rootHelp()) << c.flag;
      continue;
    }
    EXPECT_EQ(r.status, 1) << c.flag;
    EXPECT_EQ(r.out, "") << c.flag;  // the action doesn't run
    EXPECT_EQ(r.err.substr(0, c.err.size()), c.err) << c.flag;
    EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << c.flag << ": " << r.err;
  }
}

// An environment value that is not valid UTF-8 goes into the default file
// with U+FFFD for each invalid byte, so the file stays valid TOML and later
// runs still read it.
TEST(Environment, InvalidUtf8IsReplacedInTheWrittenFile) {
  harness::TempDir dir;
  const std::string& home = dir.path();
  const std::string fffd = "\xef\xbf\xbd";
  harness::RunOptions options;
  options.env = {{"HOME", home}, {"LOGFILE", "log\xff"}, {"HOSTSDIRECTORY", "/srv/\xc3("}};
  EXPECT_EQ(help("022", options).status, 0);
  const std::string file = harness::ReadFile(home + "/.vantrel/config/config.toml");
  EXPECT_NE(file.find("\nhostsdirectory = \"/srv/" + fffd + "(\"\n"), std::string::npos) << file;
  EXPECT_NE(file.find("\nlogfile = \"log" + fffd + "\"\n"), std::string::npos) << file;
  auto r = helpIn(home);
  EXPECT_EQ(r.out, "Using config file: " + home + "/.vantrel/config/config.toml\n" + rootHelp());
}

// A valid JSON settings file is read even when a key holds an escaped NUL;
// that member just matches no setting.
TEST(SettingsFile, AKeyHoldingAnEscapedNulDoesNotSpoilTheFile) {
  harness::TempDir dir;
  const std::string config = dir / ".vantrel/config";
  harness::MakeDirs(config);
  harness::WriteFile(config + "/config.json", R"({"foo\u0000bar": 42, "loglevel": "info"})");
  auto r = helpIn(dir.path());
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "Using config file: " + config + "/config.json\n" + rootHelp());
}

}  // namespace
