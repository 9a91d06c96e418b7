// The command line of the built executable, as a table of command lines:
// standard output, standard error and exit status each compared exactly, in
// a fresh home per case. Command lines that would run add or load go through
// tests/tools/cli_probe, the same tree with those two actions reporting what
// they were given.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/harness/process.h"
#include "tests/harness/tempdir.h"

namespace {

// Builds the expected help pages, usage blocks and error texts from string constants and holds
// them against real runs of the program. The table tests fill Case rows, or pairs of arguments and
// Expected that they turn into Case rows, and pass them to check, which puts the temporary home in
// place of {home}, starts the process and compares. Refused command lines come in two shapes, made
// by flagError and unknownCommand, and end with status 1. A row also says whether the settings
// hook may run, judged by the .vantrel directory it would create. The last test bypasses check to
// join both streams in one pipe.
const std::string kProbe = std::string(VANTREL_TOOLS_DIR) + "/cli_probe";

// {home} in an expected text stands for the case's home directory.
const std::string kUsingConfig = "Using config file: {home}/.vantrel/config/config.toml\n";

// Ends with an empty line, so a usage block can be appended directly to form a full help page.
const std::string kRootPage = R"(A longer description of the application that spans several lines and likely contains
examples and usage of the application and how to run it. For example:

Each command of this program is a node of a small command tree, which
resolves the subcommand, parses the flags and prints help and usage
errors, so that a command itself only has to supply its action.

)";

const std::string kCommandPage =
    R"(A longer description of this command that spans several lines and likely contains examples
and usage of the command and how to run it. For example:

Each command of this program is a node of a small command tree, which
resolves the subcommand, parses the flags and prints help and usage
errors, so that a command itself only has to supply its action.

)";

// The root also accepts --version, but this block doesn't list it.
const std::string kRootUsage = R"(Usage:
  vantrel [command]

Available Commands:
  add         A brief description of your command
  help        Help about any command
  load        A brief description of your command

Flags:
      --config string   config file (default is $HOME/.vantrel.toml)
  -h, --help            help for vantrel
  -t, --toggle          Help message for toggle

Use "vantrel [command] --help" for more information about a command.
)";

// The root's usage block before its --help flag exists (the help command
// shows it for an unknown topic).
const std::string kRootUsageWithoutHelpFlag = R"(Usage:
  vantrel [command]

Available Commands:
  add         A brief description of your command
  help        Help about any command
  load        A brief description of your command

Flags:
      --config string   config file (default is $HOME/.vantrel.toml)
  -t, --toggle          Help message for toggle

Use "vantrel [command] --help" for more information about a command.
)";

std::string commandUsage(const std::string& useLine, const std::string& name) {
  return "Usage:\n"
         "  vantrel " +
         useLine +
         " [flags]\n"
         "\n"
         "Flags:\n"
         "  -h, --help   help for " +
         name +
         "\n"
         "\n"
         "Global Flags:\n"
         "      --config string   config file (default is $HOME/.vantrel.toml)\n";
}

const std::string kAddUsage = commandUsage("add", "add");
const std::string kLoadUsage = commandUsage("load", "load");
const std::string kHelpUsage = commandUsage("help [command]", "help");

const std::string kRootHelp = kRootPage + kRootUsage;
const std::string kAddHelp = kCommandPage + kAddUsage;
const std::string kLoadHelp = kCommandPage + kLoadUsage;
const std::string kHelpHelp =
    "Help provides help for any command in the application.\n"
    "Simply type vantrel help [path to command] for full details.\n\n" +
    kHelpUsage;

// A flag error: the message after "Error:" and the failing command's usage
// block on standard error, the bare message on standard output.
struct Expected {
  // Full contents of the two streams, not fragments, since check compares for equality.
  std::string out, err;
};
// The usage block already ends in a newline, so the one added here leaves an empty line at the end
// of standard error.
Expected flagError(const std::string& message, const std::string& usage) {
  return {message + "\n", "Error: " + message + "\n" + usage + "\n"};
}
// Prints a hint in place of a usage block. A message with suggestions ends in a newline of its
// own, which makes an empty line before "Run" on standard error and one at the end of standard
// output.
Expected unknownCommand(const std::string& message) {
  return {message + "\n", "Error: " + message + "\nRun 'vantrel --help' for usage.\n"};
}

// kNever makes check assert that no .vantrel directory appeared. kRuns adds no assertion; there
// the "Using config file" line in the expected output shows that the hook ran.
enum class Hook { kRuns, kNever };

// One command line and all it should produce. Rows are written as positional braces, so the order
// of the fields matters.
struct Case {
  // Without the program name, which check puts in front; {home} is expanded here too.
  std::vector<std::string> args;
  std::string out;
  std::string err;
  int status;
  Hook hook;
  // Last and defaulted, so rows for the real executable can leave it out.
  bool probe = false;  // run through cli_probe
};

std::string expand(std::string text, const std::string& home) {
  const std::string token = "{home}";
  for (size_t at = text.find(token); at != std::string::npos; at = text.find(token, at)) {
    text.replace(at, token.size(), home);
    // Continues after the inserted path, so a home that itself held {home} would not be replaced
    // again without end.
    at += home.size();
  }
  return text;
}

// Labels a failed expectation with its row. The arguments appear as the table has them, with
// {home} unexpanded, so the row is easy to find.
std::string show(const std::vector<std::string>& args) {
  std::string line = "vantrel";
  for (const std::string& a : args) line += " '" + a + "'";
  return line;
}

// Every call makes its own home, so a .vantrel directory left by one row can't satisfy or upset
// the assertions of the next.
void check(const Case& c) {
  harness::TempDir home;
  // A settings file for --config to name: it exists and is valid TOML.
  harness::WriteFile(home / "c.toml", "");
  harness::RunOptions options;
  options.env = {{"HOME", home.path()}};
  std::vector<std::string> args;
  for (const std::string& a : c.args) args.push_back(expand(a, home.path()));
  // argv[0] is either the probe or vantrel, case by case, hence harness::Run
  // rather than blackbox::RunVantrel.
  args.insert(args.begin(), c.probe ? kProbe : std::string(VANTREL_BIN));
  harness::RunResult r = harness::Run(args, options);
  EXPECT_EQ(r.out, expand(c.out, home.path())) << show(c.args);
  EXPECT_EQ(r.err, expand(c.err, home.path())) << show(c.args);
  EXPECT_EQ(r.status, c.status) << show(c.args);
  if (c.hook == Hook::kNever) {
    EXPECT_FALSE(harness::Exists(home / ".vantrel")) << show(c.args) << ": the hook ran";
  }
}

// The file named by "--config f" is never read, because the hook that would read it doesn't run
// for a help page. In "--config add" the word add is the flag's value, and after "--" it is no
// longer taken as a command, so both show the root's page.
TEST(CommandLine, HelpPagesNeedNoSettings) {
  const Case cases[] = {
      {{}, kRootHelp, "", 0, Hook::kNever},
      {{"-h"}, kRootHelp, "", 0, Hook::kNever},
      {{"--help"}, kRootHelp, "", 0, Hook::kNever},
      {{"add", "-h"}, kAddHelp, "", 0, Hook::kNever},
      {{"load", "--help"}, kLoadHelp, "", 0, Hook::kNever},
      {{"add", "--help=true", "x"}, kAddHelp, "", 0, Hook::kNever},
      {{"-t"}, kRootHelp, "", 0, Hook::kNever},
      {{"--toggle=false"}, kRootHelp, "", 0, Hook::kNever},
      {{"-tt", "--config", "f"}, kRootHelp, "", 0, Hook::kNever},
      {{"--", "add"}, kRootHelp, "", 0, Hook::kNever},
      // The help flag isn't known while the command is resolved, so it takes
      // the next word with it and the root's page is shown.
      {{"-h", "add"}, kRootHelp, "", 0, Hook::kNever},
      {{"--help", "add"}, kRootHelp, "", 0, Hook::kNever},
      {{"--config", "add"}, kRootHelp, "", 0, Hook::kNever},
  };
  for (const Case& c : cases) check(c);
}

TEST(CommandLine, HelpCommandRunsTheHookFirst) {
  const Case cases[] = {
      {{"help"}, kUsingConfig + kRootHelp, "", 0, Hook::kRuns},
      {{"help", "add"}, kUsingConfig + kAddHelp, "", 0, Hook::kRuns},
      {{"help", "load"}, kUsingConfig + kLoadHelp, "", 0, Hook::kRuns},
      {{"help", "help"}, kUsingConfig + kHelpHelp, "", 0, Hook::kRuns},
      {{"help", "add", "more"}, kUsingConfig + kAddHelp, "", 0, Hook::kRuns},
      {{"help", "nosuch"}, kUsingConfig, "Unknown help topic [`nosuch`]\n" + kRootUsageWithoutHelpFlag, 0, Hook::kRuns},
      {{"help", "no", "such"},
       kUsingConfig,
       "Unknown help topic [`no` `such`]\n" + kRootUsageWithoutHelpFlag,
       0,
       Hook::kRuns},
      {{"help", "a`b"}, kUsingConfig, "Unknown help topic [\"a`b\"]\n" + kRootUsageWithoutHelpFlag, 0, Hook::kRuns},
      {{"help", "-h"}, kHelpHelp, "", 0, Hook::kNever},
  };
  for (const Case& c : cases) check(c);
}

TEST(CommandLine, UnknownCommandsAreRefusedWithSuggestions) {
  const struct {
    std::vector<std::string> args;
    Expected expected;
  } cases[] = {
      {{"nosuch"}, unknownCommand("unknown command \"nosuch\" for \"vantrel\"")},
      {{"--config", "f", "nosuch", "add"}, unknownCommand("unknown command \"nosuch\" for \"vantrel\"")},
      {{"Add"}, unknownCommand("unknown command \"Add\" for \"vantrel\"\n\nDid you mean this?\n\tadd\n")},
      {{"lod"}, unknownCommand("unknown command \"lod\" for \"vantrel\"\n\nDid you mean this?\n\tadd\n\tload\n")},
      {{"ad"}, unknownCommand("unknown command \"ad\" for \"vantrel\"\n\nDid you mean this?\n\tadd\n\tload\n")},
      {{"hel"}, unknownCommand("unknown command \"hel\" for \"vantrel\"")},
      {{"a\x1b[2J"}, unknownCommand("unknown command \"a\\x1b[2J\" for \"vantrel\"")},
  };
  for (const auto& c : cases) check({c.args, c.expected.out, c.expected.err, 1, Hook::kNever});
}

TEST(CommandLine, FlagErrorsShowTheFailingCommandsUsage) {
  const struct {
    std::vector<std::string> args;
    Expected expected;
  } cases[] = {
      {{"add", "-t"}, flagError("unknown shorthand flag: 't' in -t", kAddUsage)},
      {{"-t", "add"}, flagError("unknown shorthand flag: 't' in -t", kAddUsage)},
      {{"-tx"}, flagError("unknown shorthand flag: 'x' in -tx", kRootUsage)},
      {{"--toggle=maybe"},
       flagError("invalid argument \"maybe\" for \"-t, --toggle\" flag: expected true or false", kRootUsage)},
      {{"load", "--help=yes"},
       flagError("invalid argument \"yes\" for \"-h, --help\" flag: expected true or false", kLoadUsage)},
      {{"add", "--config"}, flagError("flag needs an argument: --config", kAddUsage)},
      {{"add", "--bogus", "--help"}, flagError("unknown flag: --bogus", kAddUsage)},
      {{"add", "--help", "--bogus"}, flagError("unknown flag: --bogus", kAddUsage)},
      {{"--bogus", "add"}, flagError("unknown flag: --bogus", kRootUsage)},
      {{"--bogus=1"}, flagError("unknown flag: --bogus", kRootUsage)},
      {{"help", "-t"}, flagError("unknown shorthand flag: 't' in -t", kHelpUsage)},
      {{"---config"}, flagError("bad flag syntax: ---config", kRootUsage)},
      {{"load", "--=f"}, flagError("bad flag syntax: --=f", kLoadUsage)},
  };
  for (const auto& c : cases) check({c.args, c.expected.out, c.expected.err, 1, Hook::kNever});
}

TEST(CommandLine, ActionsGetTheConfigFlagAndTheirArguments) {
  // With --config the hook reads the named file and says so.
  const std::string usingGiven = "Using config file: {home}/c.toml\n";
  const Case cases[] = {
      {{"add"}, kUsingConfig + "add ran: cfgFile=\"\" args=[]\n", "", 0, Hook::kRuns, true},
      {{"load"}, kUsingConfig + "load ran: cfgFile=\"\" args=[]\n", "", 0, Hook::kRuns, true},
      {{"add", "extra", "words"},
       kUsingConfig + "add ran: cfgFile=\"\" args=[`extra` `words`]\n",
       "",
       0,
       Hook::kRuns,
       true},
      {{"add", "--", "-h"}, kUsingConfig + "add ran: cfgFile=\"\" args=[`-h`]\n", "", 0, Hook::kRuns, true},
      {{"--config", "{home}/c.toml", "add"},
       usingGiven + "add ran: cfgFile=\"{home}/c.toml\" args=[]\n",
       "",
       0,
       Hook::kRuns,
       true},
      {{"add", "--config", "{home}/c.toml"},
       usingGiven + "add ran: cfgFile=\"{home}/c.toml\" args=[]\n",
       "",
       0,
       Hook::kRuns,
       true},
      {{"load", "--config={home}/c.toml", "x"},
       usingGiven + "load ran: cfgFile=\"{home}/c.toml\" args=[`x`]\n",
       "",
       0,
       Hook::kRuns,
       true},
      {{"", "add", "", "x"}, kUsingConfig + "add ran: cfgFile=\"\" args=[`` `` `x`]\n", "", 0, Hook::kRuns, true},
      {{"add", "--help=false"}, kUsingConfig + "add ran: cfgFile=\"\" args=[]\n", "", 0, Hook::kRuns, true},
  };
  for (const Case& c : cases) check(c);
}

// The version of the CMake project, as the top CMakeLists.txt declares it.
std::string projectVersion() {
  std::string cmake = harness::ReadFile(std::string(VANTREL_SOURCE_DIR) + "/CMakeLists.txt");
  const std::string key = "project(vantrel VERSION ";
  size_t at = cmake.find(key);
  if (at == std::string::npos) return "(no version in CMakeLists.txt)";
  at += key.size();
  return cmake.substr(at, cmake.find_first_of(" )", at) - at);
}

TEST(CommandLine, VersionFlagOfTheRootNeedsNoSettings) {
  const std::string version = "vantrel " + projectVersion() + "\n";
  // The fallback text of projectVersion holds no digit, so a missing version stops the test here
  // instead of failing each row below.
  ASSERT_NE(version.find_first_of("0123456789"), std::string::npos) << version;
  // The rows that also name add or load use the probe, so a wrong resolution would only report the
  // action. --help wins over --version when both are given.
  const Case cases[] = {
      {{"--version"}, version, "", 0, Hook::kNever},
      {{"--version", "add"}, version, "", 0, Hook::kNever, true},
      {{"--version", "load"}, version, "", 0, Hook::kNever, true},
      {{"-t", "--config", "f", "--version"}, version, "", 0, Hook::kNever},
      {{"--version=false"}, kRootHelp, "", 0, Hook::kNever},
      {{"--version", "--help"}, kRootHelp, "", 0, Hook::kNever},
  };
  for (const Case& c : cases) check(c);

  // Only the root knows --version. With "=1" the flag has its value and leaves the next word
  // alone, so "--version=1 add" resolves to add, which rejects it.
  const struct {
    std::vector<std::string> args;
    Expected expected;
  } errors[] = {
      {{"--version", "--bogus"}, flagError("unknown flag: --bogus", kRootUsage)},
      {{"--version=maybe"},
       flagError("invalid argument \"maybe\" for \"--version\" flag: expected true or false", kRootUsage)},
      {{"-v"}, flagError("unknown shorthand flag: 'v' in -v", kRootUsage)},
      {{"add", "--version"}, flagError("unknown flag: --version", kAddUsage)},
      {{"--version=1", "add"}, flagError("unknown flag: --version", kAddUsage)},
      {{"help", "--version"}, flagError("unknown flag: --version", kHelpUsage)},
  };
  for (const auto& c : errors) check({c.args, c.expected.out, c.expected.err, 1, Hook::kNever});
  // Like --help, the flag takes the word after it while the command is
  // resolved, so a second word is a command of its own.
  const Expected unknown = unknownCommand("unknown command \"x\" for \"vantrel\"");
  check({{"--version", "load", "x"}, unknown.out, unknown.err, 1, Hook::kNever});
}

TEST(CommandLine, OutputStaysInOrderWhenBothStreamsShareOnePipe) {
  harness::TempDir home;
  harness::RunOptions options;
  options.env = {{"HOME", home.path()}};
  harness::RunResult r =
      harness::Run({"/bin/sh", "-c", "exec \"$0\" \"$@\" 2>&1", VANTREL_BIN, "help", "nosuch"}, options);
  EXPECT_EQ(r.out, expand(kUsingConfig, home.path()) + "Unknown help topic [`nosuch`]\n" + kRootUsageWithoutHelpFlag);
  EXPECT_EQ(r.status, 0);

  r = harness::Run({"/bin/sh", "-c", "exec \"$0\" \"$@\" 2>&1", VANTREL_BIN, "nosuch"}, options);
  const std::string message = "unknown command \"nosuch\" for \"vantrel\"";
  EXPECT_EQ(r.out, "Error: " + message + "\nRun 'vantrel --help' for usage.\n" + message + "\n");
  EXPECT_EQ(r.status, 1);
}

}  // namespace
