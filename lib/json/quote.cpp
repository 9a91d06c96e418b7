// The JSON string writer.
#include "lib/json/json.h"
#include "lib/utf8/utf8.h"

namespace json {

void AppendQuoted(std::string& out, std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  out += '"';
  size_t i = 0;
  while (i < text.size()) {
    // Copy the longest run that needs no escaping in one step.
    size_t run = i;
    while (i < text.size()) {
      unsigned char b = static_cast<unsigned char>(text[i]);
      if (b < 0x20 || b >= 0x80 || b == '"' || b == '\\' || b == '<' || b == '>' || b == '&') break;
      ++i;
    }
    out.append(text.data() + run, i - run);
    if (i >= text.size()) break;
    unsigned char b = static_cast<unsigned char>(text[i]);
    if (b >= 0x80) {
      // Other valid characters are copied as their UTF-8 bytes. Malformed input becomes an escaped
      // U+FFFD, and `d.size` is still what moves `i` on, so the loop needs it to be non-zero there
      // too.
      utf8::Decoded d = utf8::DecodeAt(text, i);
      if (!d.valid) {
        out += "\\ufffd";
      } else if (d.rune == 0x2028) {
        out += "\\u2028";
      } else if (d.rune == 0x2029) {
        out += "\\u2029";
      } else {
        out.append(text.data() + i, d.size);
      }
      i += d.size;
      continue;
    }
    switch (b) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        out += "\\u00";
        out += kHex[b >> 4];
        out += kHex[b & 0xF];
    }
    ++i;
  }
  out += '"';
}

std::string Quote(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 2);
  AppendQuoted(out, text);
  return out;
}

}  // namespace json
