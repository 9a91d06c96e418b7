// Fuzzes the key names of terminal input: any bytes give names, none empty.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "lib/mvu/mvu.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  for (const std::string& name : mvu::KeyNames(input)) {
    if (name.empty()) std::abort();
  }
  return 0;
}
