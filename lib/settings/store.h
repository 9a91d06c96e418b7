// A store of named text settings. A read of a key yields, from the first layer
// that has a value: the environment variable named by the key in upper case
// (once enabled, and only when non-empty), the settings file's value, the
// registered default; else the empty text. Keys are case-insensitive.
//
// Settings files come in several formats, told apart by their extension:
// JSON, TOML, YAML, Java-style properties, HCL, dotenv and INI. Only the
// top-level keys of a file are settings; their values are kept as text.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "lib/status/status.h"

namespace settings {

// The top-level values of a settings file by key, in text form: text
// unchanged, numbers in decimal, booleans as true/false, and any other value
// (a list, a table, a null, a date) as the empty text.
using Values = std::map<std::string, std::string>;

enum class Format { kJson, kToml, kYaml, kProperties, kHcl, kDotenv, kIni };

// The format a file name extension (without the dot) stands for, in any
// letter case: json; toml; yaml, yml; properties, props, prop; hcl; dotenv,
// env; ini. Nothing for any other extension.
std::optional<Format> FormatFromExtension(std::string_view extension);

// Parses a settings text of the given format. Refuses, before the format's
// reader sees it, a text that is not valid UTF-8 or that holds control
// characters other than tab, line feed, carriage return and form feed (a
// leading byte order mark is dropped). An entry whose key or value decodes
// to a NUL character (through an escape) is skipped, as if it weren't in the
// text. On success the keys are lower-cased; of two keys that differ only in
// letter case the later one wins. A failure carries the reason (a parser's
// message may span lines) and no values.
status::Result<Values> Parse(Format format, std::string_view text);

// The top-level entries of a settings file in document order, keys as
// written and values in text form as for Values.
using Entries = std::vector<std::pair<std::string, std::string>>;

// The readers of the single formats, which Parse calls. Each takes any bytes
// without crashing and either gives the file's top-level entries or fails
// with a reason.
//   JSON: an object at the top; its members.
//   TOML: the root table's keys.
//   YAML: a mapping (or nothing) at the top; plain scalars typed as in the
//     YAML 1.2 core schema, so 0x1F reads as 31 and True as true.
//   Properties: key=value, key: value or key value per logical line; # and !
//     comments; a trailing backslash continues the line; \t \n \r \f \uXXXX
//     escapes. A key with a "." nests: "a.b" makes "a" a table.
//   HCL: attributes (strings, numbers, booleans, null, lists, objects,
//     heredocs) and blocks (name, labels, body; each block is a table);
//     # // and /* */ comments. Expressions beyond literals are refused.
//   Dotenv: NAME=value per line, an optional "export ", single or double
//     quotes, # comments; values are taken literally (no expansion).
//   INI: "section.key" for each key; keys before any section belong to the
//     section "DEFAULT".
status::Result<Entries> ReadJson(std::string_view text);
status::Result<Entries> ReadToml(std::string_view text);
status::Result<Entries> ReadYaml(std::string_view text);
status::Result<Entries> ReadProperties(std::string_view text);
status::Result<Entries> ReadHcl(std::string_view text);
status::Result<Entries> ReadDotenv(std::string_view text);
status::Result<Entries> ReadIni(std::string_view text);

// The decimal text of a number as settings values show it: an integral value
// of magnitude below 1e21 in plain digits, any other the shortest text that
// reads back as the same double; inf, -inf, nan.
std::string DecimalText(double value);

// The decimal text of an integer literal of any length: an optional sign and
// digits in, the digits without leading zeros out, "-" kept and "+" dropped,
// and "0" for any zero.
std::string IntegerText(std::string_view literal);

// A path in cleaned form that names the same file: repeated slashes
// collapsed, "." elements dropped, ".." right after the root dropped, no
// trailing slash except for "/" itself. Other ".." elements stay (the element
// before one may be a symbolic link). The empty path cleans to ".".
std::string CleanPath(std::string_view path);

class Store {
 public:
  // Registers `value` as the default of `key`.
  void SetDefault(std::string_view key, std::string value);

  // From now on, reads consult the environment first (afresh at every read).
  void ConsultEnvironment();

  // Adds a directory to the settings file search, kept in absolute (resolved
  // against the current directory when relative) and cleaned form.
  void AddConfigPath(std::string_view dir);

  // The base name of the files the search looks for (without extension).
  void SetConfigName(std::string name);

  // Names the settings file to read instead of searching; its format follows
  // its extension.
  void SetConfigFile(std::string path);

  // The value of `key` as text; never fails.
  std::string GetString(std::string_view key) const;

  // Writes every current setting (each key with a default or a value from the
  // settings file, as GetString yields it) to `path` as TOML, one
  // `key = "value"` line per key sorted by key; each byte of a key or value
  // that is not valid UTF-8 is written as U+FFFD, so the file is always
  // valid TOML. Fails, writing nothing, when
  // `path` doesn't end in ".toml" or a file or directory of that name exists;
  // otherwise the file is created exclusively with mode 0644 (less the
  // file-creation mask) and flushed to disk, its directory too. A file that
  // can't be written completely is removed again and the failure returned;
  // one whose directory can't be flushed is complete and stays, and the
  // failure is returned.
  status::Error WriteNewConfigFile(const std::string& path) const;

  // Reads the settings file: the one named by SetConfigFile, or else the
  // first candidate of the search (for each search directory, for each
  // extension in the order json, toml, yaml, yml, properties, props, prop,
  // hcl, dotenv, env, ini: directory/name.extension, when it exists and is
  // not a directory). Fails when there is no file, when it can't be read (not
  // a regular file, larger than 4 MiB, an I/O error) or can't be parsed; the
  // store then keeps no value of that file and ConfigFileUsed doesn't change.
  status::Error ReadConfigFile();

  // The path of the settings file that was read (as named or as joined by
  // the search), or the empty text when none was.
  const std::string& ConfigFileUsed() const { return used_; }

 private:
  std::map<std::string, std::string> defaults_;
  Values file_;
  bool env_ = false;
  std::vector<std::string> paths_;
  std::string name_;
  std::string fileName_;
  std::string used_;
};

// The process-wide store.
Store& Global();

}  // namespace settings
