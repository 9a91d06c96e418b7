// What the black-box tests know of the program under test: where the built
// vantrel is, and running it with the harness.
#pragma once

#include <string>
#include <vector>

#include "tests/harness/process.h"

namespace blackbox {

// The path of the vantrel executable under test.
inline std::string VantrelBinary() { return VANTREL_BIN; }

// Runs vantrel with `args` (argv[0] is added) and the given options.
inline harness::RunResult RunVantrel(const std::vector<std::string>& args, const harness::RunOptions& options = {}) {
  std::vector<std::string> argv{VantrelBinary()};
  argv.insert(argv.end(), args.begin(), args.end());
  return harness::Run(argv, options);
}

}  // namespace blackbox
