// The PostgreSQL handle and the session summary query, on libpq loaded at run
// time.
#include "internal/database/database.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <charconv>
#include <cerrno>
#include <cstdlib>
#include <functional>
#include <string_view>
#include <utility>
#include <vector>

#include <dlfcn.h>
#include <libpq-fe.h>
#include <poll.h>

namespace database {

namespace {

using Clock = std::chrono::steady_clock;

constexpr const char* kQuery =
    "select usename, count(usename) from pg_stat_activity where usename is not null group by "
    "usename";

// One row per session with a user name. The time counts from the start of
// the running query, of the open transaction when idle in one, else of the
// last change of state. pg_blocking_pids takes lock-manager locks, so it is
// asked only for sessions that wait for a lock.
//
// The backend's start time and type come along so that an action can check
// that the process id still names the session the row showed.
constexpr const char* kActivityQuery =
    "select pid, usename, datname, application_name, "
    "case when client_port = -1 then 'local' else pg_catalog.host(client_addr) end, "
    "coalesce(state, backend_type), "
    "case when wait_event is null then '' else wait_event_type || ' ' || wait_event end, "
    "case when wait_event_type = 'Lock' then "
    "pg_catalog.array_to_string(pg_catalog.pg_blocking_pids(pid), ',') end, "
    "pg_catalog.floor(extract(epoch from pg_catalog.now() - case when state = 'active' then "
    "query_start when state like 'idle in transaction%' then xact_start else state_change "
    "end))::bigint, "
    "query, pid = pg_catalog.pg_backend_pid(), "
    "(extract(epoch from backend_start) * 1000000)::bigint, backend_type "
    "from pg_catalog.pg_stat_activity where usename is not null";

// One row per database that accepts connections, with the server's client
// connections, max_connections and the connections kept for superusers. A
// role without the right to see other roles' sessions in full sees their
// database but not their state or type: they count as clients, and in no
// state.
constexpr const char* kDatabasesQuery =
    "select d.datname, pg_catalog.count(a.pid), "
    "pg_catalog.count(*) filter (where a.state = 'active'), "
    "pg_catalog.count(*) filter (where a.state = 'idle'), "
    "pg_catalog.count(*) filter (where a.state in ('idle in transaction', "
    "'idle in transaction (aborted)')), "
    "pg_catalog.count(*) filter (where a.wait_event_type = 'Lock'), "
    "d.datconnlimit, "
    "(select pg_catalog.count(*) from pg_catalog.pg_stat_activity where backend_type = "
    "'client backend' or backend_type is null and datid is not null), "
    "pg_catalog.current_setting('max_connections')::bigint, "
    "pg_catalog.current_setting('superuser_reserved_connections')::bigint "
    "from pg_catalog.pg_database d left join pg_catalog.pg_stat_activity a on a.datid = d.oid "
    "and a.usename is not null "
    "where d.datallowconn group by d.oid, d.datname, d.datconnlimit";

// Cancels the query of, or ends, the session with process id $1, but only
// while that process id still names the session a read showed: the same
// backend start ($2) and user ($3), checked in the statement that acts. No
// row: there is no such process; a null: the process id is another
// session's now. A start the reader wasn't allowed to see is null, and
// compares equal to the null it still is.
std::string signalStatement(std::string_view function) {
  std::string sql =
      "select case when (extract(epoch from a.backend_start) * 1000000)::bigint is not distinct "
      "from $2::bigint and "
      "a.usename is not distinct from $3::name then pg_catalog.";
  sql += function;
  sql += "(a.pid) end from pg_catalog.pg_stat_activity a where a.pid = $1::integer";
  return sql;
}

// Every name the program's statements use resolves in pg_catalog, whatever
// the database, the role or the environment (PGOPTIONS) set as the search
// path: a role that may create objects in a schema on that path could
// otherwise plant a function or a view that runs, or lies, in the monitor's
// session. pg_temp comes last so that not even the session's own temporary
// objects come first. Given as a connection option, it costs no statement.
constexpr const char* kSessionOptions = "-c search_path=pg_catalog,pg_temp";

// How long the program waits for a connection to be made (the server's
// answer to the login included) before it gives up on it.
constexpr std::chrono::seconds kConnectTimeout{15};

// The oldest server whose pg_stat_activity has every column the session and
// database reads use (backend_type, wait_event, pg_blocking_pids).
constexpr int kActivityVersion = 100000;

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
  decltype(&::PQexec) exec = nullptr;
  decltype(&::PQexecParams) execParams = nullptr;
  decltype(&::PQsslInUse) sslInUse = nullptr;
  decltype(&::PQresultStatus) resultStatus = nullptr;
  decltype(&::PQresultErrorMessage) resultErrorMessage = nullptr;
  decltype(&::PQresultErrorField) resultErrorField = nullptr;
  decltype(&::PQntuples) ntuples = nullptr;
  decltype(&::PQnfields) nfields = nullptr;
  decltype(&::PQgetvalue) getvalue = nullptr;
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
// and the table stay until the process ends (never destroyed, so that a read
// still running in another thread at exit finds them). Fails with the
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
              lookUp(lib, "PQstatus", f.status, l.error) &&
              lookUp(lib, "PQerrorMessage", f.errorMessage, l.error) &&
              lookUp(lib, "PQfinish", f.finish, l.error) &&
              lookUp(lib, "PQsetNoticeProcessor", f.setNoticeProcessor, l.error) &&
              lookUp(lib, "PQsocket", f.socket, l.error) &&
              lookUp(lib, "PQconsumeInput", f.consumeInput, l.error) &&
              lookUp(lib, "PQisBusy", f.isBusy, l.error) &&
              lookUp(lib, "PQexec", f.exec, l.error) &&
              lookUp(lib, "PQexecParams", f.execParams, l.error) &&
              lookUp(lib, "PQsslInUse", f.sslInUse, l.error) &&
              lookUp(lib, "PQresultStatus", f.resultStatus, l.error) &&
              lookUp(lib, "PQresultErrorMessage", f.resultErrorMessage, l.error) &&
              lookUp(lib, "PQresultErrorField", f.resultErrorField, l.error) &&
              lookUp(lib, "PQntuples", f.ntuples, l.error) &&
              lookUp(lib, "PQnfields", f.nfields, l.error) &&
              lookUp(lib, "PQgetvalue", f.getvalue, l.error) &&
              lookUp(lib, "PQgetisnull", f.getisnull, l.error) &&
              lookUp(lib, "PQclear", f.clear, l.error) &&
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
// the monitor's threads start and before any connection is made.
void closeEnvironmentDoors() {
  static constexpr const char* kSteering[] = {
      "PGHOST",        "PGHOSTADDR",   "PGPORT",           "PGDATABASE",
      "PGUSER",        "PGPASSWORD",   "PGPASSFILE",       "PGSERVICE",
      "PGSERVICEFILE", "PGSYSCONFDIR", "PGSSLMODE",        "PGREQUIRESSL",
      "PGGSSENCMODE",  "PGSSLNEGOTIATION", "PGTARGETSESSIONATTRS", "PGLOADBALANCEHOSTS",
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
    std::string_view line =
        verbose.substr(pos, end == std::string_view::npos ? std::string_view::npos : end - pos);
    pos = end == std::string_view::npos ? verbose.size() : end + 1;
    static constexpr std::string_view kDropped[] = {"LOCATION:  ",   "SCHEMA NAME:  ",
                                                   "TABLE NAME:  ", "COLUMN NAME:  ",
                                                   "DATATYPE NAME:  ", "CONSTRAINT NAME:  "};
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

// Waits until `fd` is ready for `events` or `deadline` passes (then false,
// with `timedOut`), calling `progress` with the whole seconds waited so far
// at every second that passes; false also when `fd` can't be waited on.
bool waitFor(int fd, short events, Clock::time_point start, Clock::time_point deadline,
             const ConnectProgress& progress, int& shownSeconds, bool& timedOut) {
  while (true) {
    const Clock::time_point now = Clock::now();
    if (now >= deadline) {
      timedOut = true;
      return false;
    }
    Clock::time_point until = deadline;
    if (progress) until = std::min(until, start + std::chrono::seconds(shownSeconds + 1));
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(until - now);
    pollfd p{fd, events, 0};
    int ready = ::poll(&p, 1, static_cast<int>(std::max<int64_t>(left.count(), 0)));
    if (ready > 0) return true;
    if (ready < 0 && errno != EINTR) return false;
    if (progress) {
      const auto waited = std::chrono::duration_cast<std::chrono::seconds>(Clock::now() - start);
      if (waited.count() > shownSeconds) {
        shownSeconds = static_cast<int>(waited.count());
        progress(shownSeconds);
      }
    }
  }
}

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

struct Database::Connection {
  const Libpq* pq = nullptr;
  PGconn* conn = nullptr;
  std::string tlsMode;  // sslmode to ask for; empty: the connection string's
  std::atomic<bool> encrypted{false};  // the open connection uses TLS

  ~Connection() { drop(); }

  void drop() {
    if (conn != nullptr) pq->finish(conn);
    conn = nullptr;
    encrypted.store(false);
  }

  // Opens a connection with the profile's connection string, as it is, plus
  // the keywords that no string of the profile's sets: the TLS mode asked
  // for, the session's search path, a fallback application name, and TCP
  // keep-alives with a user time-out, so that a peer that vanished without a
  // word (a dropped route, a host that went down) is noticed within about 20
  // seconds instead of when TCP gives up after many minutes. A connection
  // not made within kConnectTimeout (a host that takes the TCP connection and
  // never answers) fails; `progress`, when set, hears every second of the
  // wait. The notice handler is in place before the login starts, so nothing
  // the server says at login reaches the terminal.
  status::Error open(const std::string& conninfo, const std::string& hostname,
                     const ConnectProgress& progress) {
    drop();
    encrypted.store(false);
    std::vector<const char*> keywords = {"dbname"};
    std::vector<const char*> values = {conninfo.c_str()};
    // Keywords after the expanded connection string override what it says.
    if (!tlsMode.empty()) {
      keywords.push_back("sslmode");
      values.push_back(tlsMode.c_str());
    }
    const std::pair<const char*, const char*> fixed[] = {
        {"options", kSessionOptions},   {"fallback_application_name", "vantrel"},
        {"keepalives", "1"},            {"keepalives_idle", "5"},
        {"keepalives_interval", "5"},   {"keepalives_count", "3"},
        {"tcp_user_timeout", "20000"},
    };
    for (const auto& [keyword, value] : fixed) {
      keywords.push_back(keyword);
      values.push_back(value);
    }
    keywords.push_back(nullptr);
    values.push_back(nullptr);
    conn = pq->connectStartParams(keywords.data(), values.data(), 1);
    if (conn == nullptr) return status::Error::Fail("out of memory");
    pq->setNoticeProcessor(conn, ignoreNotice, nullptr);
    pq->setErrorVerbosity(conn, PQERRORS_VERBOSE);
    const Clock::time_point start = Clock::now();
    const Clock::time_point deadline = start + kConnectTimeout;
    int shownSeconds = 0;
    bool timedOut = false;
    PostgresPollingStatusType polling = PGRES_POLLING_WRITING;
    while (pq->status(conn) != CONNECTION_BAD && polling != PGRES_POLLING_OK &&
           polling != PGRES_POLLING_FAILED) {
      if (polling == PGRES_POLLING_READING || polling == PGRES_POLLING_WRITING) {
        int fd = pq->socket(conn);
        if (fd < 0 || !waitFor(fd, polling == PGRES_POLLING_READING ? POLLIN : POLLOUT, start,
                               deadline, progress, shownSeconds, timedOut)) {
          break;
        }
      }
      polling = pq->connectPoll(conn);
    }
    if (timedOut) {
      drop();
      return status::Error::Fail("connection to server \"" + hostname + "\" failed: no answer in " +
                                 std::to_string(kConnectTimeout.count()) + " s");
    }
    if (pq->status(conn) != CONNECTION_OK) {
      std::string code;
      std::string message = ordinaryForm(pq->errorMessage(conn), code);
      drop();
      return status::Error::Fail(std::move(message), std::move(code));
    }
    pq->setErrorVerbosity(conn, PQERRORS_DEFAULT);
    encrypted.store(pq->sslInUse(conn) != 0);
    return {};
  }

  // Whether the kept connection can still be used. A server that was
  // restarted or shut down has closed its side: reading what is waiting on the
  // socket, without blocking, shows that before the query is sent.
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

status::Result<std::shared_ptr<Database>> Database::New(const model::HostDetails& profile) {
  auto pq = loadLibpq();
  if (!pq.ok()) return pq.error();
  std::string tls = tlsMode();
  closeEnvironmentDoors();
  std::shared_ptr<Database> db(
      new Database(ConnectionString(profile), profile.Hostname, profile.DatabaseName));
  db->conn_->pq = pq.value();
  db->conn_->tlsMode = std::move(tls);
  // The client takes the connection string as a C string: a NUL would cut it
  // short, so such a profile is refused at every read instead.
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
      conn_(std::make_unique<Connection>()) {}

Database::~Database() = default;

// The cells of one result row, read by column.
class Database::Row {
 public:
  Row(const void* pq, const void* res, int row) : pq_(pq), res_(res), row_(row) {}

  bool null(int col) const {
    const auto& pq = *static_cast<const Libpq*>(pq_);
    return pq.getisnull(static_cast<const PGresult*>(res_), row_, col) != 0;
  }
  // The cell's text; empty for a null.
  std::string_view text(int col) const {
    const auto& pq = *static_cast<const Libpq*>(pq_);
    return pq.getvalue(static_cast<const PGresult*>(res_), row_, col);
  }
  // The cell as an integer; false when it is null or not one.
  bool integer(int col, int64_t& out) const {
    if (null(col)) return false;
    std::string_view t = text(col);
    auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), out);
    return ec == std::errc() && end == t.data() + t.size();
  }

 private:
  const void* pq_;
  const void* res_;
  int row_;
};

status::Error Database::connected() {
  loginFailed_ = false;
  if (!unusable_.empty()) return status::Error::Fail(unusable_);
  if (conn_->usable()) return {};
  status::Error err = conn_->open(conninfo_, hostname_, progress_);
  loginFailed_ = !err.ok();
  return err;
}

bool Database::Refused(const status::Error& error) const {
  if (!loginFailed_) return false;
  const std::string& code = error.code();
  return code.size() == 5 && (code.compare(0, 2, "28") == 0 || code.compare(0, 2, "3D") == 0 ||
                              code == "42501" || code == "55000");
}

bool Database::Encrypted() const { return conn_->encrypted.load(); }

status::Error Database::run(const char* sql, int columns,
                            const std::function<std::string(const Row&)>& each,
                            const std::vector<const char*>& params) {
  Connection& c = *conn_;
  const Libpq& pq = *c.pq;
  PGresult* res = params.empty()
                      ? pq.exec(c.conn, sql)
                      : pq.execParams(c.conn, sql, static_cast<int>(params.size()), nullptr,
                                      params.data(), nullptr, nullptr, 0);
  struct Release {
    const Libpq& pq;
    PGresult* res;
    ~Release() {
      if (res != nullptr) pq.clear(res);
    }
  } release{pq, res};

  auto failed = [&](std::string error, std::string code = {}) {
    // A connection that broke during the query is opened again next time.
    if (pq.status(c.conn) != CONNECTION_OK) c.drop();
    return status::Error::Fail(std::move(error), std::move(code));
  };
  if (res == nullptr) return failed(trimmed(pq.errorMessage(c.conn)));
  if (pq.resultStatus(res) != PGRES_TUPLES_OK) {
    std::string error = trimmed(pq.resultErrorMessage(res));
    if (error.empty()) error = trimmed(pq.errorMessage(c.conn));
    const char* code = pq.resultErrorField(res, PG_DIAG_SQLSTATE);
    return failed(error, code != nullptr ? code : "");
  }
  if (pq.nfields(res) != columns) {
    return failed("unexpected result: not " + std::to_string(columns) + " columns");
  }
  int n = pq.ntuples(res);
  for (int i = 0; i < n; ++i) {
    std::string problem = each(Row(&pq, res, i));
    if (!problem.empty()) return failed("cannot read row " + std::to_string(i + 1) + ": " + problem);
  }
  return {};
}

status::Result<model::Sessions> Database::UserSessions() {
  if (auto err = connected(); !err.ok()) return err;
  model::Sessions rows;
  status::Error err = run(kQuery, 2, [&rows](const Row& r) -> std::string {
    if (r.null(0) || r.null(1)) return "null value";
    auto row = std::make_shared<model::Session>();
    row->Username = r.text(0);
    if (!r.integer(1, row->Count)) {
      return "count \"" + std::string(r.text(1)) + "\" is not an integer";
    }
    rows.push_back(std::move(row));
    return {};
  });
  if (!err.ok()) return err;
  return rows;
}

status::Error Database::needsVersion(int version, const char* what) {
  int server = conn_->pq->serverVersion(conn_->conn);
  if (server >= version) return {};
  auto shown = [](int v) {
    // 90624 is 9.6.24, 100023 is 10.23.
    return v >= 100000 ? std::to_string(v / 10000) + "." + std::to_string(v % 10000)
                       : std::to_string(v / 10000) + "." + std::to_string(v / 100 % 100);
  };
  return status::Error::Fail(std::string(what) + " needs PostgreSQL " + shown(version) +
                             " or later; the server runs " + shown(server));
}

status::Result<std::vector<model::Activity>> Database::Activity() {
  if (auto err = connected(); !err.ok()) return err;
  if (auto err = needsVersion(kActivityVersion, "reading the sessions"); !err.ok()) return err;
  std::vector<model::Activity> rows;
  status::Error err = run(kActivityQuery, 13, [&rows](const Row& r) -> std::string {
    model::Activity a;
    if (!r.integer(0, a.Pid)) return "no process id";
    a.Username = r.text(1);
    a.Database = r.text(2);
    a.Application = r.text(3);
    a.Client = r.text(4);
    a.State = r.text(5);
    a.Wait = r.text(6);
    std::string_view blockers = r.text(7);
    while (!blockers.empty()) {
      size_t comma = blockers.find(',');
      std::string_view one = blockers.substr(0, comma);
      int64_t pid = 0;
      auto [end, ec] = std::from_chars(one.data(), one.data() + one.size(), pid);
      if (ec != std::errc() || end != one.data() + one.size()) return "blocking process ids";
      a.BlockedBy.push_back(pid);
      blockers = comma == std::string_view::npos ? std::string_view() : blockers.substr(comma + 1);
    }
    int64_t seconds = 0;
    if (r.integer(8, seconds)) a.Seconds = seconds;
    a.Query = r.text(9);
    a.Self = r.text(10) == "t";
    if (int64_t start = 0; r.integer(11, start)) a.BackendStart = start;
    a.BackendType = r.text(12);
    rows.push_back(std::move(a));
    return {};
  });
  if (!err.ok()) return err;
  return rows;
}

status::Result<model::DatabaseSummary> Database::Databases() {
  if (auto err = connected(); !err.ok()) return err;
  if (auto err = needsVersion(kActivityVersion, "reading the databases"); !err.ok()) return err;
  model::DatabaseSummary summary;
  status::Error err = run(kDatabasesQuery, 10, [&summary](const Row& r) -> std::string {
    model::DatabaseLoad d;
    d.Name = r.text(0);
    int64_t limit = -1;
    if (!r.integer(1, d.Sessions) || !r.integer(2, d.Active) || !r.integer(3, d.Idle) ||
        !r.integer(4, d.IdleInTransaction) || !r.integer(5, d.Waiting) || !r.integer(6, limit) ||
        !r.integer(7, summary.Connections) || !r.integer(8, summary.MaxConnections) ||
        !r.integer(9, summary.Reserved)) {
      return "a count is not an integer";
    }
    if (limit >= 0) d.Limit = limit;
    summary.Databases.push_back(std::move(d));
    return {};
  });
  if (!err.ok()) return err;
  return summary;
}

status::Result<SignalOutcome> Database::signal(const char* function, const model::Activity& target) {
  if (auto err = connected(); !err.ok()) return err;
  const std::string sql = signalStatement(function);
  const std::string pid = std::to_string(target.Pid);
  const std::string start = target.BackendStart ? std::to_string(*target.BackendStart) : "";
  // What the read gave travels as parameters, never inside the statement.
  const std::vector<const char*> params = {
      pid.c_str(), target.BackendStart ? start.c_str() : nullptr, target.Username.c_str()};
  std::optional<SignalOutcome> outcome;
  status::Error err = run(
      sql.c_str(), 1,
      [&outcome](const Row& r) -> std::string {
        if (r.null(0)) {
          outcome = SignalOutcome::kReplaced;
        } else {
          outcome = r.text(0) == "t" ? SignalOutcome::kDone : SignalOutcome::kGone;
        }
        return {};
      },
      params);
  if (!err.ok()) return err;
  return outcome.value_or(SignalOutcome::kGone);
}

status::Result<SignalOutcome> Database::CancelQuery(const model::Activity& target) {
  return signal("pg_cancel_backend", target);
}

status::Result<SignalOutcome> Database::EndSession(const model::Activity& target) {
  return signal("pg_terminate_backend", target);
}

}  // namespace database
