// Finding the current user's home directory.
#include "lib/homedir/homedir.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <optional>
#include <vector>

extern char** environ;

namespace homedir {

namespace {

// No sane command answers with more than this; the rest is not read.
constexpr size_t kMaxOutput = 1 << 20;

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

std::string_view trimSpace(std::string_view s) {
  while (!s.empty() && isSpace(s.front())) s.remove_prefix(1);
  while (!s.empty() && isSpace(s.back())) s.remove_suffix(1);
  return s;
}

std::string commandLine(const std::vector<std::string>& argv) {
  std::string out;
  for (const auto& a : argv) {
    if (!out.empty()) out += ' ';
    out += a;
  }
  return out;
}

// Runs argv[0] (searched on PATH) with the arguments as given, standard input
// and standard error on /dev/null, and returns its standard output. Fails when
// the command can't be started or doesn't exit with status 0.
status::Result<std::string> output(const std::vector<std::string>& argv) {
  const std::string what = commandLine(argv);
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return status::Error::Fail(what + ": " + status::ErrnoText(errno));

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The pipe first: it may have been given descriptor 0 or 2 itself.
  posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);

  std::vector<char*> args;
  args.reserve(argv.size() + 1);
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);

  pid_t pid = 0;
  int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(fds[1]);
  if (rc != 0) {
    close(fds[0]);
    return status::Error::Fail(what + ": " + status::ErrnoText(rc));
  }

  std::string out;
  char buf[4096];
  for (;;) {
    ssize_t n = read(fds[0], buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    if (out.size() < kMaxOutput) out.append(buf, static_cast<size_t>(n));
  }
  close(fds[0]);

  int wstatus = 0;
  while (waitpid(pid, &wstatus, 0) < 0) {
    if (errno != EINTR) return status::Error::Fail(what + ": " + status::ErrnoText(errno));
  }
  if (WIFSIGNALED(wstatus)) {
    return status::Error::Fail(what + ": killed by signal " + std::to_string(WTERMSIG(wstatus)));
  }
  if (!WIFEXITED(wstatus) || WEXITSTATUS(wstatus) != 0) {
    return status::Error::Fail(what + ": exit status " + std::to_string(WEXITSTATUS(wstatus)));
  }
  return out;
}

status::Result<std::string> lookUp() {
  if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') {
    return std::string(home);
  }

  auto entry = output({"getent", "passwd", std::to_string(getuid())});
  if (!entry.ok()) return entry.error();
  if (std::string home = PasswdHome(entry.value()); !home.empty()) return home;

  auto shell = output({"sh", "-c", "cd && pwd"});
  if (!shell.ok()) return shell.error();
  std::string_view home = trimSpace(shell.value());
  if (home.empty()) return status::Error::Fail("blank output when reading home directory");
  return std::string(home);
}

}  // namespace

std::string PasswdHome(std::string_view getentOutput) {
  std::string_view rest = trimSpace(getentOutput);
  // Fields one to six end at a colon; whatever follows the sixth colon is the
  // seventh field and is of no interest here.
  for (int field = 1; field < 6; ++field) {
    size_t colon = rest.find(':');
    if (colon == std::string_view::npos) return "";
    rest.remove_prefix(colon + 1);
  }
  return std::string(rest.substr(0, rest.find(':')));
}

status::Result<std::string> Dir() {
  static std::optional<std::string> remembered;
  if (remembered) return *remembered;
  auto found = lookUp();
  if (found.ok()) remembered = found.value();
  return found;
}

}  // namespace homedir
