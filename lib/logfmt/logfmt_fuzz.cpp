// Fuzzes value quoting: a quoted value must hold no control bytes, be valid
// UTF-8 and unquote to exactly the input; a plain record must be one line.
#include <cstddef>
#include <cstdint>
#include <string>

#include "lib/logfmt/logfmt.h"
#include "lib/utf8/utf8.h"

namespace {

int hex(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;  // upper case digits are not written
}

// Undoes the quoting; false when the text is not a well-formed quoted value.
bool unquote(const std::string& q, std::string& out) {
  if (q.size() < 2 || q.front() != '"' || q.back() != '"') return false;
  for (size_t i = 1; i + 1 < q.size(); ++i) {
    char c = q[i];
    if (c == '"') return false;
    if (c != '\\') {
      out += c;
      continue;
    }
    if (++i + 1 >= q.size()) return false;
    int digits = 0;
    switch (q[i]) {
      case '"': out += '"'; break;
      case '\\': out += '\\'; break;
      case 'a': out += '\a'; break;
      case 'b': out += '\b'; break;
      case 'f': out += '\f'; break;
      case 'n': out += '\n'; break;
      case 'r': out += '\r'; break;
      case 't': out += '\t'; break;
      case 'v': out += '\v'; break;
      case 'x': digits = 2; break;
      case 'u': digits = 4; break;
      case 'U': digits = 8; break;
      default: return false;
    }
    if (digits == 0) continue;
    if (i + digits + 1 >= q.size()) return false;
    unsigned long v = 0;
    for (int k = 1; k <= digits; ++k) {
      int h = hex(q[i + k]);
      if (h < 0) return false;
      v = v * 16 + static_cast<unsigned long>(h);
    }
    i += digits;
    if (digits == 2) {
      out += static_cast<char>(v);
    } else {
      utf8::Append(out, static_cast<char32_t>(v));
    }
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  const std::string v = logfmt::Value(input);
  if (v != input) {
    if (!utf8::Valid(v)) __builtin_trap();
    for (unsigned char c : v) {
      if (c < 0x20 || c == 0x7f) __builtin_trap();
    }
    std::string back;
    if (!unquote(v, back) || back != input) __builtin_trap();
  }

  logfmt::Record record;
  record.message = input;
  record.fields = {{"msg", input}, {"k", input}};
  const std::string line = logfmt::Plain(record);
  if (line.empty() || line.back() != '\n' || line.find('\n') != line.size() - 1) __builtin_trap();
  return 0;
}
