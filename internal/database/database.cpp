// The PostgreSQL handle and the session summary query, on libpq loaded at run
// time.
#include "internal/database/database.h"

#include <algorithm>
#include <charconv>
#include <cerrno>
#include <cstdlib>
#include <functional>
#include <string_view>
#include <utility>

#include <dlfcn.h>
#include <libpq-fe.h>
#include <poll.h>

namespace database {

namespace {

constexpr const char* kQuery =
    "select usename, count(usename) from pg_stat_activity where usename is not null group by "
    "usename";

// One row per session with a user name. The time counts from the start of
// the running query, of the open transaction when idle in one, else of the
// last change of state. pg_blocking_pids takes lock-manager locks, so it is
// asked only for sessions that wait for a lock.
constexpr const char* kActivityQuery =
    "select pid, usename, datname, application_name, "
    "case when client_port = -1 then 'local' else host(client_addr) end, "
    "coalesce(state, backend_type), "
    "case when wait_event is null then '' else wait_event_type || ' ' || wait_event end, "
    "case when wait_event_type = 'Lock' then array_to_string(pg_blocking_pids(pid), ',') end, "
    "floor(extract(epoch from now() - case when state = 'active' then query_start "
    "when state like 'idle in transaction%' then xact_start else state_change end))::bigint, "
    "query, pid = pg_backend_pid() "
    "from pg_stat_activity where usename is not null";

// One row per database that accepts connections, with the server's client
// connections, max_connections and the connections kept for superusers. A
// role without the right to see other roles' sessions in full sees their
// database but not their state or type: they count as clients, and in no
// state.
constexpr const char* kDatabasesQuery =
    "select d.datname, count(a.pid), "
    "count(*) filter (where a.state = 'active'), "
    "count(*) filter (where a.state = 'idle'), "
    "count(*) filter (where a.state in ('idle in transaction', 'idle in transaction (aborted)')), "
    "count(*) filter (where a.wait_event_type = 'Lock'), "
    "d.datconnlimit, "
    "(select count(*) from pg_stat_activity where backend_type = 'client backend' or "
    "backend_type is null and datid is not null), "
    "current_setting('max_connections')::bigint, "
    "current_setting('superuser_reserved_connections')::bigint "
    "from pg_database d left join pg_stat_activity a on a.datid = d.oid and a.usename is not null "
    "where d.datallowconn group by d.oid, d.datname, d.datconnlimit";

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
// ever left out. Harmless ones (application name, client encoding, options,
// time zone) still apply. Done on the thread that makes the handle, before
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

// Waits until `fd` is ready for `events`; false when it can't be waited on.
bool waitFor(int fd, short events) {
  while (true) {
    pollfd p{fd, events, 0};
    int ready = ::poll(&p, 1, -1);
    if (ready > 0) return true;
    if (ready < 0 && errno != EINTR) return false;
  }
}

}  // namespace

void Preload() { loadLibpq(); }

bool LoginRefused(const status::Error& error) {
  const std::string& code = error.code();
  return code.size() == 5 && (code.compare(0, 2, "28") == 0 || code.compare(0, 2, "3D") == 0);
}

struct Database::Connection {
  const Libpq* pq = nullptr;
  PGconn* conn = nullptr;

  ~Connection() { drop(); }

  void drop() {
    if (conn != nullptr) pq->finish(conn);
    conn = nullptr;
  }

  // Opens a connection with the profile's connection string, as it is, plus
  // the keywords that no string of the profile's sets: TCP keep-alives and a
  // user time-out, so that a peer that vanished without a word (a dropped
  // route, a host that went down) is noticed within about 20 seconds instead
  // of when TCP gives up after many minutes. The notice handler is in place
  // before the login starts, so nothing the server says at login reaches the
  // terminal.
  status::Error open(const std::string& conninfo) {
    drop();
    const char* const keywords[] = {"dbname",          "keepalives",          "keepalives_idle",
                                    "keepalives_interval", "keepalives_count", "tcp_user_timeout",
                                    nullptr};
    const char* const values[] = {conninfo.c_str(), "1", "5", "5", "3", "20000", nullptr};
    conn = pq->connectStartParams(keywords, values, 1);
    if (conn == nullptr) return status::Error::Fail("out of memory");
    pq->setNoticeProcessor(conn, ignoreNotice, nullptr);
    pq->setErrorVerbosity(conn, PQERRORS_VERBOSE);
    PostgresPollingStatusType polling = PGRES_POLLING_WRITING;
    while (pq->status(conn) != CONNECTION_BAD && polling != PGRES_POLLING_OK &&
           polling != PGRES_POLLING_FAILED) {
      if (polling == PGRES_POLLING_READING || polling == PGRES_POLLING_WRITING) {
        int fd = pq->socket(conn);
        if (fd < 0 || !waitFor(fd, polling == PGRES_POLLING_READING ? POLLIN : POLLOUT)) break;
      }
      polling = pq->connectPoll(conn);
    }
    if (pq->status(conn) != CONNECTION_OK) {
      std::string code;
      std::string message = ordinaryForm(pq->errorMessage(conn), code);
      drop();
      return status::Error::Fail(std::move(message), std::move(code));
    }
    pq->setErrorVerbosity(conn, PQERRORS_DEFAULT);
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
  closeEnvironmentDoors();
  std::shared_ptr<Database> db(
      new Database(ConnectionString(profile), profile.Hostname, profile.DatabaseName));
  db->conn_->pq = pq.value();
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
  if (!unusable_.empty()) return status::Error::Fail(unusable_);
  if (!conn_->usable()) return conn_->open(conninfo_);
  return {};
}

status::Error Database::run(const char* sql, int columns,
                            const std::function<std::string(const Row&)>& each) {
  Connection& c = *conn_;
  const Libpq& pq = *c.pq;
  PGresult* res = pq.exec(c.conn, sql);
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
  status::Error err = run(kActivityQuery, 11, [&rows](const Row& r) -> std::string {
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

status::Result<bool> Database::signal(const char* function, int64_t pid) {
  if (auto err = connected(); !err.ok()) return err;
  // The process id is a number of ours, so it is written into the statement.
  std::string sql = std::string("select ") + function + "(" + std::to_string(pid) + ")";
  bool done = false;
  status::Error err = run(sql.c_str(), 1, [&done](const Row& r) -> std::string {
    done = r.text(0) == "t";
    return {};
  });
  if (!err.ok()) return err;
  return done;
}

status::Result<bool> Database::CancelQuery(int64_t pid) { return signal("pg_cancel_backend", pid); }

status::Result<bool> Database::EndSession(int64_t pid) { return signal("pg_terminate_backend", pid); }

}  // namespace database
