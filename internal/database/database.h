// The handle on the PostgreSQL server that a host profile names: statements
// run on it without blocking, on an event loop's thread, their results read
// cell by cell; the session summary read at once (the monitor's first read);
// and cancelling a query or ending a session, only while its process id
// still names the session that was asked about.
//
// `Source` is what the monitor reads from and acts on; `Database` is the
// source on a real server, over libpq. The PostgreSQL client library
// (libpq.so.5) is loaded at run time, the first time a handle is made, so
// that commands which never reach a server don't pay for loading it.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "internal/model/host_details.h"
#include "internal/model/session.h"
#include "lib/loop/loop.h"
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

// Settings of the session a handle opens beyond those every session gets
// (see Database), as name and value: ("statement_timeout", "5s").
using SessionSettings = std::vector<std::pair<std::string, std::string>>;

// The connection's `options` for these settings after the search path that
// every session gets: "-c search_path=pg_catalog,pg_temp -c name=value...",
// each blank and backslash of a value escaped with a backslash, as the
// server reads that keyword. Fails when a name is not a setting's name
// (letters, digits, '_' and '.').
status::Result<std::string> SessionOptions(const SessionSettings& settings);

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

// The rows of a statement's result, cell by cell, as the server sent them.
class Result {
 public:
  virtual ~Result() = default;
  virtual int Rows() const = 0;
  virtual int Columns() const = 0;
  virtual bool Null(int row, int col) const = 0;
  // The cell's text; empty for a null. Valid while the result lives.
  virtual std::string_view Text(int row, int col) const = 0;
  // The cell as a whole number; false when it is null or not one.
  bool Integer(int row, int col, int64_t& out) const;
};

// A statement to run: its text, its parameters ($1, $2...; nullopt is SQL
// null), sent apart from the text, and the oldest server it runs on.
struct Statement {
  std::string sql;
  std::vector<std::optional<std::string>> params;
  int minVersion = 0;   // PQserverVersion's form (100000 is 10.0); 0: any
  std::string purpose;  // what it does, for the message on an older server
  int columns = -1;     // the columns its result has; -1: any number
  // Whether the role's rights (Source::Rights) are read before it, once per
  // connection, for what it is shown with.
  bool needsRights = false;
};

// What a statement came to: its result, or its error (with the server's
// SQLSTATE as the code when it gave one) and whether that error was the
// server refusing the login itself.
struct Outcome {
  status::Error error;
  bool refused = false;
  std::unique_ptr<Result> result;  // on success
};

// What the role a source logs in as may see and do, as the server said when
// the connection was made.
struct Rights {
  bool known = false;  // false until a connection told
  std::string role;    // the role's name (current_user)
  bool superuser = false;
  bool readAllStats = false;   // sees every role's sessions in full (pg_read_all_stats)
  bool signalBackend = false;  // may signal other roles' sessions (pg_signal_backend)
};

// What an attempt to cancel a query or end a session came to.
enum class SignalOutcome {
  kDone,     // the server did it
  kGone,     // there is no such session (any more)
  kReplaced  // the process id now names another session: nothing was done
};

// The statements that cancel the query of `target` or end it, only while its
// process id still has the backend start and the user that the read gave
// (checked in the statement that acts), and what their result says.
Statement CancelStatement(const model::Activity& target);
Statement EndStatement(const model::Activity& target);
status::Result<SignalOutcome> SignalOutcomeOf(const Outcome& outcome);

// The session summary's statement, and its rows from that statement's
// result (in the server's order); fails when a row can't be read.
extern const char* const kUserSessionsQuery;
status::Result<model::Sessions> SessionsFrom(const Result& result);

// One server that statements run on, one at a time, over one kept
// connection. Everything happens on the thread of the loop given to Run;
// nothing blocks it.
class Source {
 public:
  using Done = std::function<void(Outcome)>;

  virtual ~Source() = default;

  // Runs `statement` (first opening the connection when none is open or the
  // kept one broke, and checking the server's version against the
  // statement's) and hands the outcome to `done` on `loop`'s thread, never
  // from within Run. A statement given while another is under way runs after
  // it. Every Run of a source uses the same loop.
  virtual void Run(loop::Loop& loop, Statement statement, Done done) = 0;
  // Abandons every statement given and not done yet: their `done` is never
  // called, and one under way loses its connection (its answer would
  // otherwise come into the next), so the next Run opens another. The loop
  // may go away after it.
  virtual void Abandon() = 0;

  // The server's version in PQserverVersion's form; 0 until a connection
  // has been made.
  virtual int ServerVersion() const = 0;
  // Whether the connection open now is encrypted (TLS).
  virtual bool Encrypted() const = 0;
  // The role's rights, read once per connection, before the first statement
  // that needs them; unknown until then.
  virtual database::Rights Rights() const = 0;
  // The server's host and the database, as the profile gave them (for
  // display; the password stays inside the connection string).
  virtual const std::string& Hostname() const = 0;
  virtual const std::string& DatabaseName() const = 0;
  // Sets what hears the seconds while a connection is being made (empty:
  // nothing does); a source that connects at once never calls it. It runs
  // on the loop's thread. By value, as an override keeps it.
  // NOLINTNEXTLINE(performance-unnecessary-value-param)
  virtual void SetConnectProgress(ConnectProgress progress) { (void)progress; }

  // Runs `statement` at once on a loop of its own, blocking until it is
  // done; nothing else may be under way.
  Outcome RunNow(Statement statement);

  // The session summary, rows in the server's order, read at once. Fails with
  // the client's or the server's error text (and no rows) when the server
  // can't be reached, refuses the login or the query, or a row can't be read;
  // and, without contacting the server, when a profile value holds a NUL
  // character. The error's code is the server's SQLSTATE when it gave one;
  // `refused`, when given, says whether the server refused the login.
  status::Result<model::Sessions> UserSessions(bool* refused = nullptr);

  // Cancels the query of `target`, or ends it, at once (see CancelStatement).
  status::Result<SignalOutcome> CancelQuery(const model::Activity& target);
  status::Result<SignalOutcome> EndSession(const model::Activity& target);
};

// The source on a real server.
//
// It opens its connection at the first statement and keeps it for later
// ones; a connection found broken is opened again at the next. Making a
// connection gives up after 15 seconds without an answer; a statement has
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
// GSS encryption is never asked for.
//
// A handle is used from one thread at a time; its statements' loop is that
// thread's.
class Database : public Source {
 public:
  // Makes a handle without contacting the server. Fails, with the loader's
  // reason, only when the client library can't be loaded, or when a name in
  // `settings` is not a setting's name. Each session the handle opens has
  // `settings` set besides the search path (for this handle only: a handle
  // made without them is as before).
  static status::Result<std::shared_ptr<Database>> New(const model::HostDetails& profile,
                                                       const SessionSettings& settings = {});

  ~Database() override;
  Database(const Database&) = delete;
  Database& operator=(const Database&) = delete;

  void Run(loop::Loop& loop, Statement statement, Done done) override;
  void Abandon() override;
  int ServerVersion() const override;
  bool Encrypted() const override;
  database::Rights Rights() const override { return rights_; }
  const std::string& Hostname() const override { return hostname_; }
  const std::string& DatabaseName() const override { return database_; }

  // Whether `error`, the failure of this handle's last statement, was the
  // server refusing the login itself: a wrong password, no pg_hba.conf
  // entry, an unknown role or database (SQLSTATE classes 28 and 3D), CONNECT
  // not granted (42501) or a database that takes no connections (55000), as
  // opposed to a failure where no login was attempted or that a statement
  // met. Trying a refused login again only gives the same answer, puts a
  // line in the server's log each time and may lock the account.
  bool Refused(const status::Error& error) const;

  void SetConnectProgress(ConnectProgress progress) override { progress_ = std::move(progress); }

 private:
  Database(std::string conninfo, std::string hostname, std::string database);

  struct Connection;
  struct Pending;

  // A handler for the loop that does nothing once the handle is gone.
  template <typename F>
  auto guarded(F fn);

  // Starts the next pending statement when none is under way.
  void next();
  // The steps of the statement under way: the connection (started, then
  // waited for step by step, within its deadline), the statement sent, its
  // result received.
  void connect();
  void tick();
  void awaitConnection();
  void connectStep();
  // Asks the new connection what the role may see and do, then sends.
  // Sends the statement under way, after the rights when it needs them and
  // the connection has not read them yet.
  void sendPending();
  void askRights();
  void tookRights(void* result);  // a PGresult, or null
  void send();
  void flush();
  void receive();
  // Ends the statement under way with `outcome` (handed to its `done` from
  // the loop, not from here) and goes on with the next.
  void finish(Outcome outcome);
  // Hands the outcomes waiting to their callers, in order.
  void handOver();
  void failed(status::Error error, bool atLogin);
  // Watches the connection's socket for `events` (0: not at all).
  void watch(short events);
  void stopTimers();

  std::string conninfo_;
  std::string hostname_;
  std::string database_;
  std::string unusable_;  // why the profile can't be sent to the server, if it can't
  std::unique_ptr<Connection> conn_;
  ConnectProgress progress_;
  bool loginFailed_ = false;  // the last statement failed while logging in
  loop::Loop* loop_ = nullptr;
  std::vector<std::unique_ptr<Pending>> pending_;  // the first is under way once started
  bool running_ = false;                           // pending_.front() is under way
  bool connecting_ = false;                        // ... and its connection is being made
  bool sending_ = false;                           // ... or its statement is being sent
  bool askingRights_ = false;  // ... after the rights' statement, which runs first when it needs them
  database::Rights rights_;
  uint64_t watch_ = 0;  // the socket's watch, or 0
  short watched_ = 0;
  int watchedFd_ = -1;
  uint64_t deadline_ = 0;  // the connection's give-up timer, or 0
  uint64_t ticker_ = 0;    // the connection's seconds for `progress_`, or 0
  int ticks_ = 0;
  // Outcomes waiting for the loop to hand them over, and its timer.
  std::vector<std::pair<Done, Outcome>> handedOff_;
  uint64_t handOff_ = 0;
  bool abandoned_ = false;  // Abandon ran since the outcomes were taken
  bool inRun_ = false;      // within Run, or handing outcomes over
  // Points at the handle while it lives; the loop's handlers hold it weakly.
  std::shared_ptr<Database*> self_;
};

}  // namespace database
