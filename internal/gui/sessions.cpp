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
// names the session the row showed.
constexpr const char* kSessionsQuery =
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

enum Col { kPid, kUser, kDatabase, kApplication, kClient, kState, kWait, kBlockedBy, kTime, kQuery };
// The statement's columns past the table's.
enum Extra { kSelf = 10, kBackendStart, kBackendType, kColumns };

// What acting on a session needs beyond the table's cells: the user as the
// server gave it, when the backend began, and its type when it is not a
// client backend.
struct actionTarget {
  std::optional<int64_t> backendStart;
  std::string username;
  std::string backendType;  // empty for a client backend
};

struct sessionsRead : Shaped {
  using Shaped::Shaped;
  std::vector<actionTarget> targets;  // one per row, in the rows' order
  int self = 0;  // the monitor's own session among the rows (the table's index), or 0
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
  std::vector<actionTarget> targets;
  targets.reserve(static_cast<size_t>(n));
  int self = 0;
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

    actionTarget& t = targets.emplace_back();
    if (int64_t start = 0; r.Integer(i, kBackendStart, start)) t.backendStart = start;
    t.username = r.Text(i, kUser);
    if (r.Text(i, kBackendType) != "client backend") t.backendType = r.Text(i, kBackendType);

    std::string key = std::to_string(pid);
    rows.add(key, !blockedBy.empty());
    ascii(isSelf ? std::string("*").append(key) : std::move(key), pid);
    text(r.Text(i, kUser));
    text(r.Text(i, kDatabase));
    text(r.Text(i, kApplication));
    text(r.Text(i, kClient));
    text(r.Text(i, kState));
    text(r.Text(i, kWait));
    ascii(std::string(blockedBy), firstBlocker);
    int64_t seconds = 0;
    const bool timed = r.Integer(i, kTime, seconds);
    ascii(timed ? duration(seconds) : "", timed ? seconds : -1);
    text(r.Text(i, kQuery));
  }
  auto read = std::make_unique<sessionsRead>(std::move(rows));
  read->summary = std::to_string(n) + (n == 1 ? " session" : " sessions");
  read->targets = std::move(targets);
  read->self = self;
  return std::unique_ptr<Shaped>(std::move(read));
}

class sessionsPanel : public TablePanel {
 public:
  explicit sessionsPanel(Gui& monitor)
      : TablePanel(monitor, {"sessions",
                             "Sessions",
                             // On a narrow screen the columns a DBA looks at
                             // least go first: where the session comes from,
                             // then what it waits on; the numbers last, and
                             // the PID never.
                             {{"PID", true},
                              {"USER", false, 7},
                              {"DATABASE", false, 4},
                              {"APPLICATION", false, 2},
                              {"CLIENT", false, 1},
                              {"STATE", false, 6},
                              {"WAIT", false, 3},
                              {"BLOCKED BY", true, 8},
                              {"TIME", true, 9},
                              {"QUERY", false, 5}},
                             kTime,
                             true,
                             true,
                             {}}) {}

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
    auto& sessions = static_cast<sessionsRead&>(*read);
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
      const actionTarget& t = targets_[static_cast<size_t>(given - 1)];
      a.Username = t.username;
      a.BackendStart = t.backendStart;
      a.BackendType = t.backendType.empty() ? "client backend" : t.backendType;
    }
    return a;
  }

 private:
  int self_ = 0;  // the monitor's own session among the rows read (the table's index), or 0
  std::vector<actionTarget> targets_;  // for each row read, by its index
};

}  // namespace

std::shared_ptr<TablePanel> NewSessionsPanel(Gui& monitor) {
  return std::make_shared<sessionsPanel>(monitor);
}

}  // namespace gui
