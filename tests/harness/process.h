// Running a program as a black box: arguments, environment, standard input
// in; standard output, standard error and the exit status out. And running a
// piece of the test in a child process under a file size limit.
#pragma once

#include <sys/types.h>

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace harness {

// Environment changes applied to the clean environment: a value sets the
// variable, std::nullopt removes it.
using EnvChanges = std::map<std::string, std::optional<std::string>>;

// The environment a child gets: a clean one (PATH and LANG, and the
// sanitizers' settings ASAN_OPTIONS, UBSAN_OPTIONS, LSAN_OPTIONS and
// TSAN_OPTIONS when the test has them, so that a sanitizer build's program
// reports as the test does) with `changes` applied on top.
std::vector<std::string> MakeEnv(const EnvChanges& changes);

// Pointers to the strings' characters, ending with a null pointer, as execve
// and its kin take them; valid while `strings` lives unchanged.
std::vector<char*> CStrings(std::vector<std::string>& strings);

struct RunOptions {
  EnvChanges env;                    // applied to the clean environment
  std::optional<std::string> input;  // standard input; /dev/null when absent
  std::string cwd;                   // working directory; the test's when empty
  double timeoutSeconds = 30;        // the child is killed after this long
};

struct RunResult {
  std::string out;
  std::string err;
  // The exit status, or 128 + the signal number when a signal ended the child
  // (-1 when it could not be started).
  int status = -1;
  bool timedOut = false;
};

// Runs argv[0] (searched on PATH when it has no slash) with the given options
// and waits for it.
RunResult Run(const std::vector<std::string>& argv, const RunOptions& options = {});

// Runs `body` in a forked child whose files may grow to `maxBytes` at most,
// with SIGXFSZ ignored, so that a write past the limit fails with EFBIG
// instead of ending the process. True when the child ran `body` to its end
// and `body` returned true; a failure is reported in the current test too.
bool RunWithFileSizeLimit(off_t maxBytes, const std::function<bool()>& body);

// Waits until process `pid` is gone (ended, and reaped by its parent);
// false after `timeoutSeconds`.
bool WaitGone(int pid, double timeoutSeconds = 5);

}  // namespace harness
