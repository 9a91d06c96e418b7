// The TOML reader of the settings store (the one place toml++ is compiled).
#include <toml++/toml.h>

#include <exception>
#include <string>

#include "lib/settings/store.h"

namespace settings {

namespace {

std::string textOf(const toml::node& node) {
  if (const auto* s = node.as_string()) return s->get();
  if (const auto* i = node.as_integer()) return std::to_string(i->get());
  if (const auto* f = node.as_floating_point()) return DecimalText(f->get());
  if (const auto* b = node.as_boolean()) return b->get() ? "true" : "false";
  return "";
}

// toml++ recurses once for each level of table nesting, and every part of a
// dotted key or table header is a level. Neither can span lines, so a bound
// on the dots of a line (outside strings and comments) bounds the nesting.
constexpr int kMaxDotsPerLine = 512;

status::Error checkNesting(std::string_view s) {
  int dots = 0;
  int line = 1;
  size_t i = 0;
  auto skipString = [&](char quote) {
    const bool basic = quote == '"';
    const std::string_view triple = basic ? "\"\"\"" : "'''";
    if (s.substr(i, 3) == triple) {
      for (i += 3; i < s.size(); ++i) {
        if (basic && s[i] == '\\') {
          ++i;
          if (i < s.size() && s[i] == '\n') ++line;
          continue;
        }
        if (s[i] == '\n') ++line;
        if (s.substr(i, 3) == triple) {
          i += 3;
          return;
        }
      }
      return;
    }
    // A one-line string ends at its quote or, unclosed, at the line end.
    for (++i; i < s.size() && s[i] != '\n'; ++i) {
      if (basic && s[i] == '\\') {
        if (i + 1 < s.size() && s[i + 1] != '\n') ++i;
        continue;
      }
      if (s[i] == quote) {
        ++i;
        return;
      }
    }
  };
  while (i < s.size()) {
    char c = s[i];
    if (c == '\n') {
      dots = 0;
      ++line;
      ++i;
    } else if (c == '#') {
      while (i < s.size() && s[i] != '\n') ++i;
    } else if (c == '"' || c == '\'') {
      skipString(c);
    } else {
      if (c == '.' && ++dots > kMaxDotsPerLine) {
        return status::Error::Fail("line " + std::to_string(line) + ": nested too deeply");
      }
      ++i;
    }
  }
  return {};
}

std::string oneLine(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c == '\n' || c == '\r' || c == '\t') c = ' ';
  }
  return out;
}

}  // namespace

status::Result<Entries> ReadToml(std::string_view text) {
  if (auto err = checkNesting(text); !err.ok()) return err;
  try {
    toml::table root = toml::parse(text);
    Entries out;
    for (const auto& [key, node] : root) out.emplace_back(std::string(key.str()), textOf(node));
    return out;
  } catch (const toml::parse_error& e) {
    const auto& where = e.source().begin;
    return status::Error::Fail("line " + std::to_string(where.line) + ", column " +
                               std::to_string(where.column) + ": " + oneLine(e.description()));
  } catch (const std::exception& e) {
    return status::Error::Fail(oneLine(e.what()));
  }
}

}  // namespace settings
