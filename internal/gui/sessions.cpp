// The sessions panel: every session with its state, wait, blockers, time and
// query, blocked sessions first, then the longest-running. c and k act on
// the highlighted session.
#include <charconv>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "internal/gui/format.h"
#include "internal/gui/gui.h"
#include "internal/gui/panel.h"

namespace gui {

namespace {

// One row per session with a user name. The time counts from the start of
// the running query, of the open transaction when idle in one, else of the
// last change of state. pg_blocking_pids takes lock-manager locks, so it is
// asked only for sessions that wait for a lock. The backend's start time
// and type come along so that an action can check that the process id still
// names the session the row showed. Then what the monitor's role may see and
// do of each session (the server hides another role's state, query and
// times from a role without pg_read_all_stats; only a superuser may signal a
// superuser's session; pg_signal_backend, or the session's own role, is
// needed for any other), and the server's max_connections. Times come as
// timestamps (microseconds since 1970) with the server's clock beside them,
// the same on every row, so that a session that didn't change reads the
// same at every refresh (the monitor's history keeps it once).
constexpr const char* kSessionsQuery =
    "select a.pid, a.usename, a.datname, a.application_name, "
    "case when a.client_port = -1 then 'local' else pg_catalog.host(a.client_addr) end, "
    "coalesce(a.state, a.backend_type), "
    "case when a.wait_event is null then '' else a.wait_event_type || ' ' || a.wait_event end, "
    "case when a.wait_event_type = 'Lock' then "
    "pg_catalog.array_to_string(pg_catalog.pg_blocking_pids(a.pid), ',') end, "
    "(extract(epoch from case when a.state = 'active' then a.query_start when a.state like "
    "'idle in transaction%' then a.xact_start else a.state_change end) * 1000000)::bigint, "
    "a.query, a.pid = pg_catalog.pg_backend_pid(), "
    "(extract(epoch from a.backend_start) * 1000000)::bigint, a.backend_type, "
    "pg_catalog.pg_has_role(a.usesysid, 'USAGE') or coalesce((select pg_catalog.pg_has_role(oid, "
    "'USAGE') from pg_catalog.pg_roles where rolname = 'pg_read_all_stats'), false), "
    "case when pg_catalog.pg_has_role(a.usesysid, 'USAGE') then 0 when coalesce(r.rolsuper, false) "
    "then 2 when coalesce((select pg_catalog.pg_has_role(oid, 'USAGE') from pg_catalog.pg_roles "
    "where rolname = 'pg_signal_backend'), false) then 0 else 1 end, "
    "pg_catalog.current_setting('max_connections')::bigint, "
    "(extract(epoch from pg_catalog.now()) * 1000000)::bigint "
    "from pg_catalog.pg_stat_activity a left join pg_catalog.pg_roles r on r.oid = a.usesysid "
    "where a.usename is not null";

enum Col { kPid, kUser, kDatabase, kApplication, kClient, kState, kWait, kBlockedBy, kTime, kQuery };
// The statement's columns past the table's.
enum Extra { kSelf = 10, kBackendStart, kBackendType, kVisible, kSignal, kMaxConnections, kClock, kColumns };

// Where a session goes in the panel's own order: what has run longest
// first, so that a report query running for half an hour stays in view
// beside a busy server's millisecond waits.
enum Rank {
  kRest = 0,         // idle, background, hidden
  kIdleInTx = 1,     // by the age of its transaction
  kActive = 2,       // by the age of its query
  kWaitingLong = 3,  // waiting on a lock for more than a second
};

// What acting on a session needs beyond the table's cells: the user as the
// server gave it, when the backend began, its type when it is not a client
// backend, the start of its query, and whether the role may signal it.
struct ActionTarget {
  std::optional<int64_t> backendStart;
  std::string username;
  std::string backendType;  // empty for a client backend
  std::string query;        // its first words, as shown
  int signal = 0;           // 0: may; 1: needs pg_signal_backend or its role; 2: a superuser's
};

struct SessionsRead : Shaped {
  using Shaped::Shaped;
  std::vector<ActionTarget> targets;  // one per row, in the rows' order
  int self = 0;                       // the monitor's own session among the rows (the table's index), or 0
};

// The process ids in "4711,4712", or a reason they can't be read.
bool blockers(std::string_view text, int64_t& first) {
  first = 0;
  bool any = false;
  while (!text.empty()) {
    const size_t comma = text.find(',');
    const std::string_view one = text.substr(0, comma);
    int64_t pid = 0;
    auto [end, ec] = std::from_chars(one.data(), one.data() + one.size(), pid);
    if (ec != std::errc() || end != one.data() + one.size()) return false;
    if (!any) first = pid;
    any = true;
    text = comma == std::string_view::npos ? std::string_view() : text.substr(comma + 1);
  }
  return true;
}

status::Result<std::unique_ptr<Shaped>> shape(const database::Result& r) {
  const int n = r.Rows();
  PanelRows rows(kQuery + 1, static_cast<size_t>(n));
  std::vector<ActionTarget> targets;
  targets.reserve(static_cast<size_t>(n));
  int self = 0;
  ServerCounts counts;
  // Texts are flattened straight from the result, which measures them on
  // the way, so the table needn't.
  auto text = [&rows](std::string_view s) {
    int width = 0;
    std::string shown = flatten(s, width);
    rows.cell(std::move(shown), 0, width);
  };
  auto ascii = [&rows](std::string s, int64_t value) {
    const int width = static_cast<int>(s.size());
    rows.cell(std::move(s), value, width);
  };
  // What the server hid from the role.
  auto hidden = [&rows] { rows.cell("-", -1, 1); };
  for (int i = 0; i < n; ++i) {
    auto fail = [i](const std::string& why) {
      return status::Error::Fail("cannot read row " + std::to_string(i + 1) + ": " + why);
    };
    int64_t pid = 0;
    if (!r.Integer(i, kPid, pid)) return fail("no process id");
    int64_t firstBlocker = 0;
    const std::string_view blockedBy = r.Text(i, kBlockedBy);
    if (!blockers(blockedBy, firstBlocker)) return fail("blocking process ids");
    const bool isSelf = r.Text(i, kSelf) == "t";
    if (isSelf) self = static_cast<int>(rows.size()) + 1;
    const bool visible = r.Text(i, kVisible) != "f";
    const std::string_view state = r.Text(i, kState);
    const std::string_view type = r.Text(i, kBackendType);
    // How long since the time the row gives, by the server's clock.
    int64_t seconds = 0;
    int64_t since = 0;
    int64_t clock = 0;
    const bool timed = r.Integer(i, kTime, since) && r.Integer(i, kClock, clock);
    if (timed) seconds = (clock - since) / 1000000 - ((clock - since) % 1000000 < 0 ? 1 : 0);
    if (i == 0) r.Integer(i, kMaxConnections, counts.maxConnections);

    // The summary's counts; a hidden session is a client when it is bound
    // to a database, as the server counts them.
    const bool waitsOnLock = r.Text(i, kWait).substr(0, 5) == "Lock ";
    if (!visible) {
      ++counts.hidden;
      if (!r.Null(i, kDatabase)) ++counts.connections;
    } else {
      if (type == "client backend") ++counts.connections;
      if (state == "active") ++counts.active;
      if (state == "idle") ++counts.idle;
      if (state.substr(0, 19) == "idle in transaction") ++counts.idleInTransaction;
      if (waitsOnLock) ++counts.waiting;
    }

    RowMarks marks;
    if (visible && waitsOnLock && timed && seconds >= 1) {
      marks.rank = kWaitingLong;
    } else if (visible && state == "active") {
      marks.rank = kActive;
    } else if (visible && state.substr(0, 19) == "idle in transaction") {
      marks.rank = kIdleInTx;
    }
    marks.bold = !blockedBy.empty();
    marks.idle = state == "idle";

    ActionTarget& t = targets.emplace_back();
    if (int64_t start = 0; r.Integer(i, kBackendStart, start)) t.backendStart = start;
    t.username = r.Text(i, kUser);
    if (visible && type != "client backend") t.backendType = type;
    int64_t signal = 0;
    if (r.Integer(i, kSignal, signal)) t.signal = static_cast<int>(signal);

    std::string key = std::to_string(pid);
    rows.add(key, marks);
    ascii(isSelf ? std::string("*").append(key) : std::move(key), pid);
    text(r.Text(i, kUser));
    text(r.Text(i, kDatabase));
    text(r.Text(i, kApplication));
    if (visible) {
      text(r.Text(i, kClient));
      text(state);
      text(r.Text(i, kWait));
      ascii(std::string(blockedBy), firstBlocker);
      ascii(timed ? duration(seconds) : "", timed ? seconds : -1);
      int width = 0;
      std::string query = flatten(r.Text(i, kQuery), width);
      t.query = firstWords(query);
      rows.cell(std::move(query), 0, width);
    } else {
      hidden();
      hidden();
      hidden();
      ascii("", 0);
      hidden();
      hidden();
    }
  }
  auto read = std::make_unique<SessionsRead>(std::move(rows));
  read->summary = std::to_string(n) + (n == 1 ? " session" : " sessions");
  read->headline = Headline(counts);
  read->figures = {static_cast<double>(counts.connections), static_cast<double>(counts.active),
                   static_cast<double>(counts.waiting)};
  read->targets = std::move(targets);
  read->self = self;
  return std::unique_ptr<Shaped>(std::move(read));
}

PanelInfo info() {
  PanelInfo i;
  i.name = "sessions";
  i.title = "Sessions";
  // On a narrow screen the columns a DBA looks at least go first: where the
  // session comes from, then what it waits on; the numbers last, and the
  // PID never.
  i.columns = {{"PID", true},        {"USER", false, 7},  {"DATABASE", false, 4}, {"APPLICATION", false, 2},
               {"CLIENT", false, 1}, {"STATE", false, 6}, {"WAIT", false, 3},     {"BLOCKED BY", true, 8},
               {"TIME", true, 9},    {"QUERY", false, 5}};
  i.sortColumn = kTime;
  i.clockColumns = {kClock};
  i.charted = true;
  i.sortable = true;
  i.actsOnSessions = true;
  i.showsOthers = true;
  i.keys = {{"i", "hide, show the idle sessions (sessions panel)"}};
  return i;
}

class SessionsPanel : public TablePanel {
 public:
  explicit SessionsPanel(Gui& monitor) : TablePanel(monitor, info()) {
    // Each text column as wide as its widest text in view, up to a cap: the
    // query, last, takes what the others leave.
    SetWidthsFromView(true);
    SetMaxWidths({0, 20, 20, 20, 20, 19, 24, 0, 0, 0});
  }

  database::Statement Statement(int) const override {
    database::Statement s;
    s.sql = kSessionsQuery;
    s.columns = kColumns;
    // The oldest server whose pg_stat_activity has every column it reads
    // (backend_type, wait_event, pg_blocking_pids).
    s.minVersion = 100000;
    s.purpose = "reading the sessions";
    return s;
  }

  Shaper MakeShaper() const override { return shape; }

  void Show(std::unique_ptr<Shaped> read, const std::string& at) override {
    auto& sessions = static_cast<SessionsRead&>(*read);
    self_ = sessions.self;
    targets_ = std::move(sessions.targets);
    TablePanel::Show(std::move(read), at);
  }

  std::optional<model::Activity> Selection() const override {
    const int row = Selected();
    if (row < 1 || row >= RowCount()) return std::nullopt;
    const int given = GivenIndex(row);
    const auto& cells = GivenRow(given);
    model::Activity a;
    a.Pid = Value(given, kPid);
    a.Database = cells[kDatabase].text;
    a.Self = given == self_;
    if (static_cast<size_t>(given - 1) < targets_.size()) {
      const ActionTarget& t = targets_[static_cast<size_t>(given - 1)];
      a.Username = t.username;
      a.BackendStart = t.backendStart;
      a.BackendType = t.backendType.empty() ? "client backend" : t.backendType;
      a.Query = t.query;
      a.Signal = t.signal;
    }
    return a;
  }

  bool OwnKey(const tui::Key& key) override {
    if (key.code != tui::KeyCode::kRune || key.alt || key.rune != 'i') return false;
    HideIdle(!IdleHidden());
    return true;
  }

 private:
  int self_ = 0;                       // the monitor's own session among the rows read (the table's index), or 0
  std::vector<ActionTarget> targets_;  // for each row read, by its index
};

}  // namespace

std::shared_ptr<TablePanel> NewSessionsPanel(Gui& monitor) { return std::make_shared<SessionsPanel>(monitor); }

}  // namespace gui
