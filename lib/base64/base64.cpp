// Base64 encoding.
#include "lib/base64/base64.h"

namespace base64 {

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

}  // namespace

std::string Encode(std::string_view bytes) {
  std::string out;
  AppendEncoded(out, bytes);
  return out;
}

void AppendEncoded(std::string& out, std::string_view bytes) {
  const size_t start = out.size();
  out.resize(start + (bytes.size() + 2) / 3 * 4);
  char* w = out.data() + start;
  auto byte = [&bytes](size_t i) { return static_cast<unsigned>(static_cast<unsigned char>(bytes[i])); };
  size_t i = 0;
  // Three bytes make four characters of six bits each.
  for (; i + 3 <= bytes.size(); i += 3) {
    const unsigned v = byte(i) << 16 | byte(i + 1) << 8 | byte(i + 2);
    *w++ = kAlphabet[v >> 18];
    *w++ = kAlphabet[(v >> 12) & 63];
    *w++ = kAlphabet[(v >> 6) & 63];
    *w++ = kAlphabet[v & 63];
  }
  // One or two bytes left: two or three characters, then the padding.
  const size_t left = bytes.size() - i;
  if (left == 0) return;
  const unsigned v = byte(i) << 16 | (left == 2 ? byte(i + 1) << 8 : 0u);
  *w++ = kAlphabet[v >> 18];
  *w++ = kAlphabet[(v >> 12) & 63];
  *w++ = left == 2 ? kAlphabet[(v >> 6) & 63] : '=';
  *w++ = '=';
}

}  // namespace base64
