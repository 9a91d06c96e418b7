// The YAML reader of the settings store, on yaml-cpp.
#include <yaml-cpp/yaml.h>

#include <cstdint>
#include <cstdlib>
#include <exception>
#include <string>

#include "lib/settings/store.h"

namespace settings {

namespace {

// Turns a YAML mapping into a flat list of keys and texts. ReadYaml loads the document and passes
// each top-level value to textOf, which keeps quoted text as written and sends plain or
// core-tagged scalars to plainScalar to bring nulls, booleans and numbers into one form. Nested
// mappings and sequences become empty text, and exceptions become failed results.
bool allOf(std::string_view s, bool (*pred)(char)) {
  // An empty string fails, so a lone sign or "0x" with nothing after it stays text.
  if (s.empty()) return false;
  for (char c : s) {
    if (!pred(c)) return false;
  }
  return true;
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isOctal(char c) { return c >= '0' && c <= '7'; }
bool isHex(char c) { return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// Digits in base 8 or 16 as decimal text; nothing when they don't fit 64 bits.
std::optional<std::string> baseToDecimal(std::string_view digits, int base) {
  uint64_t v = 0;
  for (char c : digits) {
    // Setting bit 0x20 folds capitals, so 'F' and 'f' both give 15; the caller has already checked
    // the digits.
    int d = isDigit(c) ? c - '0' : (c | 0x20) - 'a' + 10;
    // Tests the limit before multiplying, since the product itself would wrap round unnoticed.
    if (v > (UINT64_MAX - static_cast<uint64_t>(d)) / static_cast<uint64_t>(base)) return std::nullopt;
    v = v * static_cast<uint64_t>(base) + static_cast<uint64_t>(d);
  }
  return std::to_string(v);
}

// Accepts "1.", ".5" and "1e3" but not ".", "1e" or "1.2.3", as the whole text must be used up.
bool isFloat(std::string_view s) {
  size_t i = 0;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
  size_t intDigits = 0, fracDigits = 0;
  while (i < s.size() && isDigit(s[i])) ++i, ++intDigits;
  if (i < s.size() && s[i] == '.') {
    ++i;
    while (i < s.size() && isDigit(s[i])) ++i, ++fracDigits;
  }
  if (intDigits + fracDigits == 0) return false;
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    size_t expDigits = 0;
    while (i < s.size() && isDigit(s[i])) ++i, ++expDigits;
    if (expDigits == 0) return false;
  }
  return i == s.size();
}

// A plain scalar resolved as in the YAML 1.2 core schema.
std::string plainScalar(const std::string& s) {
  if (s.empty() || s == "~" || s == "null" || s == "Null" || s == "NULL") return "";
  if (s == "true" || s == "True" || s == "TRUE") return "true";
  if (s == "false" || s == "False" || s == "FALSE") return "false";
  std::string_view v = s;
  std::string_view unsignedPart = (v.front() == '+' || v.front() == '-') ? v.substr(1) : v;
  // Comes before the float test, which also accepts bare digits: a double would lose the low
  // digits of a long integer.
  if (allOf(unsignedPart, isDigit)) return IntegerText(v);
  // 0o17 gives 15; a number too large for 64 bits keeps its written form, and so does one with a
  // sign.
  if (v.substr(0, 2) == "0o" && allOf(v.substr(2), isOctal)) return baseToDecimal(v.substr(2), 8).value_or(s);
  if (v.substr(0, 2) == "0x" && allOf(v.substr(2), isHex)) return baseToDecimal(v.substr(2), 16).value_or(s);
  if (isFloat(v)) return DecimalText(std::strtod(s.c_str(), nullptr));
  if (unsignedPart == ".inf" || unsignedPart == ".Inf" || unsignedPart == ".INF") {
    return v.front() == '-' ? "-inf" : "inf";
  }
  if (s == ".nan" || s == ".NaN" || s == ".NAN") return "nan";
  return s;
}

std::string textOf(const YAML::Node& node) {
  if (!node.IsScalar()) return "";
  const std::string& tag = node.Tag();
  // "?" marks a plain scalar, "!" a quoted one; a core tag asks for that type.
  if (tag == "?" || tag == "tag:yaml.org,2002:int" || tag == "tag:yaml.org,2002:float" ||
      tag == "tag:yaml.org,2002:bool" || tag == "tag:yaml.org,2002:null") {
    return plainScalar(node.Scalar());
  }
  return node.Scalar();
}

}  // namespace

status::Result<Entries> ReadYaml(std::string_view text) {
  try {
    YAML::Node root = YAML::Load(std::string(text));
    Entries out;
    // An empty document is a success with no entries.
    if (!root.IsDefined() || root.IsNull()) return out;
    if (!root.IsMap()) return status::Error::Fail("the top level is not a mapping");
    for (const auto& item : root) {
      if (!item.first.IsScalar()) return status::Error::Fail("a top-level key is not a scalar");
      // The key is kept as written while the value is resolved: 0x10 stays "0x10" as a key but
      // becomes "16" as a value.
      out.emplace_back(item.first.Scalar(), textOf(item.second));
    }
    return out;
  } catch (const YAML::Exception& e) {
    if (e.mark.is_null()) return status::Error::Fail(e.msg);
    // yaml-cpp counts lines and columns from zero.
    return status::Error::Fail("line " + std::to_string(e.mark.line + 1) + ", column " +
                               std::to_string(e.mark.column + 1) + ": " + e.msg);
  } catch (const std::exception& e) {
    return status::Error::Fail(e.what());
  }
}

}  // namespace settings
