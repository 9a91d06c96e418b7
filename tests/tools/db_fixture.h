// Test helpers for the PostgreSQL test server: its settings from the
// environment, superuser SQL over its socket, role names that no other test
// uses, and private servers that a test may stop, start and restart without
// disturbing the tests that share the main one.
//
// Header only, so that unit tests and black-box tests can both include it.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "tests/harness/shell_quote.h"

namespace dbfixture {

using harness::ShellQuote;

// The shared test server's settings (exported by scripts/test).
struct Server {
  std::string host, user, password, db, dir;
};

inline std::string envOr(const char* name) {
  const char* v = std::getenv(name);
  return v != nullptr ? v : "";
}

// The shared server from VANTREL_PG_*; fails the test when any is missing.
inline Server SharedServer() {
  Server s{envOr("VANTREL_PG_HOST"), envOr("VANTREL_PG_USER"), envOr("VANTREL_PG_PASSWORD"),
           envOr("VANTREL_PG_DB"), envOr("VANTREL_PG_DIR")};
  EXPECT_FALSE(s.host.empty() || s.user.empty() || s.db.empty() || s.dir.empty())
      << "VANTREL_PG_HOST, VANTREL_PG_USER, VANTREL_PG_PASSWORD, VANTREL_PG_DB and "
         "VANTREL_PG_DIR must name the test server (scripts/pg-test-server start prints them)";
  return s;
}

// Runs a shell command line; gives its standard output and error together and
// stores its exit status.
inline std::string Shell(const std::string& command, int* exit_status) {
  std::string out;
  FILE* p = popen((command + " 2>&1").c_str(), "r");
  if (p == nullptr) {
    *exit_status = -1;
    return out;
  }
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  int st = pclose(p);
  *exit_status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  return out;
}

inline std::string ServerScript() { return std::string(VANTREL_SOURCE_DIR) + "/scripts/pg-test-server"; }

// Runs SQL as the superuser on the server in `dir`; fails the test on error.
// Gives psql's unaligned, tuples-only output.
inline std::string Psql(const std::string& dir, const std::string& sql) {
  int st = 0;
  std::string out = Shell(ServerScript() + " psql " + ShellQuote(dir) + " -At -c " + ShellQuote(sql), &st);
  EXPECT_EQ(st, 0) << "psql failed on: " << sql << "\n" << out;
  return out;
}

// A name no other test (nor another run of this one) uses: prefix, pid, counter.
inline std::string UniqueName(const std::string& prefix) {
  static std::atomic<int> counter{0};
  return prefix + "_" + std::to_string(getpid()) + "_" + std::to_string(counter++);
}

// A login role on the server in `dir`, dropped (with its sessions ended) when
// the object goes away.
class Role {
 public:
  Role(std::string dir, std::string name, std::string password)
      : dir_(std::move(dir)), name_(std::move(name)), password_(std::move(password)) {
    std::string pw;
    for (char c : password_) {
      pw += c;
      if (c == '\'') pw += '\'';
    }
    Psql(dir_, "create role " + name_ + " login password '" + pw + "'");
  }
  ~Role() {
    Psql(dir_, "select count(pg_terminate_backend(pid)) from pg_stat_activity where usename = '" +
                   name_ + "'");
    for (int i = 0; i < 50; ++i) {
      int st = 0;
      Shell(ServerScript() + " psql " + ShellQuote(dir_) + " -c " +
                ShellQuote("drop role if exists " + name_),
            &st);
      if (st == 0) break;
      usleep(100 * 1000);  // sessions still ending
    }
  }
  Role(const Role&) = delete;
  Role& operator=(const Role&) = delete;

  const std::string& name() const { return name_; }
  const std::string& password() const { return password_; }

 private:
  std::string dir_, name_, password_;
};

inline std::string PsqlBinary() {
  for (const char* v : {"15", "16", "17", "14", "13"}) {
    std::string p = std::string("/usr/lib/postgresql/") + v + "/bin/psql";
    if (access(p.c_str(), X_OK) == 0) return p;
  }
  return "psql";
}

// Idle sessions of one user: psql processes that log in over TCP and then
// wait on their standard input; they end when the object goes away.
class IdleSessions {
 public:
  IdleSessions(const std::string& host, const std::string& user, const std::string& password,
               const std::string& db, int count) {
    std::string command = "PGPASSWORD=" + ShellQuote(password) + " " + PsqlBinary() +
                          " -X -q -h " + ShellQuote(host) + " -p 5432 -U " + ShellQuote(user) +
                          " -d " + ShellQuote(db) + " >/dev/null 2>&1";
    for (int i = 0; i < count; ++i) {
      FILE* p = popen(command.c_str(), "w");
      EXPECT_NE(p, nullptr);
      if (p != nullptr) pipes_.push_back(p);
    }
  }
  ~IdleSessions() {
    for (FILE* p : pipes_) pclose(p);
  }
  IdleSessions(const IdleSessions&) = delete;
  IdleSessions& operator=(const IdleSessions&) = delete;

 private:
  std::vector<FILE*> pipes_;
};

// The number of sessions `user` holds on the server in `dir`.
inline int SessionCount(const std::string& dir, const std::string& user) {
  std::string out =
      Psql(dir, "select count(*) from pg_stat_activity where usename = '" + user + "'");
  return std::atoi(out.c_str());
}

// Waits until `user` holds `count` sessions; false after `timeout_seconds`.
inline bool WaitForSessions(const std::string& dir, const std::string& user, int count,
                            double timeout_seconds = 10) {
  for (int waited = 0; waited < timeout_seconds * 20; ++waited) {
    if (SessionCount(dir, user) == count) return true;
    usleep(50 * 1000);
  }
  return false;
}

// A server of the test's own on an address of its own (port 5432, as the
// program always uses), stopped and removed when the object goes away.
class PrivateServer {
 public:
  PrivateServer() {
    char tmpl[] = "/tmp/vantrel-pg.XXXXXX";
    const char* made = mkdtemp(tmpl);
    EXPECT_NE(made, nullptr);
    root_ = made != nullptr ? made : "/tmp";
    chmod(root_.c_str(), 0755);  // the server runs as the postgres user
    dir_ = root_ + "/pg";
    std::random_device rd;
    std::mt19937 gen(rd() ^ static_cast<unsigned>(getpid()));
    std::uniform_int_distribution<int> part(10, 250);
    std::string last_error;
    for (int attempt = 0; attempt < 5; ++attempt) {
      host_ = "127." + std::to_string(part(gen)) + "." + std::to_string(part(gen)) + "." +
              std::to_string(part(gen));
      int st = 0;
      std::string out =
          Shell(ServerScript() + " start " + ShellQuote(dir_) + " " + host_, &st);
      if (st == 0) return;
      // Most likely the address is taken by another test's server: try another.
      Shell(ServerScript() + " stop " + ShellQuote(dir_) + "; rm -rf " + ShellQuote(dir_), &st);
      last_error = out;
    }
    ADD_FAILURE() << "no private PostgreSQL server could be started:\n" << last_error;
  }
  ~PrivateServer() {
    int st = 0;
    Shell(ServerScript() + " stop " + ShellQuote(dir_) + "; rm -rf " + ShellQuote(root_), &st);
  }
  PrivateServer(const PrivateServer&) = delete;
  PrivateServer& operator=(const PrivateServer&) = delete;

  const std::string& host() const { return host_; }
  const std::string& dir() const { return dir_; }
  // The role the server was made with (the same as the shared server's).
  std::string user() const { return "vantrel_test"; }
  std::string password() const { return "se cr'et\\pw"; }
  std::string db() const { return "vantrel_test"; }

  void Stop() { run("stop"); }
  void Start() { run("start"); }
  void Restart() { run("restart"); }

 private:
  void run(const std::string& what) {
    int st = 0;
    std::string out = Shell(ServerScript() + " " + what + " " + ShellQuote(dir_), &st);
    EXPECT_EQ(st, 0) << "pg-test-server " << what << " failed:\n" << out;
  }

  std::string root_, dir_, host_;
};

// A psql client of the test's own that runs what it is sent and then waits
// for more; its error output is kept in a file. It is killed when the object
// goes away, even in the middle of a statement that waits for a lock.
class Client {
 public:
  Client(const std::string& host, const std::string& user, const std::string& password,
         const std::string& db, const std::string& errors)
      : errors_(errors) {
    int fds[2];
    if (pipe(fds) != 0) {
      ADD_FAILURE() << "pipe";
      return;
    }
    const std::string command = "exec " + PsqlBinary() + " -X -q -h " + ShellQuote(host) +
                                " -p 5432 -U " + ShellQuote(user) + " -d " + ShellQuote(db) +
                                " >/dev/null 2>" + ShellQuote(errors);
    pid_ = fork();
    if (pid_ == 0) {
      dup2(fds[0], STDIN_FILENO);
      close(fds[0]);
      close(fds[1]);
      setenv("PGPASSWORD", password.c_str(), 1);
      execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    close(fds[0]);
    input_ = fds[1];
    EXPECT_GT(pid_, 0);
  }
  ~Client() {
    if (input_ >= 0) close(input_);
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;

  void Send(const std::string& sql) {
    const std::string line = sql + "\n";
    EXPECT_EQ(write(input_, line.data(), line.size()), static_cast<ssize_t>(line.size()));
  }
  // What the client wrote on its standard error so far.
  std::string Errors() const {
    std::string out;
    if (FILE* f = fopen(errors_.c_str(), "r")) {
      char buf[4096];
      size_t n;
      while ((n = fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
      fclose(f);
    }
    return out;
  }

 private:
  pid_t pid_ = -1;
  int input_ = -1;
  std::string errors_;
};

// Waits until `sql` (run as the superuser on the server in `dir`) gives
// `want`; false after ten seconds.
inline bool WaitForAnswer(const std::string& dir, const std::string& sql, const std::string& want) {
  for (int i = 0; i < 200; ++i) {
    if (Psql(dir, sql) == want) return true;
    usleep(50 * 1000);
  }
  return false;
}

// The process id of the one session `user` holds on the server in `dir`.
inline std::string PidOf(const std::string& dir, const std::string& user) {
  std::string out = Psql(dir, "select pid from pg_stat_activity where usename = '" + user + "'");
  while (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

}  // namespace dbfixture
