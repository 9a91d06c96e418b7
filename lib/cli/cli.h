// A command tree: commands with children, text and boolean flags, help pages,
// usage blocks and errors. A run resolves the command from the arguments
// before any flag is parsed, parses the flags of that command and its
// ancestors' persistent flags, then shows help or runs the hooks and the
// command's action. Errors come back as values; the caller decides the exit.
#pragma once

#include <cstdio>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "lib/status/status.h"

namespace cli {

class Command;

// What a command does: it gets its own record and the positional arguments
// left after flag parsing.
using Action = std::function<void(Command&, const std::vector<std::string>&)>;

enum class FlagKind { kText, kBool };

// One flag definition, bound to a variable of the caller.
struct Flag {
  std::string name;  // long name, used as --name
  char letter = 0;   // one-letter form (-x); 0 when there is none
  FlagKind kind = FlagKind::kText;
  std::string help;             // help text of the flag line
  std::string defaultValue;     // text form of the default ("" or "false" means none shown)
  std::string* text = nullptr;  // the bound variable of a text flag
  bool* boolean = nullptr;      // the bound variable of a boolean flag
  bool hidden = false;          // accepted, but left out of help pages and usage blocks
};

// The flags defined in one place (a command's local or persistent flags).
class FlagSet {
 public:
  // Defines a text flag bound to *target and sets *target to the default.
  // A flag whose name or letter is already defined in this set is ignored.
  void Text(std::string* target, std::string name, char letter, std::string defaultValue, std::string help);

  // Defines a boolean flag bound to *target and sets *target to the default.
  // A flag whose name or letter is already defined in this set is ignored.
  void Bool(bool* target, std::string name, char letter, bool defaultValue, std::string help);

  // Keeps the flag of that long name working but leaves it out of help
  // pages and usage blocks; false when the set has no such flag.
  bool MarkHidden(std::string_view name);

  // The flag of that long name or letter, or nullptr.
  const Flag* Lookup(std::string_view name) const;
  const Flag* LookupLetter(char letter) const;

  // All flags in definition order; the addresses stay valid for the set's life.
  const std::deque<Flag>& flags() const { return flags_; }

 private:
  bool taken(std::string_view name, char letter) const;

  std::deque<Flag> flags_;
};

// The flag of a list (such as Command::AcceptedFlags) with that long name or
// letter, or nullptr; the letter 0 matches no flag.
const Flag* FindFlag(const std::vector<const Flag*>& flags, std::string_view name);
const Flag* FindLetter(const std::vector<const Flag*>& flags, char letter);

// The words "1, t, T, true, TRUE, True" read as true and "0, f, F, false,
// FALSE, False" as false; any other text is an error.
status::Result<bool> ParseBool(std::string_view word);

// The text in double quotes; backslash, double quote, control and other
// invisible characters, and invalid UTF-8 bytes are written as escapes.
std::string Quote(std::string_view text);

// The words as a bracketed list, each in back quotes (or, when it can't be
// back-quoted, double-quoted as by Quote), separated by single spaces.
std::string QuoteList(const std::vector<std::string>& words);

// The edit distance between two texts (insert, delete or replace one
// character), counted in characters, ignoring ASCII letter case.
int Distance(std::string_view a, std::string_view b);

// A node of the tree. Commands are long-lived values linked by pointer: a
// parent refers to its children and never owns them (except the built-in
// help command, which the root owns).
class Command {
 public:
  std::string Use;    // use text; its first word is the command's name
  std::string Short;  // one-line summary in the parent's command list
  std::string Long;   // help page text (Short stands in when empty)
  Action Run;         // optional: a command without one only shows its help page
  // Optional: when the command that runs has a version, it also accepts a
  // hidden boolean --version (no letter), added just before its flags are
  // parsed, as --help is; given, it prints the name, a space and the version
  // on the output stream, after the help flag and before any hook.
  std::string Version;

  Command(std::string use, std::string shortText, std::string longText, Action run = nullptr);
  Command(const Command&) = delete;
  Command& operator=(const Command&) = delete;
  ~Command();

  // Appends `child` to the children (the caller keeps it alive).
  void AddCommand(Command& child);

  // Adds a hook run before any action of this command or its descendants;
  // hooks run from the root's down to the command's, each list in order.
  void OnInitialize(std::function<void()> hook);

  // Where help pages (out) and errors and usage blocks (err) go; defaults to
  // the parent's streams, and to stdout/stderr at the root.
  void SetOutput(std::FILE* out, std::FILE* err);

  std::string Name() const;         // first word of Use
  std::string CommandPath() const;  // names from the root down, space-separated
  std::string UseLine() const;      // parent's path, Use, and " [flags]" if any flag applies
  Command* Parent() const { return parent_; }
  Command& Root();
  const std::vector<Command*>& Commands() const { return children_; }  // registration order
  bool Runnable() const { return static_cast<bool>(Run); }
  // A child worth listing: it has an action or listable children, and it is
  // not the built-in help command.
  bool IsAvailable() const;

  FlagSet& Flags() { return local_; }                 // accepted by this command only
  FlagSet& PersistentFlags() { return persistent_; }  // by this command and its descendants

  // Every flag this command accepts: its own, then its ancestors' persistent
  // flags, nearest first; a name already present hides a farther one.
  std::vector<const Flag*> AcceptedFlags() const;

  // Adds the boolean --help (with -h when that letter is free) unless this
  // command already accepts a flag named help.
  void InitDefaultHelpFlag();

  // The outcome of resolving a command line: the command reached, the
  // arguments not used as command names, and an error for a word left over
  // at the root ("unknown command ..." with suggestions).
  struct Found {
    Command* command;
    std::vector<std::string> args;
    status::Error error;
  };
  // Resolves args from this command down, before any flag is parsed: empty
  // and dash-led arguments are skipped (a value-taking or unknown --name or
  // -x skips the next argument too), "--" ends the scan, and the first
  // remaining word must equal a child's name exactly.
  Found Find(const std::vector<std::string>& args);

  // Names of the children (registration order) that are available and whose
  // name is within distance 2 of `typed` or starts with it, ignoring case.
  std::vector<std::string> SuggestionsFor(std::string_view typed) const;

  // Parses args against AcceptedFlags(), setting the bound variables; the
  // positional arguments are then in Args(). Stops at the first error.
  status::Error ParseFlags(const std::vector<std::string>& args);
  const std::vector<std::string>& Args() const { return args_; }

  std::string UsageString() const;  // the usage block, ending with a newline
  std::string HelpString() const;   // the help page: long text, empty line, usage block

  // Runs the tree from the root on args (the program's arguments without
  // its name): resolves the command, parses its flags, then prints its help
  // page or runs the hooks and its action. Unknown commands and flag errors
  // are printed on the error stream ("Error: ..." and a hint or the usage
  // block) and returned; help pages and actions give ok.
  status::Error Execute(const std::vector<std::string>& args);

 private:
  void initDefaultHelpCommand();
  void initDefaultVersionFlag();
  status::Error execute(const std::vector<std::string>& args);
  std::FILE* out() const;
  std::FILE* err() const;
  void write(std::FILE* stream, std::string_view text) const;
  std::string flagUsages(bool inherited) const;

  Command* parent_ = nullptr;
  std::vector<Command*> children_;
  FlagSet local_;
  FlagSet persistent_;
  std::vector<std::function<void()>> hooks_;
  std::vector<std::string> args_;
  std::FILE* out_ = nullptr;
  std::FILE* err_ = nullptr;
  bool help_ = false;                     // bound to the default --help flag
  bool version_ = false;                  // bound to the --version flag
  std::unique_ptr<Command> helpCommand_;  // the built-in help command, once added
};

}  // namespace cli
