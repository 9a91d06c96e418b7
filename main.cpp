// vantrel's entry point: everything happens in the command tree.
#include "cmd/root.h"

int main(int argc, char** argv) {
  cmd::Execute(argc, argv);
  return 0;
}
