// Fuzz target: the dotenv reader of the settings store, on its own and behind
// the checks common to all formats. It must never crash or hang, and a
// success must give only keys and values that the checks let through.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "lib/settings/store.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  (void)settings::ReadDotenv(text);
  auto values = settings::Parse(settings::Format::kDotenv, text);
  if (values.ok()) {
    for (const auto& [key, value] : values.value()) {
      if (key.find('\0') != std::string::npos || value.find('\0') != std::string::npos) std::abort();
    }
  }
  return 0;
}
