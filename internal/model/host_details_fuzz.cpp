// Fuzzes host profile text: decoding any bytes fails or gives values that
// survive another round, and any four valid UTF-8 texts read back unchanged.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "internal/model/host_details.h"
#include "lib/utf8/utf8.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);

  auto decoded = model::DecodeHostDetails(input);
  if (decoded.ok()) {
    auto again = model::DecodeHostDetails(model::EncodeHostDetails(decoded.value()));
    if (!again.ok() || !(again.value() == decoded.value())) std::abort();
  }

  // The input as four texts split at 0xFF bytes (which valid UTF-8 never
  // holds), each made valid.
  model::HostDetails details;
  std::string* fields[] = {&details.Secret, &details.Hostname, &details.DatabaseName, &details.Username};
  for (std::string* field : fields) {
    size_t cut = input.find('\xff');
    *field = utf8::Sanitize(input.substr(0, cut));
    input = cut == std::string_view::npos ? std::string_view() : input.substr(cut + 1);
  }
  auto back = model::DecodeHostDetails(model::EncodeHostDetails(details));
  if (!back.ok() || !(back.value() == details)) std::abort();
  return 0;
}
