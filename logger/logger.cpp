// The event log: every part of the program logs through Lgr.
#include "logger/logger.h"

namespace logger {

void Lgr(const Log&) {}

}  // namespace logger
