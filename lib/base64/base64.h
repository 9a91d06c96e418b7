// Base64 (RFC 4648, section 4): any bytes as text of 64 printable ASCII
// characters, for a channel that carries only those.
#pragma once

#include <string>
#include <string_view>

namespace base64 {

// `bytes` in the standard alphabet (A-Z, a-z, 0-9, +, /), padded with = to
// a multiple of four characters, on one line.
std::string Encode(std::string_view bytes);

// Appends Encode(bytes) to `out`.
void AppendEncoded(std::string& out, std::string_view bytes);

}  // namespace base64
