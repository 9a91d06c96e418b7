// The active-sessions panel: how many sessions each database user holds.
#include "internal/gui/gui.h"

#include "internal/gui/clock.h"

namespace gui {

activeSessions::activeSessions(Gui& monitor)
    : tablePanel(monitor, {{"USER", false}, {"SESSIONS", true}}, 1, false) {}

std::string activeSessions::name() const { return "activeSessions"; }

worker::Job activeSessions::readJob() {
  return [self = this](database::Database& db) -> worker::Apply {
    Read read{db.UserSessions(), clockNow()};
    return [self, read = std::move(read)]() mutable {
      const bool refused = !read.rows.ok() && database::LoginRefused(read.rows.error());
      if (self->monitor_.accepting()) self->showRead(self->monitor_, std::move(read));
      self->monitor_.readDone(refused);
    };
  };
}

void activeSessions::showRead(Gui& monitor, Read read) {
  if (!read.rows.ok()) {
    showError(read.rows.error(), read.at);
    return;
  }
  monitor.state.resources.ActSess = std::move(read.rows).value();
  const auto& sessions = monitor.state.resources.ActSess;
  int64_t total = 0;
  std::vector<line> rows;
  rows.reserve(sessions.size());
  for (const auto& s : sessions) {
    if (!s) continue;
    total += s->Count;
    rows.push_back({{{s->Username, 0}, {std::to_string(s->Count), s->Count}}, s->Username});
  }
  showRows(std::move(rows), read.at, std::to_string(total) + (total == 1 ? " session" : " sessions"));
}

std::shared_ptr<activeSessions> newSessions(Gui& monitor) {
  auto panel = std::make_shared<activeSessions>(monitor);
  panel->showRead(monitor, Read{monitor.db->UserSessions(), clockNow()});
  return panel;
}

}  // namespace gui
