// The sessions panel: every session with its state, wait, blockers, time and
// query, blocked sessions first, then the longest-running.
#include "internal/gui/clock.h"
#include "internal/gui/format.h"
#include "internal/gui/gui.h"

namespace gui {

namespace {

enum Col { kPid, kUser, kDatabase, kApplication, kClient, kState, kWait, kBlockedBy, kTime, kQuery };

}  // namespace

sessionsPanel::sessionsPanel(Gui& monitor)
    : tablePanel(monitor,
                 {{"PID", true},
                  {"USER", false},
                  {"DATABASE", false},
                  {"APPLICATION", false},
                  {"CLIENT", false},
                  {"STATE", false},
                  {"WAIT", false},
                  {"BLOCKED BY", true},
                  {"TIME", true},
                  {"QUERY", false}},
                 kTime, true) {}

std::string sessionsPanel::name() const { return "sessions"; }

worker::Job sessionsPanel::readJob() {
  return readJobOf(&database::Database::Activity,
                   [this](Outcome<std::vector<model::Activity>> read) { showRead(std::move(read)); });
}

void sessionsPanel::showRead(Outcome<std::vector<model::Activity>> read) {
  if (!read.rows.ok()) {
    showError(read.rows.error(), read.at);
    return;
  }
  resources().Activity = std::move(read.rows).value();
  const auto& sessions = resources().Activity;
  std::vector<line> rows;
  rows.reserve(sessions.size());
  for (const auto& a : sessions) {
    std::string blockers;
    for (int64_t pid : a.BlockedBy) {
      if (!blockers.empty()) blockers += ',';
      blockers += std::to_string(pid);
    }
    const std::string pid = std::to_string(a.Pid);
    line l;
    l.cells = {
        {a.Self ? std::string(1, '*').append(pid) : pid, a.Pid},
        {flatten(a.Username), 0},
        {flatten(a.Database), 0},
        {flatten(a.Application), 0},
        {flatten(a.Client), 0},
        {flatten(a.State), 0},
        {flatten(a.Wait), 0},
        {std::move(blockers), a.BlockedBy.empty() ? 0 : a.BlockedBy.front()},
        {a.Seconds ? duration(*a.Seconds) : "", a.Seconds.value_or(-1)},
        {flatten(a.Query), 0},
    };
    l.key = pid;
    l.first = !a.BlockedBy.empty();
    l.marked = a.Self;
    rows.push_back(std::move(l));
  }
  const size_t n = rows.size();
  showRows(std::move(rows), read.at, std::to_string(n) + (n == 1 ? " session" : " sessions"));
}

std::optional<model::Activity> sessionsPanel::Selection() const {
  const std::string key = SelectedKey();
  if (key.empty()) return std::nullopt;
  for (const auto& a : resources().Activity) {
    if (std::to_string(a.Pid) == key) return a;
  }
  return std::nullopt;
}

}  // namespace gui
