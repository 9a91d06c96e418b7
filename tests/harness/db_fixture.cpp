// The PostgreSQL test server's fixtures, driving scripts/pg-test-server.
#include "tests/harness/db_fixture.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <functional>
#include <map>
#include <random>
#include <sstream>

#include <gtest/gtest.h>

#include "tests/harness/shell_quote.h"

namespace dbfixture {

namespace {

using harness::ShellQuote;

// The path goes unquoted into the shell commands built below, so it must be free of blanks and
// shell special characters.
std::string serverScript() { return HARNESS_PG_SERVER_SCRIPT; }

// The settings from a lookup of the variables the server script prints.
Server fromSettings(const std::function<std::string(const std::string&)>& lookup) {
  return {lookup("VANTREL_PG_HOST"), lookup("VANTREL_PG_USER"), lookup("VANTREL_PG_PASSWORD"), lookup("VANTREL_PG_DB"),
          lookup("VANTREL_PG_DIR")};
}

// The password is left out of the check on purpose of use: a server with an empty one still counts
// as complete.
bool complete(const Server& s) { return !s.host.empty() && !s.user.empty() && !s.db.empty() && !s.dir.empty(); }

// The settings in the server script's output: one NAME=value line each, the
// value taken as it stands (the password holds blanks and quotes).
Server parseSettings(const std::string& output) {
  std::istringstream in(output);
  std::map<std::string, std::string> values;
  for (std::string line; std::getline(in, line);) {
    // Only the first '=' splits, so NAME=a=b gives the value "a=b". Lines without one are skipped,
    // and a repeated name keeps its last value.
    size_t eq = line.find('=');
    if (eq != std::string::npos) values[line.substr(0, eq)] = line.substr(eq + 1);
  }
  return fromSettings([&](const std::string& name) {
    auto it = values.find(name);
    return it != values.end() ? it->second : std::string();
  });
}

std::string psqlBinary() {
  // The first installed version in this order wins; without any, the shell looks psql up in PATH.
  for (const char* v : {"15", "16", "17", "14", "13"}) {
    std::string p = std::string("/usr/lib/postgresql/") + v + "/bin/psql";
    if (access(p.c_str(), X_OK) == 0) return p;
  }
  return "psql";
}

// A socket listening on port 5432 of a loopback address no one else uses
// (127.x.y.z, drawn at random with `salt`), its address in `host`; -1 when
// none was free.
int listenOnLoopback(unsigned salt, std::string& host) {
  std::random_device rd;
  std::mt19937 gen(rd() ^ static_cast<unsigned>(getpid()) ^ salt);
  std::uniform_int_distribution<int> part(10, 250);
  for (int attempt = 0; attempt < 20; ++attempt) {
    const std::string address =
        "127." + std::to_string(part(gen)) + "." + std::to_string(part(gen)) + "." + std::to_string(part(gen));
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // Another address wouldn't help when no socket can be made, so this ends the search, while a
    // failed bind or listen below draws again.
    if (fd < 0) break;
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(5432);
    inet_pton(AF_INET, address.c_str(), &addr.sin_addr);
    if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 && listen(fd, 64) == 0) {
      host = address;
      return fd;
    }
    close(fd);
  }
  return -1;
}

}  // namespace

Server SharedServer() {
  // An unset variable reads as empty. The check below is not fatal, so a caller still gets the
  // incomplete settings back.
  Server s = fromSettings([](const std::string& name) {
    const char* v = std::getenv(name.c_str());
    return std::string(v != nullptr ? v : "");
  });
  EXPECT_TRUE(complete(s)) << "VANTREL_PG_HOST, VANTREL_PG_USER, VANTREL_PG_PASSWORD, VANTREL_PG_DB and "
                              "VANTREL_PG_DIR must name the test server (scripts/pg-test-server start prints them)";
  return s;
}

// Runs the command through the shell and returns standard output with the redirected standard
// error mixed in. The status is -1 when the shell can't be started or didn't exit normally, for
// instance when a signal ended it.
std::string Shell(const std::string& command, int* exitStatus) {
  std::string out;
  FILE* p = popen((command + " 2>&1").c_str(), "r");
  if (p == nullptr) {
    *exitStatus = -1;
    return out;
  }
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  int st = pclose(p);
  *exitStatus = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  return out;
}

std::string Psql(const std::string& dir, const std::string& sql) { return PsqlIn(dir, "postgres", sql); }

// With -At psql prints bare values, one row per line, so `select 1` answers "1\n", newline
// included. A failed query fails the test without stopping it, and the error text is returned as
// the answer.
std::string PsqlIn(const std::string& dir, const std::string& database, const std::string& sql) {
  int st = 0;
  // psql takes the last -d it is given.
  std::string out = Shell(
      serverScript() + " psql " + ShellQuote(dir) + " -At -d " + ShellQuote(database) + " -c " + ShellQuote(sql), &st);
  EXPECT_EQ(st, 0) << "psql failed on: " << sql << "\n" << out;
  return out;
}

// The process id separates test processes running at the same time, the counter the calls within
// one: prefix t in process 4242 gives t_4242_0, then t_4242_1.
std::string UniqueName(const std::string& prefix) {
  static std::atomic<int> counter{0};
  return prefix + "_" + std::to_string(getpid()) + "_" + std::to_string(counter++);
}

// The name goes into SQL unquoted, where PostgreSQL folds it to lower case, but the session
// queries compare it as text. It must therefore be a plain lower-case identifier.
Role::Role(std::string dir, std::string name, std::string password)
    : dir_(std::move(dir)), name_(std::move(name)), password_(std::move(password)) {
  std::string pw;
  // Doubles single quotes for the SQL literal: it's becomes it''s.
  for (char c : password_) {
    pw += c;
    if (c == '\'') pw += '\'';
  }
  Psql(dir_, "create role " + name_ + " login password '" + pw + "'");
}

Role::~Role() {
  Psql(dir_, "select count(pg_terminate_backend(pid)) from pg_stat_activity where usename = '" + name_ + "'");
  // Up to 50 tries with 100 ms between them, about five seconds plus the commands' own time. Shell
  // is called directly because Psql would fail the test on the first refused drop.
  for (int i = 0; i < 50; ++i) {
    int st = 0;
    Shell(serverScript() + " psql " + ShellQuote(dir_) + " -c " + ShellQuote("drop role if exists " + name_), &st);
    if (st == 0) break;
    usleep(100 * 1000);  // sessions still ending
  }
}

IdleSessions::IdleSessions(const std::string& host, const std::string& user, const std::string& password,
                           const std::string& db, int count) {
  std::string command = "PGPASSWORD=" + ShellQuote(password) + " " + psqlBinary() + " -X -q -h " + ShellQuote(host) +
                        " -p 5432 -U " + ShellQuote(user) + " -d " + ShellQuote(db) + " >/dev/null 2>&1";
  // Each psql waits for input on a pipe that is never written to, which keeps its session idle.
  // The constructor doesn't wait for the logins; WaitForSessions can.
  for (int i = 0; i < count; ++i) {
    FILE* p = popen(command.c_str(), "w");
    EXPECT_NE(p, nullptr);
    if (p != nullptr) pipes_.push_back(p);
  }
}

IdleSessions::~IdleSessions() {
  // Closing the pipe gives psql its end of input, and pclose then waits for it to exit.
  for (FILE* p : pipes_) pclose(p);
}

int SessionCount(const std::string& dir, const std::string& user) {
  std::string out = Psql(dir, "select count(*) from pg_stat_activity where usename = '" + user + "'");
  return std::atoi(out.c_str());
}

// Polls every 50 ms for exactly this count: a timeout of 2.5 makes 50 polls, and 0 makes none and
// returns false. Query time comes on top of the timeout.
bool WaitForSessions(const std::string& dir, const std::string& user, int count, double timeoutSeconds) {
  for (int waited = 0; waited < timeoutSeconds * 20; ++waited) {
    if (SessionCount(dir, user) == count) return true;
    usleep(50 * 1000);
  }
  return false;
}

Client::Client(const std::string& host, const std::string& user, const std::string& password, const std::string& db,
               const std::string& errors)
    : errors_(errors) {
  int fds[2];
  if (pipe(fds) != 0) {
    ADD_FAILURE() << "pipe";
    return;
  }
  // With exec, psql replaces the shell, so pid_ is psql itself and the destructor's SIGKILL
  // reaches it rather than a shell around it.
  const std::string command = "exec " + psqlBinary() + " -X -q -h " + ShellQuote(host) + " -p 5432 -U " +
                              ShellQuote(user) + " -d " + ShellQuote(db) + " >/dev/null 2>" + ShellQuote(errors);
  pid_ = fork();
  if (pid_ == 0) {
    dup2(fds[0], STDIN_FILENO);
    close(fds[0]);
    // The child drops its copy of the write end; otherwise psql would hold its own input open and
    // never see it end.
    close(fds[1]);
    setenv("PGPASSWORD", password.c_str(), 1);
    execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
    // Reached only when the shell can't be started; _exit skips the exit handlers and buffers
    // copied from the test process.
    _exit(127);
  }
  close(fds[0]);
  input_ = fds[1];
  EXPECT_GT(pid_, 0);
}

Client::~Client() {
  if (input_ >= 0) close(input_);
  // The check matters after a failed fork: kill with -1 would signal every process the user may
  // signal.
  if (pid_ > 0) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
}

// Returns once the line is in the pipe, not when psql has run it. The statement needs its own
// semicolon; WaitForAnswer can watch for its effect.
void Client::Send(const std::string& sql) {
  const std::string line = sql + "\n";
  EXPECT_EQ(write(input_, line.data(), line.size()), static_cast<ssize_t>(line.size()));
}

std::string Client::Errors() const { return harness::ReadFileIfExists(errors_); }

// Tries 200 times, 50 ms apart, so at least ten seconds before giving up. The comparison is exact:
// `want` needs the trailing newline, as in "1\n".
bool WaitForAnswer(const std::string& dir, const std::string& sql, const std::string& want) {
  for (int i = 0; i < 200; ++i) {
    if (Psql(dir, sql) == want) return true;
    usleep(50 * 1000);
  }
  return false;
}

// Empty when the user has no session; with several, the ids stay separated by newlines.
std::string PidOf(const std::string& dir, const std::string& user) {
  std::string out = Psql(dir, "select pid from pg_stat_activity where usename = '" + user + "'");
  while (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

PrivateServer::PrivateServer() {
  chmod(root_.path().c_str(), 0755);  // the server runs as the postgres user
  const std::string dir = root_ / "pg";
  // Set before the first attempt so that the destructor has a directory to stop even if no start
  // succeeds or the printed settings are incomplete.
  settings_.dir = dir;
  std::random_device rd;
  std::mt19937 gen(rd() ^ static_cast<unsigned>(getpid()));
  std::uniform_int_distribution<int> part(10, 250);
  std::string lastError;
  for (int attempt = 0; attempt < 5; ++attempt) {
    std::string host =
        "127." + std::to_string(part(gen)) + "." + std::to_string(part(gen)) + "." + std::to_string(part(gen));
    int st = 0;
    std::string out = Shell(serverScript() + " start " + ShellQuote(dir) + " " + host, &st);
    if (st == 0) {
      Server reported = parseSettings(out);
      EXPECT_TRUE(complete(reported)) << "the server script printed no settings:\n" << out;
      EXPECT_EQ(reported.host, host) << out;
      if (complete(reported)) settings_ = reported;
      return;
    }
    // Most likely the address is taken by another test's server: try another.
    Shell(serverScript() + " stop " + ShellQuote(dir) + "; rm -rf " + ShellQuote(dir), &st);
    // Keeps the output of the failed start, not of the clean-up, for the final message.
    lastError = out;
  }
  ADD_FAILURE() << "no private PostgreSQL server could be started:\n" << lastError;
}

// The directory goes with root_, after the server has stopped.
PrivateServer::~PrivateServer() {
  int st = 0;
  Shell(serverScript() + " stop " + ShellQuote(settings_.dir), &st);
}

std::string PrivateServer::run(const std::string& what) {
  int st = 0;
  std::string out = Shell(serverScript() + " " + what + " " + ShellQuote(settings_.dir), &st);
  EXPECT_EQ(st, 0) << "pg-test-server " << what << " failed:\n" << out;
  return out;
}

std::string PrivateServer::EnableTls() {
  // The script's whole output is taken as the path, less its trailing newlines.
  std::string path = run("tls");
  while (!path.empty() && path.back() == '\n') path.pop_back();
  return path;
}

SilentServer::SilentServer() {
  // Never accepted: the kernel completes the handshakes, no one answers.
  fd_ = listenOnLoopback(0, host_);
  if (fd_ < 0) ADD_FAILURE() << "no loopback address was free for a silent listener";
}

SilentServer::~SilentServer() {
  if (fd_ >= 0) close(fd_);
}

GarbageServer::GarbageServer() {
  fd_ = listenOnLoopback(0x5a5a, host_);
  // On failure no thread is started, which the destructor recognises by joinable().
  if (fd_ < 0 || pipe2(stop_, O_CLOEXEC) != 0) {
    ADD_FAILURE() << "no loopback address was free for a listener";
    return;
  }
  thread_ = std::thread([this] {
    for (;;) {
      // Waits without a timeout on both the listener and the stop pipe. The array is rebuilt each
      // round, so after an interrupted poll revents is zero and the loop just goes on.
      pollfd p[2] = {{fd_, POLLIN, 0}, {stop_[0], POLLIN, 0}};
      if (poll(p, 2, -1) < 0 && errno != EINTR) return;
      if ((p[1].revents & POLLIN) != 0) return;
      if ((p[0].revents & POLLIN) == 0) continue;
      int c = accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (c < 0) continue;
      // Sent without reading the request, and no valid PostgreSQL reply. The size less one leaves
      // out the terminating NUL, so 28 bytes go out.
      static const char kLine[] = "HTTP/1.1 400 Bad Request\r\n\r\n";
      (void)!write(c, kLine, sizeof kLine - 1);
      close(c);
    }
  });
}

GarbageServer::~GarbageServer() {
  if (thread_.joinable()) {
    (void)!write(stop_[1], "x", 1);
    // The byte wakes the poll, and the join comes before the closes so that the thread never uses
    // a closed descriptor.
    thread_.join();
  }
  for (int fd : {fd_, stop_[0], stop_[1]}) {
    if (fd >= 0) close(fd);
  }
}

}  // namespace dbfixture
