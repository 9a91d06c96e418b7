// The sessions panel: every session with its state, wait, blockers, time and
// query, blocked sessions first, then the longest-running.
#include "internal/gui/clock.h"
#include "internal/gui/format.h"
#include "internal/gui/gui.h"

namespace gui {

namespace {

// The order must match the column list in the constructor and the order in which Prepare adds
// cells, because Selection uses these values to index a row's cells.
enum Col { kPid, kUser, kDatabase, kApplication, kClient, kState, kWait, kBlockedBy, kTime, kQuery };

}  // namespace

sessionsPanel::sessionsPanel(Gui& monitor)
    : tablePanel(monitor,
                 // On a narrow screen the columns a DBA looks at least go
                 // first: where the session comes from, then what it waits
                 // on; the numbers last, and the PID never.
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
                 kTime, true) {}

std::string sessionsPanel::name() const { return "sessions"; }

// The read's outcome passes through Prepare, which builds a preparedRead, and then ShowPrepared,
// which moves it into the panel. Both callbacks capture a bare this, so the panel must still exist
// when they run.
worker::Job sessionsPanel::readJob() {
  return readJobOf(
      &database::Database::Activity,
      [this](Outcome<std::vector<model::Activity>> read) { return Prepare(std::move(read)); },
      [this](preparedRead read) { ShowPrepared(std::move(read)); });
}

// Being const, it leaves the panel as it is and puts everything in the returned value; on failure
// rows stays unset, which is how ShowPrepared tells the two cases apart.
sessionsPanel::preparedRead sessionsPanel::Prepare(Outcome<std::vector<model::Activity>> read) const {
  preparedRead out;
  out.at = std::move(read.at);
  if (!read.rows.ok()) {
    out.error = read.rows.error();
    out.refused = read.refused;
    return out;
  }
  std::vector<model::Activity> sessions = std::move(read.rows).value();
  // The texts move into the cells; flattening measures them on the way, so
  // the table needn't.
  rowsRead& rows = out.rows.emplace(newRows(sessions.size()));
  out.targets.reserve(sessions.size());
  auto text = [&rows](std::string& s) {
    int width = 0;
    std::string shown = flatten(std::move(s), width);
    rows.cell(std::move(shown), 0, width);
  };
  auto ascii = [&rows](std::string s, int64_t value) {
    const int width = static_cast<int>(s.size());
    rows.cell(std::move(s), value, width);
  };
  for (auto& a : sessions) {
    // Row numbers start at 1 and this row isn't added yet: for the third session size() is 2, so
    // self becomes 3.
    if (a.Self) out.self = static_cast<int>(rows.size()) + 1;

    std::string blockers;
    for (int64_t pid : a.BlockedBy) {
      if (!blockers.empty()) blockers += ',';
      blockers += std::to_string(pid);
    }
    // Must come before the text calls below, which move the strings out; the user name is copied
    // here because its cell still needs it. An empty type stands for "client backend", and
    // Selection turns it back.
    out.targets.push_back({a.BackendStart, a.Username,
                           a.BackendType == "client backend" ? std::string() : std::move(a.BackendType)});
    std::string pid = std::to_string(a.Pid);
    rows.add(pid, !a.BlockedBy.empty());
    ascii(a.Self ? std::string("*").append(pid) : std::move(pid), a.Pid);
    text(a.Username);
    text(a.Database);
    text(a.Application);
    text(a.Client);
    text(a.State);
    text(a.Wait);
    // Blockers 12 and 7 give the text "12,7" and the value 12; no blockers give 0.
    ascii(std::move(blockers), a.BlockedBy.empty() ? 0 : a.BlockedBy.front());
    // An unknown time gets -1, which keeps it distinct from a session at 0 seconds.
    ascii(a.Seconds ? duration(*a.Seconds) : "", a.Seconds.value_or(-1));
    text(a.Query);
  }
  return out;
}

void sessionsPanel::ShowPrepared(preparedRead read) {
  // A failed read returns before self_ and targets_ change.
  if (!read.rows) {
    showError(read.error, read.at, read.refused);
    return;
  }
  self_ = read.self;
  targets_ = std::move(read.targets);
  // Counted before the rows are moved away.
  const size_t n = read.rows->size();
  showRows(std::move(*read.rows), read.at, std::to_string(n) + (n == 1 ? " session" : " sessions"));
}

std::optional<model::Activity> sessionsPanel::Selection() const {
  const int row = Selected();
  if (row < 1 || row >= RowCount()) return std::nullopt;
  const int given = GivenIndex(row);
  const auto& cells = GivenRow(given);
  model::Activity a;
  // Taken from the cell's value, since the text of the panel's own session starts with a star.
  a.Pid = Value(given, kPid);
  a.Database = cells[kDatabase].text;
  a.Self = given == self_;
  // Row numbers start at 1 and targets_ at 0. The target holds the user name as read, while the
  // cell holds the flattened one.
  if (static_cast<size_t>(given - 1) < targets_.size()) {
    const actionTarget& t = targets_[static_cast<size_t>(given - 1)];
    a.Username = t.username;
    a.BackendStart = t.backendStart;
    a.BackendType = t.backendType.empty() ? "client backend" : t.backendType;
  } else {
    a.Username = cells[kUser].text;
  }
  return a;
}

}  // namespace gui
