// Flags of the command tree: their definitions, the parsing of a command's
// flags from its arguments, and the quoting of texts in the parser's messages.
#include <string>
#include <string_view>
#include <vector>

#include "lib/cli/cli.h"
#include "lib/utf8/utf8.h"

namespace cli {

namespace {

// Defines a command's flags and reads them from its arguments. A FlagSet records each flag with a
// pointer to the caller's variable and stores the default there at once; Command::ParseFlags later
// looks names and letters up among the accepted flags and writes values through the same pointers
// by way of setFlag. Words that are no flags collect in args_. Parsing stops at the first error,
// and values set before it stay set. The quoting helpers make user text in messages readable.
bool canBackquote(std::string_view text) {
  for (size_t pos = 0; pos < text.size();) {
    utf8::Decoded d = utf8::DecodeAt(text, pos);
    // Tab is let through by name, before the printable test is asked.
    if (!d.valid || d.rune == '`' || (d.rune != '\t' && !utf8::Printable(d.rune))) return false;
    pos += d.size;
  }
  return true;
}

// The character at text[pos] in single quotes, as a one-letter flag is shown.
std::string quoteLetter(std::string_view text, size_t pos) {
  // Decoding first keeps a character of several bytes whole, so the message shows the letter and
  // not its first byte.
  std::string out = "'";
  utf8::AppendEscaped(out, text.substr(pos, utf8::DecodeAt(text, pos).size), '\'');
  out += '\'';
  return out;
}

// "-x, --name" for a flag with a letter, "--name" for one without.
std::string flagTitle(const Flag& flag) {
  std::string title;
  if (flag.letter != 0) {
    title += '-';
    title += flag.letter;
    title += ", ";
  }
  return title + "--" + flag.name;
}

status::Error setFlag(const Flag& flag, const std::string& value) {
  if (flag.kind == FlagKind::kText) {
    *flag.text = value;
    return {};
  }
  // The target is written only after the word has parsed, so a bad value leaves it as it was.
  status::Result<bool> parsed = ParseBool(value);
  if (!parsed.ok()) {
    return status::Error::Fail("invalid argument " + Quote(value) + " for " + Quote(flagTitle(flag)) +
                               " flag: " + parsed.error().message());
  }
  *flag.boolean = parsed.value();
  return {};
}

}  // namespace

status::Result<bool> ParseBool(std::string_view word) {
  if (word == "1" || word == "t" || word == "T" || word == "true" || word == "TRUE" || word == "True") {
    return true;
  }
  if (word == "0" || word == "f" || word == "F" || word == "false" || word == "FALSE" || word == "False") {
    return false;
  }
  return status::Error::Fail("expected true or false");
}

std::string Quote(std::string_view text) { return utf8::Quote(text); }

std::string QuoteList(const std::vector<std::string>& words) {
  std::string out = "[";
  for (size_t i = 0; i < words.size(); ++i) {
    if (i > 0) out += ' ';
    // Decided word by word: {"a`b", "c"} gives the first in double quotes and the second in back
    // quotes.
    out += canBackquote(words[i]) ? "`" + words[i] + "`" : Quote(words[i]);
  }
  out += ']';
  return out;
}

// An empty name counts as taken, so a flag without a name can't be registered. The letter 0 never
// clashes.
bool FlagSet::taken(std::string_view name, char letter) const {
  return name.empty() || Lookup(name) != nullptr || (letter != 0 && LookupLetter(letter) != nullptr);
}

// A null target or a clash is ignored without a message, and the target then keeps its value. The
// caller's variable must outlive the parsing.
void FlagSet::Text(std::string* target, std::string name, char letter, std::string defaultValue, std::string help) {
  if (target == nullptr || taken(name, letter)) return;
  *target = defaultValue;
  // Moves defaultValue away, so the target has to receive its copy before this.
  flags_.push_back(
      Flag{std::move(name), letter, FlagKind::kText, std::move(help), std::move(defaultValue), target, nullptr});
}

void FlagSet::Bool(bool* target, std::string name, char letter, bool defaultValue, std::string help) {
  if (target == nullptr || taken(name, letter)) return;
  *target = defaultValue;
  flags_.push_back(Flag{std::move(name), letter, FlagKind::kBool, std::move(help), defaultValue ? "true" : "false",
                        nullptr, target});
}

bool FlagSet::MarkHidden(std::string_view name) {
  for (Flag& flag : flags_) {
    if (flag.name == name) {
      flag.hidden = true;
      return true;
    }
  }
  return false;
}

const Flag* FlagSet::Lookup(std::string_view name) const {
  for (const Flag& flag : flags_) {
    if (flag.name == name) return &flag;
  }
  return nullptr;
}

const Flag* FlagSet::LookupLetter(char letter) const {
  // Flags without a letter store 0, so a search for 0 would otherwise return the first of them.
  if (letter == 0) return nullptr;
  for (const Flag& flag : flags_) {
    if (flag.letter == letter) return &flag;
  }
  return nullptr;
}

const Flag* FindFlag(const std::vector<const Flag*>& flags, std::string_view name) {
  for (const Flag* flag : flags) {
    if (flag->name == name) return flag;
  }
  return nullptr;
}

const Flag* FindLetter(const std::vector<const Flag*>& flags, char letter) {
  if (letter == 0) return nullptr;
  for (const Flag* flag : flags) {
    if (flag->letter == letter) return flag;
  }
  return nullptr;
}

status::Error Command::ParseFlags(const std::vector<std::string>& args) {
  // Lets the same command parse again without keeping words from the last call.
  args_.clear();
  const std::vector<const Flag*> accepted = AcceptedFlags();

  // Index of the first unread argument. Both inner branches advance it when a flag takes the
  // following argument as its value.
  size_t next = 0;
  while (next < args.size()) {
    const std::string& arg = args[next++];
    if (arg.size() < 2 || arg[0] != '-') {  // a word, "" or a lone "-"
      args_.push_back(arg);
      continue;
    }
    if (arg == "--") {  // everything after it is positional
      args_.insert(args_.end(), args.begin() + static_cast<std::ptrdiff_t>(next), args.end());
      break;
    }

    if (arg[1] == '-') {
      std::string_view body = std::string_view(arg).substr(2);
      // The body has at least one character here, since a bare -- was handled above.
      if (body[0] == '-' || body[0] == '=') return status::Error::Fail("bad flag syntax: " + arg);
      // Only the first = separates: --config=f=g sets f=g. Without one, substr takes the whole
      // body as the name.
      size_t eq = body.find('=');
      std::string name(body.substr(0, eq));
      const Flag* flag = FindFlag(accepted, name);
      if (flag == nullptr) return status::Error::Fail("unknown flag: --" + name);
      std::string value;
      // Tested before the kind, so --toggle=false works and --config= sets an empty text instead
      // of taking the next argument.
      if (eq != std::string_view::npos) {
        value = body.substr(eq + 1);
      } else if (flag->kind == FlagKind::kBool) {
        value = "true";
      } else if (next < args.size()) {
        // Taken as it is, even if it looks like a flag: --config --toggle sets the text --toggle.
        value = args[next++];
      } else {
        return status::Error::Fail("flag needs an argument: " + arg);
      }
      if (status::Error e = setFlag(*flag, value); !e.ok()) return e;
      continue;
    }

    // A group of one-letter flags: booleans may follow one another (-tv);
    // a letter that takes a value ends the group (-xvalue, -x=value, -x value).
    std::string_view group = std::string_view(arg).substr(1);
    // For -tcf, t is set to true and pos becomes 1; c then takes the rest, f, and pos becomes 3,
    // which ends the loop.
    size_t pos = 0;
    while (pos < group.size()) {
      const Flag* flag = FindLetter(accepted, group[pos]);
      if (flag == nullptr) {
        return status::Error::Fail("unknown shorthand flag: " + quoteLetter(group, pos) + " in " + arg);
      }
      size_t rest = pos + 1;
      std::string value;
      // Must precede the boolean case, or in -t=false the = would be looked up as the next letter.
      if (rest < group.size() && group[rest] == '=') {
        value = group.substr(rest + 1);
        pos = group.size();
      } else if (flag->kind == FlagKind::kBool) {
        value = "true";
        pos = rest;
      } else if (rest < group.size()) {
        value = group.substr(rest);
        pos = group.size();
      } else if (next < args.size()) {
        value = args[next++];
        pos = group.size();
      } else {
        return status::Error::Fail("flag needs an argument: " + quoteLetter(group, pos) + " in " + arg);
      }
      if (status::Error e = setFlag(*flag, value); !e.ok()) return e;
    }
  }
  return {};
}

}  // namespace cli
