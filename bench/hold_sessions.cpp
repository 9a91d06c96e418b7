// Holds many PostgreSQL sessions from one process, for the monitor
// benchmark: a psql process per session costs about 10 MB, so 2,000 of them
// would weigh more than the server they load.
//
//   hold_sessions COUNT CONNINFO ROLE...
//
// Opens COUNT connections with CONNINFO (a libpq keyword/value string without
// a user), the roles taking turns, each with its own application_name. Every
// session then runs one statement of its own around a text between 30 bytes
// and 1 KB long, so that the sessions' last queries look like a real server's
// (pg_stat_activity keeps up to 1 KB of each), and is left in a state as a
// busy server's sessions are: of every 20, one stays active (its select
// sleeps for a day, which costs the server no processor time), one stays
// idle in a transaction (`begin` and a select, then nothing) and the other 18
// are idle. Prints "held COUNT" once every session is in its state, then
// waits until a signal ends it (and, with it, the sessions).
//
//   hold_sessions --chains COUNT CONNINFO ROLE...
//
// Holds COUNT chains of lock waits instead, three sessions each, on advisory
// locks of their own: A holds lock 2k, B holds lock 2k+1 and waits for 2k, C
// waits for 2k+1, so that each chain reads A <- B <- C and COUNT chains make
// 2 x COUNT sessions that wait. Prints "held 3xCOUNT" once every statement is
// on the server (the caller checks that the server shows them waiting).
#include <libpq-fe.h>
#include <poll.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// Logins in flight at once: scram-sha-256 costs the server a few milliseconds
// each, so a bounded batch keeps it from being swamped.
constexpr size_t kInFlight = 32;

// What a session is left doing once it is held.
enum class State { kIdle, kActive, kInTransaction };

// One session in kStateCycle is active, one idle in a transaction.
constexpr size_t kStateCycle = 20;

State stateFor(size_t i) {
  switch (i % kStateCycle) {
    case 0: return State::kActive;
    case kStateCycle / 2: return State::kInTransaction;
    default: return State::kIdle;
  }
}

struct Held {
  PGconn* conn = nullptr;
  short wait = POLLOUT;  // what its socket is waited for
  bool sent = false;     // the statement is on its way
  bool settled = false;  // in its state: its results are in, or it sleeps
};

std::string statementFor(size_t i) {
  // Lengths spread over 30..1000 bytes, the same on every run.
  const size_t length = 30 + (i * 7919) % 971;
  std::string text = "'";
  const std::string words = "sum(amount) from orders join customers using (customer_id) where ";
  while (text.size() < length) text += words;
  text.resize(length);
  text += "' as padding_" + std::to_string(i);
  switch (stateFor(i)) {
    case State::kActive: return "select pg_sleep(86400), " + text;
    case State::kInTransaction: return "begin; select " + text;
    case State::kIdle: break;
  }
  return "select " + text;
}

bool fail(const char* what, PGconn* conn) {
  std::fprintf(stderr, "hold_sessions: %s: %s", what, conn != nullptr ? PQerrorMessage(conn) : "out of memory\n");
  return false;
}

// Drives one session a step further; false when it failed.
bool step(Held& h, size_t i) {
  if (!h.sent) {
    PostgresPollingStatusType s = PQconnectPoll(h.conn);
    if (s == PGRES_POLLING_FAILED) return fail("login", h.conn);
    if (s != PGRES_POLLING_OK) {
      h.wait = s == PGRES_POLLING_WRITING ? POLLOUT : POLLIN;
      return true;
    }
    // The connection blocks on writes, so the statement is on the server
    // when PQsendQuery returns: a sleeping one is then in its state.
    if (PQsendQuery(h.conn, statementFor(i).c_str()) == 0) return fail("statement", h.conn);
    h.sent = true;
    h.settled = stateFor(i) == State::kActive;
    h.wait = POLLIN;
    return true;
  }
  if (PQconsumeInput(h.conn) == 0) return fail("statement", h.conn);
  while (PQisBusy(h.conn) == 0) {
    PGresult* r = PQgetResult(h.conn);
    if (r == nullptr) {
      h.settled = true;
      return true;
    }
    const bool ok = PQresultStatus(r) == PGRES_TUPLES_OK || PQresultStatus(r) == PGRES_COMMAND_OK;
    PQclear(r);
    if (!ok) return fail("statement", h.conn);
  }
  return true;
}

// Runs SQL on CONN to its end; false when it failed.
bool run(PGconn* conn, const std::string& sql) {
  bool ok = true;
  if (PQsendQuery(conn, sql.c_str()) == 0) return fail("statement", conn);
  while (PGresult* r = PQgetResult(conn)) {
    ok = ok && (PQresultStatus(r) == PGRES_TUPLES_OK || PQresultStatus(r) == PGRES_COMMAND_OK);
    PQclear(r);
  }
  return ok || fail("statement", conn);
}

// Sends SQL to CONN and leaves it there (it waits on a lock).
bool send(PGconn* conn, const std::string& sql) {
  return PQsendQuery(conn, sql.c_str()) != 0 || fail("statement", conn);
}

std::string lock(size_t key) { return "select pg_advisory_xact_lock(" + std::to_string(key) + ")"; }

// The --chains form: COUNT chains A <- B <- C, each link a waiting session.
int holdChains(size_t count, const std::string& conninfo, const std::vector<std::string>& roles) {
  std::vector<PGconn*> conns;
  for (size_t i = 0; i < 3 * count; ++i) {
    const std::string info = conninfo + " user=" + roles[i % roles.size()] + " application_name=bench_lock";
    PGconn* conn = PQconnectdb(info.c_str());
    if (conn == nullptr || PQstatus(conn) != CONNECTION_OK) {
      fail("login", conn);
      return 1;
    }
    conns.push_back(conn);
  }
  for (size_t k = 0; k < count; ++k) {
    PGconn* a = conns[3 * k];
    PGconn* b = conns[3 * k + 1];
    PGconn* c = conns[3 * k + 2];
    // In this order each lock is held before the next session asks for it.
    if (!run(a, "begin; " + lock(2 * k)) || !run(b, "begin; " + lock(2 * k + 1)) || !send(b, lock(2 * k)) ||
        !send(c, "begin; " + lock(2 * k + 1))) {
      return 1;
    }
  }
  std::printf("held %zu\n", conns.size());
  std::fflush(stdout);
  while (true) pause();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 5 && std::string(argv[1]) == "--chains") {
    return holdChains(std::strtoul(argv[2], nullptr, 10), argv[3], std::vector<std::string>(argv + 4, argv + argc));
  }
  if (argc < 4) {
    std::fprintf(stderr, "usage: hold_sessions [--chains] COUNT CONNINFO ROLE...\n");
    return 2;
  }
  const size_t count = std::strtoul(argv[1], nullptr, 10);
  const std::string conninfo = argv[2];
  const std::vector<std::string> roles(argv + 3, argv + argc);

  // One descriptor per session, and some to spare.
  rlimit files{};
  if (getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur < count + 64) {
    files.rlim_cur = std::min<rlim_t>(files.rlim_max, count + 64);
    setrlimit(RLIMIT_NOFILE, &files);
  }

  std::vector<Held> held(count);
  size_t started = 0;
  size_t done = 0;
  while (done < count) {
    // Keep kInFlight sessions on their way.
    while (started < count && started - done < kInFlight) {
      const std::string info = conninfo + " user=" + roles[started % roles.size()] + " application_name=bench_" +
                               std::to_string(started % 7);
      held[started].conn = PQconnectStart(info.c_str());
      if (held[started].conn == nullptr || PQstatus(held[started].conn) == CONNECTION_BAD) {
        fail("login", held[started].conn);
        return 1;
      }
      ++started;
    }
    std::vector<pollfd> fds;
    std::vector<size_t> which;
    for (size_t i = 0; i < started; ++i) {
      if (held[i].settled) continue;
      fds.push_back({PQsocket(held[i].conn), held[i].wait, 0});
      which.push_back(i);
    }
    if (poll(fds.data(), fds.size(), 1000) < 0) continue;
    for (size_t k = 0; k < fds.size(); ++k) {
      if (fds[k].revents == 0) continue;
      Held& h = held[which[k]];
      if (!step(h, which[k])) return 1;
      if (h.settled) ++done;
    }
  }
  std::printf("held %zu\n", count);
  std::fflush(stdout);

  // Idle until a signal ends the process (and, with it, the sessions).
  while (true) pause();
}
