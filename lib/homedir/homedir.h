// Finding the current user's home directory: the HOME variable when it is set,
// else the user database (getent), else what a shell reports for a bare `cd`.
#pragma once

#include <string>
#include <string_view>

#include "lib/status/status.h"

namespace homedir {

// The home directory's path. Tries, in order: the HOME environment variable
// when set and non-empty (no subprocess is started then); the sixth field of
// `getent passwd <uid>`; the output of `sh -c "cd && pwd"`. Fails with the
// error of a command that can't be started or exits with a failure status, or
// with "blank output when reading home directory" when the shell prints
// nothing. The first success is remembered for the rest of the process (later
// calls return it without looking again); a failure is not. Not thread-safe:
// call it from one thread.
status::Result<std::string> Dir();

// The home field of a passwd entry as getent prints it: the output trimmed of
// surrounding white space, split at ":" into at most seven fields, the sixth
// when there are at least six; otherwise the empty text.
std::string PasswdHome(std::string_view getentOutput);

}  // namespace homedir
