// Fuzzes cutting frame lines to a width: the first byte picks the width, and
// a cut line is never longer than the line, nor changed without a width.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "lib/mvu/mvu.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  int width = size > 0 ? data[0] % 90 : 0;
  std::string cut = mvu::CutToWidth(input, width);
  if (cut.size() > input.size()) std::abort();
  if (width <= 0 && cut != input) std::abort();
  return 0;
}
