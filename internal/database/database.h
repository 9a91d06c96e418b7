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

// Whether a failure is worth trying again only after a longer wait than a
// refresh: the server is full (SQLSTATE 53300), or it said the same as at
// the try before (`previous`, ok when that try succeeded), word for word.
// Failures before any login (connection refused, a name not found, no
// answer, a broken connection: no SQLSTATE, or class 08) and a server
// starting up or shutting down (class 57) are not, so that a server that
// comes back is read again within a refresh.
bool BackOff(const status::Error& error, const status::Error& previous);

// Hears, once a second while a connection is being made, how many whole
// seconds it has waited so far.
using ConnectProgress = std::function<void(int seconds)>;

// What an attempt to cancel a query or end a session came to.
enum class SignalOutcome {
  kDone,     // the server did it
  kGone,     // there is no such session (any more)
  kReplaced  // the process id now names another session: nothing was done
};

// The handle. It opens its connection at the first read and keeps it for later
// reads; a connection found broken is opened again at the next read. Making
// a connection gives up after 15 seconds without an answer; a statement has
// no time-out of its own, but TCP keep-alives and a user time-out make a peer
// that went silent show up as a broken connection within about 20 seconds.
//
// The connection goes exactly where the profile says: the client library's
// environment variables that could change the server, the user, the
// password, the database or the transport (PGHOSTADDR, PGSERVICE, ...) are
// removed from the process environment when the first handle is made. TLS is
// off unless PGSSLMODE asks for it (prefer, require, verify-ca, verify-full,
// with PGSSLROOTCERT and the other TLS variables as psql takes them). Every
// name in the session resolves in pg_catalog first and only (search_path
// pg_catalog, pg_temp, whatever the database, the role or PGOPTIONS say), and
// the session's application name is "vantrel" unless PGAPPNAME names one.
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

  // Cancels the running query of the session `target` (pg_cancel_backend) or
  // ends the session (pg_terminate_backend), but only while its process id
  // still names that session: the backend start and the user that the read
  // gave are checked in the statement that acts. Fails with the server's
  // error (a role without the right to do it gets the server's refusal) or
  // when the server can't be reached.
  status::Result<SignalOutcome> CancelQuery(const model::Activity& target);
  status::Result<SignalOutcome> EndSession(const model::Activity& target);

  // Whether `error`, the failure of this handle's last read, was the server
  // refusing the login itself: a wrong password, no pg_hba.conf entry, an
  // unknown role or database (SQLSTATE classes 28 and 3D), CONNECT not
  // granted (42501) or a database that takes no connections (55000), as
  // opposed to a failure where no login was attempted or that a statement
  // met. Trying a refused login again only gives the same answer, puts a
  // line in the server's log each time and may lock the account.
  bool Refused(const status::Error& error) const;

  // Sets what hears the seconds while a connection is being made (empty:
  // nothing does). It runs on the thread that reads.
  void SetConnectProgress(ConnectProgress progress) { progress_ = std::move(progress); }

  // Whether the connection now open is encrypted (TLS); false when none is
  // open. Callable from any thread.
  bool Encrypted() const;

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
  // With `params`, they are the statement's $1, $2... (a null pointer is
  // SQL null), sent apart from its text.
  status::Error run(const char* sql, int columns, const std::function<std::string(const Row&)>& each,
                    const std::vector<const char*>& params = {});
  status::Result<SignalOutcome> signal(const char* function, const model::Activity& target);

  std::string conninfo_;
  std::string hostname_;
  std::string database_;
  std::string unusable_;  // why the profile can't be sent to the server, if it can't
  std::unique_ptr<Connection> conn_;
  ConnectProgress progress_;
  bool loginFailed_ = false;  // the last read failed while logging in
};

}  // namespace database
