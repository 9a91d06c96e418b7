// The databases panel: each database's sessions by state, most sessions
// first, and the server's connection headroom on the status line.
#include "internal/gui/clock.h"
#include "internal/gui/format.h"
#include "internal/gui/gui.h"

namespace gui {

databasesPanel::databasesPanel(Gui& monitor)
    : tablePanel(monitor,
                 {{"DATABASE", false},
                  {"SESSIONS", true},
                  {"ACTIVE", true},
                  {"IDLE", true},
                  {"IDLE IN TX", true},
                  {"WAITING", true},
                  {"LIMIT", true}},
                 1, true) {}

std::string databasesPanel::name() const { return "databases"; }

worker::Job databasesPanel::readJob() {
  return readJobOf(&database::Database::Databases,
                   [this](Outcome<model::DatabaseSummary> read) { showRead(std::move(read)); });
}

void databasesPanel::showRead(Outcome<model::DatabaseSummary> read) {
  if (!read.rows.ok()) {
    showError(read.rows.error(), read.at);
    return;
  }
  resources().Databases = std::move(read.rows).value();
  const model::DatabaseSummary& sum = resources().Databases;
  std::vector<line> rows;
  rows.reserve(sum.Databases.size());
  auto count = [](int64_t n) { return cell{std::to_string(n), n}; };
  for (const auto& d : sum.Databases) {
    line l;
    l.cells = {{flatten(d.Name), 0},
               count(d.Sessions),
               count(d.Active),
               count(d.Idle),
               count(d.IdleInTransaction),
               count(d.Waiting),
               d.Limit ? count(*d.Limit) : cell{"-", -1}};
    l.key = d.Name;
    rows.push_back(std::move(l));
  }
  const size_t n = rows.size();
  showRows(std::move(rows), read.at,
           std::to_string(n) + (n == 1 ? " database  " : " databases  ") +
               std::to_string(sum.Connections) + " of " + std::to_string(sum.MaxConnections) +
               " connections, " + std::to_string(sum.Reserved) + " reserved for superusers");
}

}  // namespace gui
