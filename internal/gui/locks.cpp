// The locks panel: the sessions that wait on a lock and those that block
// them, as a tree from each root blocker down (lock_tree.h), with what each
// waits for and how long. c and k act on the highlighted session: the root,
// which ends what waits under it, is the first row.
#include <algorithm>
#include <charconv>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "internal/gui/format.h"
#include "internal/gui/gui.h"
#include "internal/gui/lock_tree.h"
#include "internal/gui/panel.h"
#include "lib/utf8/utf8.h"

namespace gui {

namespace {

// What a lock is on, as the ON column says it, for the lock row `@`: a
// relation by its name "schema.table" in the database read (or for a shared
// catalog), else by its number and database; an advisory lock by its key,
// one bigint over classid and objid or two integers (each an oid's bits).
constexpr const char* kObject =
    "case when @.locktype in ('relation', 'extend', 'page', 'tuple') then "
    "case @.locktype when 'extend' then 'extension of ' "
    "when 'page' then 'page ' || @.page || ' of ' when 'tuple' then 'tuple of ' else '' end || "
    "coalesce((select pg_catalog.quote_ident(n.nspname) || '.' || "
    "pg_catalog.quote_ident(c.relname) "
    "from pg_catalog.pg_class c join pg_catalog.pg_namespace n on n.oid = c.relnamespace "
    "where c.oid = @.relation and @.database in (0, (select d.oid from pg_catalog.pg_database d "
    "where d.datname = pg_catalog.current_database()))), 'relation ' || @.relation || "
    "coalesce(' of database ' || (select d.datname from pg_catalog.pg_database d "
    "where d.oid = @.database), '')) "
    "else case @.locktype "
    "when 'transactionid' then 'transaction ' || @.transactionid "
    "when 'virtualxid' then 'virtual transaction ' || @.virtualxid "
    "when 'spectoken' then 'speculative insertion of transaction ' || @.transactionid "
    "when 'advisory' then 'advisory ' || case when @.objsubid = 1 then "
    "((@.classid::bigint << 32) | @.objid::bigint)::pg_catalog.text else "
    "(@.classid::bigint - case when @.classid::bigint > 2147483647 then 4294967296 else 0 end) "
    "|| ', ' || "
    "(@.objid::bigint - case when @.objid::bigint > 2147483647 then 4294967296 else 0 end) end "
    "when 'object' then case when @.classid = 'pg_catalog.pg_database'::pg_catalog.regclass "
    "then 'database ' || coalesce((select d.datname::pg_catalog.text from pg_catalog.pg_database d "
    "where d.oid = @.objid), @.objid::pg_catalog.text) "
    "else 'object ' || @.objid || ' of ' || @.classid::pg_catalog.regclass end "
    "when 'frozenid' then 'frozen transaction IDs of database ' || "
    "coalesce((select d.datname::pg_catalog.text from pg_catalog.pg_database d "
    "where d.oid = @.database), @.database::pg_catalog.text) "
    "else @.locktype end end";

// The strength of the lock mode `@`, from 1 (AccessShareLock) to 8
// (AccessExclusiveLock), as the server's lock manager orders them; null
// for another mode.
constexpr const char* kStrength =
    "pg_catalog.array_position('{AccessShareLock,RowShareLock,RowExclusiveLock,"
    "ShareUpdateExclusiveLock,ShareLock,ShareRowExclusiveLock,ExclusiveLock,"
    "AccessExclusiveLock}'::pg_catalog.text[], @)";

// One statement for the whole tree. Sessions waiting for a lock, with
// their blockers (pg_blocking_pids takes the lock manager's locks, so it is
// asked only for them: w, and e for each waiter and blocker); the locks,
// read only when someone waits (lk, each with the lock it is on as a text,
// `target`); what each waiter waits for (q), and for each blocker the
// strongest lock it holds on what those it blocks wait for (hold, h). A
// prepared transaction holds its locks under no process (pg_blocking_pids
// says 0): among the holders of a waiter's lock that conflict with it (the
// bits of the modes each mode conflicts with), it is the one whose virtual
// transaction also holds its transaction id (px, and pw for each waiter).
// One row per session in the tree, with what the monitor's role may see and
// do of it (as the sessions panel reads that; a server process without a
// role, such as an autovacuum worker, counts as a superuser's, as the
// server has it), then one per prepared
// transaction in it, then one (process id -1) with the server's sessions
// counted for the line under the tab bar; each row ends with the server's
// clock, and the waits come as timestamps (microseconds since 1970), so that
// a chain that didn't change reads the same at every refresh. WAITSTART() is when a session
// began to wait, OBJECT(x) what the lock x is on, STRENGTH(x) the strength
// of the mode x, READ_ALL_STATS() and SIGNAL_BACKEND() whether the role has
// those roles' rights.
constexpr const char* kLocksQuery =
    "with act as (select pid, usesysid, usename, datid, datname, state, wait_event_type, "
    "backend_type, query, state_change, backend_start, case when wait_event_type = 'Lock' then "
    "pg_catalog.pg_blocking_pids(pid) end as blockers from pg_catalog.pg_stat_activity), "
    "w as (select pid, blockers from act where pg_catalog.cardinality(blockers) > 0), "
    "e as (select w.pid as waiter, b.pid as blocker "
    "from w, pg_catalog.unnest(w.blockers) as b(pid)), "
    "lk as (select locktype, database, relation, page, tuple, virtualxid, transactionid, classid, "
    "objid, objsubid, virtualtransaction, pid, mode, granted, WAITSTART() as waitstart, "
    "pg_catalog.concat_ws(' ', locktype, database, relation, page, tuple, virtualxid, "
    "transactionid, classid, objid, objsubid) as target "
    "from pg_catalog.pg_locks where exists (select from w)), "
    "q as (select distinct on (l.pid) l.*, OBJECT(l) as object from lk l "
    "where not l.granted and l.pid in (select pid from w) order by l.pid), "
    "hold as (select e.waiter, g.* from e join q on q.pid = e.waiter join lk g on g.granted "
    "and g.target = q.target and (g.pid = e.blocker or e.blocker = 0 and g.pid is null and "
    "('{128,192,240,248,236,252,254,255}'::int[])[STRENGTH(q.mode)] & "
    "(1 << (STRENGTH(g.mode) - 1)) <> 0)), "
    "h as (select distinct on (pid, virtualtransaction) hold.*, OBJECT(hold) as object from hold "
    "order by pid, virtualtransaction, STRENGTH(mode) desc nulls last), "
    "px as (select x.transaction::pg_catalog.text as xid, x.gid, x.owner, x.database, "
    "h.virtualtransaction, h.mode, h.object from h join lk t on h.pid is null and t.pid is null "
    "and t.locktype = 'transactionid' and t.virtualtransaction = h.virtualtransaction "
    "join pg_catalog.pg_prepared_xacts x on x.transaction = t.transactionid), "
    "pw as (select hold.waiter, pg_catalog.string_agg(distinct px.xid, ',') as xids from hold "
    "join px on hold.pid is null and hold.virtualtransaction = px.virtualtransaction "
    "group by hold.waiter) "
    "select a.pid, null, a.usename, a.datname, coalesce(a.state, a.backend_type), "
    "case when w.pid is not null then (extract(epoch from coalesce(q.waitstart, "
    "a.state_change)) * 1000000)::bigint end, "
    "case when q.pid is null then h.mode else q.mode end, "
    "case when q.pid is null then h.object else q.object end, "
    "q.target, a.query, pg_catalog.array_to_string(w.blockers, ','), pw.xids, null, "
    "a.pid = pg_catalog.pg_backend_pid(), "
    "(extract(epoch from a.backend_start) * 1000000)::bigint, a.backend_type, "
    "coalesce(pg_catalog.pg_has_role(a.usesysid, 'USAGE'), false) or READ_ALL_STATS(), "
    "case when pg_catalog.pg_has_role(a.usesysid, 'USAGE') then 0 when coalesce(r.rolsuper, "
    "a.usesysid is null and pg_catalog.current_setting('is_superuser') <> 'on') then 2 "
    "when SIGNAL_BACKEND() then 0 else 1 end, null, "
    "(extract(epoch from pg_catalog.now()) * 1000000)::bigint "
    "from act a left join w on w.pid = a.pid left join q on q.pid = a.pid "
    "left join h on h.pid = a.pid left join pw on pw.waiter = a.pid "
    "left join pg_catalog.pg_roles r on r.oid = a.usesysid "
    "where a.pid in (select waiter from e union select blocker from e) "
    "union all "
    "select 0, px.xid, px.owner, px.database, 'prepared', null, px.mode, px.object, null, null, "
    "null, null, px.gid, false, null, null, true, 0, null, "
    "(extract(epoch from pg_catalog.now()) * 1000000)::bigint from px "
    "union all "
    "select -1, null, null, null, null, null, null, null, null, null, null, null, null, false, "
    "null, null, true, 0, pg_catalog.concat_ws(',', pg_catalog.count(*) filter (where "
    "backend_type = 'client backend' or backend_type is null and datid is not null), "
    "pg_catalog.current_setting('max_connections'), "
    "pg_catalog.count(*) filter (where usename is not null and state = 'active'), "
    "pg_catalog.count(*) filter (where usename is not null and state = 'idle'), "
    "pg_catalog.count(*) filter (where usename is not null and state like 'idle in transaction%'), "
    "pg_catalog.count(*) filter (where usename is not null and wait_event_type = 'Lock'), "
    "pg_catalog.count(*) filter (where usename is not null and not "
    "(pg_catalog.pg_has_role(usesysid, 'USAGE') or READ_ALL_STATS()))), "
    "(extract(epoch from pg_catalog.now()) * 1000000)::bigint from act";

// `text` with each NAME(x) in it replaced by `with`, each @ in which is x.
std::string expand(std::string text, const std::string& name, const std::string& with) {
  const std::string open = name + "(";
  for (size_t at = text.find(open); at != std::string::npos; at = text.find(open, at)) {
    const size_t close = text.find(')', at);
    const std::string arg = text.substr(at + open.size(), close - at - open.size());
    std::string replacement;
    for (char c : with) {
      if (c == '@') {
        replacement += arg;
      } else {
        replacement += c;
      }
    }
    text.replace(at, close + 1 - at, replacement);
    at += replacement.size();
  }
  return text;
}

// Whether the monitor's role has the rights of the role `@`.
constexpr const char* kHasRole =
    "coalesce((select pg_catalog.pg_has_role(oid, 'USAGE') from pg_catalog.pg_roles "
    "where rolname = '@'), false)";

// The statement on a server that has pg_locks.waitstart (PostgreSQL 14 on)
// or not.
std::string locksQuery(bool waitstart) {
  std::string sql = expand(kLocksQuery, "OBJECT", kObject);
  sql = expand(std::move(sql), "STRENGTH", kStrength);
  sql = expand(std::move(sql), "READ_ALL_STATS", expand("HAS(pg_read_all_stats)", "HAS", kHasRole));
  sql = expand(std::move(sql), "SIGNAL_BACKEND", expand("HAS(pg_signal_backend)", "HAS", kHasRole));
  return expand(std::move(sql), "WAITSTART", waitstart ? "waitstart" : "null::timestamp with time zone");
}

// The panel's columns: PID, USER, DATABASE, STATE, WAITING, LOCK, ON, QUERY.
constexpr size_t kShown = 8;
// The statement's columns.
enum Field {
  kPid,
  kXid,
  kUser,
  kDatabase,
  kState,
  kWaited,
  kMode,
  kOn,
  kTarget,
  kQuery,
  kBlockers,
  kPrepared,
  kGid,
  kSelf,
  kBackendStart,
  kBackendType,
  kVisible,
  kSignal,
  kCounts,
  kClock,
  kFields
};

// How long the session of row `i` has waited, in whole seconds by the
// server's clock; false when it doesn't wait.
bool waitedFor(const database::Result& r, int i, int64_t& seconds) {
  int64_t since = 0;
  int64_t clock = 0;
  if (!r.Integer(i, kWaited, since) || !r.Integer(i, kClock, clock)) return false;
  const int64_t micros = clock - since;
  seconds = micros / 1000000 - (micros % 1000000 < 0 ? 1 : 0);
  return true;
}

// What a row of the tree stands for, as far as acting on it needs.
struct ActionTarget {
  int64_t pid = 0;       // 0 for a prepared transaction
  std::string gid;       // a prepared transaction's
  std::string username;  // as the server gave it
  std::string database;
  std::optional<int64_t> backendStart;
  std::string backendType;  // empty for a client backend
  std::string query;        // its first words, as shown
  int signal = 0;           // as model::Activity::Signal
  bool self = false;
};

struct LocksRead : Shaped {
  using Shaped::Shaped;
  std::vector<ActionTarget> targets;  // one per row, in the rows' order
};

// The numbers in "4711,4712" appended to `out`; false when one isn't.
bool numbers(std::string_view text, std::vector<int64_t>& out) {
  while (!text.empty()) {
    const size_t comma = text.find(',');
    const std::string_view one = text.substr(0, comma);
    int64_t n = 0;
    auto [end, ec] = std::from_chars(one.data(), one.data() + one.size(), n);
    if (ec != std::errc() || end != one.data() + one.size()) return false;
    out.push_back(n);
    text = comma == std::string_view::npos ? std::string_view() : text.substr(comma + 1);
  }
  return true;
}

// A count and its noun, "1 root", "2 roots".
std::string counted(int n, const std::string& noun) { return std::to_string(n) + " " + noun + (n == 1 ? "" : "s"); }

std::string summaryOf(const LockTree& tree) {
  if (tree.blocked == 0) return "no one waits on a lock";
  std::string s = std::to_string(tree.blocked) + " blocked";
  if (tree.roots > 0) s += " under " + counted(tree.roots, "root");
  if (tree.inCycle > 0) s += ", " + std::to_string(tree.inCycle) + " of them in a cycle";
  return s;
}

// The longest a prepared transaction's gid shows in the first column, in
// cells: the column is never cut, and a gid may take 200 bytes.
constexpr int kLongestGid = 24;

// `text` as the cells show it (flatten), cut to `most` cells with an
// ellipsis when it is wider.
std::string clipped(std::string_view text, int most) {
  int width = 0;
  std::string shown = flatten(text, width);
  if (width <= most) return shown;
  std::string out;
  int used = 0;
  for (size_t at = 0; at < shown.size();) {
    const utf8::Decoded d = utf8::DecodeAt(shown, at);
    const int w = utf8::Width(d.rune);
    if (used + w > most - 1) break;
    out.append(shown, at, d.size);
    used += w;
    at += d.size;
  }
  return out + "\u2026";
}

status::Result<std::unique_ptr<Shaped>> shape(const database::Result& r) {
  const int n = r.Rows();
  // The graph: sessions by their process id, prepared transactions by the
  // negative of their transaction id (process id 0 stands for any of them).
  std::vector<LockWait> graph;
  std::unordered_map<int64_t, int> rowOf;
  std::optional<ServerCounts> counts;
  for (int i = 0; i < n; ++i) {
    auto fail = [i](const std::string& why) {
      return status::Error::Fail("cannot read row " + std::to_string(i + 1) + ": " + why);
    };
    int64_t pid = 0;
    if (!r.Integer(i, kPid, pid)) return fail("no process id");
    if (pid == -1) {
      std::vector<int64_t> c;
      if (!numbers(r.Text(i, kCounts), c) || c.size() != 7) return fail("the sessions' counts");
      counts = ServerCounts{c[0], c[1], c[2], c[3], c[4], c[5], c[6]};
      continue;
    }
    LockWait w;
    if (pid == 0) {
      int64_t xid = 0;
      if (!r.Integer(i, kXid, xid) || xid <= 0) return fail("no prepared transaction id");
      w.id = -xid;
    } else {
      w.id = pid;
      std::vector<int64_t> blockers;
      std::vector<int64_t> prepared;
      if (!numbers(r.Text(i, kBlockers), blockers) || !numbers(r.Text(i, kPrepared), prepared)) {
        return fail("blocking process ids");
      }
      for (int64_t b : blockers) {
        if (b != 0 || prepared.empty()) w.blockers.push_back(b);
      }
      for (int64_t x : prepared) w.blockers.push_back(-x);
      w.target = r.Text(i, kTarget);
      if (int64_t s = 0; waitedFor(r, i, s)) w.waited = s;
    }
    rowOf.emplace(w.id, i);
    graph.push_back(std::move(w));
  }
  const LockTree tree = BuildLockTree(graph);

  // The first column: the tree's lines and the process id, or what holds
  // the lock when no session does; each padded to the widest, so that the
  // column, which is never cut, draws the tree the same aligned either way.
  std::vector<std::string> firsts;
  firsts.reserve(tree.rows.size());
  int widest = 0;
  for (const LockRow& t : tree.rows) {
    const auto found = rowOf.find(t.id);
    std::string first = t.lines;
    if (t.id <= 0) {
      first += "prepared transaction";
      if (found != rowOf.end()) first += " " + clipped(r.Text(found->second, kGid), kLongestGid);
    } else {
      if (found != rowOf.end() && r.Text(found->second, kSelf) == "t") first += "*";
      first += std::to_string(t.id);
    }
    widest = std::max(widest, utf8::Width(first));
    firsts.push_back(std::move(first));
  }

  PanelRows rows(kShown, tree.rows.size());
  std::vector<ActionTarget> targets;
  targets.reserve(tree.rows.size());
  auto text = [&rows](std::string_view s) {
    int width = 0;
    std::string shown = flatten(s, width);
    rows.cell(std::move(shown), 0, width);
  };
  for (size_t k = 0; k < tree.rows.size(); ++k) {
    const LockRow& t = tree.rows[k];
    ActionTarget& a = targets.emplace_back();
    a.pid = t.id > 0 ? t.id : 0;
    rows.add(t.key, RowMarks{0, t.depth == 0, false});  // the roots in bold
    std::string& first = firsts[k];
    first.append(static_cast<size_t>(widest - utf8::Width(first)), ' ');
    rows.cell(std::move(first), 0, widest);
    // A blocker the read has no row for (gone meanwhile, or a prepared
    // transaction whose locks weren't found) shows only that.
    const auto found = rowOf.find(t.id);
    if (found == rowOf.end()) continue;
    const int i = found->second;
    // The server hides another role's state and query from a role without
    // pg_read_all_stats: they show as hidden, as on the sessions panel.
    const bool visible = r.Text(i, kVisible) != "f";
    a.gid = r.Text(i, kGid);
    a.username = r.Text(i, kUser);
    a.database = r.Text(i, kDatabase);
    if (int64_t start = 0; r.Integer(i, kBackendStart, start)) a.backendStart = start;
    const std::string_view type = r.Text(i, kBackendType);
    if (visible && type != "client backend") a.backendType = type;
    if (int64_t signal = 0; r.Integer(i, kSignal, signal)) a.signal = static_cast<int>(signal);
    a.self = r.Text(i, kSelf) == "t";

    text(r.Text(i, kUser));
    text(r.Text(i, kDatabase));
    const std::string state = visible ? flatten(r.Text(i, kState)) : "-";
    rows.cell(t.cycle ? "cycle: " + state : state);
    int64_t seconds = -1;
    const bool timed = waitedFor(r, i, seconds);
    rows.cell(timed ? duration(seconds) : "", timed ? seconds : -1);
    text(r.Text(i, kMode));
    text(r.Text(i, kOn));
    if (visible) {
      int width = 0;
      std::string query = flatten(r.Text(i, kQuery), width);
      a.query = firstWords(query);
      rows.cell(std::move(query), 0, width);
    } else {
      rows.cell("-", 0, 1);
    }
  }
  auto read = std::make_unique<LocksRead>(std::move(rows));
  read->summary = summaryOf(tree);
  if (counts) {
    read->headline = Headline(*counts);
    read->figures = {static_cast<double>(counts->connections), static_cast<double>(counts->active),
                     static_cast<double>(counts->waiting)};
  }
  read->targets = std::move(targets);
  return std::unique_ptr<Shaped>(std::move(read));
}

PanelInfo info() {
  PanelInfo i;
  i.name = "locks";
  i.title = "Locks";
  // On a narrow screen what the session is goes before what it waits for;
  // the tree never.
  i.columns = {{"PID", true},        {"USER", false, 3}, {"DATABASE", false, 1}, {"STATE", false, 2},
               {"WAITING", true, 7}, {"LOCK", false, 5}, {"ON", false, 6},       {"QUERY", false, 4}};
  i.sortColumn = -1;  // the tree's order
  i.clockColumns = {kClock};
  i.charted = true;
  i.actsOnSessions = true;
  i.showsOthers = true;
  return i;
}

class LocksPanel : public TablePanel {
 public:
  explicit LocksPanel(Gui& monitor) : TablePanel(monitor, info()) {}

  database::Statement Statement(int version) const override {
    database::Statement s;
    s.sql = locksQuery(version >= 140000);
    s.columns = kFields;
    // The oldest server with pg_blocking_pids and backend_type.
    s.minVersion = 100000;
    s.purpose = "reading the locks";
    return s;
  }

  Shaper MakeShaper() const override { return shape; }

  void Show(std::unique_ptr<Shaped> read, const std::string& at) override {
    targets_ = std::move(static_cast<LocksRead&>(*read).targets);
    TablePanel::Show(std::move(read), at);
  }

  std::optional<model::Activity> Selection() const override {
    const ActionTarget* t = selected();
    if (t == nullptr || t->pid == 0) return std::nullopt;
    model::Activity a;
    a.Pid = t->pid;
    a.Username = t->username;
    a.Database = t->database;
    a.Self = t->self;
    a.BackendStart = t->backendStart;
    a.BackendType = t->backendType.empty() ? "client backend" : t->backendType;
    a.Query = t->query;
    a.Signal = t->signal;
    return a;
  }

  std::string NoSelection() const override {
    const ActionTarget* t = selected();
    if (t == nullptr || t->pid != 0) return TablePanel::NoSelection();
    const std::string which =
        t->gid.empty() ? "a prepared transaction" : "the prepared transaction \"" + flatten(t->gid) + "\"";
    return "the highlighted row is " + which + ", not a session: COMMIT PREPARED or ROLLBACK PREPARED ends it";
  }

 private:
  const ActionTarget* selected() const {
    const int row = Selected();
    if (row < 1 || row >= RowCount()) return nullptr;
    const auto at = static_cast<size_t>(GivenIndex(row) - 1);
    return at < targets_.size() ? &targets_[at] : nullptr;
  }

  std::vector<ActionTarget> targets_;  // for each row read, by its index
};

}  // namespace

std::shared_ptr<TablePanel> NewLocksPanel(Gui& monitor) { return std::make_shared<LocksPanel>(monitor); }

}  // namespace gui
