// vantrel's entry point: everything happens in the command tree.
#include <exception>

#include "cmd/root.h"
#include "lib/sysio/sysio.h"

int main(int argc, char** argv) {
  // An exception that nothing else caught still ends the run in an orderly
  // way: unwinding to here runs the terminal guards, so the screen is given
  // back before the one line that says what went wrong.
  try {
    cmd::Execute(argc, argv);
  } catch (const std::exception& e) {
    sysio::PrintLine(stderr, std::string("vantrel: ") + e.what());
    return 1;
  } catch (...) {
    sysio::PrintLine(stderr, "vantrel: unexpected failure");
    return 1;
  }
  return 0;
}
