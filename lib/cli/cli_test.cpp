// Unit tests of the command tree: boolean words, quoting, suggestions,
// command resolution, flag parsing, usage alignment and the run itself.
#include "lib/cli/cli.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace cli {
namespace {

// Checks the command tree from its text helpers up to whole runs, mostly by comparing complete
// strings, so a changed space in a message or page fails a test. Tables of cases feed words or
// argument lists to the function under test, and show renders a list both for failure messages and
// for the recorded calls. Tree supplies a ready-made program whose hook and actions append to one
// list, where a test reads what ran and in which order. The run tests go through execute, which
// points the tree's two streams at Capture objects, runs it and returns both texts with the error.
std::string show(const std::vector<std::string>& args) {
  std::string out = "{";
  for (size_t i = 0; i < args.size(); ++i) out += (i ? ", " : "") + Quote(args[i]);
  return out + "}";
}

// A small tree shaped like a typical program: a root without an action,
// a persistent text flag, a local boolean with a letter, two children.
struct Tree {
  // The flags write through pointers to these members and the actions capture this, so a copied or
  // moved Tree would still write into the old object. The tests build theirs in place and pass it
  // by reference.
  std::string config;
  bool toggle = false;
  std::vector<std::string> calls;  // "hook", "add ...", "load ..."
  Command root{"prog", "root short", "root long\n\n"};
  // The empty long text matters: the help page of this command is expected to open with the short
  // text instead.
  Command add{"add", "add short", "",
              [this](Command&, const std::vector<std::string>& a) { calls.push_back("add " + show(a)); }};
  Command load{"load", "load short", "load long",
               [this](Command&, const std::vector<std::string>& a) { calls.push_back("load " + show(a)); }};

  Tree() {
    root.AddCommand(add);
    root.AddCommand(load);
    // The hook shares the list with the actions, so their relative order can be checked, and an
    // empty list shows that the run ended before the hooks.
    root.OnInitialize([this] { calls.push_back("hook"); });
    // The letter 0 means that the flag has none, so it is reached only as --config. Being
    // persistent, it is accepted after add and load as well.
    root.PersistentFlags().Text(&config, "config", 0, "", "config file");
    // Local to the root: add rejects -t as unknown, although a -t in front of the word add is
    // still skipped while the command is looked up.
    root.Flags().Bool(&toggle, "toggle", 't', false, "a toggle");
  }
};

// Everything written to a stdio stream, read back when the test asks.
class Capture {
 public:
  // open_memstream keeps the addresses of data_ and size_ and updates both on a flush or close, so
  // a Capture must stay where it was built.
  Capture() : file_(open_memstream(&data_, &size_)) {}
  // The stream owns the use of the buffer until it is closed; only then may the buffer be freed,
  // which is left to the caller of open_memstream.
  ~Capture() {
    std::fclose(file_);
    std::free(data_);
  }
  std::FILE* file() { return file_; }
  // Without the flush, data_ and size_ may lag behind what was written. The result is a copy, so
  // it outlives the Capture.
  std::string text() {
    std::fflush(file_);
    return std::string(data_, size_);
  }

 private:
  // This member and size_ must stay declared before file_. Members are initialised in declaration
  // order, so the defaults here are set before open_memstream receives the addresses and can't
  // overwrite what it stores.
  char* data_ = nullptr;
  size_t size_ = 0;
  std::FILE* file_;
};

TEST(ParseBool, AcceptsTheBooleanWordsOnly) {
  const struct {
    const char* word;
    bool value;
  } good[] = {{"1", true},  {"t", true},  {"T", true},  {"true", true},   {"TRUE", true},   {"True", true},
              {"0", false}, {"f", false}, {"F", false}, {"false", false}, {"FALSE", false}, {"False", false}};
  for (const auto& c : good) {
    status::Result<bool> r = ParseBool(c.word);
    // The assertion ends the test on a failed result, so value() is reached only when there is a
    // value.
    ASSERT_TRUE(r.ok()) << c.word;
    EXPECT_EQ(r.value(), c.value) << c.word;
  }
  // Case is not folded in general: TRUE and True are accepted, tRUE is not. Surrounding spaces are
  // not trimmed, and the empty word is an error rather than false.
  for (const char* word : {"", "yes", "no", "tRUE", "fAlse", "2", " true", "true ", "on"}) {
    EXPECT_FALSE(ParseBool(word).ok()) << Quote(word);
  }
}

TEST(Quote, EscapesWhatATerminalWouldNotShowAsItself) {
  const struct {
    std::string in, want;
  } cases[] = {
      {"plain", "\"plain\""},
      {"", "\"\""},
      {"a\"b\\c", "\"a\\\"b\\\\c\""},
      {"tab\there\n", "\"tab\\there\\n\""},
      {"\x1b[2J", "\"\\x1b[2J\""},
      {"\x7f", "\"\\u007f\""},
      {"\xff", "\"\\xff\""},               // invalid byte
      {"caf\xc3\xa9", "\"caf\xc3\xa9\""},  // printable UTF-8 stays
      {"\xc2\x9b", "\"\\u009b\""},         // C1 control
      {"\xc2\xa0", "\"\\u00a0\""},         // no-break space
      {"\xf3\xa0\x80\x81", "\"\\U000e0001\""},
  };
  for (const auto& c : cases) EXPECT_EQ(Quote(c.in), c.want) << show({c.in});
}

// A space may stand between back quotes. A back quote or an escape character in the word switches
// that word alone to the double-quoted form, and an empty list still gives its brackets.
TEST(QuoteList, BackQuotesEachWordUnlessItCannotBe) {
  EXPECT_EQ(QuoteList({"nosuch"}), "[`nosuch`]");
  EXPECT_EQ(QuoteList({"a", "b c"}), "[`a` `b c`]");
  EXPECT_EQ(QuoteList({"a`b", "x\x1b"}), "[\"a`b\" \"x\\x1b\"]");
  EXPECT_EQ(QuoteList({}), "[]");
}

// The count covers insertions, deletions and replacements of one character. A swap has no
// discount: laod to load costs 2. Length is measured in characters, so the two-byte letter against
// e costs 1, not 2.
TEST(Distance, CountsCharacterEditsIgnoringCase) {
  const struct {
    const char* a;
    const char* b;
    int want;
  } cases[] = {
      {"add", "add", 0}, {"ADD", "add", 0}, {"ad", "add", 1},     {"lod", "load", 1},   {"laod", "load", 2},
      {"xyz", "add", 3}, {"", "load", 4},   {"loads", "load", 1}, {"\xc3\xa9", "e", 1},  // one character, two bytes
  };
  for (const auto& c : cases) EXPECT_EQ(Distance(c.a, c.b), c.want) << c.a << " / " << c.b;
}

// Order follows registration, not closeness: lod is 1 edit from load and 2 from add, yet add comes
// first. The limit of 2 admits loader for load, while loadingx is 4 edits away and gets nothing.
// The words hel and zet begin the names help and zeta, which shows that those two are left out for
// what they are and not for being too far off.
TEST(SuggestionsFor, ListsNearOrPrefixedRunnableChildrenInRegistrationOrder) {
  Tree t;
  Command group("zeta", "", "");  // no action and no children: never suggested
  t.root.AddCommand(group);
  Command nested("alpha", "", "");  // no action but a runnable child: suggested
  Command leaf("leaf", "", "", [](Command&, const std::vector<std::string>&) {});
  nested.AddCommand(leaf);
  t.root.AddCommand(nested);
  Capture sink;
  // Keeps the help page printed by the next call out of the test's own output.
  t.root.SetOutput(sink.file(), sink.file());
  t.root.Execute({"-h"});  // adds the help command, which is never suggested

  const struct {
    const char* typed;
    std::vector<std::string> want;
  } cases[] = {
      {"lod", {"add", "load"}},  // "lod" is within 2 of both
      {"ad", {"add", "load"}},  {"LOA", {"load"}}, {"lo", {"load"}}, {"loader", {"load"}},
      {"loadingx", {}},         {"hel", {}},       {"zet", {}},      {"alph", {"alpha"}},
      {"ALPHAS", {"alpha"}},    {"qqqqq", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(t.root.SuggestionsFor(c.typed), c.want) << c.typed;
}

// The lookup has to guess which words are flag values. A known boolean skips only itself, a known
// text flag written without = also skips the next word, and an unknown flag is treated as if it
// took a value, so add after --bogus is not seen as a command. A lone -- ends the search. Names
// match by exact case, though suggestions ignore case: Add is an error that suggests add.
TEST(Find, ResolvesTheCommandBeforeFlagsAreParsed) {
  const struct {
    std::vector<std::string> args;
    std::string command;
    std::vector<std::string> rest;
    std::string error;
  } cases[] = {
      {{}, "prog", {}, ""},
      {{"add"}, "add", {}, ""},
      {{"add", "x", "y"}, "add", {"x", "y"}, ""},
      {{"", "add"}, "add", {""}, ""},
      {{"--config", "f", "add"}, "add", {"--config", "f"}, ""},
      {{"--config=f", "load"}, "load", {"--config=f"}, ""},
      {{"--config", "add"}, "prog", {"--config", "add"}, ""},  // add is the value
      {{"-t", "add"}, "add", {"-t"}, ""},                      // a known boolean
      {{"--toggle", "add"}, "add", {"--toggle"}, ""},
      {{"-h", "add"}, "prog", {"-h", "add"}, ""},  // help isn't known yet
      {{"--help", "add"}, "prog", {"--help", "add"}, ""},
      {{"--bogus", "add"}, "prog", {"--bogus", "add"}, ""},
      {{"-x", "add"}, "prog", {"-x", "add"}, ""},
      {{"-tt", "add"}, "add", {"-tt"}, ""},  // groups skip only themselves
      {{"-", "add"}, "add", {"-"}, ""},
      {{"--", "add"}, "prog", {"--", "add"}, ""},
      {{"Add"}, "prog", {"Add"}, "unknown command \"Add\" for \"prog\"\n\nDid you mean this?\n\tadd\n"},
      {{"ad"}, "prog", {"ad"}, "unknown command \"ad\" for \"prog\"\n\nDid you mean this?\n\tadd\n\tload\n"},
      {{"nosuch", "add"}, "prog", {"nosuch", "add"}, "unknown command \"nosuch\" for \"prog\""},
      {{"add", "nosuch"}, "add", {"nosuch"}, ""},  // words below the root are arguments
      {{"a\x1b"}, "prog", {"a\x1b"}, "unknown command \"a\\x1b\" for \"prog\"\n\nDid you mean this?\n\tadd\n"},
      // The first argument equal to the name is the one removed.
      {{"--config", "add", "-t", "add"}, "add", {"--config", "-t", "add"}, ""},
  };
  for (const auto& c : cases) {
    // Built anew for each case, so nothing a lookup leaves in the tree can reach the next one.
    Tree t;
    Command::Found found = t.root.Find(c.args);
    // On an error the command is still set, to the root, and the arguments come back unchanged;
    // the table checks all three results together.
    EXPECT_EQ(found.command->Name(), c.command) << show(c.args);
    EXPECT_EQ(found.args, c.rest) << show(c.args);
    EXPECT_EQ(found.error.ok() ? "" : found.error.message(), c.error) << show(c.args);
  }
}

// Expected values after an error matter too: flags read before the failing one keep their effect,
// so -tx reports x but leaves toggle true. In -tcf the boolean t is followed by c, which takes the
// remaining f as its value.
TEST(ParseFlags, ReadsEveryFormAndStopsAtTheFirstError) {
  const struct {
    std::vector<std::string> args;
    std::string config;
    bool toggle;
    std::vector<std::string> positional;
    std::string error;
  } cases[] = {
      {{}, "", false, {}, ""},
      {{"--config", "f"}, "f", false, {}, ""},
      {{"--config=f=g"}, "f=g", false, {}, ""},
      {{"--config="}, "", false, {}, ""},
      {{"--config", "--toggle"}, "--toggle", false, {}, ""},  // the next argument, whatever it is
      {{"-cf"}, "f", false, {}, ""},
      {{"-c=f"}, "f", false, {}, ""},
      {{"-c", "f"}, "f", false, {}, ""},
      {{"-c="}, "", false, {}, ""},
      {{"-tcf"}, "f", true, {}, ""},
      {{"-t"}, "", true, {}, ""},
      {{"-tt"}, "", true, {}, ""},
      {{"-t=false"}, "", false, {}, ""},
      {{"--toggle"}, "", true, {}, ""},
      {{"--toggle=F"}, "", false, {}, ""},
      {{"--toggle", "false"}, "", true, {"false"}, ""},  // a boolean takes no next argument
      {{"a", "-t", "", "-", "b"}, "", true, {"a", "", "-", "b"}, ""},
      {{"--", "-t", "--config"}, "", false, {"-t", "--config"}, ""},
      {{"--bogus"}, "", false, {}, "unknown flag: --bogus"},
      {{"--bogus=1"}, "", false, {}, "unknown flag: --bogus"},
      {{"--Config", "f"}, "", false, {}, "unknown flag: --Config"},
      {{"-x"}, "", false, {}, "unknown shorthand flag: 'x' in -x"},
      {{"-tx"}, "", true, {}, "unknown shorthand flag: 'x' in -tx"},
      {{"-t\xc3\xa9"}, "", true, {}, "unknown shorthand flag: '\xc3\xa9' in -t\xc3\xa9"},
      {{"-'"}, "", false, {}, "unknown shorthand flag: '\\'' in -'"},
      {{"--config"}, "", false, {}, "flag needs an argument: --config"},
      {{"-c"}, "", false, {}, "flag needs an argument: 'c' in -c"},
      {{"-tc"}, "", true, {}, "flag needs an argument: 'c' in -tc"},
      {{"--toggle=maybe"},
       "",
       false,
       {},
       "invalid argument \"maybe\" for \"-t, --toggle\" flag: expected true or false"},
      {{"-t="}, "", false, {}, "invalid argument \"\" for \"-t, --toggle\" flag: expected true or false"},
      {{"--verbose=no"}, "", false, {}, "invalid argument \"no\" for \"--verbose\" flag: expected true or false"},
      {{"---config"}, "", false, {}, "bad flag syntax: ---config"},
      {{"--=x"}, "", false, {}, "bad flag syntax: --=x"},
      {{"--bogus", "--toggle"}, "", false, {}, "unknown flag: --bogus"},  // stops at the first
  };
  for (const auto& c : cases) {
    // Unlike Tree, this command gives config a letter, which the one-letter forms in the table
    // need.
    Command root("prog", "", "");
    std::string config;
    bool toggle = false, verbose = false;
    root.PersistentFlags().Text(&config, "config", 'c', "", "");
    root.Flags().Bool(&toggle, "toggle", 't', false, "");
    // Has no letter, so the error for --verbose=no names the flag without the "-x, " part that
    // toggle shows.
    root.Flags().Bool(&verbose, "verbose", 0, false, "");
    status::Error e = root.ParseFlags(c.args);
    EXPECT_EQ(e.ok() ? "" : e.message(), c.error) << show(c.args);
    EXPECT_EQ(config, c.config) << show(c.args);
    EXPECT_EQ(toggle, c.toggle) << show(c.args);
    // After an error the positional list holds only what was read before the failure, so it is
    // compared on success alone.
    if (e.ok()) {
      EXPECT_EQ(root.Args(), c.positional) << show(c.args);
    }
  }
}

TEST(ParseFlags, ChildAcceptsPersistentButNotLocalFlagsOfItsParent) {
  Tree t;
  EXPECT_TRUE(t.add.ParseFlags({"x", "--config", "f", "y"}).ok());
  EXPECT_EQ(t.config, "f");
  // Checked before the next ParseFlags call, because each call empties the list first.
  EXPECT_EQ(t.add.Args(), (std::vector<std::string>{"x", "y"}));
  EXPECT_EQ(t.add.ParseFlags({"-t"}).message(), "unknown shorthand flag: 't' in -t");
  EXPECT_EQ(t.add.ParseFlags({"--toggle"}).message(), "unknown flag: --toggle");
}

// Names are padded to the longest one plus a space: synchronise-all has 15 characters, so the
// short texts start 16 columns after the name begins. In the flag list the longest entry is
// "--level string" with 14 characters, followed by three spaces, and a flag without a letter is
// indented as if it had one. Global flags are aligned on their own.
TEST(Usage, AlignsCommandsAndFlagHelpTexts) {
  Command root("tool", "", "");
  std::string path, level;
  // The variable yes also gets true as its flag default and so shows "(default true)"; a default
  // of false or an empty text is not mentioned on the page.
  bool dry = false, yes = true;
  root.PersistentFlags().Text(&path, "path", 'p', "", "where");
  auto noop = [](Command&, const std::vector<std::string>&) {};
  Command shortName("go", "go short", "", noop);
  Command longName("synchronise-all", "sync short", "", noop);
  Command idle("idle", "never listed", "");
  // Registered before go but expected after it, so the listing can't simply follow registration
  // order.
  root.AddCommand(longName);
  root.AddCommand(shortName);
  root.AddCommand(idle);
  longName.Flags().Bool(&dry, "dry-run", 'n', false, "only show");
  longName.Flags().Bool(&yes, "yes", 0, true, "answer yes");
  longName.Flags().Text(&level, "level", 0, "normal", "how much");
  // Called by hand because no run takes place here. The root gets no such call, and its expected
  // page lists no --help.
  longName.InitDefaultHelpFlag();

  EXPECT_EQ(root.UsageString(),
            "Usage:\n"
            "  tool [command]\n"
            "\n"
            "Available Commands:\n"
            "  go              go short\n"
            "  synchronise-all sync short\n"
            "\n"
            "Flags:\n"
            "  -p, --path string   where\n"
            "\n"
            "Use \"tool [command] --help\" for more information about a command.\n");
  EXPECT_EQ(longName.HelpString(),
            "sync short\n"
            "\n"
            "Usage:\n"
            "  tool synchronise-all [flags]\n"
            "\n"
            "Flags:\n"
            "  -n, --dry-run        only show\n"
            "  -h, --help           help for synchronise-all\n"
            "      --level string   how much (default \"normal\")\n"
            "      --yes            answer yes (default true)\n"
            "\n"
            "Global Flags:\n"
            "  -p, --path string   where\n");
}

// The letter h belongs to host already, and one letter can't name two flags, so help keeps only
// its long form.
TEST(Usage, HelpFlagGetsNoLetterWhenHIsTaken) {
  Command root("tool", "", "", [](Command&, const std::vector<std::string>&) {});
  std::string host;
  root.Flags().Text(&host, "host", 'h', "", "server");
  root.InitDefaultHelpFlag();
  EXPECT_EQ(root.UsageString(),
            "Usage:\n"
            "  tool [flags]\n"
            "\n"
            "Flags:\n"
            "      --help          help for tool\n"
            "  -h, --host string   server\n");
}

// Hiding affects pages only; the last lines set both hidden flags through ParseFlags. The name
// column shows its minimum here: sub is padded to 12 characters although no listed name is longer.
TEST(Usage, HiddenFlagsWorkButAreNotListed) {
  Command root("tool", "", "", [](Command&, const std::vector<std::string>&) {});
  Command child("sub", "sub short", "", [](Command&, const std::vector<std::string>&) {});
  root.AddCommand(child);
  std::string secret, trace;
  root.PersistentFlags().Text(&secret, "secret", 's', "", "not shown");
  root.Flags().Text(&trace, "trace", 0, "", "not shown either");
  // Each flag has to be marked in the set that holds it: secret is persistent, trace is local.
  EXPECT_TRUE(root.PersistentFlags().MarkHidden("secret"));
  EXPECT_TRUE(root.Flags().MarkHidden("trace"));
  EXPECT_FALSE(root.Flags().MarkHidden("nosuch"));
  // Gives the child one shown flag, so it has a Flags section, while its only inherited flag is
  // hidden and no Global Flags section appears.
  child.InitDefaultHelpFlag();

  // A command whose only flags are hidden has no flag sections and no
  // "[flags]"; one with a shown flag lists only that one.
  EXPECT_EQ(root.UsageString(),
            "Usage:\n"
            "  tool\n"
            "  tool [command]\n"
            "\n"
            "Available Commands:\n"
            "  sub         sub short\n"
            "\n"
            "Use \"tool [command] --help\" for more information about a command.\n");
  EXPECT_EQ(child.UsageString(),
            "Usage:\n"
            "  tool sub [flags]\n"
            "\n"
            "Flags:\n"
            "  -h, --help   help for sub\n");
  EXPECT_TRUE(child.ParseFlags({"-s", "x"}).ok());
  EXPECT_EQ(secret, "x");
  EXPECT_TRUE(root.ParseFlags({"--trace=y"}).ok());
  EXPECT_EQ(trace, "y");
}

struct Outcome {
  std::string out, err;
  status::Error error;
};

// Runs the tree once with both streams captured. It can be called repeatedly on one Tree, which
// keeps its state between calls.
Outcome execute(Tree& t, const std::vector<std::string>& args) {
  Capture out, err;
  t.root.SetOutput(out.file(), err.file());
  Outcome r;
  r.error = t.root.Execute(args);
  r.out = out.text();
  r.err = err.text();
  // The captured streams are closed when this function returns, so the tree must let go of them
  // first.
  t.root.SetOutput(nullptr, nullptr);
  return r;
}

// The -- ends flag parsing, so -h reaches the action as a plain argument instead of asking for
// help. The value f is consumed by --config and does not appear among the arguments.
TEST(Execute, RunsHooksThenTheActionWithPositionalArguments) {
  Tree t;
  Outcome r = execute(t, {"--config", "f", "add", "x", "--", "-h"});
  EXPECT_TRUE(r.error.ok());
  EXPECT_EQ(t.config, "f");
  EXPECT_EQ(t.calls, (std::vector<std::string>{"hook", "add {\"x\", \"-h\"}"}));
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "");
}

TEST(Execute, HooksRunFromTheRootDown) {
  Tree t;
  t.load.OnInitialize([&t] { t.calls.push_back("load hook"); });
  execute(t, {"load"});
  EXPECT_EQ(t.calls, (std::vector<std::string>{"hook", "load hook", "load {}"}));
}

// Not even the hooks may run in these cases. They cover a root without an action, with and without
// valid flags, a help request before or after a command name, an unknown flag on either side of
// -h, and an unknown command.
TEST(Execute, HelpAndFlagErrorsRunNothing) {
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{{},
                                                                                    {"-h"},
                                                                                    {"add", "--help"},
                                                                                    {"-t", "--toggle=0"},
                                                                                    {"add", "-t"},
                                                                                    {"add", "--bogus", "-h"},
                                                                                    {"add", "-h", "--bogus"},
                                                                                    {"nosuch"},
                                                                                    {"-h", "add"}}) {
    Tree t;
    execute(t, args);
    EXPECT_TRUE(t.calls.empty()) << show(args);
  }
}

// The page lists config under the global flags but not toggle, which is local to the root.
TEST(Execute, PrintsHelpPageOnOutput) {
  Tree t;
  Outcome r = execute(t, {"add", "--help=true"});
  EXPECT_TRUE(r.error.ok());
  EXPECT_EQ(r.out,
            "add short\n\n"
            "Usage:\n"
            "  prog add [flags]\n"
            "\n"
            "Flags:\n"
            "  -h, --help   help for add\n"
            "\n"
            "Global Flags:\n"
            "      --config string   config file\n");
  EXPECT_EQ(r.err, "");
}

// The root knows -t as a boolean, so the lookup steps over it and finds add. Parsing then happens
// with the flags of add, which reject -t, and the usage shown is that of add.
TEST(Execute, FlagErrorGoesToErrorStreamWithTheFailingCommandsUsage) {
  Tree t;
  Outcome r = execute(t, {"-t", "add"});
  EXPECT_EQ(r.error.message(), "unknown shorthand flag: 't' in -t");
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "Error: unknown shorthand flag: 't' in -t\n" + t.add.UsageString() + "\n");
}

TEST(Execute, UnknownCommandPointsAtTheRootsHelp) {
  Tree t;
  Outcome r = execute(t, {"lod"});
  const std::string message = "unknown command \"lod\" for \"prog\"\n\nDid you mean this?\n\tadd\n\tload\n";
  EXPECT_EQ(r.error.message(), message);
  EXPECT_EQ(r.out, "");
  // A message with suggestions already ends in a line break, so the one added here leaves a blank
  // line before the hint.
  EXPECT_EQ(r.err, "Error: " + message + "\nRun 'prog --help' for usage.\n");
}

// The help command is an ordinary action, so the hook runs, unlike with the -h flag. An unknown
// topic is no error for the caller, but its text goes to the error stream.
TEST(Execute, HelpCommandShowsTheNamedPageOrAnUnknownTopic) {
  Tree t;
  Outcome r = execute(t, {"help", "load"});
  EXPECT_TRUE(r.error.ok());
  EXPECT_EQ(r.out, t.load.HelpString());
  // The load command itself never ran, yet its page must already show the help flag.
  EXPECT_NE(r.out.find("  -h, --help   help for load\n"), std::string::npos) << r.out;
  EXPECT_EQ(t.calls, std::vector<std::string>{"hook"});

  Tree u;
  r = execute(u, {"help", "no", "such"});
  EXPECT_TRUE(r.error.ok());
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "Unknown help topic [`no` `such`]\n" + u.root.UsageString());

  Tree v;
  r = execute(v, {"help"});
  // Eleven characters are the nine of "root long" and two line breaks.
  EXPECT_EQ(r.out.substr(0, 11), "root long\n\n");
  EXPECT_NE(r.out.find("  help        Help about any command\n"), std::string::npos) << r.out;
  EXPECT_EQ(v.calls, std::vector<std::string>{"hook"});
}

// The third place follows add and load, which the Tree constructor registered first.
TEST(Execute, HelpCommandIsAddedOnce) {
  Tree t;
  execute(t, {"-h"});
  execute(t, {"-h"});
  ASSERT_EQ(t.root.Commands().size(), 3u);
  EXPECT_EQ(t.root.Commands()[2]->Use, "help [command]");
  EXPECT_EQ(t.root.Commands()[2]->Long,
            "Help provides help for any command in the application.\n"
            "Simply type prog help [path to command] for full details.");
}

// The version is printed only after the whole line has parsed: --version --bogus prints nothing on
// the output and reports the unknown flag. The flag takes a value like other booleans, and false
// falls back to the help page.
TEST(Execute, VersionFlagOfTheRootPrintsTheVersionAndRunsNothing) {
  struct Case {
    std::vector<std::string> args;
    std::string out;
    std::string error;  // the flag error, empty when the run succeeds
  };
  const std::string version = "prog 1.2.3\n";
  const Case cases[] = {
      {{"--version"}, version, ""},
      {{"--version=true", "-t"}, version, ""},
      {{"--config", "f", "--version", "x"}, version, ""},
      // Not yet known while the command is resolved, the flag takes the next
      // word with it, as --help does, so the root still prints the version.
      {{"--version", "add"}, version, ""},
      {{"--version", "nosuch"}, version, ""},
      {{"--version=false"}, "", ""},  // the root's help page, checked below
      {{"--version", "--bogus"}, "", "unknown flag: --bogus"},
      {{"--bogus", "--version"}, "", "unknown flag: --bogus"},
      {{"-v"}, "", "unknown shorthand flag: 'v' in -v"},
      {{"add", "--version"}, "", "unknown flag: --version"},  // a flag of the root only
      {{"help", "--version"}, "", "unknown flag: --version"},
  };
  for (const Case& c : cases) {
    Tree t;
    t.root.Version = "1.2.3";
    Outcome r = execute(t, c.args);
    EXPECT_TRUE(t.calls.empty()) << show(c.args);
    EXPECT_EQ(r.error.message(), c.error) << show(c.args);
    if (c.args == std::vector<std::string>{"--version=false"}) {
      EXPECT_EQ(r.out, t.root.HelpString()) << show(c.args);
    } else {
      EXPECT_EQ(r.out, c.out) << show(c.args);
    }
  }

  // Help wins over the version, and the flag shows on no page.
  Tree t;
  t.root.Version = "1.2.3";
  Outcome r = execute(t, {"--version", "-h"});
  EXPECT_EQ(r.out, t.root.HelpString());
  // Besides the missing word, the page must equal, below, that of a tree that has no version at
  // all.
  EXPECT_EQ(r.out.find("version"), std::string::npos) << r.out;
  Tree plain;
  EXPECT_EQ(execute(plain, {"--help"}).out, r.out);
}

// With no version text set, the flag is not defined, so it fails like any unknown one.
TEST(Execute, VersionIsUnknownWithoutAVersion) {
  Tree t;
  Outcome r = execute(t, {"--version"});
  EXPECT_EQ(r.error.message(), "unknown flag: --version");
}

}  // namespace
}  // namespace cli
