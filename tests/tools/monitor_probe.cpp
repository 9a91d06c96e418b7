// Measures `vantrel load` on a pseudo-terminal: the time from Enter in the
// chooser to the first frame of the monitor showing the full table, then the
// processor time and peak memory of a monitor left running for a while.
//
//   monitor_probe SECONDS NAME -- vantrel load
//
// NAME is the profile to wait for in the chooser. The environment is passed
// on unchanged (set HOME to the settings home to use). Prints key=value lines.
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

int master = -1;
std::string output;

// Reads what the child wrote until `needle` appears after `from`, or the
// deadline passes; false on timeout or end of output.
bool readUntil(const std::string& needle, size_t from, Clock::time_point deadline) {
  while (output.find(needle, from) == std::string::npos) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) return false;
    pollfd p{master, POLLIN, 0};
    if (poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
    char buf[65536];
    ssize_t n = read(master, buf, sizeof buf);
    if (n <= 0) return false;
    output.append(buf, static_cast<size_t>(n));
  }
  return true;
}

// Drains the output for `duration` so the child never blocks on a full terminal.
void drainFor(Clock::duration duration) {
  auto end = Clock::now() + duration;
  readUntil("\x01\x02never\x03", output.size(), end);
}

// The processor time used so far by the live threads of process `pid`, in
// seconds, to the nanosecond (the scheduler's own account; the clock ticks of
// /proc/PID/stat are too coarse for a monitor that uses a few milliseconds a
// minute).
double cpuSeconds(pid_t pid) {
  std::string dir = "/proc/" + std::to_string(pid) + "/task";
  DIR* d = opendir(dir.c_str());
  if (d == nullptr) return -1;
  double total = 0;
  while (dirent* e = readdir(d)) {
    if (e->d_name[0] == '.') continue;
    std::ifstream in(dir + "/" + e->d_name + "/schedstat");
    double ns = 0;
    if (in >> ns) total += ns / 1e9;
  }
  closedir(d);
  return total;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 5 || std::strcmp(argv[3], "--") != 0) {
    std::fprintf(stderr, "usage: monitor_probe SECONDS NAME -- PROGRAM [ARGS...]\n");
    return 2;
  }
  const double seconds = std::atof(argv[1]);
  const std::string name = argv[2];

  winsize ws{};
  ws.ws_row = 40;
  ws.ws_col = 120;
  pid_t pid = forkpty(&master, nullptr, nullptr, &ws);
  if (pid < 0) {
    std::perror("forkpty");
    return 1;
  }
  if (pid == 0) {
    if (std::getenv("TERM") == nullptr) setenv("TERM", "xterm-256color", 1);
    execvp(argv[4], argv + 4);
    _exit(127);
  }

  if (!readUntil("[x] " + name, 0, Clock::now() + std::chrono::seconds(10))) {
    std::fprintf(stderr, "the chooser didn't show %s:\n%s\n", name.c_str(), output.c_str());
    kill(pid, SIGKILL);
    return 1;
  }
  size_t mark = output.size();
  auto enter = Clock::now();
  if (write(master, "\r", 1) != 1) return 1;
  // The first frame of the monitor holds the table and the status line of the first read.
  if (!readUntil("read at ", mark, Clock::now() + std::chrono::seconds(10))) {
    std::fprintf(stderr, "the monitor didn't show a read:\n%s\n", output.c_str());
    kill(pid, SIGKILL);
    return 1;
  }
  auto table = Clock::now();
  double cpuAtTable = cpuSeconds(pid);

  drainFor(std::chrono::milliseconds(static_cast<long>(seconds * 1000)));
  double cpuAtEnd = cpuSeconds(pid);
  if (write(master, "\x03", 1) != 1) return 1;

  int status = 0;
  rusage usage{};
  auto deadline = Clock::now() + std::chrono::seconds(5);
  while (wait4(pid, &status, WNOHANG, &usage) == 0) {
    if (Clock::now() > deadline) {
      kill(pid, SIGKILL);
      wait4(pid, &status, 0, &usage);
      break;
    }
    drainFor(std::chrono::milliseconds(5));
  }
  double totalCpu = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                     static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;

  std::printf("enter_to_table_ms=%.1f\n",
              std::chrono::duration<double, std::milli>(table - enter).count());
  std::printf("cpu_total_s=%.4f\n", totalCpu);
  std::printf("cpu_startup_s=%.4f\n", cpuAtTable);
  std::printf("cpu_running_s=%.4f\n", cpuAtEnd - cpuAtTable);
  std::printf("cpu_running_per_minute_s=%.4f\n", (cpuAtEnd - cpuAtTable) * 60.0 / seconds);
  std::printf("peak_rss_kb=%ld\n", usage.ru_maxrss);
  std::printf("exitStatus=%d\n", WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status));
  return 0;
}
