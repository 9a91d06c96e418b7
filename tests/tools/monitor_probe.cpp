// Measures a program on a pseudo-terminal (40 lines of 120 columns): for
// `vantrel load`, the time from Enter in the chooser to the first frame of the
// monitor showing the full table, then the processor time, the bytes written
// to the terminal and the peak memory of the monitor left running; for any
// other program (psql running \watch, say) the time from its start to its
// first output, then the same costs from there on.
//
//   monitor_probe [--keys KEYS --until TEXT] SECONDS NAME -- vantrel load
//   monitor_probe --plain [--until TEXT] SECONDS -- PROGRAM [ARGS...]
//
// NAME is the profile to wait for in the chooser. With --keys, KEYS are typed
// once the first table is up (a panel's digit, say) and the measured stretch
// starts when TEXT has appeared after them (keys_to_until_ms says how long
// that took). With --plain, --until TEXT takes
// the program's output to have come when it holds TEXT (the whole result of
// `psql -c`, say, rather than its first line). The environment is passed on
// unchanged (set HOME to the settings home to use). Prints key=value lines.
//
// The measured stretch starts once the terminal has been quiet for a moment
// after the first table (or the first output), so that it begins between two
// refreshes; a frame is a burst of output after a quiet moment.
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

// Output this far apart belongs to two frames.
constexpr auto kQuiet = std::chrono::milliseconds(300);

int master = -1;
std::string output;
Clock::time_point lastOutput;  // when the last bytes came
long frames = 0;               // bursts of output seen

// Reads what the child sent for up to `ms` milliseconds; false at the end
// of its output.
bool readSome(int ms) {
  pollfd p{master, POLLIN, 0};
  if (poll(&p, 1, ms) <= 0) return true;
  char buf[65536];
  ssize_t n = read(master, buf, sizeof buf);
  if (n <= 0) return false;
  auto now = Clock::now();
  if (now - lastOutput >= kQuiet) ++frames;
  lastOutput = now;
  output.append(buf, static_cast<size_t>(n));
  return true;
}

int leftMs(Clock::time_point deadline) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
  return static_cast<int>(std::max<int64_t>(0, left.count()));
}

// Reads what the child wrote until `needle` appears after `from`, or the
// deadline passes; false on timeout or end of output.
bool readUntil(const std::string& needle, size_t from, Clock::time_point deadline) {
  while (output.find(needle, from) == std::string::npos) {
    if (Clock::now() >= deadline) return false;
    if (!readSome(leftMs(deadline))) return false;
  }
  return true;
}

// Drains the output for `duration` so the child never blocks on a full terminal.
void drainFor(Clock::duration duration) {
  auto end = Clock::now() + duration;
  while (Clock::now() < end) {
    if (!readSome(leftMs(end))) return;
  }
}

// Drains the output until the terminal has been quiet for kQuiet (at most
// for a few seconds).
void settle() {
  auto giveUp = Clock::now() + std::chrono::seconds(5);
  while (Clock::now() - lastOutput < kQuiet && Clock::now() < giveUp) {
    if (!readSome(static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(kQuiet).count()))) return;
  }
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

int usage() {
  std::fprintf(stderr,
               "usage: monitor_probe [--keys KEYS --until TEXT] SECONDS NAME -- PROGRAM [ARGS...]\n"
               "       monitor_probe --plain [--until TEXT] SECONDS -- PROGRAM [ARGS...]\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  int arg = 1;
  bool plain = false;
  std::string keys;
  std::string until;
  while (arg < argc && std::strncmp(argv[arg], "--", 2) == 0 && argv[arg][2] != '\0') {
    const std::string option = argv[arg];
    if (option == "--plain") {
      plain = true;
      ++arg;
    } else if ((option == "--keys" || option == "--until") && arg + 1 < argc) {
      (option == "--keys" ? keys : until) = argv[arg + 1];
      arg += 2;
    } else {
      return usage();
    }
  }
  if (!plain && keys.empty() != until.empty()) return usage();
  if (plain && !keys.empty()) return usage();
  const int fixed = plain ? 1 : 2;  // SECONDS, and NAME for the monitor
  if (argc - arg < fixed + 2 || std::strcmp(argv[arg + fixed], "--") != 0) return usage();
  const double seconds = std::atof(argv[arg]);
  const std::string name = plain ? "" : argv[arg + 1];
  char** program = argv + arg + fixed + 1;

  winsize ws{};
  ws.ws_row = 40;
  ws.ws_col = 120;
  const auto began = Clock::now();
  pid_t pid = forkpty(&master, nullptr, nullptr, &ws);
  if (pid < 0) {
    std::perror("forkpty");
    return 1;
  }
  if (pid == 0) {
    if (std::getenv("TERM") == nullptr) setenv("TERM", "xterm-256color", 1);
    execvp(program[0], program);
    _exit(127);
  }
  auto fail = [&](const char* what) {
    std::fprintf(stderr, "%s:\n%s\n", what, output.c_str());
    kill(pid, SIGKILL);
    return 1;
  };

  double enterToTableMs = 0;
  double startToOutputMs = 0;
  double cpuAtTable = 0;
  double keysToUntilMs = -1;  // from the keys to TEXT after them
  if (plain) {
    const auto deadline = Clock::now() + std::chrono::seconds(10);
    if (until.empty()) {
      while (output.empty()) {
        if (Clock::now() >= deadline || !readSome(leftMs(deadline))) return fail("no output");
      }
    } else if (!readUntil(until, 0, deadline)) {
      return fail(("no " + until + " in the output").c_str());
    }
    startToOutputMs = std::chrono::duration<double, std::milli>(Clock::now() - began).count();
  } else {
    if (!readUntil("[x] " + name, 0, Clock::now() + std::chrono::seconds(10))) {
      return fail(("the chooser didn't show " + name).c_str());
    }
    size_t mark = output.size();
    auto enter = Clock::now();
    if (write(master, "\r", 1) != 1) return 1;
    // The first frame of the monitor holds the table and the status line of the first read.
    if (!readUntil("read at ", mark, Clock::now() + std::chrono::seconds(10))) {
      return fail("the monitor didn't show a read");
    }
    enterToTableMs = std::chrono::duration<double, std::milli>(Clock::now() - enter).count();
    cpuAtTable = cpuSeconds(pid);
    if (!keys.empty()) {
      settle();
      mark = output.size();
      const auto typed = Clock::now();
      if (write(master, keys.data(), keys.size()) != static_cast<ssize_t>(keys.size())) return 1;
      if (!readUntil(until, mark, Clock::now() + std::chrono::seconds(10))) {
        return fail(("no " + until + " after the keys").c_str());
      }
      keysToUntilMs = std::chrono::duration<double, std::milli>(Clock::now() - typed).count();
    }
  }
  settle();

  // The measured stretch.
  const size_t bytesBefore = output.size();
  const long framesBefore = frames;
  const double cpuBefore = cpuSeconds(pid);
  const auto start = Clock::now();
  drainFor(std::chrono::milliseconds(static_cast<long>(seconds * 1000)));
  const double cpuAfter = cpuSeconds(pid);
  const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
  const size_t bytes = output.size() - bytesBefore;
  const long framesSeen = frames - framesBefore;

  if (plain) {
    kill(pid, SIGTERM);
  } else if (write(master, "\x03", 1) != 1) {
    return 1;
  }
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

  if (plain) {
    std::printf("start_to_output_ms=%.1f\n", startToOutputMs);
  } else {
    std::printf("enter_to_table_ms=%.1f\n", enterToTableMs);
    std::printf("cpu_startup_s=%.4f\n", cpuAtTable);
    if (keysToUntilMs >= 0) std::printf("keys_to_until_ms=%.1f\n", keysToUntilMs);
  }
  std::printf("run_s=%.1f\n", std::chrono::duration<double>(Clock::now() - began).count());
  std::printf("cpu_total_s=%.4f\n", totalCpu);
  std::printf("cpu_running_s=%.6f\n", cpuAfter - cpuBefore);
  std::printf("cpu_running_per_minute_s=%.4f\n", (cpuAfter - cpuBefore) * 60.0 / elapsed);
  std::printf("frames=%ld\n", framesSeen);
  std::printf("cpu_per_frame_ms=%.4f\n",
              framesSeen > 0 ? (cpuAfter - cpuBefore) * 1000.0 / static_cast<double>(framesSeen) : 0.0);
  std::printf("bytes=%zu\n", bytes);
  std::printf("bytes_per_frame=%.1f\n",
              framesSeen > 0 ? static_cast<double>(bytes) / static_cast<double>(framesSeen) : 0.0);
  std::printf("peak_rss_kb=%ld\n", usage.ru_maxrss);
  std::printf("exit_status=%d\n", WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status));
  return 0;
}
