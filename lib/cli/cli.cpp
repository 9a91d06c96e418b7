// The command tree: resolving the command from the arguments, help pages and
// usage blocks, suggestions for mistyped commands, the built-in help command,
// and the run itself (flags, hooks, action, error printing).
#include "lib/cli/cli.h"

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "lib/utf8/utf8.h"

namespace cli {

namespace {

// Commands are listed with their names padded to at least this width.
constexpr int kMinNamePadding = 11;

// Changes only the bytes A to Z; the bytes of a multi-byte UTF-8 character are all above them, so
// such characters pass through intact.
std::string foldAscii(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + ('a' - 'A'));
  }
  return out;
}

// One element per character, so that Distance counts an accented letter as one edit and not as one
// per byte. Invalid bytes map to values from 0x110000 up, just past the last Unicode code point,
// so they can't equal a real character.
std::u32string foldedRunes(std::string_view text) {
  std::u32string out;
  for (size_t pos = 0; pos < text.size();) {
    utf8::Decoded d = utf8::DecodeAt(text, pos);
    // An invalid byte stands for itself, so two different bad bytes differ.
    char32_t r = d.valid ? d.rune : 0x110000 + static_cast<unsigned char>(text[pos]);
    if (r >= 'A' && r <= 'Z') r += 'a' - 'A';
    out += r;
    pos += d.size;
  }
  return out;
}

std::string trimTrailingSpace(std::string text) {
  size_t end = text.find_last_not_of(" \t\n\v\f\r");
  // Text that is all white space has no last character to keep and is erased from 0, giving an
  // empty string.
  text.erase(end == std::string::npos ? 0 : end + 1);
  return text;
}

// `text` followed by spaces up to `width` terminal cells.
std::string padRight(const std::string& text, int width) {
  int cells = utf8::Width(text);
  return cells >= width ? text : text + std::string(static_cast<size_t>(width - cells), ' ');
}

// An unknown flag (nullptr) counts as not boolean, so firstWord assumes that it takes a value.
bool isBoolFlag(const Flag* flag) { return flag != nullptr && flag->kind == FlagKind::kBool; }

// The first argument that can name a child command, scanning as the tree
// does before flags are parsed: "--" ends the scan; empty and dash-led
// arguments are skipped; "--name" and a two-character "-x" (without "=")
// also skip the argument after them unless `command` knows them as boolean.
std::optional<std::string> firstWord(const std::vector<std::string>& args, const Command& command) {
  // The flags are those of the command reached so far, so the same arguments can be read
  // differently one level down.
  const std::vector<const Flag*> flags = command.AcceptedFlags();
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg == "--") break;
    if (arg.empty()) continue;
    if (arg[0] != '-') return arg;
    // The value is attached, as in "--name=x", so the next argument is not its value.
    if (arg.find('=') != std::string::npos) continue;
    bool takesNext = false;
    // With a text flag --name, {"--name", "x", "run"} skips "x" and gives "run"; with a boolean
    // one it gives "x". A lone "-" and a cluster such as "-abc" match neither branch and skip only
    // themselves.
    if (arg.size() > 2 && arg[1] == '-') {
      takesNext = !isBoolFlag(FindFlag(flags, std::string_view(arg).substr(2)));
    } else if (arg.size() == 2) {
      takesNext = !isBoolFlag(FindLetter(flags, arg[1]));
    }
    if (takesNext) ++i;
  }
  return std::nullopt;
}

// The arguments without the first one equal to `word`.
std::vector<std::string> withoutFirst(std::vector<std::string> args, const std::string& word) {
  auto it = std::find(args.begin(), args.end(), word);
  if (it != args.end()) args.erase(it);
  return args;
}

}  // namespace

// Keeps just two rows of the edit-distance table: `previous` for the first i-1 characters of `a`,
// `current` for the first i. Swapping two neighbouring letters costs two edits, so "hlep" is at
// distance 2 from "help", still close enough for SuggestionsFor.
int Distance(std::string_view a, std::string_view b) {
  std::u32string s = foldedRunes(a);
  std::u32string t = foldedRunes(b);
  std::vector<int> previous(t.size() + 1);
  std::vector<int> current(t.size() + 1);
  // The row for an empty `a`: reaching the first j characters of `b` takes j insertions.
  for (size_t j = 0; j <= t.size(); ++j) previous[j] = static_cast<int>(j);
  for (size_t i = 1; i <= s.size(); ++i) {
    current[0] = static_cast<int>(i);
    for (size_t j = 1; j <= t.size(); ++j) {
      int replace = previous[j - 1] + (s[i - 1] == t[j - 1] ? 0 : 1);
      // The cheapest of replacing (or keeping) the character, deleting one from `a`, or inserting
      // one from `b`.
      current[j] = std::min({replace, previous[j] + 1, current[j - 1] + 1});
    }
    std::swap(previous, current);
  }
  // The last row filled was swapped into `previous`; when `a` is empty this is still the starting
  // row, so the answer is the length of `b`.
  return previous[t.size()];
}

Command::Command(std::string use, std::string shortText, std::string longText, Action run)
    : Use(std::move(use)), Short(std::move(shortText)), Long(std::move(longText)), Run(std::move(run)) {}

Command::~Command() = default;

void Command::AddCommand(Command& child) {
  // A command that was its own parent would make every walk up parent_ endless. Names aren't
  // compared here: of two children with one name, Find takes the one added first.
  if (&child == this) return;
  child.parent_ = this;
  children_.push_back(&child);
}

void Command::OnInitialize(std::function<void()> hook) { hooks_.push_back(std::move(hook)); }

void Command::SetOutput(std::FILE* out, std::FILE* err) {
  out_ = out;
  err_ = err;
}

// The nearest command with a stream set wins, so setting one on the root serves the whole tree; a
// null stream passes the question on to the parent. err() works the same way, separately.
std::FILE* Command::out() const {
  for (const Command* c = this; c != nullptr; c = c->parent_) {
    if (c->out_ != nullptr) return c->out_;
  }
  return stdout;
}

std::FILE* Command::err() const {
  for (const Command* c = this; c != nullptr; c = c->parent_) {
    if (c->err_ != nullptr) return c->err_;
  }
  return stderr;
}

void Command::write(std::FILE* stream, std::string_view text) const {
  // Whatever the program has buffered goes first, so that the two streams
  // interleave as they were written even when they end up in one place.
  std::fflush(nullptr);
  std::fwrite(text.data(), 1, text.size(), stream);
  std::fflush(stream);
}

// Without a space, find gives npos and substr takes the whole of Use.
std::string Command::Name() const { return Use.substr(0, Use.find(' ')); }

std::string Command::CommandPath() const { return parent_ != nullptr ? parent_->CommandPath() + " " + Name() : Name(); }

std::string Command::UseLine() const {
  std::string line = parent_ != nullptr ? parent_->CommandPath() + " " + Use : Use;
  const std::vector<const Flag*> flags = AcceptedFlags();
  // Hidden flags alone, such as the default --version, don't earn the "[flags]" suffix; nor is it
  // added twice when Use already contains it.
  bool shown = std::any_of(flags.begin(), flags.end(), [](const Flag* flag) { return !flag->hidden; });
  if (shown && line.find("[flags]") == std::string::npos) line += " [flags]";
  return line;
}

Command& Command::Root() {
  Command* c = this;
  while (c->parent_ != nullptr) c = c->parent_;
  return *c;
}

bool Command::IsAvailable() const {
  // The built-in help command has an action, so it must be ruled out before Runnable is asked. It
  // is recognised by address: a program's own command named "help" is judged like any other.
  if (parent_ != nullptr && parent_->helpCommand_.get() == this) return false;
  if (Runnable()) return true;
  return std::any_of(children_.begin(), children_.end(), [](const Command* child) { return child->IsAvailable(); });
}

// The order of the add calls decides which flag wins a name: local, then persistent, then each
// ancestor from the nearest up. Only names are compared, so two flags in the result can share a
// letter. The pointers refer into the sets, whose deques keep their elements in place as flags are
// added.
std::vector<const Flag*> Command::AcceptedFlags() const {
  std::vector<const Flag*> out;
  auto add = [&out](const FlagSet& set) {
    for (const Flag& flag : set.flags()) {
      // `hidden` here means shadowed by a nearer flag of the same name, not Flag::hidden.
      bool hidden = std::any_of(out.begin(), out.end(), [&flag](const Flag* seen) { return seen->name == flag.name; });
      if (!hidden) out.push_back(&flag);
    }
  };
  add(local_);
  add(persistent_);
  for (const Command* c = parent_; c != nullptr; c = c->parent_) add(c->persistent_);
  return out;
}

// Can be called repeatedly: after the first time the flag named help is found and nothing is
// added. A program's own help flag, even one inherited from an ancestor, is kept for the same
// reason.
void Command::InitDefaultHelpFlag() {
  const std::vector<const Flag*> flags = AcceptedFlags();
  bool named = std::any_of(flags.begin(), flags.end(), [](const Flag* flag) { return flag->name == "help"; });
  if (named) return;
  bool letterTaken = std::any_of(flags.begin(), flags.end(), [](const Flag* flag) { return flag->letter == 'h'; });
  local_.Bool(&help_, "help", letterTaken ? 0 : 'h', false, "help for " + Name());
}

void Command::initDefaultVersionFlag() {
  if (Version.empty()) return;
  const std::vector<const Flag*> flags = AcceptedFlags();
  bool named = std::any_of(flags.begin(), flags.end(), [](const Flag* flag) { return flag->name == "version"; });
  // A program's own flag named version takes over; version_ then stays false and execute prints no
  // version itself.
  if (named) return;
  local_.Bool(&version_, "version", 0, false, "version for " + Name());
  local_.MarkHidden("version");
}

std::vector<std::string> Command::SuggestionsFor(std::string_view typed) const {
  std::vector<std::string> out;
  const std::string prefix = foldAscii(typed);
  for (const Command* child : children_) {
    if (!child->IsAvailable()) continue;
    std::string name = child->Name();
    // The distance is counted in characters, so any two names of at most two characters are close
    // to each other. An empty `typed` is a prefix of every name and so suggests each available
    // child.
    if (Distance(typed, name) <= 2 || foldAscii(name).starts_with(prefix)) out.push_back(name);
  }
  return out;
}

// Descends one level per round, removing the matched name and scanning the remaining arguments
// again from the start. With a boolean -v on the root, {"-v", "db", "list"} becomes {"-v", "list"}
// at db and {"-v"} at list, so flags written before a command's name still reach that command.
Command::Found Command::Find(const std::vector<std::string>& args) {
  Command* command = this;
  std::vector<std::string> rest = args;
  std::optional<std::string> word;  // the word the scan stopped at, if any
  for (;;) {
    word = firstWord(rest, *command);
    if (!word) break;
    auto child = std::find_if(command->children_.begin(), command->children_.end(),
                              [&word](const Command* c) { return c->Name() == *word; });
    if (child == command->children_.end()) break;
    rest = withoutFirst(std::move(rest), *word);
    command = *child;
  }

  status::Error error;
  // Only the root rejects a leftover word, and only if it has children; anywhere else the word
  // stays in `rest` as a positional argument for the command reached.
  if (word && command->parent_ == nullptr && !command->children_.empty()) {
    std::string message = "unknown command " + Quote(*word) + " for " + Quote(command->CommandPath());
    std::vector<std::string> suggestions = command->SuggestionsFor(*word);
    if (!suggestions.empty()) {
      message += "\n\nDid you mean this?\n";
      for (const std::string& name : suggestions) message += "\t" + name + "\n";
    }
    error = status::Error::Fail(std::move(message));
  }
  return Found{command, std::move(rest), std::move(error)};
}

std::string Command::flagUsages(bool inherited) const {
  // A flag is the command's own when its local or persistent set defines it;
  // the others are inherited from the ancestors.
  std::vector<const Flag*> flags;
  for (const Flag* flag : AcceptedFlags()) {
    if (flag->hidden) continue;
    bool own = local_.Lookup(flag->name) != nullptr || persistent_.Lookup(flag->name) != nullptr;
    // One test serves both sections: it keeps the command's own flags when `inherited` is false
    // and the others when it is true.
    if (own != inherited) flags.push_back(flag);
  }
  std::stable_sort(flags.begin(), flags.end(), [](const Flag* a, const Flag* b) { return a->name < b->name; });

  // Each line is its flag part, padding, and the help text; the help texts
  // share one column, three spaces after the longest flag part.
  std::vector<std::string> parts;
  int widest = 0;
  for (const Flag* flag : flags) {
    std::string part;
    if (flag->letter != 0) {
      part = "  -";
      part += flag->letter;
      part += ", --" + flag->name;
    } else {
      // Six spaces take the place of "  -x, ", so the long names line up whether or not a flag has
      // a letter.
      part = "      --" + flag->name;
    }
    if (flag->kind == FlagKind::kText) part += " string";
    widest = std::max(widest, utf8::Width(part));
    parts.push_back(std::move(part));
  }
  std::string out;
  for (size_t i = 0; i < flags.size(); ++i) {
    const Flag& flag = *flags[i];
    // With "  -v, --verbose" (15 cells) and "      --name string" (19 cells), both help texts
    // start after 22 cells.
    out += padRight(parts[i], widest + 3) + flag.help;
    if (flag.kind == FlagKind::kText && !flag.defaultValue.empty()) {
      out += " (default " + Quote(flag.defaultValue) + ")";
    } else if (flag.kind == FlagKind::kBool && flag.defaultValue != "false") {
      // A boolean default is shown only when it isn't "false", and without the quotes a text
      // default gets.
      out += " (default " + flag.defaultValue + ")";
    }
    out += '\n';
  }
  // Drops the last newline, and leaves an empty string when there are no flags, which UsageString
  // takes as the sign to omit the section.
  return trimTrailingSpace(std::move(out));
}

std::string Command::UsageString() const {
  const bool listsCommands =
      std::any_of(children_.begin(), children_.end(), [](const Command* c) { return c->IsAvailable(); });
  std::string out = "Usage:";
  if (Runnable()) out += "\n  " + UseLine();
  if (listsCommands) {
    out += "\n  " + CommandPath() + " [command]";
    // A copy is sorted, so children_ keeps the registration order that Find and SuggestionsFor go
    // by.
    std::vector<const Command*> sorted(children_.begin(), children_.end());
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const Command* a, const Command* b) { return a->Name() < b->Name(); });
    int padding = kMinNamePadding;
    for (const Command* child : sorted) padding = std::max(padding, utf8::Width(child->Name()));
    out += "\n\nAvailable Commands:";
    for (const Command* child : sorted) {
      // The built-in help command isn't available, so it is let in by name. It can't bring up the
      // list by itself: listsCommands needs some other child that is available.
      if (child->IsAvailable() || child->Name() == "help") {
        out += "\n  " + padRight(child->Name(), padding) + " " + child->Short;
      }
    }
  }
  if (std::string flags = flagUsages(false); !flags.empty()) out += "\n\nFlags:\n" + flags;
  if (std::string flags = flagUsages(true); !flags.empty()) out += "\n\nGlobal Flags:\n" + flags;
  if (listsCommands) {
    out += "\n\nUse \"" + CommandPath() + " [command] --help\" for more information about a command.";
  }
  out += '\n';
  return out;
}

std::string Command::HelpString() const {
  const std::string& text = Long.empty() ? Short : Long;
  std::string out;
  if (!text.empty()) out = trimTrailingSpace(text) + "\n\n";
  // A command with neither an action nor children has nothing to use, so its page is the text
  // alone.
  if (Runnable() || !children_.empty()) out += UsageString();
  return out;
}

void Command::initDefaultHelpCommand() {
  // The second test makes later runs keep the help command already made; a root without children
  // gets none, so "help" is then an ordinary argument to it.
  if (children_.empty() || helpCommand_) return;
  for (const Command* child : children_) {
    if (child->Name() == "help") return;  // the program brought its own
  }
  helpCommand_ = std::make_unique<Command>("help [command]", "Help about any command",
                                           "Help provides help for any command in the application.\nSimply type " +
                                               Name() + " help [path to command] for full details.",
                                           [](Command& self, const std::vector<std::string>& words) {
                                             Command& root = self.Root();
                                             // Resolved from the root, not from the help command,
                                             // so the words are a path as typed after the
                                             // program's name. No words at all give the root's own
                                             // page.
                                             Found found = root.Find(words);
                                             if (!found.error.ok()) {
                                               self.write(self.err(), "Unknown help topic " + QuoteList(words) + "\n");
                                               self.write(self.err(), root.UsageString());
                                               return;
                                             }
                                             // The topic itself isn't executed, so its --help flag
                                             // has to be added here for the page to list it as it
                                             // would in a direct run.
                                             found.command->InitDefaultHelpFlag();
                                             self.write(self.out(), found.command->HelpString());
                                           });
  AddCommand(*helpCommand_);
}

status::Error Command::Execute(const std::vector<std::string>& args) {
  Command& root = Root();
  // Whichever command this is called on, the arguments are read from the root down.
  if (&root != this) return root.Execute(args);
  // Must come before Find, or "help" would be an unknown command.
  initDefaultHelpCommand();
  Found found = Find(args);
  if (!found.error.ok()) {
    const Command& at = *found.command;
    at.write(at.err(), "Error: " + found.error.message() + "\n");
    at.write(at.err(), "Run '" + at.CommandPath() + " --help' for usage.\n");
    return found.error;
  }
  return found.command->execute(found.args);
}

// Both default flags have to exist before ParseFlags, or --help and --version would be refused as
// unknown. A flag error ends the run before help, hooks or action.
status::Error Command::execute(const std::vector<std::string>& args) {
  InitDefaultHelpFlag();
  initDefaultVersionFlag();
  if (status::Error e = ParseFlags(args); !e.ok()) {
    write(err(), "Error: " + e.message() + "\n");
    write(err(), UsageString() + "\n");
    return e;
  }
  bool helpRequested = false;
  for (const Flag* flag : AcceptedFlags()) {
    // Looked up by name and read through its bound variable, because the flag may be the program's
    // own or an ancestor's, in which case help_ is never set.
    if (flag->name == "help" && flag->kind == FlagKind::kBool) helpRequested = *flag->boolean;
  }
  if (helpRequested) {
    write(out(), HelpString());
    return {};
  }
  if (version_) {
    write(out(), Name() + " " + Version + "\n");
    return {};
  }
  // Reached after parsing, so a wrong flag on a command that only groups others is still an error
  // and not a help page.
  if (!Runnable()) {
    write(out(), HelpString());
    return {};
  }

  std::vector<Command*> chain;
  // Collected from this command up and then walked backwards, which runs the root's hooks first.
  for (Command* c = this; c != nullptr; c = c->parent_) chain.push_back(c);
  for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
    // A copy, so that a hook registering another hook can't upset the loop.
    std::vector<std::function<void()>> hooks = (*it)->hooks_;
    for (const auto& hook : hooks) hook();
  }
  // A copy, so that an action which parses flags on this command again doesn't change the
  // arguments it is reading.
  const std::vector<std::string> positional = args_;
  Run(*this, positional);
  return {};
}

}  // namespace cli
