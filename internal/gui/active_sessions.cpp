// The active-sessions panel: how many sessions each database user holds.
#include "internal/gui/active_sessions.h"

#include "internal/gui/clock.h"
#include "internal/gui/format.h"
#include "internal/gui/gui.h"

namespace gui {

namespace {

// A read of the summary: its rows, and the summary itself for ActSess.
struct SummaryRead : Shaped {
  using Shaped::Shaped;
  model::Sessions sessions;
};

std::unique_ptr<Shaped> shapeSummary(model::Sessions sessions) {
  int64_t total = 0;
  PanelRows rows(2, sessions.size());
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
  auto read = std::make_unique<SummaryRead>(std::move(rows));
  read->summary = std::to_string(total) + (total == 1 ? " session" : " sessions");
  read->sessions = std::move(sessions);
  return read;
}

PanelInfo info() {
  PanelInfo i;
  i.name = "activeSessions";
  i.title = "ActiveSessions";
  i.columns = {{"USER", false}, {"SESSIONS", true}};
  i.sortColumn = 1;
  return i;
}

}  // namespace

activeSessions::activeSessions(Gui& monitor) : TablePanel(monitor, info()) {}

database::Statement activeSessions::Statement(int) const {
  database::Statement s;
  s.sql = database::kUserSessionsQuery;
  s.columns = 2;
  return s;
}

Shaper activeSessions::MakeShaper() const {
  return [](const database::Result& result) -> status::Result<std::unique_ptr<Shaped>> {
    auto sessions = database::SessionsFrom(result);
    if (!sessions.ok()) return sessions.error();
    return shapeSummary(std::move(sessions).value());
  };
}

void activeSessions::Show(std::unique_ptr<Shaped> read, const std::string& at) {
  monitor_.Resources().ActSess = std::move(static_cast<SummaryRead&>(*read).sessions);
  TablePanel::Show(std::move(read), at);
}

void activeSessions::showRead(Gui& monitor, Read read) {
  (void)monitor;  // the panel's own monitor
  if (!read.rows.ok()) {
    ShowError(read.rows.error(), read.at, read.refused);
    return;
  }
  Show(shapeSummary(std::move(read.rows).value()), read.at);
}

std::shared_ptr<activeSessions> newSessions(Gui& monitor) {
  auto panel = std::make_shared<activeSessions>(monitor);
  bool refused = false;
  Read read{monitor.Handle().UserSessions(&refused), clockNow()};
  read.refused = refused;
  panel->showRead(monitor, std::move(read));
  return panel;
}

}  // namespace gui
