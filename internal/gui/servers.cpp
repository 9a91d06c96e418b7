// The servers panel: every profile of the hosts directory on one screen,
// each read over a connection of its own (fleet.h), the servers in trouble
// first with the reasons in words. Enter moves the monitor to the
// highlighted server; r tries a refused login again.
#include <chrono>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "internal/gui/clock.h"
#include "internal/gui/fleet.h"
#include "internal/gui/format.h"
#include "internal/gui/gui.h"
#include "internal/gui/panel.h"
#include "internal/model/setting_keys.h"
#include "lib/settings/store.h"
#include "logger/logger.h"

namespace gui {

namespace {

using Clock = std::chrono::steady_clock;

// The settings of the fleet's sessions: a statement that runs longer than
// this, or waits on a lock longer, is ended by the server, so a server in
// trouble can't keep its row waiting long, nor the panel's reads queue
// behind the locks of others.
const database::SessionSettings kFleetSettings = {{"statement_timeout", "5s"}, {"lock_timeout", "50ms"}};

// The connections close once the panel has been off screen this long, so
// that watching one server doesn't hold a login on every other.
constexpr auto kIdleClose = std::chrono::seconds(60);

// The answers of the servers are shown together, this long after the first
// of them came.
constexpr auto kShowSoon = std::chrono::milliseconds(20);

enum Col {
  kServer,
  kState,
  kVersion,
  kUp,
  kSessions,
  kLimit,
  kUsed,
  kActive,
  kIdleInTx,
  kWaiting,
  kOldestTx,
  kLongest,
  kStandby,
  kTrouble,
  kTrend,
  kColumns
};

// The result the panel makes of what its servers said last, one row per
// server: its name (the row's key), the rank of its worst reason, whether
// it is up, down and in trouble, its sessions, active, idle in transaction
// and waiting counts, then the texts of the columns up to TREND and, after
// them, the values their number columns sort by (empty for none).
enum Field { kName, kRank, kIsUp, kIsDown, kInTrouble, kCountSessions, kCountActive, kCountIdleInTx, kCountWaiting };
constexpr int kTexts = kCountWaiting + 1;
constexpr int kValues = kTexts + static_cast<int>(kTrend);
constexpr int kFields = kValues + static_cast<int>(kTrend);

PanelInfo info() {
  PanelInfo i;
  i.name = "servers";
  i.title = "Servers";
  // On a narrow screen the figures that say least go first; the server, its
  // state and its trouble stay.
  i.columns = {{"SERVER", false},       {"STATE", false},     {"VERSION", false, 2},  {"UP", true, 3},
               {"SESSIONS", true, 8},   {"LIMIT", true, 5},   {"USED", true, 9},      {"ACTIVE", true, 6},
               {"IDLE IN TX", true, 4}, {"WAITING", true, 7}, {"OLDEST TX", true, 5}, {"LONGEST", true, 4},
               {"STANDBY", false, 1},   {"TROUBLE", false},   {"TREND", false, 1}};
  i.trendColumn = kTrend;
  i.charted = true;
  // Trouble first (the rows' rank), then by name.
  i.sortColumn = kServer;
  i.sortable = true;
  i.keys = {{"Enter", "watch this server on the other panels (servers panel)"},
            {"r", "try this server's refused login again (servers panel)"}};
  i.help =
      "The servers panel: one row per profile of the hosts directory, each server\n"
      "read over a connection of its own. SERVER, STATE (up, or why not), VERSION,\n"
      "UP (uptime), SESSIONS, LIMIT (max_connections), USED (sessions of the\n"
      "connections not reserved for superusers), ACTIVE, IDLE IN TX, WAITING (on a\n"
      "lock), OLDEST TX, LONGEST (query), STANDBY (its lag; a primary's standbys)\n"
      "and TROUBLE: why the row is on top. Trouble, the worst first: down, USED at\n"
      "troubleConnectionsPercent (80), a lock wait over troubleLockWaitSeconds (5),\n"
      "idle in a transaction over troubleIdleInTransactionSeconds (300), a\n"
      "transaction over troubleTransactionSeconds (3600), a standby's lag over\n"
      "troubleStandbyLagSeconds (60): settings of the settings file.";
  return i;
}

std::string joined(const std::vector<Reason>& reasons) {
  std::string s;
  for (const Reason& r : reasons) s += (s.empty() ? "" : ", ") + r.text;
  return s;
}

// A standby's lag, or a primary's standbys and their largest lag.
std::string standbyText(const ServerFigures& f) {
  if (f.standby) return f.replayLag ? "standby, lag " + duration(*f.replayLag) : "standby";
  if (f.standbys == 0) return "";
  std::string s = std::to_string(f.standbys) + (f.standbys == 1 ? " standby" : " standbys");
  if (f.largestLag) s += ", lag " + duration(*f.largestLag);
  return s;
}

class ServersPanel : public TablePanel {
 public:
  explicit ServersPanel(Gui& monitor) : TablePanel(monitor, info()), self_(std::make_shared<ServersPanel*>(this)) {}
  ~ServersPanel() override { *self_ = nullptr; }
  ServersPanel(const ServersPanel&) = delete;
  ServersPanel& operator=(const ServersPanel&) = delete;

  // The statement each server gets (what the benchmarks print as the
  // panel's); the shaper makes rows of the panel's own result.
  database::Statement Statement(int) const override { return FleetStatement(); }
  Shaper MakeShaper() const override { return shapeTable; }

  bool ReadsItself() const override { return true; }

  status::Result<std::unique_ptr<database::Result>> ReadOwn() override {
    if (!fleet_) start();
    lastShown_ = Clock::now();
    armIdleClose();
    if (auto err = fleet_->Load(settings::Global().GetString(model::keys::kHostsDirectory)); !err.ok()) {
      return err;
    }
    fleet_->Refresh(monitor_.RefreshPeriod());
    return table();
  }

  bool OwnKey(const tui::Key& key) override {
    if (key.Is(tui::KeyCode::kEnter)) {
      enter();
      return true;
    }
    if (key.code == tui::KeyCode::kRune && !key.alt && key.rune == U'r' && fleet_ && fleet_->Retry(SelectedKey())) {
      monitor_.requestRead();
      return true;
    }
    return false;
  }

 private:
  template <typename F>
  auto guarded(F fn) {
    std::weak_ptr<ServersPanel*> self = self_;
    return [self, fn] {
      auto alive = self.lock();
      if (alive && *alive != nullptr) fn(**alive);
    };
  }

  // The first time the panel is shown: the thresholds from the settings
  // (a value that can't be used is said once in the event log), and the
  // fleet.
  void start() {
    std::vector<RefusedSetting> refused;
    thresholds_ = ReadThresholds([](std::string_view key) { return settings::Global().GetString(key); }, &refused);
    for (const RefusedSetting& r : refused) {
      logger::Lgr({"warn", {{"key", r.key}, {"value", r.value}}, "not a number in range: the default applies"});
    }
    fleet_ = std::make_unique<Fleet>(monitor_.Events(), kFleetSettings);
    fleet_->SetOnAnswer([this] { answerHeard(); });
  }

  // An answer came: the rows show it soon, with the others that come
  // meanwhile, while the panel is on screen and live.
  void answerHeard() {
    if (showSoon_ != 0 || !monitor_.OnScreen(*this) || !monitor_.Live()) return;
    showSoon_ = monitor_.Events().After(kShowSoon, guarded([](ServersPanel& p) {
                                          p.showSoon_ = 0;
                                          p.monitor_.ShowBetweenReads(p, *p.table());
                                        }));
  }

  // Closes the fleet's connections once the panel has been off screen for
  // kIdleClose.
  void armIdleClose() {
    if (idleTimer_ != 0) return;
    const auto left = std::max(Clock::duration::zero(), lastShown_ + kIdleClose - Clock::now());
    idleTimer_ =
        monitor_.Events().After(std::chrono::ceil<std::chrono::milliseconds>(left), guarded([](ServersPanel& p) {
                                  p.idleTimer_ = 0;
                                  if (p.monitor_.OnScreen(p)) p.lastShown_ = Clock::now();
                                  if (Clock::now() - p.lastShown_ >= kIdleClose) {
                                    p.fleet_->Close();
                                  } else {
                                    p.armIdleClose();
                                  }
                                }));
  }

  void enter() {
    const std::string name = SelectedKey();
    const Fleet::Member* m = fleet_ ? fleet_->Find(name) : nullptr;
    if (m == nullptr) return;
    if (!m->profile) {
      monitor_.SetNotice(flatten(name) + ": invalid config file");
      return;
    }
    if (!m->down.empty()) {
      monitor_.SetNotice(flatten(name) + " is down (" + m->down + "): the monitor stays where it is");
      return;
    }
    if (auto err = monitor_.MoveTo(name, *m->profile); !err.ok()) {
      monitor_.SetNotice(flatten(name) + ": " + flatten(err.message()));
    }
  }

  // The result of what the servers said last.
  std::unique_ptr<database::Result> table() const {
    const auto& members = fleet_->Members();
    std::vector<std::vector<TableResult::Cell>> out;
    out.reserve(members.size());
    const Clock::time_point now = Clock::now();
    const auto period = std::chrono::duration_cast<std::chrono::seconds>(monitor_.RefreshPeriod());
    for (const auto& [name, m] : members) {
      std::string state;
      std::vector<Reason> reasons;
      const ServerFigures* f = nullptr;
      if (!m->profile) {
        state = "invalid config file";
        reasons.push_back({Severity::kDown, "down"});
      } else if (!m->down.empty()) {
        state = m->down;
        reasons.push_back({Severity::kDown, "down"});
      } else if (m->figures) {
        f = &*m->figures;
        state = "up";
        reasons = Reasons(*f, thresholds_);
      } else {
        state = "connecting";
      }
      if (m->reading) {
        const auto waited = std::chrono::duration_cast<std::chrono::seconds>(now - m->readSince);
        if (waited >= period && waited.count() > 0) {
          state = "waiting for the server " + std::to_string(waited.count()) + " s";
        }
      }
      const bool isDown = !reasons.empty() && reasons.front().severity == Severity::kDown;
      const int rank = reasons.empty() ? 0 : static_cast<int>(reasons.front().severity);
      std::vector<TableResult::Cell> row(kFields);
      auto number = [](int64_t v) { return TableResult::Cell(std::to_string(v)); };
      row[kName] = name;
      row[kRank] = number(rank);
      row[kIsUp] = number(!isDown && f != nullptr ? 1 : 0);
      row[kIsDown] = number(isDown ? 1 : 0);
      row[kInTrouble] = number(!isDown && f != nullptr && !reasons.empty() ? 1 : 0);
      row[kTexts + kServer] = flatten(name);
      row[kTexts + kState] = state;
      row[kTexts + kTrouble] = joined(reasons);
      if (f != nullptr) {
        row[kCountSessions] = number(f->sessions);
        row[kCountActive] = number(f->active);
        row[kCountIdleInTx] = number(f->idleInTransaction);
        row[kCountWaiting] = number(f->waiting);
        auto cell = [&](int col, std::string text, std::optional<int64_t> value) {
          row[kTexts + col] = std::move(text);
          if (value) row[kValues + col] = number(*value);
        };
        auto seconds = [&](int col, const std::optional<int64_t>& v) {
          if (v) cell(col, duration(*v), *v);
        };
        cell(kVersion, f->version, std::nullopt);
        cell(kUp, duration(f->uptime), f->uptime);
        cell(kSessions, std::to_string(f->sessions), f->sessions);
        cell(kLimit, std::to_string(f->maxConnections), f->maxConnections);
        if (auto used = f->usedPercent()) cell(kUsed, std::to_string(*used) + " %", *used);
        cell(kActive, std::to_string(f->active), f->active);
        cell(kIdleInTx, std::to_string(f->idleInTransaction), f->idleInTransaction);
        cell(kWaiting, std::to_string(f->waiting), f->waiting);
        seconds(kOldestTx, f->oldestTransaction);
        seconds(kLongest, f->longestQuery);
        cell(kStandby, standbyText(*f), std::nullopt);
      }
      out.push_back(std::move(row));
    }
    return std::make_unique<TableResult>(std::move(out), kFields);
  }

  // The rows of the panel's own result (as table() makes it): values only.
  static status::Result<std::unique_ptr<Shaped>> shapeTable(const database::Result& r) {
    const int n = r.Rows();
    PanelRows out(kColumns, static_cast<size_t>(n));
    std::vector<double> trends;
    trends.reserve(static_cast<size_t>(n));
    int64_t up = 0;
    int64_t down = 0;
    int64_t trouble = 0;
    int64_t sessions = 0;
    int64_t active = 0;
    int64_t idleInTx = 0;
    int64_t waiting = 0;
    for (int i = 0; i < n; ++i) {
      auto count = [&](int field) {
        int64_t v = 0;
        return r.Integer(i, field, v) ? v : 0;
      };
      const int64_t rank = count(kRank);
      up += count(kIsUp);
      down += count(kIsDown);
      trouble += count(kInTrouble);
      sessions += count(kCountSessions);
      active += count(kCountActive);
      idleInTx += count(kCountIdleInTx);
      waiting += count(kCountWaiting);
      int64_t own = 0;
      trends.push_back(r.Integer(i, kCountSessions, own) ? static_cast<double>(own)
                                                         : std::numeric_limits<double>::quiet_NaN());
      out.add(std::string(r.Text(i, kName)), RowMarks{static_cast<int>(rank), rank > 0, false});
      for (int c = 0; c < kTrend; ++c) {
        int64_t value = -1;
        const bool hasValue = r.Integer(i, kValues + c, value);
        std::string text(r.Text(i, kTexts + c));
        if (text.empty()) {
          out.cell("", -1, 0);
        } else {
          out.cell(std::move(text), hasValue ? value : -1);
        }
      }
      out.cell("");  // TREND: its sessions over the reads kept, drawn by the monitor
    }
    auto shaped = std::make_unique<Shaped>(std::move(out));
    shaped->summary = std::to_string(n) + (n == 1 ? " server: " : " servers: ") + std::to_string(up) + " up, " +
                      std::to_string(down) + " down, " + std::to_string(trouble) + " in trouble";
    const std::string dot = " \u00b7 ";
    shaped->headline = std::to_string(sessions) + " sessions on " + std::to_string(up) +
                       (up == 1 ? " server" : " servers") + dot + std::to_string(active) + " active" + dot +
                       std::to_string(idleInTx) + " idle in tx" + dot + std::to_string(waiting) + " waiting";
    shaped->figures = {static_cast<double>(sessions), static_cast<double>(active), static_cast<double>(waiting)};
    shaped->trends = std::move(trends);
    return std::unique_ptr<Shaped>(std::move(shaped));
  }

  std::shared_ptr<ServersPanel*> self_;
  Thresholds thresholds_;
  std::unique_ptr<Fleet> fleet_;  // made when the panel is first shown
  Clock::time_point lastShown_;
  uint64_t showSoon_ = 0;
  uint64_t idleTimer_ = 0;
};

}  // namespace

std::shared_ptr<TablePanel> NewServersPanel(Gui& monitor) { return std::make_shared<ServersPanel>(monitor); }

}  // namespace gui
