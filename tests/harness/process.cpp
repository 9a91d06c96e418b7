// Running a program with captured standard streams.
#include "tests/harness/process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>

#include <gtest/gtest.h>

// Runs programs and pieces of the test in forked children and turns their end into a result. Run
// prepares the argument and environment arrays before the fork, then feeds standard input and
// collects both outputs in one poll loop, and finally reaps the child under the same deadline.
// RunWithFileSizeLimit forks without exec, so its body works on a copy of the test's memory and
// just an exit status comes back. WaitGone polls for a process that somebody else reaps.
extern char** environ;

namespace harness {

std::vector<std::string> MakeEnv(const EnvChanges& changes) {
  // A map holds one entry per name, so a change replaces a default instead of adding a second,
  // conflicting entry.
  std::map<std::string, std::string> env;
  env["PATH"] = "/usr/local/bin:/usr/bin:/bin:/usr/sbin:/sbin";
  env["LANG"] = "C.UTF-8";
  for (const char* name : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS", "TSAN_OPTIONS"}) {
    if (const char* value = std::getenv(name)) env[name] = value;
  }
  for (const auto& [key, value] : changes) {
    if (value) {
      env[key] = *value;
    } else {
      env.erase(key);
    }
  }
  std::vector<std::string> out;
  out.reserve(env.size());
  for (const auto& [key, value] : env) out.push_back(key + "=" + value);
  return out;
}

std::vector<char*> CStrings(std::vector<std::string>& strings) {
  std::vector<char*> out;
  for (auto& s : strings) out.push_back(s.data());
  out.push_back(nullptr);
  return out;
}

RunResult Run(const std::vector<std::string>& argv, const RunOptions& options) {
  RunResult result;
  int inPipe[2], out_pipe[2], err_pipe[2];
  if (pipe2(inPipe, O_CLOEXEC) != 0 || pipe2(out_pipe, O_CLOEXEC) != 0 || pipe2(err_pipe, O_CLOEXEC) != 0) {
    ADD_FAILURE() << "pipe: " << std::strerror(errno);
    return result;
  }
  std::vector<std::string> args = argv;
  std::vector<std::string> env = MakeEnv(options.env);
  auto cArgs = CStrings(args);
  auto cEnv = CStrings(env);

  pid_t pid = fork();
  if (pid < 0) {
    ADD_FAILURE() << "fork: " << std::strerror(errno);
    return result;
  }
  if (pid == 0) {
    setpgid(0, 0);
    if (options.input) {
      dup2(inPipe[0], 0);
    } else {
      int devnull = open("/dev/null", O_RDONLY);
      dup2(devnull, 0);
    }
    dup2(out_pipe[1], 1);
    dup2(err_pipe[1], 2);
    if (!options.cwd.empty() && chdir(options.cwd.c_str()) != 0) _exit(126);
    environ = cEnv.data();
    execvp(cArgs[0], cArgs.data());
    _exit(127);
  }
  close(inPipe[0]);
  close(out_pipe[1]);
  close(err_pipe[1]);

  // Feed standard input from here; a child that doesn't read it gets EPIPE.
  signal(SIGPIPE, SIG_IGN);
  std::string input = options.input.value_or("");
  size_t written = 0;
  if (!options.input || input.empty()) {
    close(inPipe[1]);
    inPipe[1] = -1;
  } else {
    fcntl(inPipe[1], F_SETFL, O_NONBLOCK);
  }

  auto deadline =
      std::chrono::steady_clock::now() + std::chrono::milliseconds(static_cast<long>(options.timeoutSeconds * 1000));
  int fdsOpen = 2;
  bool outOpen = true, err_open = true;
  char buf[65536];
  while (fdsOpen > 0) {
    pollfd fds[3];
    int n = 0;
    int outIdx = -1, err_idx = -1, in_idx = -1;
    if (outOpen) {
      fds[n] = {out_pipe[0], POLLIN, 0};
      outIdx = n++;
    }
    if (err_open) {
      fds[n] = {err_pipe[0], POLLIN, 0};
      err_idx = n++;
    }
    if (inPipe[1] >= 0) {
      fds[n] = {inPipe[1], POLLOUT, 0};
      in_idx = n++;
    }
    auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
    if (left <= 0) {
      result.timedOut = true;
      kill(-pid, SIGKILL);
      break;
    }
    int r = poll(fds, n, static_cast<int>(left));
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) break;
    auto drain = [&](int idx, int fd, bool& open, std::string& into) {
      if (idx < 0 || !(fds[idx].revents & (POLLIN | POLLHUP | POLLERR))) return;
      ssize_t got = read(fd, buf, sizeof buf);
      if (got > 0) {
        into.append(buf, static_cast<size_t>(got));
      } else if (got == 0 || (errno != EINTR && errno != EAGAIN)) {
        open = false;
        --fdsOpen;
      }
    };
    drain(outIdx, out_pipe[0], outOpen, result.out);
    drain(err_idx, err_pipe[0], err_open, result.err);
    if (in_idx >= 0 && (fds[in_idx].revents & (POLLOUT | POLLERR | POLLHUP))) {
      ssize_t put = write(inPipe[1], input.data() + written, input.size() - written);
      if (put > 0) written += static_cast<size_t>(put);
      if (put < 0 && errno != EAGAIN && errno != EINTR) written = input.size();
      if (written >= input.size()) {
        close(inPipe[1]);
        inPipe[1] = -1;
      }
    }
  }
  if (inPipe[1] >= 0) close(inPipe[1]);
  close(out_pipe[0]);
  close(err_pipe[0]);

  int wstatus = 0;
  while (true) {
    pid_t w = waitpid(pid, &wstatus, result.timedOut ? 0 : WNOHANG);
    if (w == pid) break;
    if (w < 0 && errno != EINTR) break;
    if (w == 0) {
      if (std::chrono::steady_clock::now() > deadline) {
        result.timedOut = true;
        kill(-pid, SIGKILL);
      } else {
        usleep(1000);
      }
    }
  }
  if (WIFEXITED(wstatus)) {
    result.status = WEXITSTATUS(wstatus);
  } else if (WIFSIGNALED(wstatus)) {
    result.status = 128 + WTERMSIG(wstatus);
  }
  return result;
}

bool RunWithFileSizeLimit(off_t maxBytes, const std::function<bool()>& body) {
  pid_t pid = fork();
  if (pid < 0) {
    ADD_FAILURE() << "fork: " << std::strerror(errno);
    return false;
  }
  if (pid == 0) {
    signal(SIGXFSZ, SIG_IGN);
    rlimit limit{};
    limit.rlim_cur = limit.rlim_max = static_cast<rlim_t>(maxBytes);
    if (setrlimit(RLIMIT_FSIZE, &limit) != 0) std::_Exit(3);
    // An exception that escapes `body` ends the child through std::terminate.
    auto run = [&]() noexcept { return body(); };
    std::_Exit(run() ? 0 : 1);
  }
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) {
      ADD_FAILURE() << "waitpid: " << std::strerror(errno);
      return false;
    }
  }
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return true;
  if (WIFEXITED(status) && WEXITSTATUS(status) == 1) {
    ADD_FAILURE() << "the check in the child under a file size limit of " << maxBytes << " bytes failed";
  } else if (WIFEXITED(status)) {
    ADD_FAILURE() << "the child under a file size limit ended with exit status " << WEXITSTATUS(status);
  } else {
    ADD_FAILURE() << "the child under a file size limit ended by signal " << WTERMSIG(status);
  }
  return false;
}

bool WaitGone(int pid, double timeoutSeconds) {
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::milliseconds(static_cast<long>(timeoutSeconds * 1000));
  while (std::chrono::steady_clock::now() < deadline) {
    if (kill(pid, 0) != 0) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

}  // namespace harness
