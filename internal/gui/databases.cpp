// The databases panel: each database's sessions by state, most sessions
// first, and the server's connection headroom on the status line.
#include <memory>
#include <string>

#include "internal/gui/format.h"
#include "internal/gui/gui.h"
#include "internal/gui/panel.h"

namespace gui {

namespace {

// One row per database that accepts connections, with the server's client
// connections, max_connections and the connections kept for superusers. A
// role without the right to see other roles' sessions in full sees their
// database but not their state or type: they count as clients, in no state,
// and as hidden (the last column).
constexpr const char* kDatabasesQuery =
    "select d.datname, pg_catalog.count(a.pid), "
    "pg_catalog.count(*) filter (where a.state = 'active'), "
    "pg_catalog.count(*) filter (where a.state = 'idle'), "
    "pg_catalog.count(*) filter (where a.state in ('idle in transaction', "
    "'idle in transaction (aborted)')), "
    "pg_catalog.count(*) filter (where a.wait_event_type = 'Lock'), "
    "d.datconnlimit, "
    "(select pg_catalog.count(*) from pg_catalog.pg_stat_activity where backend_type = "
    "'client backend' or backend_type is null and datid is not null), "
    "pg_catalog.current_setting('max_connections')::bigint, "
    "pg_catalog.current_setting('superuser_reserved_connections')::bigint, "
    "pg_catalog.count(a.pid) filter (where not (pg_catalog.pg_has_role(a.usesysid, 'USAGE') or "
    "coalesce((select pg_catalog.pg_has_role(oid, 'USAGE') from pg_catalog.pg_roles "
    "where rolname = 'pg_read_all_stats'), false))) "
    "from pg_catalog.pg_database d left join pg_catalog.pg_stat_activity a on a.datid = d.oid "
    "and a.usename is not null "
    "where d.datallowconn group by d.oid, d.datname, d.datconnlimit";

constexpr int kColumns = 11;

struct DatabasesRead : Shaped {
  using Shaped::Shaped;
  model::DatabaseSummary sum;
};

status::Result<std::unique_ptr<Shaped>> shape(const database::Result& r) {
  model::DatabaseSummary sum;
  ServerCounts counts;
  const int n = r.Rows();
  PanelRows rows(8, static_cast<size_t>(n));
  std::vector<double> trends;
  trends.reserve(static_cast<size_t>(n));
  int64_t sessions = 0;
  for (int i = 0; i < n; ++i) {
    model::DatabaseLoad d;
    d.Name = r.Text(i, 0);
    int64_t limit = -1;
    int64_t hidden = 0;
    if (!r.Integer(i, 1, d.Sessions) || !r.Integer(i, 2, d.Active) || !r.Integer(i, 3, d.Idle) ||
        !r.Integer(i, 4, d.IdleInTransaction) || !r.Integer(i, 5, d.Waiting) || !r.Integer(i, 6, limit) ||
        !r.Integer(i, 7, sum.Connections) || !r.Integer(i, 8, sum.MaxConnections) || !r.Integer(i, 9, sum.Reserved) ||
        !r.Integer(i, 10, hidden)) {
      return status::Error::Fail("cannot read row " + std::to_string(i + 1) + ": a count is not an integer");
    }
    if (limit >= 0) d.Limit = limit;
    d.Hidden = hidden;
    counts.active += d.Active;
    counts.idle += d.Idle;
    counts.idleInTransaction += d.IdleInTransaction;
    counts.waiting += d.Waiting;
    counts.hidden += hidden;
    auto count = [&rows](int64_t v) { rows.cell(std::to_string(v), v); };
    // A count of states that leaves hidden sessions out would read as the
    // database's: it shows as hidden instead.
    auto byState = [&](int64_t v) {
      if (hidden > 0) {
        rows.cell("-", -1, 1);
      } else {
        count(v);
      }
    };
    rows.add(d.Name);
    rows.cell(flatten(d.Name));
    count(d.Sessions);
    byState(d.Active);
    byState(d.Idle);
    byState(d.IdleInTransaction);
    byState(d.Waiting);
    if (d.Limit) {
      count(*d.Limit);
    } else {
      rows.cell("-", -1);
    }
    rows.cell("");  // TREND: its sessions over the reads kept, drawn by the monitor
    trends.push_back(static_cast<double>(d.Sessions));
    sessions += d.Sessions;
    sum.Databases.push_back(std::move(d));
  }
  counts.connections = sum.Connections;
  counts.maxConnections = sum.MaxConnections;
  auto read = std::make_unique<DatabasesRead>(std::move(rows));
  read->headline = Headline(counts);
  read->figures = {static_cast<double>(sessions), static_cast<double>(counts.active),
                   static_cast<double>(counts.waiting)};
  read->trends = std::move(trends);
  read->summary = std::to_string(n) + (n == 1 ? " database  " : " databases  ") + std::to_string(sum.Connections) +
                  " of " + std::to_string(sum.MaxConnections) + " connections, " + std::to_string(sum.Reserved) +
                  " reserved for superusers";
  read->sum = std::move(sum);
  return std::unique_ptr<Shaped>(std::move(read));
}

PanelInfo info() {
  PanelInfo i;
  i.name = "databases";
  i.title = "Databases";
  // On a narrow screen the counts go from the right; the database's name
  // stays.
  i.columns = {{"DATABASE", false},     {"SESSIONS", true, 2}, {"ACTIVE", true, 2}, {"IDLE", true, 2},
               {"IDLE IN TX", true, 2}, {"WAITING", true, 2},  {"LIMIT", true, 2},  {"TREND", false, 1}};
  i.trendColumn = 7;
  i.charted = true;
  i.sortColumn = 1;
  i.sortable = true;
  i.showsOthers = true;
  return i;
}

class DatabasesPanel : public TablePanel {
 public:
  explicit DatabasesPanel(Gui& monitor) : TablePanel(monitor, info()) {}

  database::Statement Statement(int) const override {
    database::Statement s;
    s.sql = kDatabasesQuery;
    s.columns = kColumns;
    s.minVersion = 100000;
    s.purpose = "reading the databases";
    return s;
  }

  Shaper MakeShaper() const override { return shape; }

  void Show(std::unique_ptr<Shaped> read, const std::string& at) override {
    monitor_.Resources().Databases = std::move(static_cast<DatabasesRead&>(*read).sum);
    TablePanel::Show(std::move(read), at);
  }
};

}  // namespace

std::shared_ptr<TablePanel> NewDatabasesPanel(Gui& monitor) { return std::make_shared<DatabasesPanel>(monitor); }

}  // namespace gui
