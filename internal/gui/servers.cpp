// The servers panel: every profile of the hosts directory on one screen,
// each read over a connection of its own (fleet.h), the servers in trouble
// first with the reasons in words. Enter moves the monitor to the
// highlighted server; r tries a refused login again.
#include <chrono>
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
  kServer, kState, kVersion, kUp, kSessions, kLimit, kUsed, kActive, kIdleInTx, kWaiting,
  kOldestTx, kLongest, kStandby, kTrouble, kColumns
};

PanelInfo info() {
  PanelInfo i;
  i.name = "servers";
  i.title = "Servers";
  // On a narrow screen the figures that say least go first; the server, its
  // state and its trouble stay.
  i.columns = {{"SERVER", false},      {"STATE", false},      {"VERSION", false, 2}, {"UP", true, 3},
               {"SESSIONS", true, 8},  {"LIMIT", true, 5},    {"USED", true, 9},     {"ACTIVE", true, 6},
               {"IDLE IN TX", true, 4}, {"WAITING", true, 7},  {"OLDEST TX", true, 5}, {"LONGEST", true, 4},
               {"STANDBY", false, 1},  {"TROUBLE", false}};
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

class serversPanel : public TablePanel {
 public:
  explicit serversPanel(Gui& monitor)
      : TablePanel(monitor, info()), self_(std::make_shared<serversPanel*>(this)) {}
  ~serversPanel() override { *self_ = nullptr; }
  serversPanel(const serversPanel&) = delete;
  serversPanel& operator=(const serversPanel&) = delete;

  // The statement each server gets (what the benchmarks print as the
  // panel's), and no shaper: the panel shapes its rows itself.
  database::Statement Statement(int) const override { return FleetStatement(); }
  Shaper MakeShaper() const override {
    return [](const database::Result&) -> status::Result<std::unique_ptr<Shaped>> {
      return status::Error::Fail("the servers panel reads for itself");
    };
  }

  bool ReadsItself() const override { return true; }

  status::Result<std::unique_ptr<Shaped>> ReadOwn() override {
    if (!fleet_) start();
    lastShown_ = Clock::now();
    armIdleClose();
    if (auto err = fleet_->Load(settings::Global().GetString(model::keys::kHostsDirectory)); !err.ok()) {
      return err;
    }
    fleet_->Refresh(monitor_.RefreshPeriod());
    return rows();
  }

  bool OwnKey(const tui::Key& key) override {
    if (key.Is(tui::KeyCode::kEnter)) {
      enter();
      return true;
    }
    if (key.code == tui::KeyCode::kRune && !key.alt && key.rune == U'r' && fleet_ &&
        fleet_->Retry(SelectedKey())) {
      monitor_.requestRead();
      return true;
    }
    return false;
  }

 private:
  template <typename F>
  auto guarded(F fn) {
    std::weak_ptr<serversPanel*> self = self_;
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
  // meanwhile, while the panel is on screen and the monitor not paused.
  void answerHeard() {
    if (showSoon_ != 0 || !monitor_.OnScreen(*this) || monitor_.IsPaused()) return;
    showSoon_ = monitor_.Events().After(kShowSoon, guarded([](serversPanel& p) {
      p.showSoon_ = 0;
      if (!p.monitor_.OnScreen(p) || p.monitor_.IsPaused()) return;
      p.Show(p.rows(), clockNow());
      p.monitor_.RequestRedraw();
    }));
  }

  // Closes the fleet's connections once the panel has been off screen for
  // kIdleClose.
  void armIdleClose() {
    if (idleTimer_ != 0) return;
    const auto left = std::max(Clock::duration::zero(), lastShown_ + kIdleClose - Clock::now());
    idleTimer_ = monitor_.Events().After(std::chrono::ceil<std::chrono::milliseconds>(left),
                                         guarded([](serversPanel& p) {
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

  // The rows of what the servers said last.
  std::unique_ptr<Shaped> rows() const {
    const auto& members = fleet_->Members();
    PanelRows out(kColumns, members.size());
    const Clock::time_point now = Clock::now();
    const auto period = std::chrono::duration_cast<std::chrono::seconds>(monitor_.RefreshPeriod());
    int up = 0;
    int down = 0;
    int trouble = 0;
    int64_t sessions = 0;
    int64_t active = 0;
    int64_t idleInTx = 0;
    int64_t waiting = 0;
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
      if (isDown) {
        ++down;
      } else if (f != nullptr) {
        ++up;
        if (!reasons.empty()) ++trouble;
        sessions += f->sessions;
        active += f->active;
        idleInTx += f->idleInTransaction;
        waiting += f->waiting;
      }
      const int rank = reasons.empty() ? 0 : static_cast<int>(reasons.front().severity);
      out.add(name, RowMarks{rank, rank > 0, false});
      out.cell(flatten(name));
      out.cell(state);
      auto number = [&out](int64_t v) { out.cell(std::to_string(v), v); };
      auto seconds = [&out](const std::optional<int64_t>& v) {
        if (v) {
          out.cell(duration(*v), *v);
        } else {
          out.cell("", -1, 0);
        }
      };
      if (f != nullptr) {
        out.cell(f->version);
        out.cell(duration(f->uptime), f->uptime);
        number(f->sessions);
        number(f->maxConnections);
        if (auto used = f->usedPercent()) {
          out.cell(std::to_string(*used) + " %", *used);
        } else {
          out.cell("", -1, 0);
        }
        number(f->active);
        number(f->idleInTransaction);
        number(f->waiting);
        seconds(f->oldestTransaction);
        seconds(f->longestQuery);
        out.cell(standbyText(*f));
      } else {
        for (int c = kVersion; c < kTrouble; ++c) out.cell("", -1, 0);
      }
      out.cell(joined(reasons));
    }
    auto shaped = std::make_unique<Shaped>(std::move(out));
    const size_t n = members.size();
    shaped->summary = std::to_string(n) + (n == 1 ? " server: " : " servers: ") + std::to_string(up) + " up, " +
                      std::to_string(down) + " down, " + std::to_string(trouble) + " in trouble";
    const std::string dot = " \u00b7 ";
    shaped->headline = std::to_string(sessions) + " sessions on " + std::to_string(up) +
                       (up == 1 ? " server" : " servers") + dot + std::to_string(active) + " active" + dot +
                       std::to_string(idleInTx) + " idle in tx" + dot + std::to_string(waiting) + " waiting";
    return shaped;
  }

  std::shared_ptr<serversPanel*> self_;
  Thresholds thresholds_;
  std::unique_ptr<Fleet> fleet_;  // made when the panel is first shown
  Clock::time_point lastShown_;
  uint64_t showSoon_ = 0;
  uint64_t idleTimer_ = 0;
};

}  // namespace

std::shared_ptr<TablePanel> NewServersPanel(Gui& monitor) { return std::make_shared<serversPanel>(monitor); }

}  // namespace gui
