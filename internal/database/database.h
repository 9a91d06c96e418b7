// The handle on the PostgreSQL server that a host profile names, and the
// reads the session monitor makes on it: how many sessions each database user
// holds, every session with its state, and each database's sessions with the
// server's connection headroom; and cancelling a query or ending a session.
//
// The PostgreSQL client library (libpq.so.5) is loaded at run time, the first
// time a handle is made, so that commands which never reach a server don't pay
// for loading it.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "internal/model/host_details.h"
#include "internal/model/session.h"
#include "lib/status/status.h"

namespace database {

// Loads the client library now, so that the first New finds it loaded:
// callable from any thread, at any time before New (the load command runs
// it while its chooser waits for the user). Its outcome is New's: a library
// that can't be loaded fails New as before. It touches nothing else; New
// still does all the rest, the environment's clearing included.
void Preload();

// The connection string for a profile: host, port 5432, user, password, dbname
// and sslmode=disable, the four profile values single-quoted with a backslash
// before every quote and backslash, so no value can change another keyword.
std::string ConnectionString(const model::HostDetails& profile);

// Whether a read failed because the server refused the login itself (wrong
// password, no pg_hba.conf entry, unknown role or database: SQLSTATE classes
// 28 and 3D), as opposed to a failure where no login was attempted
// (connection refused, name not found, too many connections, server starting
// up). Trying a refused login again only gives the same answer and may lock
// the account.
bool LoginRefused(const status::Error& error);

// The handle. It opens its connection at the first read and keeps it for later
// reads; a connection found broken is opened again at the next read. There is
// no time-out of its own, neither for connecting nor for the query, but TCP
// keep-alives and a user time-out make a peer that went silent show up as a
// broken connection within about 20 seconds.
//
// The connection goes exactly where the profile says: the client library's
// environment variables that could change the server, the user, the
// password, the database or the transport (PGHOSTADDR, PGSERVICE, ...) are
// removed from the process environment when the first handle is made.
//
// A handle may be used from one thread at a time only; it may be handed from
// one thread to another between reads.
class Database {
 public:
  // Makes a handle without contacting the server. Fails, with the loader's
  // reason, only when the client library can't be loaded.
  static status::Result<std::shared_ptr<Database>> New(const model::HostDetails& profile);

  ~Database();
  Database(const Database&) = delete;
  Database& operator=(const Database&) = delete;

  // The session summary, rows in the server's order. Fails with the client's
  // or the server's error text (and no rows) when the server can't be reached,
  // refuses the login or the query, or a row can't be read; and, without
  // contacting the server, when a profile value holds a NUL character. The
  // error's code is the server's SQLSTATE when it gave one.
  status::Result<model::Sessions> UserSessions();

  // Every session with a user name, one row each, in the server's order
  // (the monitor's own session marked). Fails as UserSessions does, and
  // without running a statement on a server older than PostgreSQL 10, whose
  // pg_stat_activity lacks columns the read needs.
  status::Result<std::vector<model::Activity>> Activity();

  // Each database that accepts connections with its sessions by state, and
  // the server's connection headroom, in one statement. Fails as Activity.
  status::Result<model::DatabaseSummary> Databases();

  // Cancels the running query of the session `pid` (pg_cancel_backend) or
  // ends the session (pg_terminate_backend): true when the server did it,
  // false when there is no such session; fails with the server's error (a
  // role without the right to do it gets the server's refusal) or when the
  // server can't be reached.
  status::Result<bool> CancelQuery(int64_t pid);
  status::Result<bool> EndSession(int64_t pid);

  // The server's host and the database the handle opens, as the profile gave
  // them (for display; the password stays inside the connection string).
  const std::string& Hostname() const { return hostname_; }
  const std::string& DatabaseName() const { return database_; }

 private:
  Database(std::string conninfo, std::string hostname, std::string database);

  struct Connection;
  class Row;
  // Opens the connection when there is none or the kept one broke.
  status::Error connected();
  // Fails, without contacting the server, when it is older than `version`
  // (PQserverVersion's form); `what` names the read in the message.
  status::Error needsVersion(int version, const char* what);
  // Runs `sql` on the open connection and hands each row of a result of
  // `columns` columns to `each`, which gives a reason when it can't read the
  // row (ending the read). The result is cleared in every case.
  status::Error run(const char* sql, int columns, const std::function<std::string(const Row&)>& each);
  status::Result<bool> signal(const char* function, int64_t pid);

  std::string conninfo_;
  std::string hostname_;
  std::string database_;
  std::string unusable_;  // why the profile can't be sent to the server, if it can't
  std::unique_ptr<Connection> conn_;
};

}  // namespace database
