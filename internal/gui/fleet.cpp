// The fleet's connections, its statement, and the rules that make a
// server's figures into reasons and a failure into words.
#include "internal/gui/fleet.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <set>

#include "internal/gui/format.h"
#include "internal/model/setting_keys.h"
#include "lib/sysio/sysio.h"
#include "lib/utf8/utf8.h"

namespace gui {

namespace {

// A profile is a few hundred bytes; a file beyond this is not read at all,
// as `load` reads none.
constexpr size_t kMaxProfileSize = size_t{1} << 20;

// The longest wait between tries while a server's failures back off.
constexpr auto kLongestRetry = std::chrono::seconds(60);

// One row of everything a server's row needs, from its client sessions:
// the server's version and uptime, the sessions by state against
// max_connections and the connections reserved for superusers, the longest
// lock wait (since the waiting statement's state changed), idle transaction,
// open transaction and running query (the fleet's own statement left out),
// and replication: a standby's replay lag (none while it has replayed all
// it received), or a primary's standbys and their largest replay lag.
constexpr const char* kFleetQuery =
    "select pg_catalog.current_setting('server_version'), "
    "pg_catalog.floor(extract(epoch from pg_catalog.now() - "
    "pg_catalog.pg_postmaster_start_time()))::bigint, "
    "pg_catalog.count(*), "
    "pg_catalog.current_setting('max_connections')::bigint, "
    "pg_catalog.current_setting('superuser_reserved_connections')::bigint, "
    "pg_catalog.count(*) filter (where a.state = 'active'), "
    "pg_catalog.count(*) filter (where a.state like 'idle in transaction%'), "
    "pg_catalog.count(*) filter (where a.wait_event_type = 'Lock'), "
    "pg_catalog.floor(extract(epoch from pg_catalog.max(pg_catalog.now() - a.state_change) "
    "filter (where a.wait_event_type = 'Lock')))::bigint, "
    "pg_catalog.floor(extract(epoch from pg_catalog.max(pg_catalog.now() - a.state_change) "
    "filter (where a.state like 'idle in transaction%')))::bigint, "
    "pg_catalog.floor(extract(epoch from pg_catalog.max(pg_catalog.now() - a.xact_start) "
    "filter (where a.pid <> pg_catalog.pg_backend_pid())))::bigint, "
    "pg_catalog.floor(extract(epoch from pg_catalog.max(pg_catalog.now() - a.query_start) "
    "filter (where a.state = 'active' and a.pid <> pg_catalog.pg_backend_pid())))::bigint, "
    "pg_catalog.pg_is_in_recovery(), "
    "case when pg_catalog.pg_is_in_recovery() then case when "
    "pg_catalog.pg_last_wal_receive_lsn() = pg_catalog.pg_last_wal_replay_lsn() then 0 else "
    "pg_catalog.floor(extract(epoch from pg_catalog.now() - "
    "pg_catalog.pg_last_xact_replay_timestamp()))::bigint end end, "
    "(select pg_catalog.count(*) from pg_catalog.pg_stat_replication), "
    "(select pg_catalog.floor(extract(epoch from pg_catalog.max(replay_lag)))::bigint "
    "from pg_catalog.pg_stat_replication) "
    "from pg_catalog.pg_stat_activity a where a.backend_type = 'client backend'";

// Has to equal the number of expressions kFleetQuery selects. FiguresFrom reads them by position,
// 0 to 15, so a column added or moved changes the query, this count and those positions together.
constexpr int kFleetColumns = 16;

// A whole number in `text`, or nothing.
std::optional<int64_t> wholeNumber(std::string_view text) {
  // std::from_chars skips no spaces, takes no plus sign and stops at the first character that
  // doesn't fit. Comparing `end` with the text's end therefore turns down "85.5", which stops at
  // the dot, and a number too large for 64 bits comes back as an error in `ec`.
  int64_t v = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  if (ec != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
  return v;
}

bool contains(const std::string& text, std::string_view part) { return text.find(part) != std::string::npos; }

}  // namespace

Thresholds ReadThresholds(const std::function<std::string(std::string_view key)>& value,
                          std::vector<RefusedSetting>* refused) {
  Thresholds t;
  struct Setting {
    std::string_view key;
    int64_t* into;
    int64_t lowest;
    int64_t highest;
  };
  constexpr int64_t kLongest = 1000000000;
  // The order here is the order in which refused settings are listed. Each entry points into `t`,
  // which already holds the defaults, so a setting that is skipped or refused needs no further
  // step.
  const Setting all[] = {
      {model::keys::kTroubleConnectionsPercent, &t.connectionsPercent, 1, 100},
      {model::keys::kTroubleLockWaitSeconds, &t.lockWaitSeconds, 0, kLongest},
      {model::keys::kTroubleIdleInTransactionSeconds, &t.idleInTransactionSeconds, 0, kLongest},
      {model::keys::kTroubleTransactionSeconds, &t.transactionSeconds, 0, kLongest},
      {model::keys::kTroubleStandbyLagSeconds, &t.standbyLagSeconds, 0, kLongest},
  };
  for (const Setting& s : all) {
    const std::string given = value(s.key);
    // An empty text means the setting isn't set, so it keeps the default without being listed as
    // refused.
    if (given.empty()) continue;
    std::optional<int64_t> n = wholeNumber(given);
    // Both bounds are allowed values. For the percentage, "101" parses but lies above 100, so 80
    // stays and the text goes to `refused` as it was given.
    if (n && *n >= s.lowest && *n <= s.highest) {
      *s.into = *n;
    } else if (refused != nullptr) {
      refused->push_back({std::string(s.key), given});
    }
  }
  return t;
}

std::optional<int64_t> ServerFigures::usedPercent() const {
  const int64_t room = maxConnections - reserved;
  // Guards the division below: a server with 103 connections and 103 reserved has a room of 0 and
  // gives no percentage at all.
  if (room <= 0) return std::nullopt;
  // Multiplying first keeps the fraction until the one rounding: 12 sessions in a room of 97 give
  // 1200 / 97 = 12. The result can pass 100, since the sessions counted include those in reserved
  // slots.
  return sessions * 100 / room;
}

database::Statement FleetStatement() {
  database::Statement s;
  s.sql = kFleetQuery;
  s.columns = kFleetColumns;
  // PostgreSQL 10 in PQserverVersion's form. The query leans on backend_type, replay_lag and the
  // pg_last_wal functions, which that release has.
  s.minVersion = 100000;
  s.purpose = "reading the server";
  return s;
}

status::Result<ServerFigures> FiguresFrom(const database::Result& r) {
  // The query aggregates without a GROUP BY, so the server gives exactly one row even when no
  // session matches.
  if (r.Rows() != 1) return status::Error::Fail("unexpected result: not one row");
  ServerFigures f;
  std::string_view version = r.Text(0, 0);
  // Keeps what stands before the first space: "15.8 (Debian 15.8-1)" becomes "15.8". Without a
  // space, find gives npos and the whole text stays.
  f.version = flatten(version.substr(0, version.find(' ')));
  // For the columns that may be null: max over no matching session is null, and so is the replay
  // lag of a server that isn't in recovery. Such a cell becomes nothing rather than 0, which would
  // read as a real duration.
  auto optional = [&r](int col) -> std::optional<int64_t> {
    int64_t v = 0;
    if (r.Integer(0, col, v)) return v;
    return std::nullopt;
  };
  // These are counts, settings and the uptime, which a healthy row always fills, so one that can't
  // be read fails the whole result instead of leaving a misleading 0.
  if (!r.Integer(0, 1, f.uptime) || !r.Integer(0, 2, f.sessions) || !r.Integer(0, 3, f.maxConnections) ||
      !r.Integer(0, 4, f.reserved) || !r.Integer(0, 5, f.active) || !r.Integer(0, 6, f.idleInTransaction) ||
      !r.Integer(0, 7, f.waiting) || !r.Integer(0, 14, f.standbys)) {
    return status::Error::Fail("cannot read the server's figures: a count is not an integer");
  }
  f.longestLockWait = optional(8);
  f.longestIdleInTransaction = optional(9);
  f.oldestTransaction = optional(10);
  f.longestQuery = optional(11);
  f.standby = r.Text(0, 12) == "t";
  f.replayLag = optional(13);
  f.largestLag = optional(15);
  return f;
}

std::vector<Reason> Reasons(const ServerFigures& f, const Thresholds& t) {
  // Nothing sorts this list: the order of the blocks below is what puts the worst first, so a new
  // reason belongs where its severity falls.
  std::vector<Reason> out;
  // The share counts as trouble once it reaches its threshold, while the durations below have to
  // exceed theirs. At the default of 80, 80 % is a reason and 79 % is not.
  if (auto used = f.usedPercent(); used && *used >= t.connectionsPercent) {
    out.push_back({Severity::kConnections, std::to_string(*used) + " % of connections"});
  }
  // The longest wait decides whether there is a reason, but the text gives the number of sessions
  // waiting, including those that have waited only briefly.
  if (f.waiting > 0 && f.longestLockWait && *f.longestLockWait > t.lockWaitSeconds) {
    out.push_back({Severity::kWaiting, std::to_string(f.waiting) + " waiting"});
  }
  if (f.longestIdleInTransaction && *f.longestIdleInTransaction > t.idleInTransactionSeconds) {
    out.push_back({Severity::kOther, "idle in tx " + duration(*f.longestIdleInTransaction)});
  }
  if (f.oldestTransaction && *f.oldestTransaction > t.transactionSeconds) {
    out.push_back({Severity::kOther, "tx open " + duration(*f.oldestTransaction)});
  }
  // One lag at most is reported. A standby is judged by its own replay, anything else by the
  // largest lag of the standbys connected to it.
  const std::optional<int64_t> lag = f.standby ? f.replayLag : f.largestLag;
  if (lag && *lag > t.standbyLagSeconds) out.push_back({Severity::kOther, "lag " + duration(*lag)});
  return out;
}

std::string DownState(const status::Error& error, bool refused) {
  // Comes before every code and text, so a refused login reads the same whatever the server's
  // message was.
  if (refused) return "login refused";
  const std::string& code = error.code();
  const std::string& m = error.message();
  if (code == "53300" || code == "53000") return "too many connections";
  // The server uses this one code both while starting and while stopping, so only the message
  // tells the two apart.
  if (code == "57P03") {
    if (contains(m, "shutting down")) return "shutting down";
    if (contains(m, "starting up")) return "starting up";
    return "not accepting connections";
  }
  // Has to stay above the text checks: these messages can say "terminating connection", which
  // would otherwise give "connection lost".
  if (code == "57P01" || code == "57P02") return "shutting down";
  if (code == "57014") return contains(m, "statement timeout") ? "statement timed out" : "statement cancelled";
  if (code == "55P03") return "lock timeout";
  // From here on the words of the message decide, since a failure to connect often carries no
  // SQLSTATE. The first match wins, so a broader text belongs below a narrower one.
  if (contains(m, "Connection refused")) return "connection refused";
  if (contains(m, "could not translate host name") || contains(m, "Name or service not known")) {
    return "no such host";
  }
  if (contains(m, "no answer in") || contains(m, "timed out") || contains(m, "timeout expired")) return "no answer";
  if (contains(m, "No route to host")) return "no route to host";
  if (contains(m, "Network is unreachable")) return "network unreachable";
  if (contains(m, "expected authentication request") || contains(m, "invalid response") ||
      contains(m, "unexpected message") || contains(m, "received invalid") || contains(m, "bad protocol")) {
    return "not a PostgreSQL server";
  }
  if (contains(m, "needs PostgreSQL")) return "older than PostgreSQL 10";
  if (contains(m, "server closed the connection") || contains(m, "connection to server was lost") ||
      contains(m, "terminating connection") || contains(m, "Connection reset")) {
    return "connection lost";
  }
  std::string line = m.substr(0, m.find('\n'));
  return flatten(line.empty() ? std::string("failed") : line);
}

Fleet::Fleet(loop::Loop& loop, database::SessionSettings settings) : loop_(loop), settings_(std::move(settings)) {}

// onAnswer_ is declared after members_ and so is destroyed before them. Closing here drops the
// handles while everything their callbacks use still exists.
Fleet::~Fleet() { Close(); }

status::Error Fleet::Load(const std::string& directory) {
  int fd = ::open(directory.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | O_DIRECTORY);
  if (fd < 0) return status::Errno("open", directory, errno);
  auto names = sysio::ReadDirectory(fd, directory);
  // Leaves before any member is touched, so a directory that can't be read for a moment costs no
  // connection.
  if (!names.ok()) return names.error();
  std::set<std::string> seen;
  for (std::string& name : names.value()) {
    // Noted before the file is examined, so a name that is listed but can't be read keeps its
    // member and isn't erased below.
    seen.insert(name);
    struct stat st {};
    const bool stated = ::stat((directory + "/" + name).c_str(), &st) == 0;
    const int64_t modified = stated ? static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec : 0;
    // For a new name this makes an empty slot, which the test of `m` below tells from a member
    // already known.
    std::unique_ptr<Member>& m = members_[name];
    // The inode catches a file replaced by another of the same size and time. A member whose file
    // couldn't be examined keeps size -1, matches nothing and is read again at the next Load.
    if (m && stated && m->inode == st.st_ino && m->size == st.st_size && m->modified == modified) continue;
    // New, or changed since: read as `load` reads a chosen profile.
    m = std::make_unique<Member>();
    // The member is a fresh one, so the old connection handle, figures, refusal and back-off are
    // gone: editing a profile is enough to have a refused login tried again.
    m->name = name;
    if (stated) {
      // These were taken before the file is read. A write that falls between the two leaves a
      // newer time on the file, and the next Load sees the change.
      m->inode = st.st_ino;
      m->size = st.st_size;
      m->modified = modified;
    }
    auto text = sysio::ReadRegularFile(directory + "/" + name, kMaxProfileSize);
    // When reading or decoding fails, the member stays in the list without a profile, and Refresh
    // passes over it.
    if (text.ok()) {
      auto details = model::DecodeHostDetails(text.value());
      if (details.ok()) m->profile = std::move(details).value();
    }
  }
  std::erase_if(members_, [&seen](const auto& entry) { return seen.count(entry.first) == 0; });
  return {};
}

void Fleet::Refresh(Clock::duration period) {
  period_ = period;
  const Clock::time_point now = Clock::now();
  for (auto& [name, m] : members_) {
    // One statement per server at most: a slow server is skipped until it answers, without holding
    // up the others.
    if (!m->profile || m->reading || m->held || now < m->nextTry) continue;
    send(*m);
  }
}

void Fleet::send(Member& m) {
  if (!m.db) {
    // Made exactly as `load` makes the monitor's handle, from this profile
    // alone, with the fleet's settings besides.
    auto made = database::Database::New(*m.profile, settings_);
    // Nothing was sent, so `reading` stays false and no handle is kept; the next Refresh tries to
    // make one again.
    if (!made.ok()) {
      m.answered = true;
      m.figures.reset();
      m.down = flatten(made.error().message());
      return;
    }
    m.db = std::move(made).value();
  }
  // Set before Run, so that an answer arriving from inside the call would clear it rather than be
  // overwritten.
  m.reading = true;
  m.readSince = Clock::now();
  // The map holds members by unique_ptr, so this address stays good while other profiles come and
  // go.
  Member* member = &m;
  // Copied for the callback, so the back-off of this read follows the period it was sent under
  // even if a later Refresh brings another.
  const Clock::duration period = period_;
  // The handle calls back only while it lives, and it lives in the member.
  m.db->Run(loop_, FleetStatement(),
            [this, member, period](database::Outcome outcome) { answered(*member, std::move(outcome), period); });
}

void Fleet::answered(Member& m, database::Outcome outcome, Clock::duration period) {
  m.reading = false;
  m.answered = true;
  status::Error error = std::move(outcome.error);
  if (error.ok()) {
    // The result is only looked at after a read without error. A row that can't be understood
    // becomes an error here and takes the same path as a failed read.
    auto figures = FiguresFrom(*outcome.result);
    outcome.result.reset();
    if (figures.ok()) {
      m.figures = std::move(figures).value();
    } else {
      error = figures.error();
    }
  }
  if (error.ok()) {
    m.down.clear();
    m.lastFailure = {};
    m.retryDelay = Clock::duration::zero();
    m.nextTry = {};
  } else {
    // Old figures go, so that a server that is down is never shown with numbers from before.
    m.figures.reset();
    m.down = DownState(error, outcome.refused);
    if (outcome.refused) m.held = true;
    // As the monitor's own reads: failures that would only repeat
    // themselves are tried less and less often.
    if (database::BackOff(error, m.lastFailure)) {
      // With a period of 2 s the waits are 4, 8, 16 and 32 s, then 60 s, where 64 is cut to the
      // longest.
      m.retryDelay = std::min<Clock::duration>(kLongestRetry,
                                               m.retryDelay == Clock::duration::zero() ? 2 * period : 2 * m.retryDelay);
      m.nextTry = Clock::now() + m.retryDelay;
    } else {
      // The next Refresh tries again at once, and a later back-off starts from twice the period.
      m.retryDelay = Clock::duration::zero();
      m.nextTry = {};
    }
    m.lastFailure = std::move(error);
  }
  // Called last, so that the listener finds the member complete.
  if (onAnswer_) onAnswer_();
}

void Fleet::Close() {
  for (auto& [name, m] : members_) {
    // The handle ends what it has out, and its connection with it.
    m->db.reset();
    // No callback will come to clear this any more, and Refresh would skip the member for as long
    // as it stayed set. With it cleared, a later Refresh makes a new connection.
    m->reading = false;
  }
}

bool Fleet::Retry(const std::string& name) {
  auto it = members_.find(name);
  if (it == members_.end() || !it->second->held) return false;
  it->second->held = false;
  // A refusal may have started a back-off too, which would delay the try. Nothing is sent here;
  // the next Refresh does that.
  it->second->nextTry = {};
  return true;
}

// The pointer is good until a Load drops or replaces the member, so it is best looked up anew
// rather than kept.
const Fleet::Member* Fleet::Find(const std::string& name) const {
  auto it = members_.find(name);
  return it == members_.end() ? nullptr : it->second.get();
}

int Fleet::Connections() const {
  return static_cast<int>(
      std::count_if(members_.begin(), members_.end(), [](const auto& e) { return e.second->db != nullptr; }));
}

}  // namespace gui
