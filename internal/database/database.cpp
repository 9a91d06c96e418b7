// The PostgreSQL handle: statements run without blocking on an event loop,
// over libpq loaded at run time.
#include "internal/database/database.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdlib>
#include <string_view>
#include <utility>
#include <vector>

#include <dlfcn.h>
#include <libpq-fe.h>
#include <poll.h>

namespace database {

const char* const kUserSessionsQuery =
    "select usename, count(usename) from pg_stat_activity where usename is not null group by "
    "usename";

namespace {

// Every name the program's statements use resolves in pg_catalog, whatever
// the database, the role or the environment (PGOPTIONS) set as the search
// path: a role that may create objects in a schema on that path could
// otherwise plant a function or a view that runs, or lies, in the monitor's
// session. pg_temp comes last so that not even the session's own temporary
// objects come first. Given as a connection option, it costs no statement.
constexpr const char* kSessionOptions = "-c search_path=pg_catalog,pg_temp";

// What the role may see and do, asked once on each connection, before the
// first statement that needs it: its name, whether it is a superuser, and
// whether it has the privileges of pg_read_all_stats and pg_signal_backend
// (roles a server older than 10 lacks: false then).
constexpr const char* kRightsQuery =
    "select current_user, pg_catalog.current_setting('is_superuser') = 'on', "
    "coalesce((select pg_catalog.pg_has_role(oid, 'USAGE') from pg_catalog.pg_roles "
    "where rolname = 'pg_read_all_stats'), false), "
    "coalesce((select pg_catalog.pg_has_role(oid, 'USAGE') from pg_catalog.pg_roles "
    "where rolname = 'pg_signal_backend'), false)";

// How long the program waits for a connection to be made (the server's
// answer to the login included) before it gives up on it.
constexpr std::chrono::seconds kConnectTimeout{15};

// Cancels the query of, or ends, the session with process id $1, but only
// while that process id still names the session a read showed: the same
// backend start ($2, microseconds since 1970) and user ($3), checked in the
// statement that acts. No row: there is no such process; a null: the
// process id is another session's now. A start the reader wasn't allowed to
// see is null, and compares equal to the null it still is; so is the user
// of a process that has none (an autovacuum worker), which a row gives as
// an empty name, a name no role can have.
Statement signalStatement(std::string_view function, const model::Activity& target) {
  Statement s;
  s.sql =
      "select case when (extract(epoch from a.backend_start) * 1000000)::bigint is not distinct "
      "from $2::bigint and a.usename is not distinct from $3::name then pg_catalog.";
  s.sql += function;
  s.sql += "(a.pid) end from pg_catalog.pg_stat_activity a where a.pid = $1::integer";
  s.params = {std::to_string(target.Pid),
              target.BackendStart ? std::optional<std::string>(std::to_string(*target.BackendStart)) : std::nullopt,
              target.Username.empty() ? std::nullopt : std::optional<std::string>(target.Username)};
  s.columns = 1;
  return s;
}

// The libpq functions the handle uses, looked up once.
struct Libpq {
  decltype(&::PQconnectStartParams) connectStartParams = nullptr;
  decltype(&::PQconnectPoll) connectPoll = nullptr;
  decltype(&::PQsetErrorVerbosity) setErrorVerbosity = nullptr;
  decltype(&::PQstatus) status = nullptr;
  decltype(&::PQerrorMessage) errorMessage = nullptr;
  decltype(&::PQfinish) finish = nullptr;
  decltype(&::PQsetNoticeProcessor) setNoticeProcessor = nullptr;
  decltype(&::PQsocket) socket = nullptr;
  decltype(&::PQconsumeInput) consumeInput = nullptr;
  decltype(&::PQisBusy) isBusy = nullptr;
  decltype(&::PQsendQuery) sendQuery = nullptr;
  decltype(&::PQsendQueryParams) sendQueryParams = nullptr;
  decltype(&::PQsetnonblocking) setnonblocking = nullptr;
  decltype(&::PQflush) flush = nullptr;
  decltype(&::PQgetResult) getResult = nullptr;
  decltype(&::PQsslInUse) sslInUse = nullptr;
  decltype(&::PQresultStatus) resultStatus = nullptr;
  decltype(&::PQresultErrorMessage) resultErrorMessage = nullptr;
  decltype(&::PQresultErrorField) resultErrorField = nullptr;
  decltype(&::PQntuples) ntuples = nullptr;
  decltype(&::PQnfields) nfields = nullptr;
  decltype(&::PQgetvalue) getvalue = nullptr;
  decltype(&::PQgetlength) getlength = nullptr;
  decltype(&::PQgetisnull) getisnull = nullptr;
  decltype(&::PQclear) clear = nullptr;
  decltype(&::PQserverVersion) serverVersion = nullptr;
};

template <typename F>
bool lookUp(void* lib, const char* name, F& fn, std::string& error) {
  dlerror();
  void* sym = dlsym(lib, name);
  if (sym == nullptr) {
    const char* why = dlerror();
    error = why != nullptr ? why : std::string("missing symbol ") + name;
    return false;
  }
  fn = reinterpret_cast<F>(sym);
  return true;
}

// Loads libpq.so.5 and looks its functions up, once per process; the library
// and the table stay until the process ends (never destroyed, so that a
// handle that lives until the process ends finds them). Fails with the
// loader's reason.
status::Result<const Libpq*> loadLibpq() {
  struct Loaded {
    Libpq fns;
    std::string error;
  };
  static const Loaded* const loaded = [] {
    auto* made = new Loaded;
    Loaded& l = *made;
    void* lib = dlopen("libpq.so.5", RTLD_NOW | RTLD_LOCAL);
    if (lib == nullptr) {
      const char* why = dlerror();
      l.error = why != nullptr ? why : "cannot load libpq.so.5";
      return made;
    }
    Libpq& f = l.fns;
    bool ok = lookUp(lib, "PQconnectStartParams", f.connectStartParams, l.error) &&
              lookUp(lib, "PQconnectPoll", f.connectPoll, l.error) &&
              lookUp(lib, "PQsetErrorVerbosity", f.setErrorVerbosity, l.error) &&
              lookUp(lib, "PQstatus", f.status, l.error) && lookUp(lib, "PQerrorMessage", f.errorMessage, l.error) &&
              lookUp(lib, "PQfinish", f.finish, l.error) &&
              lookUp(lib, "PQsetNoticeProcessor", f.setNoticeProcessor, l.error) &&
              lookUp(lib, "PQsocket", f.socket, l.error) && lookUp(lib, "PQconsumeInput", f.consumeInput, l.error) &&
              lookUp(lib, "PQisBusy", f.isBusy, l.error) && lookUp(lib, "PQsendQuery", f.sendQuery, l.error) &&
              lookUp(lib, "PQsendQueryParams", f.sendQueryParams, l.error) &&
              lookUp(lib, "PQsetnonblocking", f.setnonblocking, l.error) && lookUp(lib, "PQflush", f.flush, l.error) &&
              lookUp(lib, "PQgetResult", f.getResult, l.error) && lookUp(lib, "PQsslInUse", f.sslInUse, l.error) &&
              lookUp(lib, "PQresultStatus", f.resultStatus, l.error) &&
              lookUp(lib, "PQresultErrorMessage", f.resultErrorMessage, l.error) &&
              lookUp(lib, "PQresultErrorField", f.resultErrorField, l.error) &&
              lookUp(lib, "PQntuples", f.ntuples, l.error) && lookUp(lib, "PQnfields", f.nfields, l.error) &&
              lookUp(lib, "PQgetvalue", f.getvalue, l.error) && lookUp(lib, "PQgetlength", f.getlength, l.error) &&
              lookUp(lib, "PQgetisnull", f.getisnull, l.error) && lookUp(lib, "PQclear", f.clear, l.error) &&
              lookUp(lib, "PQserverVersion", f.serverVersion, l.error);
    if (!ok) {
      dlclose(lib);
      l.fns = Libpq{};
    }
    return made;
  }();
  if (!loaded->error.empty()) return status::Error::Fail(loaded->error);
  return &loaded->fns;
}

// The client library fills every keyword that the connection string leaves
// out from the environment, or from a service file that the environment
// names. The profile must decide alone where its password goes: hostaddr
// (which wins over host for the address actually dialled), the service file
// and the password file could send the login elsewhere or change it, and the
// rest could change the server, the user or the transport if a keyword were
// ever left out. Harmless ones (application name, client encoding, time
// zone) still apply, and so do the TLS files and checks (PGSSLROOTCERT,
// PGSSLCERT, PGSSLKEY, PGSSLCRL, PGSSLSNI, PGCHANNELBINDING), which can only
// make a connection stricter. PGSSLMODE is taken out too, but what it asks
// for is kept (see tlsMode). Done on the thread that makes the handle, before
// any connection is made.
void closeEnvironmentDoors() {
  static constexpr const char* kSteering[] = {
      "PGHOST",
      "PGHOSTADDR",
      "PGPORT",
      "PGDATABASE",
      "PGUSER",
      "PGPASSWORD",
      "PGPASSFILE",
      "PGSERVICE",
      "PGSERVICEFILE",
      "PGSYSCONFDIR",
      "PGSSLMODE",
      "PGREQUIRESSL",
      "PGGSSENCMODE",
      "PGSSLNEGOTIATION",
      "PGTARGETSESSIONATTRS",
      "PGLOADBALANCEHOSTS",
  };
  for (const char* name : kSteering) ::unsetenv(name);
}

// The TLS mode the user asked for in PGSSLMODE, as psql users set it
// (prefer, require, verify-ca, verify-full), or empty: the connection then
// keeps the connection string's sslmode=disable. Every mode is at least as
// strict as that default, and the mode decides nothing about where the
// login goes; the client library refuses a value it doesn't know, and that
// refusal is the connection's error. Read when a handle is made, and
// remembered, since making the first handle takes the variable out of the
// environment.
std::string tlsMode() {
  static std::string asked;
  if (const char* mode = std::getenv("PGSSLMODE"); mode != nullptr && *mode != '\0') asked = mode;
  return asked;
}

// libpq's messages end with a line feed; the caller gets the text without it.
std::string trimmed(std::string_view s) {
  while (!s.empty() && (s.back() == '\n' || s.back() == '\r' || s.back() == ' ')) {
    s.remove_suffix(1);
  }
  return std::string(s);
}

bool isStateChar(char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z'); }

// A failed login's message, as the client writes it in its verbose form (the
// only form that carries the server's SQLSTATE for a failure before the
// session exists), turned back into the ordinary form: the SQLSTATE after
// the first "SEVERITY:  " goes into `code`, the lines naming the server's
// source location and objects are dropped.
std::string ordinaryForm(std::string_view verbose, std::string& code) {
  std::string out;
  size_t pos = 0;
  bool firstLine = true;
  while (pos < verbose.size()) {
    size_t end = verbose.find('\n', pos);
    std::string_view line = verbose.substr(pos, end == std::string_view::npos ? std::string_view::npos : end - pos);
    pos = end == std::string_view::npos ? verbose.size() : end + 1;
    static constexpr std::string_view kDropped[] = {
        "LOCATION:  ", "SCHEMA NAME:  ", "TABLE NAME:  ", "COLUMN NAME:  ", "DATATYPE NAME:  ", "CONSTRAINT NAME:  "};
    bool dropped = false;
    for (std::string_view prefix : kDropped) dropped = dropped || line.substr(0, prefix.size()) == prefix;
    if (dropped) continue;
    std::string kept(line);
    if (code.empty()) {
      // "...: FATAL:  28P01: password authentication failed ..."
      for (size_t at = kept.find(":  "); at != std::string::npos; at = kept.find(":  ", at + 1)) {
        size_t s = at + 3;
        if (s + 7 <= kept.size() && kept[s + 5] == ':' && kept[s + 6] == ' ' &&
            std::all_of(kept.begin() + static_cast<std::ptrdiff_t>(s),
                        kept.begin() + static_cast<std::ptrdiff_t>(s + 5), isStateChar)) {
          code = kept.substr(s, 5);
          kept.erase(s, 7);
          break;
        }
      }
    }
    if (!firstLine) out += '\n';
    out += kept;
    firstLine = false;
  }
  return trimmed(out);
}

// Notices from the server (a warning at login about a changed collation
// version, say, and the shutdown message of a connection the server drops
// while idle) would otherwise be printed on standard error, over the
// monitor's screen.
void ignoreNotice(void*, const char*) {}

void appendQuoted(std::string& out, const std::string& value) {
  out += '\'';
  for (char c : value) {
    if (c == '\'' || c == '\\') out += '\\';
    out += c;
  }
  out += '\'';
}

std::string shownVersion(int v) {
  // 90624 is 9.6.24, 100023 is 10.23.
  return v >= 100000 ? std::to_string(v / 10000) + "." + std::to_string(v % 10000)
                     : std::to_string(v / 10000) + "." + std::to_string(v / 100 % 100);
}

// A result of libpq's, cleared with the object.
class PqResult : public Result {
 public:
  PqResult(const Libpq& pq, PGresult* res) : pq_(pq), res_(res) {}
  ~PqResult() override { pq_.clear(res_); }
  PqResult(const PqResult&) = delete;
  PqResult& operator=(const PqResult&) = delete;

  int Rows() const override { return pq_.ntuples(res_); }
  int Columns() const override { return pq_.nfields(res_); }
  bool Null(int row, int col) const override { return pq_.getisnull(res_, row, col) != 0; }
  // The length libpq keeps, rather than counting to the end of a long query
  // at every look.
  std::string_view Text(int row, int col) const override {
    return {pq_.getvalue(res_, row, col), static_cast<size_t>(pq_.getlength(res_, row, col))};
  }

 private:
  const Libpq& pq_;
  PGresult* res_;
};

}  // namespace

void Preload() { loadLibpq(); }

bool BackOff(const status::Error& error, const status::Error& previous) {
  const std::string& code = error.code();
  if (code == "53300") return true;
  if (code.size() != 5 || code.compare(0, 2, "08") == 0 || code.compare(0, 2, "57") == 0) {
    return false;
  }
  return !previous.ok() && previous.message() == error.message();
}

bool Result::Integer(int row, int col, int64_t& out) const {
  if (Null(row, col)) return false;
  std::string_view t = Text(row, col);
  auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), out);
  return ec == std::errc() && end == t.data() + t.size();
}

Statement CancelStatement(const model::Activity& target) { return signalStatement("pg_cancel_backend", target); }

Statement EndStatement(const model::Activity& target) { return signalStatement("pg_terminate_backend", target); }

status::Result<SignalOutcome> SignalOutcomeOf(const Outcome& outcome) {
  if (!outcome.error.ok()) return outcome.error;
  const Result& r = *outcome.result;
  if (r.Rows() == 0) return SignalOutcome::kGone;
  if (r.Null(0, 0)) return SignalOutcome::kReplaced;
  return r.Text(0, 0) == "t" ? SignalOutcome::kDone : SignalOutcome::kGone;
}

status::Result<model::Sessions> SessionsFrom(const Result& result) {
  model::Sessions rows;
  rows.reserve(static_cast<size_t>(result.Rows()));
  for (int i = 0; i < result.Rows(); ++i) {
    auto fail = [i](const std::string& why) {
      return status::Error::Fail("cannot read row " + std::to_string(i + 1) + ": " + why);
    };
    if (result.Null(i, 0) || result.Null(i, 1)) return fail("null value");
    auto row = std::make_shared<model::Session>();
    row->Username = result.Text(i, 0);
    if (!result.Integer(i, 1, row->Count)) {
      return fail("count \"" + std::string(result.Text(i, 1)) + "\" is not an integer");
    }
    rows.push_back(std::move(row));
  }
  return rows;
}

// The connection, with what the statement under way has got so far.
struct Database::Connection {
  const Libpq* pq = nullptr;
  PGconn* conn = nullptr;
  std::string tlsMode;                    // sslmode to ask for; empty: the connection string's
  std::string options = kSessionOptions;  // the session's settings
  bool encrypted = false;                 // the open connection uses TLS
  bool rightsAsked = false;               // the open connection has been asked the role's rights
  int version = 0;                        // the server's, once a connection was made
  PostgresPollingStatusType polling = PGRES_POLLING_WRITING;
  PGresult* result = nullptr;  // the statement's result, once it came

  ~Connection() { drop(); }

  void drop() {
    clearResult();
    if (conn != nullptr) pq->finish(conn);
    conn = nullptr;
    encrypted = false;
    rightsAsked = false;
  }

  void clearResult() {
    if (result != nullptr) pq->clear(result);
    result = nullptr;
  }

  // Starts a connection with the profile's connection string, as it is, plus
  // the keywords that no string of the profile's sets: the TLS mode asked
  // for, the session's search path, a fallback application name, no GSS
  // encryption, and TCP keep-alives with a user time-out, so that a peer that
  // vanished without a word (a dropped route, a host that went down) is
  // noticed within about 20 seconds instead of when TCP gives up after many
  // minutes. The notice handler is in place before the login starts, so
  // nothing the server says at login reaches the terminal.
  bool start(const std::string& conninfo) {
    drop();
    std::vector<const char*> keywords = {"dbname"};
    std::vector<const char*> values = {conninfo.c_str()};
    // Keywords after the expanded connection string override what it says.
    if (!tlsMode.empty()) {
      keywords.push_back("sslmode");
      values.push_back(tlsMode.c_str());
    }
    const std::pair<const char*, const char*> fixed[] = {
        {"options", options.c_str()}, {"fallback_application_name", "vantrel"},
        {"gssencmode", "disable"},    {"keepalives", "1"},
        {"keepalives_idle", "5"},     {"keepalives_interval", "5"},
        {"keepalives_count", "3"},    {"tcp_user_timeout", "20000"},
    };
    for (const auto& [keyword, value] : fixed) {
      keywords.push_back(keyword);
      values.push_back(value);
    }
    keywords.push_back(nullptr);
    values.push_back(nullptr);
    conn = pq->connectStartParams(keywords.data(), values.data(), 1);
    if (conn == nullptr) return false;
    pq->setNoticeProcessor(conn, ignoreNotice, nullptr);
    // The verbose form is the only one that carries the server's SQLSTATE
    // for a failed login.
    pq->setErrorVerbosity(conn, PQERRORS_VERBOSE);
    polling = PGRES_POLLING_WRITING;
    return true;
  }

  // Whether the kept connection can still be used. A server that was
  // restarted or shut down has closed its side: reading what is waiting on the
  // socket, without blocking, shows that before the statement is sent.
  bool usable() {
    if (conn == nullptr || pq->status(conn) != CONNECTION_OK) return false;
    int fd = pq->socket(conn);
    if (fd < 0) return false;
    for (int rounds = 0; rounds < 16; ++rounds) {
      pollfd p{fd, POLLIN, 0};
      int ready = poll(&p, 1, 0);
      if (ready < 0 && errno == EINTR) continue;
      if (ready <= 0) break;
      if (pq->consumeInput(conn) == 0) return false;
      pq->isBusy(conn);  // parses what arrived, so it can't leak into the next result
    }
    return pq->status(conn) == CONNECTION_OK;
  }

  // The connection's error, without libpq's line feed.
  std::string error() const { return trimmed(pq->errorMessage(conn)); }
};

// A statement given and its caller.
struct Database::Pending {
  Statement statement;
  Done done;
};

std::string ConnectionString(const model::HostDetails& profile) {
  std::string s = "host=";
  appendQuoted(s, profile.Hostname);
  s += " port=5432 user=";
  appendQuoted(s, profile.Username);
  s += " password=";
  appendQuoted(s, profile.Secret);
  s += " dbname=";
  appendQuoted(s, profile.DatabaseName);
  s += " sslmode=disable";
  return s;
}

status::Result<std::string> SessionOptions(const SessionSettings& settings) {
  std::string options = kSessionOptions;
  for (const auto& [name, value] : settings) {
    const bool named = !name.empty() && std::all_of(name.begin(), name.end(), [](char c) {
      return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '.';
    });
    if (!named) return status::Error::Fail("not a setting's name: \"" + name + "\"");
    options += " -c " + name + "=";
    for (char c : value) {
      if (c == ' ' || c == '\\') options += '\\';
      options += c;
    }
  }
  return options;
}

status::Result<std::shared_ptr<Database>> Database::New(const model::HostDetails& profile,
                                                        const SessionSettings& settings) {
  auto pq = loadLibpq();
  if (!pq.ok()) return pq.error();
  auto options = SessionOptions(settings);
  if (!options.ok()) return options.error();
  std::string tls = tlsMode();
  closeEnvironmentDoors();
  std::shared_ptr<Database> db(new Database(ConnectionString(profile), profile.Hostname, profile.DatabaseName));
  db->conn_->pq = pq.value();
  db->conn_->tlsMode = std::move(tls);
  db->conn_->options = std::move(options).value();
  // The client takes the connection string as a C string: a NUL would cut it
  // short, so such a profile is refused at every statement instead.
  const std::pair<const char*, const std::string*> values[] = {
      {"host name", &profile.Hostname},
      {"user name", &profile.Username},
      {"password", &profile.Secret},
      {"database name", &profile.DatabaseName},
  };
  for (const auto& [what, value] : values) {
    if (value->find('\0') != std::string::npos) {
      db->unusable_ = std::string("the profile's ") + what + " holds a NUL character";
      break;
    }
  }
  return db;
}

Database::Database(std::string conninfo, std::string hostname, std::string database)
    : conninfo_(std::move(conninfo)),
      hostname_(std::move(hostname)),
      database_(std::move(database)),
      conn_(std::make_unique<Connection>()),
      self_(std::make_shared<Database*>(this)) {}

Database::~Database() {
  Abandon();
  *self_ = nullptr;  // what the loop still holds finds the handle gone
}

int Database::ServerVersion() const { return conn_->version; }

bool Database::Encrypted() const { return conn_->conn != nullptr && conn_->encrypted; }

bool Database::Refused(const status::Error& error) const {
  if (!loginFailed_) return false;
  const std::string& code = error.code();
  return code.size() == 5 &&
         (code.compare(0, 2, "28") == 0 || code.compare(0, 2, "3D") == 0 || code == "42501" || code == "55000");
}

template <typename F>
auto Database::guarded(F fn) {
  std::weak_ptr<Database*> self = self_;
  return [self, fn](auto&&... args) {
    auto alive = self.lock();
    if (alive && *alive != nullptr) fn(**alive, std::forward<decltype(args)>(args)...);
  };
}

void Database::Run(loop::Loop& loop, Statement statement, Done done) {
  loop_ = &loop;
  pending_.push_back(std::make_unique<Pending>(Pending{std::move(statement), std::move(done)}));
  const bool outer = !inRun_;
  inRun_ = true;
  next();
  if (outer) inRun_ = false;
}

void Database::Abandon() {
  if (running_) conn_->drop();  // its answer would come into the next statement
  running_ = connecting_ = sending_ = askingRights_ = false;
  pending_.clear();
  watch(0);
  stopTimers();
  if (loop_ != nullptr && handOff_ != 0) loop_->Cancel(handOff_);
  handOff_ = 0;
  handedOff_.clear();
  abandoned_ = true;
}

void Database::stopTimers() {
  if (loop_ == nullptr) return;
  if (deadline_ != 0) loop_->Cancel(deadline_);
  if (ticker_ != 0) loop_->Cancel(ticker_);
  deadline_ = ticker_ = 0;
}

void Database::watch(short events) {
  const int fd = conn_->conn != nullptr ? conn_->pq->socket(conn_->conn) : -1;
  if (watch_ != 0 && (events != watched_ || fd != watchedFd_ || events == 0)) {
    if (loop_ != nullptr) loop_->Unwatch(watch_);
    watch_ = 0;
  }
  if (events == 0 || fd < 0 || watch_ != 0) return;
  watched_ = events;
  watchedFd_ = fd;
  watch_ = loop_->Watch(fd, events, guarded([](Database& db, short) {
                          if (db.conn_->conn == nullptr) return;
                          if (db.connecting_) {
                            db.connectStep();
                          } else if (db.sending_) {
                            db.flush();
                          } else {
                            db.receive();
                          }
                        }));
}

void Database::next() {
  if (running_ || pending_.empty()) return;
  running_ = true;
  abandoned_ = false;
  loginFailed_ = false;
  if (!unusable_.empty()) return failed(status::Error::Fail(unusable_), false);
  if (conn_->usable()) return sendPending();
  connect();
}

void Database::connect() {
  if (!conn_->start(conninfo_)) return failed(status::Error::Fail("out of memory"), true);
  connecting_ = true;
  deadline_ = loop_->After(
      kConnectTimeout, guarded([](Database& db) {
        db.deadline_ = 0;
        db.connecting_ = false;
        db.conn_->drop();
        db.failed(status::Error::Fail("connection to server \"" + db.hostname_ + "\" failed: no answer in " +
                                      std::to_string(kConnectTimeout.count()) + " s"),
                  true);
      }));
  ticks_ = 0;
  if (progress_) tick();
  // Until libpq says otherwise, it waits to write.
  awaitConnection();
}

void Database::tick() {
  ticker_ = loop_->After(std::chrono::seconds(1), guarded([](Database& db) {
                           db.ticker_ = 0;
                           if (!db.connecting_) return;
                           ++db.ticks_;
                           if (db.progress_) db.progress_(db.ticks_);
                           db.tick();
                         }));
}

void Database::awaitConnection() {
  Connection& c = *conn_;
  const Libpq& pq = *c.pq;
  if (pq.status(c.conn) != CONNECTION_BAD && c.polling != PGRES_POLLING_FAILED && c.polling != PGRES_POLLING_OK) {
    // The socket may be another one after each step (another address tried).
    watch(c.polling == PGRES_POLLING_READING ? POLLIN : POLLOUT);
    return;
  }
  connecting_ = false;
  watch(0);
  stopTimers();
  if (pq.status(c.conn) != CONNECTION_OK) {
    std::string code;
    std::string message = ordinaryForm(pq.errorMessage(c.conn), code);
    c.drop();
    return failed(status::Error::Fail(std::move(message), std::move(code)), true);
  }
  pq.setErrorVerbosity(c.conn, PQERRORS_DEFAULT);
  pq.setnonblocking(c.conn, 1);
  c.encrypted = pq.sslInUse(c.conn) != 0;
  c.version = pq.serverVersion(c.conn);
  // A new connection may log in as a role with other rights.
  rights_ = {};
  sendPending();
}

void Database::sendPending() {
  if (pending_.front()->statement.needsRights && !conn_->rightsAsked) return askRights();
  send();
}

void Database::askRights() {
  Connection& c = *conn_;
  // Asked once: rights that can't be read stay unknown on this connection.
  c.rightsAsked = true;
  if (c.pq->sendQuery(c.conn, kRightsQuery) == 0) return failed(status::Error::Fail(c.error()), false);
  askingRights_ = true;
  sending_ = true;
  flush();
}

void Database::tookRights(void* given) {
  auto* result = static_cast<PGresult*>(given);
  const Libpq& pq = *conn_->pq;
  askingRights_ = false;
  // Rights that can't be read stay unknown; the statement goes on all the
  // same.
  if (result != nullptr && pq.resultStatus(result) == PGRES_TUPLES_OK && pq.ntuples(result) == 1 &&
      pq.nfields(result) == 4) {
    rights_.known = true;
    rights_.role = pq.getvalue(result, 0, 0);
    rights_.superuser = std::string_view(pq.getvalue(result, 0, 1)) == "t";
    rights_.readAllStats = rights_.superuser || std::string_view(pq.getvalue(result, 0, 2)) == "t";
    rights_.signalBackend = rights_.superuser || std::string_view(pq.getvalue(result, 0, 3)) == "t";
  }
  if (result != nullptr) pq.clear(result);
  send();
}

void Database::connectStep() {
  conn_->polling = conn_->pq->connectPoll(conn_->conn);
  awaitConnection();
}

void Database::send() {
  Connection& c = *conn_;
  const Libpq& pq = *c.pq;
  const Statement& st = pending_.front()->statement;
  if (st.minVersion > 0 && c.version < st.minVersion) {
    return failed(status::Error::Fail(st.purpose + " needs PostgreSQL " + shownVersion(st.minVersion) +
                                      " or later; the server runs " + shownVersion(c.version)),
                  false);
  }
  int sent;
  if (st.params.empty()) {
    // The simple protocol, as psql sends a statement (and as the server's
    // statement log shows it).
    sent = pq.sendQuery(c.conn, st.sql.c_str());
  } else {
    std::vector<const char*> values;
    values.reserve(st.params.size());
    for (const auto& p : st.params) values.push_back(p ? p->c_str() : nullptr);
    sent = pq.sendQueryParams(c.conn, st.sql.c_str(), static_cast<int>(values.size()), nullptr, values.data(), nullptr,
                              nullptr, 0);
  }
  if (sent == 0) return failed(status::Error::Fail(c.error()), false);
  sending_ = true;
  flush();
}

void Database::flush() {
  Connection& c = *conn_;
  const int left = c.pq->flush(c.conn);
  if (left < 0) return failed(status::Error::Fail(c.error()), false);
  if (left > 0) {
    // The server's side is full: go on once the socket takes more (an
    // answer arriving meanwhile is read first, as libpq wants).
    watch(POLLIN | POLLOUT);
    return;
  }
  sending_ = false;
  watch(POLLIN);
}

void Database::receive() {
  Connection& c = *conn_;
  const Libpq& pq = *c.pq;
  if (pq.consumeInput(c.conn) == 0) return failed(status::Error::Fail(c.error()), false);
  if (sending_) return flush();
  // Every result of the statement, up to the null that ends them; the first
  // is kept (a statement gives one).
  while (pq.isBusy(c.conn) == 0) {
    PGresult* res = pq.getResult(c.conn);
    if (res != nullptr) {
      if (c.result == nullptr) {
        c.result = res;
      } else {
        pq.clear(res);
      }
      continue;
    }
    watch(0);
    PGresult* got = c.result;
    c.result = nullptr;
    if (askingRights_) {
      if (pq.status(c.conn) != CONNECTION_OK) {
        if (got != nullptr) pq.clear(got);
        return failed(status::Error::Fail(c.error()), false);
      }
      return tookRights(got);
    }
    if (got == nullptr) return failed(status::Error::Fail(c.error()), false);
    if (pq.resultStatus(got) != PGRES_TUPLES_OK) {
      std::string error = trimmed(pq.resultErrorMessage(got));
      if (error.empty()) error = c.error();
      const char* code = pq.resultErrorField(got, PG_DIAG_SQLSTATE);
      std::string sqlstate = code != nullptr ? code : "";
      pq.clear(got);
      return failed(status::Error::Fail(std::move(error), std::move(sqlstate)), false);
    }
    Outcome outcome;
    outcome.result = std::make_unique<PqResult>(pq, got);
    const int columns = pending_.front()->statement.columns;
    if (columns >= 0 && outcome.result->Columns() != columns) {
      return failed(status::Error::Fail("unexpected result: not " + std::to_string(columns) + " columns"), false);
    }
    return finish(std::move(outcome));
  }
}

void Database::failed(status::Error error, bool atLogin) {
  // A connection that broke during the statement is opened again next time.
  if (conn_->conn != nullptr && conn_->pq->status(conn_->conn) != CONNECTION_OK) conn_->drop();
  conn_->clearResult();
  loginFailed_ = atLogin;
  Outcome outcome;
  outcome.refused = Refused(error);
  outcome.error = std::move(error);
  finish(std::move(outcome));
}

void Database::finish(Outcome outcome) {
  watch(0);
  stopTimers();
  connecting_ = sending_ = askingRights_ = false;
  std::unique_ptr<Pending> done = std::move(pending_.front());
  pending_.erase(pending_.begin());
  running_ = false;
  handedOff_.emplace_back(std::move(done->done), std::move(outcome));
  if (!inRun_ && handOff_ == 0) {
    // Reached from the loop (the socket, a timer), outside Run and outside
    // any `done`: handed over at once, so that an answer costs the loop no
    // pass of its own (a loop that draws after each timer would draw once
    // per answer of a handle among many).
    std::weak_ptr<Database*> self = self_;
    handOver();
    auto alive = self.lock();
    if (!alive || *alive == nullptr) return;
  } else if (handOff_ == 0) {
    // Handed over from the loop, so that no caller's `done` runs inside Run
    // or inside another `done`.
    handOff_ = loop_->After(std::chrono::milliseconds(0), guarded([](Database& db) {
                              db.handOff_ = 0;
                              db.handOver();
                            }));
  }
  next();
}

void Database::handOver() {
  abandoned_ = false;
  auto ready = std::move(handedOff_);
  handedOff_.clear();
  std::weak_ptr<Database*> self = self_;
  // A `done` that gives a statement runs it after this one's outcomes.
  const bool outer = !inRun_;
  inRun_ = true;
  for (auto& [fn, outcome] : ready) {
    if (fn) fn(std::move(outcome));
    // A `done` may have abandoned the rest, or ended the handle.
    auto alive = self.lock();
    if (!alive || *alive == nullptr) return;
    if (abandoned_) break;
  }
  if (outer) inRun_ = false;
}

Outcome Source::RunNow(Statement statement) {
  loop::PollLoop poll;
  std::optional<Outcome> got;
  Run(poll, std::move(statement), [&got](Outcome o) { got = std::move(o); });
  status::Error err = poll.RunUntil([&got] { return got.has_value(); });
  if (!got) {
    // Nothing of it may stay on the loop that ends here.
    Abandon();
    Outcome o;
    o.error = err.ok() ? status::Error::Fail("the statement did not end") : err;
    got = std::move(o);
  }
  return std::move(*got);
}

status::Result<model::Sessions> Source::UserSessions(bool* refused) {
  Statement st;
  st.sql = kUserSessionsQuery;
  st.columns = 2;
  Outcome o = RunNow(std::move(st));
  if (refused != nullptr) *refused = o.refused;
  if (!o.error.ok()) return o.error;
  return SessionsFrom(*o.result);
}

status::Result<SignalOutcome> Source::CancelQuery(const model::Activity& target) {
  return SignalOutcomeOf(RunNow(CancelStatement(target)));
}

status::Result<SignalOutcome> Source::EndSession(const model::Activity& target) {
  return SignalOutcomeOf(RunNow(EndStatement(target)));
}

}  // namespace database
