// JSON text (RFC 8259): a strict reader that builds a value tree, and a
// string writer.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "lib/status/status.h"

namespace json {

enum class Kind { kNull, kBoolean, kNumber, kString, kArray, kObject };

// The kind's lower-case name: "null", "boolean", "number", "string", "array"
// or "object".
std::string_view KindName(Kind kind);

struct Member;

// One value of a JSON text. Only the fields that belong to its kind are set;
// the others keep their empty defaults.
struct Value {
  Kind kind = Kind::kNull;
  bool boolean = false;         // Boolean: its value
  double number = 0;            // Number: the nearest double (±infinity past the range)
  std::string text;             // String: the decoded UTF-8 text; Number: the literal as written
  std::vector<Value> items;     // Array: the elements in order
  std::vector<Member> members;  // Object: the members in document order, equal keys all kept
};

// One member of an object: its decoded key and its value.
struct Member {
  std::string key;
  Value value;
};

// How deeply arrays and objects may nest; a deeper text is refused. It also
// bounds the call depth of destroying or copying a tree, which do recurse.
inline constexpr size_t kMaxDepth = 10000;

// Parses a whole JSON text: exactly one value with only white space (space,
// tab, line feed, carriage return) around it. Strings are decoded to UTF-8: a
// surrogate pair gives one character, a lone surrogate gives U+FFFD, each byte
// of invalid UTF-8 gives U+FFFD, and a raw control character (below U+0020) is
// a syntax error. Numbers follow the RFC grammar exactly. Fails on the first
// fault with a short message that names the byte offset; runs in linear time
// and never recurses, whatever the nesting.
status::Result<Value> Parse(std::string_view text);

// Appends `text` as a JSON string: quoted; " and \ escaped with a backslash;
// line feed, carriage return and tab as \n, \r and \t; other characters below
// U+0020 as \u00xx with lower-case hex; < > & as \u003c \u003e \u0026; U+2028
// and U+2029 as \u2028 and \u2029; each byte that is not part of valid UTF-8
// as \ufffd; everything else unchanged. Never fails.
void AppendQuoted(std::string& out, std::string_view text);

// `text` as a JSON string, as AppendQuoted writes it.
std::string Quote(std::string_view text);

}  // namespace json
