// Test helpers for the PostgreSQL test server (scripts/pg-test-server): its
// settings, superuser SQL over its socket, role names that no other test
// uses, idle sessions, and private servers that a test may stop, start and
// restart without disturbing the tests that share the main one.
#pragma once

#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "tests/harness/tempdir.h"

namespace dbfixture {

// A test server's settings, as the server script prints them when it starts
// (VANTREL_PG_HOST=... lines): the address, the role the tests log in as with
// its password, the database, and the server's directory.
struct Server {
  std::string host, user, password, db, dir;
};

// The shared test server, from the VANTREL_PG_* variables that scripts/test
// exports from the server script's output; fails the test when one is missing.
Server SharedServer();

// Runs a shell command line; gives its standard output and error together and
// stores its exit status.
std::string Shell(const std::string& command, int* exitStatus);

// Runs SQL as the superuser on the server in `dir`; fails the test on error.
// Gives psql's unaligned, tuples-only output.
std::string Psql(const std::string& dir, const std::string& sql);
// The same in the database `database`.
std::string PsqlIn(const std::string& dir, const std::string& database, const std::string& sql);

// A name no other test (nor another run of this one) uses: prefix, pid, counter.
std::string UniqueName(const std::string& prefix);

// A login role on the server in `dir`, dropped (with its sessions ended) when
// the object goes away.
class Role {
 public:
  Role(std::string dir, std::string name, std::string password);
  ~Role();
  Role(const Role&) = delete;
  Role& operator=(const Role&) = delete;

  const std::string& name() const { return name_; }
  const std::string& password() const { return password_; }

 private:
  std::string dir_, name_, password_;
};

// Idle sessions of one user: psql processes that log in over TCP and then
// wait on their standard input; they end when the object goes away.
class IdleSessions {
 public:
  IdleSessions(const std::string& host, const std::string& user, const std::string& password, const std::string& db,
               int count);
  ~IdleSessions();
  IdleSessions(const IdleSessions&) = delete;
  IdleSessions& operator=(const IdleSessions&) = delete;

 private:
  std::vector<FILE*> pipes_;
};

// The number of sessions `user` holds on the server in `dir`.
int SessionCount(const std::string& dir, const std::string& user);

// Waits until `user` holds `count` sessions; false after `timeoutSeconds`.
bool WaitForSessions(const std::string& dir, const std::string& user, int count, double timeoutSeconds = 10);

// A psql client of the test's own that runs what it is sent and then waits
// for more; its error output is kept in the file `errors`. It is killed when
// the object goes away, even in the middle of a statement waiting for a lock.
class Client {
 public:
  Client(const std::string& host, const std::string& user, const std::string& password, const std::string& db,
         const std::string& errors);
  ~Client();
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;

  // Sends one line of SQL (or a psql command).
  void Send(const std::string& sql);
  // What the client wrote on its standard error so far.
  std::string Errors() const;

 private:
  int pid_ = -1;
  int input_ = -1;
  std::string errors_;
};

// Waits until `sql`, run as the superuser on the server in `dir`, gives
// `want`; false after ten seconds.
bool WaitForAnswer(const std::string& dir, const std::string& sql, const std::string& want);

// The process id of the one session `user` holds on the server in `dir`.
std::string PidOf(const std::string& dir, const std::string& user);

// A TCP listener on port 5432 of a loopback address of its own that takes
// connections and never answers them, as a host whose server hangs does;
// closed when the object goes away.
class SilentServer {
 public:
  SilentServer();
  ~SilentServer();
  SilentServer(const SilentServer&) = delete;
  SilentServer& operator=(const SilentServer&) = delete;

  const std::string& host() const { return host_; }

 private:
  int fd_ = -1;
  std::string host_;
};

// A TCP listener on port 5432 of a loopback address of its own that is no
// PostgreSQL server: it answers every connection with a line of HTTP and
// closes it, on a thread of its own; closed when the object goes away.
class GarbageServer {
 public:
  GarbageServer();
  ~GarbageServer();
  GarbageServer(const GarbageServer&) = delete;
  GarbageServer& operator=(const GarbageServer&) = delete;

  const std::string& host() const { return host_; }

 private:
  int fd_ = -1;
  int stop_[2] = {-1, -1};
  std::thread thread_;
  std::string host_;
};

// A server of the test's own on an address of its own (port 5432, as the
// program always uses), stopped and removed when the object goes away. Its
// role, password and database are those the server script reports.
class PrivateServer {
 public:
  PrivateServer();
  ~PrivateServer();
  PrivateServer(const PrivateServer&) = delete;
  PrivateServer& operator=(const PrivateServer&) = delete;

  const std::string& host() const { return settings_.host; }
  const std::string& dir() const { return settings_.dir; }
  const std::string& user() const { return settings_.user; }
  const std::string& password() const { return settings_.password; }
  const std::string& db() const { return settings_.db; }

  void Stop() { run("stop"); }
  void Start() { run("start"); }
  void Restart() { run("restart"); }
  // Turns TLS on with a new self-signed certificate for the server's
  // address and takes TCP logins over TLS only (restarting the server);
  // gives the path of a copy of the certificate, to trust as the root.
  std::string EnableTls();

 private:
  std::string run(const std::string& what);

  harness::TempDir root_;
  Server settings_;
};

}  // namespace dbfixture
