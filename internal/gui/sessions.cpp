// The active-sessions panel: how many sessions each database user holds.
#include "internal/gui/gui.h"

#include "internal/gui/clock.h"
#include "internal/gui/format.h"

namespace gui {

activeSessions::activeSessions(Gui& monitor)
    : tablePanel(monitor, {{"USER", false}, {"SESSIONS", true}}, 1, false) {}

std::string activeSessions::name() const { return "activeSessions"; }

worker::Job activeSessions::readJob() {
  return readJobOf(&database::Database::UserSessions, [this](Read read) { showRead(monitor_, std::move(read)); });
}

void activeSessions::showRead(Gui& monitor, Read read) {
  if (!read.rows.ok()) {
    showError(read.rows.error(), read.at, read.refused);
    return;
  }
  (void)monitor;  // the panel's own monitor
  resources().ActSess = std::move(read.rows).value();
  const auto& sessions = resources().ActSess;
  int64_t total = 0;
  rowsRead rows = newRows(sessions.size());
  for (const auto& s : sessions) {
    if (!s) continue;
    total += s->Count;
    // The row stands for the name as the server gave it; the cell shows it
    // as the other panels do, so a name with a character that takes no cell
    // or moves the cursor doesn't pass for another.
    int width = 0;
    std::string shown = flatten(s->Username, width);
    rows.add(s->Username);
    rows.cell(std::move(shown), 0, width);
    rows.cell(std::to_string(s->Count), s->Count);
  }
  showRows(std::move(rows), read.at, std::to_string(total) + (total == 1 ? " session" : " sessions"));
}

std::shared_ptr<activeSessions> newSessions(Gui& monitor) {
  auto panel = std::make_shared<activeSessions>(monitor);
  database::Database& db = monitor.Handle();
  Read read{db.UserSessions(), clockNow()};
  read.refused = !read.rows.ok() && db.Refused(read.rows.error());
  panel->showRead(monitor, std::move(read));
  return panel;
}

}  // namespace gui
