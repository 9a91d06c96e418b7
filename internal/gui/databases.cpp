// The databases panel: each database's sessions by state, most sessions
// first, and the server's connection headroom on the status line.
#include "internal/gui/clock.h"
#include "internal/gui/format.h"
#include "internal/gui/gui.h"

namespace gui {

databasesPanel::databasesPanel(Gui& monitor)
    : tablePanel(monitor,
                 // On a narrow screen the counts go from the right; the
                 // database's name stays.
                 {{"DATABASE", false},
                  {"SESSIONS", true, 1},
                  {"ACTIVE", true, 1},
                  {"IDLE", true, 1},
                  {"IDLE IN TX", true, 1},
                  {"WAITING", true, 1},
                  {"LIMIT", true, 1}},
                 1, true) {}

std::string databasesPanel::name() const { return "databases"; }

worker::Job databasesPanel::readJob() {
  return readJobOf(&database::Database::Databases,
                   [this](Outcome<model::DatabaseSummary> read) { showRead(std::move(read)); });
}

void databasesPanel::showRead(Outcome<model::DatabaseSummary> read) {
  if (!read.rows.ok()) {
    showError(read.rows.error(), read.at, read.refused);
    return;
  }
  resources().Databases = std::move(read.rows).value();
  const model::DatabaseSummary& sum = resources().Databases;
  rowsRead rows = newRows(sum.Databases.size());
  auto count = [&rows](int64_t n) { rows.cell(std::to_string(n), n); };
  for (const auto& d : sum.Databases) {
    rows.add(d.Name);
    rows.cell(flatten(d.Name));
    count(d.Sessions);
    count(d.Active);
    count(d.Idle);
    count(d.IdleInTransaction);
    count(d.Waiting);
    if (d.Limit) {
      count(*d.Limit);
    } else {
      rows.cell("-", -1);
    }
  }
  const size_t n = rows.size();
  showRows(std::move(rows), read.at,
           std::to_string(n) + (n == 1 ? " database  " : " databases  ") +
               std::to_string(sum.Connections) + " of " + std::to_string(sum.MaxConnections) +
               " connections, " + std::to_string(sum.Reserved) + " reserved for superusers");
}

}  // namespace gui
