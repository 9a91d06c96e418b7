// The PostgreSQL handle and the session summary query, on libpq loaded at run
// time.
#include "internal/database/database.h"

#include <charconv>
#include <cerrno>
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

// The libpq functions the handle uses, looked up once.
struct Libpq {
  decltype(&::PQconnectdb) connectdb = nullptr;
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
  decltype(&::PQntuples) ntuples = nullptr;
  decltype(&::PQnfields) nfields = nullptr;
  decltype(&::PQgetvalue) getvalue = nullptr;
  decltype(&::PQgetisnull) getisnull = nullptr;
  decltype(&::PQclear) clear = nullptr;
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
    bool ok = lookUp(lib, "PQconnectdb", f.connectdb, l.error) &&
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
              lookUp(lib, "PQntuples", f.ntuples, l.error) &&
              lookUp(lib, "PQnfields", f.nfields, l.error) &&
              lookUp(lib, "PQgetvalue", f.getvalue, l.error) &&
              lookUp(lib, "PQgetisnull", f.getisnull, l.error) &&
              lookUp(lib, "PQclear", f.clear, l.error);
    if (!ok) {
      dlclose(lib);
      l.fns = Libpq{};
    }
    return made;
  }();
  if (!loaded->error.empty()) return status::Error::Fail(loaded->error);
  return &loaded->fns;
}

// libpq's messages end with a line feed; the caller gets the text without it.
std::string trimmed(const char* text) {
  std::string_view s = text != nullptr ? text : "";
  while (!s.empty() && (s.back() == '\n' || s.back() == '\r' || s.back() == ' ')) {
    s.remove_suffix(1);
  }
  return std::string(s);
}

// Notices from the server (and the shutdown message of a connection the server
// drops while idle) would otherwise be printed on standard error, over the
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

}  // namespace

struct Database::Connection {
  const Libpq* pq = nullptr;
  PGconn* conn = nullptr;

  ~Connection() { drop(); }

  void drop() {
    if (conn != nullptr) pq->finish(conn);
    conn = nullptr;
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

status::Result<model::Sessions> Database::UserSessions() {
  if (!unusable_.empty()) return status::Error::Fail(unusable_);
  Connection& c = *conn_;
  const Libpq& pq = *c.pq;
  if (!c.usable()) {
    c.drop();
    c.conn = pq.connectdb(conninfo_.c_str());
    if (c.conn == nullptr) return status::Error::Fail("out of memory");
    pq.setNoticeProcessor(c.conn, ignoreNotice, nullptr);
    if (pq.status(c.conn) != CONNECTION_OK) {
      std::string error = trimmed(pq.errorMessage(c.conn));
      c.drop();
      return status::Error::Fail(error);
    }
  }

  PGresult* res = pq.exec(c.conn, kQuery);
  struct Release {
    const Libpq& pq;
    PGresult* res;
    ~Release() {
      if (res != nullptr) pq.clear(res);
    }
  } release{pq, res};

  auto failed = [&](std::string error) -> status::Result<model::Sessions> {
    // A connection that broke during the query is opened again next time.
    if (pq.status(c.conn) != CONNECTION_OK) c.drop();
    return status::Error::Fail(std::move(error));
  };
  if (res == nullptr) return failed(trimmed(pq.errorMessage(c.conn)));
  if (pq.resultStatus(res) != PGRES_TUPLES_OK) {
    std::string error = trimmed(pq.resultErrorMessage(res));
    if (error.empty()) error = trimmed(pq.errorMessage(c.conn));
    return failed(error);
  }
  if (pq.nfields(res) != 2) return failed("unexpected result: not two columns");

  model::Sessions rows;
  int n = pq.ntuples(res);
  rows.reserve(static_cast<size_t>(n));
  for (int i = 0; i < n; ++i) {
    if (pq.getisnull(res, i, 0) || pq.getisnull(res, i, 1)) {
      return failed("cannot read row " + std::to_string(i + 1) + ": null value");
    }
    auto row = std::make_shared<model::Session>();
    row->Username = pq.getvalue(res, i, 0);
    std::string_view count = pq.getvalue(res, i, 1);
    auto [end, ec] = std::from_chars(count.data(), count.data() + count.size(), row->Count);
    if (ec != std::errc() || end != count.data() + count.size()) {
      return failed("cannot read row " + std::to_string(i + 1) + ": count \"" +
                    std::string(count) + "\" is not an integer");
    }
    rows.push_back(std::move(row));
  }
  return rows;
}

}  // namespace database
