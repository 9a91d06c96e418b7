// The detail of one session: its statement, how its result becomes the
// view's text, the layout and scrolling, and the escape that copies its
// query.
#include "internal/gui/detail.h"

#include <algorithm>
#include <ctime>
#include <optional>
#include <utility>
#include <vector>

#include "internal/gui/format.h"
#include "internal/gui/gui.h"
#include "lib/base64/base64.h"
#include "lib/keys/keys.h"
#include "lib/utf8/utf8.h"

namespace gui {

namespace {

const tui::Style kPlain{};
const tui::Style kTitle{tui::kDefaultColor, tui::kDefaultColor, true, false, false};

// The statement's rows, of three kinds, come in one result: each row its
// kind, its place among the rows of its kind, then texts (nulls past the
// ones its kind has).
enum Kind { kSessionRow = 0, kLockRow = 1, kProgressRow = 2 };
constexpr int kTexts = 26;
constexpr int kColumns = 2 + kTexts;

// The texts of the session's row (there is one, or none when the PID is gone).
enum SessionCol {
  kPid = 2,
  kUser,
  kDatabase,
  kApplication,
  kClient,
  kPort,
  kHostname,
  kBackendType,
  kState,
  kWaitType,
  kWait,
  kBackendStart,  // each time in microseconds since 1970
  kXactStart,
  kQueryStart,
  kStateChange,
  kNow,  // the server's, which the times count back from
  kXid,
  kXmin,
  kLeader,
  kQuery,
  kQueryBytes,
  kQuerySize,  // track_activity_query_size, in bytes
  kSelf,
  kBlockers,
  kBlocked,
  kSignal,  // whether the role may signal it: 0 it may, 1 not another role's, 2 not a superuser's
};

// The texts of a lock's row.
enum LockCol {
  kLockType = 2,
  kLockMode,
  kLockGranted,
  kLockDatabase,  // the name of the lock's database, when it has one
  kLockRelation,  // "schema.table", when the relation is this database's or shared
  kLockRelid,
  kLockPage,
  kLockTuple,
  kLockVirtualXid,
  kLockXid,
  kLockClassid,
  kLockObjid,
  kLockObjsubid,
  kLockObject,  // what pg_describe_object says of an object of this database or a shared one
};

// The texts of a progress view's row: one row per column of the view.
enum ProgressCol { kProgressView = 2, kProgressKey, kProgressValue, kProgressRelation };

// The parts of the statement that a refusal can leave out: the sessions it
// waits for and that wait for it, its locks, its progress.
enum Part { kBlockersPart, kLocksPart, kProgressPart };

// The progress views, each from the server version that has it.
struct ProgressView {
  const char* name;  // after pg_stat_progress_
  int since;
  bool relid;  // whether it names a relation
};
constexpr ProgressView kProgressViews[] = {
    {"vacuum", 90600, true},   {"analyze", 130000, true}, {"create_index", 120000, true},
    {"cluster", 120000, true}, {"copy", 140000, true},    {"basebackup", 130000, false},
};

// The catalog objects each part of the statement reads, as a refusal names them.
struct PartNames {
  Part part;
  std::vector<std::string> names;
};

// Microseconds since 1970, as text.
std::string micros(const std::string& time) { return "(extract(epoch from " + time + ") * 1000000)::bigint::text"; }

// One branch of the statement: its kind, its order, its texts (nulls after
// them) and the rest of its select.
std::string branch(Kind kind, const std::string& order, const std::vector<std::string>& texts,
                   const std::string& rest) {
  std::string s = "select " + std::to_string(kind) + ", (" + order + ")::bigint";
  for (size_t i = 0; i < static_cast<size_t>(kTexts); ++i) {
    s += ", " + (i < texts.size() ? texts[i] : "null::text");
  }
  return s + " " + rest;
}

// "schema.table" for the relation `c` (of the namespace `n`), when found.
constexpr const char* kRelationName =
    "case when c.oid is not null then pg_catalog.quote_ident(n.nspname) || '.' || "
    "pg_catalog.quote_ident(c.relname) end";

std::string text(const database::Result& r, int row, int col) { return std::string(r.Text(row, col)); }

std::optional<int64_t> integer(const database::Result& r, int row, int col) {
  int64_t v = 0;
  if (!r.Integer(row, col, v)) return std::nullopt;
  return v;
}

// A name or other text from the server, as one visible line; "none" for a
// null or an empty text.
std::string shown(const database::Result& r, int row, int col) {
  const std::string_view t = r.Text(row, col);
  return r.Null(row, col) || t.empty() ? "none" : flatten(t);
}

// A time in microseconds since 1970 as the local date and time.
std::string localTime(int64_t us) {
  const std::time_t t = static_cast<std::time_t>(us / 1000000);
  std::tm tm{};
  localtime_r(&t, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S", &tm);
  return buf;
}

bool asciiOnly(std::string_view s) {
  return std::all_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// A list of PIDs "4711,4712" as "4711, 4712".
std::string pids(std::string_view list) {
  std::string out;
  for (char c : list) {
    out += c;
    if (c == ',') out += ' ';
  }
  return out;
}

// What a lock is on, from its row.
std::string lockTarget(const database::Result& r, int i) {
  const std::string_view type = r.Text(i, kLockType);
  const std::string database = r.Null(i, kLockDatabase) ? "" : flatten(r.Text(i, kLockDatabase));
  const std::string inDatabase = database.empty() ? "" : " in database " + database;
  // A relation of another database can't be named from here: its number is.
  std::string relation = !r.Null(i, kLockRelation) ? "relation " + flatten(r.Text(i, kLockRelation))
                                                   : "relation " + text(r, i, kLockRelid) + inDatabase;
  if (type == "relation") return relation;
  if (type == "extend") return "extension of " + relation;
  if (type == "page") return "page " + text(r, i, kLockPage) + " of " + relation;
  if (type == "tuple") {
    return "tuple (" + text(r, i, kLockPage) + "," + text(r, i, kLockTuple) + ") of " + relation;
  }
  if (type == "transactionid") return "transaction " + text(r, i, kLockXid);
  if (type == "virtualxid") return "virtual transaction " + flatten(r.Text(i, kLockVirtualXid));
  if (type == "object" && !r.Null(i, kLockObject)) return flatten(r.Text(i, kLockObject));
  if (type == "advisory") {
    // A key of one bigint is held as its two halves; a key of two integers as they are.
    const auto high = integer(r, i, kLockClassid);
    const auto low = integer(r, i, kLockObjid);
    std::string key;
    if (high && low && r.Text(i, kLockObjsubid) == "1") {
      key = std::to_string(static_cast<int64_t>(static_cast<uint64_t>(*high) << 32 | static_cast<uint64_t>(*low)));
    } else {
      key = "(" + text(r, i, kLockClassid) + ", " + text(r, i, kLockObjid) + ")";
    }
    return "advisory lock " + key + inDatabase;
  }
  if (type == "object") {
    return "object " + text(r, i, kLockObjid) + " of catalog " + text(r, i, kLockClassid) + inDatabase;
  }
  // Other kinds (a speculative insertion, a frozen id...): what the row gives.
  std::string out = flatten(type);
  for (int col : {kLockClassid, kLockObjid, kLockObjsubid, kLockXid}) {
    if (!r.Null(i, col)) out += " " + text(r, i, col);
  }
  return out + inDatabase;
}

// A read of the detail, as the view shows it.
struct DetailRead : Shaped {
  DetailRead() : Shaped(PanelRows(0, 0)) {}
  bool found = false;
  model::Activity session;  // what acting on it needs, and the title's names
  std::string fields;       // the text above the query
  std::string query;        // as the server gave it
};

// The text of a session's row, its locks and its progress.
class DetailText {
 public:
  explicit DetailText(std::string& out) : out_(out) {}
  // A field: its label, then its value from column `column` on.
  void field(const std::string& label, const std::string& value, size_t column = 18) {
    out_ += label;
    out_.append(label.size() < column ? column - label.size() : 1, ' ');
    out_ += value;
    out_ += '\n';
  }
  void line(const std::string& text) {
    out_ += text;
    out_ += '\n';
  }

 private:
  std::string& out_;
};

// Makes a result of the detail's statement into a read. `version` is the
// server's, `refused` the parts left out and why.
status::Result<std::unique_ptr<Shaped>> shapeDetail(const database::Result& r, int version,
                                                    const std::map<int, std::string>& refused) {
  auto read = std::make_unique<DetailRead>();
  int session = -1;
  std::vector<int> locks;
  std::vector<int> progress;
  for (int i = 0; i < r.Rows(); ++i) {
    const auto kind = integer(r, i, 0);
    if (!kind) return status::Error::Fail("cannot read row " + std::to_string(i + 1) + ": no kind");
    if (*kind == kSessionRow) session = i;
    if (*kind == kLockRow) locks.push_back(i);
    if (*kind == kProgressRow) progress.push_back(i);
  }
  if (session < 0) return std::unique_ptr<Shaped>(std::move(read));
  const int s = session;
  const auto pid = integer(r, s, kPid);
  if (!pid) return status::Error::Fail("cannot read the session: no process id");

  read->found = true;
  model::Activity& a = read->session;
  a.Pid = *pid;
  a.Username = text(r, s, kUser);
  a.Database = text(r, s, kDatabase);
  a.BackendStart = integer(r, s, kBackendStart);
  a.BackendType = r.Null(s, kBackendType) ? "client backend" : text(r, s, kBackendType);
  a.Self = r.Text(s, kSelf) == "true";
  if (const auto signal = integer(r, s, kSignal)) a.Signal = static_cast<int>(*signal);

  std::string& out = read->fields;
  out.reserve(2048);
  DetailText t(out);
  t.field("user", shown(r, s, kUser));
  t.field("database", shown(r, s, kDatabase));
  t.field("application", shown(r, s, kApplication));
  std::string client = shown(r, s, kClient);
  if (client == "local") {
    client = "local (Unix socket)";
  } else if (!r.Null(s, kClient)) {
    client += " port " + text(r, s, kPort);
    if (!r.Null(s, kHostname)) client += " (" + flatten(r.Text(s, kHostname)) + ")";
  }
  t.field("client", client);
  t.field("backend type", shown(r, s, kBackendType));
  t.field("state", shown(r, s, kState));
  t.field("wait event",
          r.Null(s, kWait) ? "none" : flatten(std::string(r.Text(s, kWaitType)) + " " + text(r, s, kWait)));
  const auto now = integer(r, s, kNow);
  auto time = [&](const std::string& label, int col) {
    const auto at = integer(r, s, col);
    if (!at) return t.field(label, "none");
    const std::string ago = now ? ", " + duration((*now - *at) / 1000000) + " ago" : "";
    t.field(label, localTime(*at) + ago);
  };
  time("backend start", kBackendStart);
  time("transaction start", kXactStart);
  time("query start", kQueryStart);
  time("state change", kStateChange);
  t.field("backend xid", shown(r, s, kXid));
  t.field("backend xmin", shown(r, s, kXmin));
  // Servers before 13 don't say which leader a parallel worker works for.
  if (version >= 130000) {
    const auto leader = integer(r, s, kLeader);
    t.field("leader PID", leader && *leader != *pid ? std::to_string(*leader) : "none");
  }
  if (auto why = refused.find(kBlockersPart); why != refused.end()) {
    t.field("waits for", "not readable by this role: " + why->second);
    t.field("waited for by", "not readable by this role: " + why->second);
  } else {
    t.field("waits for", r.Text(s, kBlockers).empty() ? "none" : "PID " + pids(r.Text(s, kBlockers)));
    t.field("waited for by", r.Null(s, kBlocked) ? "none" : "PID " + pids(r.Text(s, kBlocked)));
  }

  t.line("");
  if (auto why = refused.find(kLocksPart); why != refused.end()) {
    t.line("Locks: not readable by this role: " + why->second);
  } else if (locks.empty()) {
    t.line("Locks: none");
  } else {
    const auto waiting =
        std::count_if(locks.begin(), locks.end(), [&](int i) { return r.Text(i, kLockGranted) != "true"; });
    t.line("Locks: " + std::to_string(static_cast<long>(locks.size()) - waiting) + " held, " + std::to_string(waiting) +
           " waited for");
    for (int i : locks) {
      std::string mode = flatten(r.Text(i, kLockMode));
      mode.resize(std::max<size_t>(mode.size() + 1, 25), ' ');
      t.line(std::string(r.Text(i, kLockGranted) == "true" ? "  holds      " : "  waits for  ") + mode +
             lockTarget(r, i));
    }
  }

  if (auto why = refused.find(kProgressPart); why != refused.end()) {
    t.line("");
    t.line("Progress: not readable by this role: " + why->second);
  } else {
    std::string_view view;
    for (int i : progress) {
      if (r.Text(i, kProgressView) != view) {
        view = r.Text(i, kProgressView);
        t.line("");
        t.line("Progress (pg_stat_progress_" + flatten(view) + ")" +
               (r.Null(i, kProgressRelation) ? "" : " on " + flatten(r.Text(i, kProgressRelation))));
      }
      // What the session's own lines say already is left out.
      const std::string_view key = r.Text(i, kProgressKey);
      if (key == "pid" || key == "datid" || key == "datname" || key == "relid") continue;
      t.field("  " + flatten(key), r.Null(i, kProgressValue) ? "none" : flatten(r.Text(i, kProgressValue)), 24);
    }
  }

  t.line("");
  read->query = text(r, s, kQuery);
  const std::string& q = read->query;
  // A question about the session names its query as the panel's does: its
  // first words, found in its first bytes (a query can be a megabyte).
  if (q != "<insufficient privilege>") {
    const std::string_view head = std::string_view(q).substr(0, 4096);
    const std::string shown = flatten(head);
    a.Query = firstWords(shown);
    if (head.size() < q.size() && a.Query == shown) a.Query += "\u2026";
  }
  const auto size = integer(r, s, kQuerySize);
  if (r.Null(s, kQuery) || q.empty()) {
    out += "Query: none";
  } else if (q == "<insufficient privilege>") {
    out += "Query: not shown to this role (pg_read_all_stats or the session's own role sees it)";
  } else {
    out += "Query: " + std::to_string(q.size()) + " bytes";
    // The server keeps at most track_activity_query_size - 1 bytes of a
    // query, fewer when that would cut a character in two.
    const auto bytes = static_cast<int64_t>(q.size());
    if (size && (bytes >= *size - 1 || (bytes >= *size - 4 && !asciiOnly(q)))) {
      out += ", cut by the server (track_activity_query_size is " + std::to_string(*size) + " bytes)";
    }
  }
  return std::unique_ptr<Shaped>(std::move(read));
}

}  // namespace

status::Result<std::string> ClipboardEscape(std::string_view text) {
  if (text.empty()) return status::Error::Fail("no query to copy");
  if (text.size() > kLongestCopy) {
    return status::Error::Fail("query not copied: its " + std::to_string(text.size()) + " bytes are more than the " +
                               std::to_string(kLongestCopy) + " a terminal takes");
  }
  std::string out = "\x1b]52;c;";
  out.reserve(out.size() + (text.size() + 2) / 3 * 4 + 1);
  base64::AppendEncoded(out, text);
  out += '\a';
  return out;
}

DetailView::DetailView(const Gui& monitor, model::Activity session) : monitor_(monitor), session_(std::move(session)) {
  fields_.SetWrap(true);
  queryView_.SetWrap(true);
  // Until the first read: what the panel gave.
  std::string fields;
  DetailText t(fields);
  t.field("user", session_.Username.empty() ? "none" : flatten(session_.Username));
  t.field("database", session_.Database.empty() ? "none" : flatten(session_.Database));
  fields += "\nnot read yet";
  fields_.SetText(std::move(fields));
  title_ = title();
}

std::string DetailView::title() const {
  std::string t = "PID " + std::to_string(session_.Pid) + "  " + flatten(session_.Username);
  if (!session_.Database.empty()) t += " on " + flatten(session_.Database);
  if (session_.Self) t += "  (this monitor's own session)";
  if (ended_) t += "  session ended";
  return t;
}

database::Statement DetailView::Statement(int version) const {
  const bool blockers = refused_.count(kBlockersPart) == 0;
  const bool locks = refused_.count(kLocksPart) == 0;
  const bool progress = refused_.count(kProgressPart) == 0;
  std::string sql;
  if (locks || progress) {
    sql =
        "with here as (select d.oid from pg_catalog.pg_database d where d.datname = "
        "pg_catalog.current_database()) ";
  }
  // The sessions that wait for this one: pg_blocking_pids takes lock-manager
  // locks, so it is asked only of sessions that wait for a lock.
  sql += branch(
      kSessionRow, "0",
      {"a.pid::text", "a.usename::text", "a.datname::text", "a.application_name",
       "case when a.client_port = -1 then 'local' else pg_catalog.host(a.client_addr) end", "a.client_port::text",
       "a.client_hostname", "a.backend_type", "a.state", "a.wait_event_type", "a.wait_event", micros("a.backend_start"),
       micros("a.xact_start"), micros("a.query_start"), micros("a.state_change"), micros("pg_catalog.now()"),
       "a.backend_xid::text", "a.backend_xmin::text", version >= 130000 ? "a.leader_pid::text" : "null::text",
       "a.query", "pg_catalog.octet_length(a.query)::text",
       // One column, its text split across two lines.
       "(select s.setting from pg_catalog.pg_settings s where s.name = "  // NOLINT(bugprone-suspicious-missing-comma)
       "'track_activity_query_size')",
       "(a.pid = pg_catalog.pg_backend_pid())::text",
       blockers ? "pg_catalog.array_to_string(pg_catalog.pg_blocking_pids(a.pid), ',')" : "null::text",
       blockers ? "(select pg_catalog.string_agg(b.pid::text, ',' order by b.pid) from "
                  "pg_catalog.pg_stat_activity b where b.wait_event_type = 'Lock' and a.pid = "
                  "any(pg_catalog.pg_blocking_pids(b.pid)))"
                : "null::text",
       // As the sessions panel decides it: only a superuser may signal a
       // superuser's session; pg_signal_backend, or the session's own
       // role, is needed for another's.
       "(case when pg_catalog.pg_has_role(a.usesysid, 'USAGE') then 0 when coalesce(r.rolsuper, "
       "false) "
       "then 2 when coalesce((select pg_catalog.pg_has_role(g.oid, 'USAGE') from "
       "pg_catalog.pg_roles g "
       "where g.rolname = 'pg_signal_backend'), false) then 0 else 1 end)::text"},
      "from pg_catalog.pg_stat_activity a left join pg_catalog.pg_roles r on r.oid = a.usesysid "
      "where a.pid = $1::integer");
  if (locks) {
    // The lock waited for first. A relation or an object of another
    // database has no name in this one's catalog: its number is shown.
    sql +=
        " union all " +
        branch(
            kLockRow, "case when l.granted then 1 else 0 end",
            {"l.locktype", "l.mode", "l.granted::text", "d.datname::text", kRelationName, "l.relation::text",
             "l.page::text", "l.tuple::text", "l.virtualxid", "l.transactionid::text", "l.classid::text",
             "l.objid::text", "l.objsubid::text",
             // One column, its text split across two lines.
             "case when l.locktype = 'object' and l.database in (0, (select oid from here)) then "  // NOLINT(bugprone-suspicious-missing-comma)
             "pg_catalog.pg_describe_object(l.classid, l.objid, l.objsubid) end"},
            "from pg_catalog.pg_locks l left join pg_catalog.pg_database d on d.oid = l.database "
            "left join pg_catalog.pg_class c on c.oid = l.relation and l.database in (0, (select "
            "oid "
            "from here)) left join pg_catalog.pg_namespace n on n.oid = c.relnamespace "
            "where l.pid = $1::integer");
  }
  if (progress) {
    // Each view's columns as they are on this server, in their order.
    int index = 0;
    for (const ProgressView& v : kProgressViews) {
      ++index;
      if (version < v.since) continue;
      const std::string name = v.name;
      std::string from = "from pg_catalog.pg_stat_progress_" + name +
                         " p cross join lateral pg_catalog.json_each_text(pg_catalog.row_to_json(p)) "
                         "with ordinality as f(key, value, n) ";
      if (v.relid) {
        from +=
            "left join pg_catalog.pg_class c on c.oid = p.relid and p.datid = (select oid from "
            "here) "
            "left join pg_catalog.pg_namespace n on n.oid = c.relnamespace ";
      }
      sql += " union all " + branch(kProgressRow, std::to_string(index * 1000) + " + f.n",
                                    {"'" + name + "'", "f.key", "f.value", v.relid ? kRelationName : "null::text"},
                                    from + "where p.pid = $1::integer");
    }
  }
  sql += " order by 1, 2";

  database::Statement st;
  st.sql = std::move(sql);
  st.params = {std::to_string(session_.Pid)};
  st.columns = kColumns;
  // The oldest server whose pg_stat_activity has every column it reads.
  st.minVersion = 100000;
  st.purpose = "reading the detail of a session";
  return st;
}

Shaper DetailView::MakeShaper(int version) const {
  return [version, refused = refused_](const database::Result& r) { return shapeDetail(r, version, refused); };
}

void DetailView::Show(std::unique_ptr<Shaped> read, const std::string& at) {
  auto& d = static_cast<DetailRead&>(*read);
  readAt_ = at;
  error_.clear();
  if (ended_) return;
  // The PID names the session the view opened on while the user and the
  // backend start are the same; a later session given the same PID is not it.
  if (!d.found || d.session.BackendStart != session_.BackendStart || d.session.Username != session_.Username) {
    ended_ = true;
    title_ = title();
    return;
  }
  session_ = std::move(d.session);
  lastOkAt_ = at;
  if (d.fields != fields_.Text()) fields_.SetText(std::move(d.fields));
  // The query is made visible and wrapped again only when it changed.
  if (d.query != query_) {
    query_ = std::move(d.query);
    const bool shown = !query_.empty() && query_ != "<insufficient privilege>";
    queryView_.SetText(shown ? visibleLines(query_) : std::string());
  }
  title_ = title();
}

bool DetailView::ShowError(const status::Error& error, const std::string& at) {
  readAt_ = at;
  if (error.code() == "42501") {
    // Insufficient privilege: the parts whose objects the message names
    // are left out, or, when it names none of them, every part that can be.
    static const std::vector<PartNames> kParts = {
        {kBlockersPart, {"pg_blocking_pids"}},
        {kLocksPart, {"pg_locks", "pg_lock_status", "pg_describe_object", "pg_class", "pg_namespace", "pg_database"}},
        {kProgressPart,
         {"pg_stat_progress", "pg_stat_get_progress_info", "row_to_json", "json_each_text", "pg_class", "pg_namespace",
          "pg_database"}},
    };
    const std::string why = utf8::OneLine(error.message(), utf8::OneLineMode::kJoinWhiteSpace);
    std::vector<Part> named;
    std::vector<Part> left;
    for (const PartNames& p : kParts) {
      const Part part = p.part;
      if (refused_.count(part) != 0) continue;
      left.push_back(part);
      if (std::any_of(p.names.begin(), p.names.end(),
                      [&](const std::string& n) { return error.message().find(n) != std::string::npos; })) {
        named.push_back(part);
      }
    }
    if (named.empty()) named = left;
    for (Part p : named) refused_[p] = flatten(why);
    if (!named.empty()) return true;
  }
  error_ = utf8::OneLine(error.message(), utf8::OneLineMode::kJoinWhiteSpace);
  return false;
}

bool DetailView::Scroll(const tui::Key& key) {
  const std::optional<int> to = keys::Scrolled(key, offset_, page_, last_);
  if (!to) return false;
  offset_ = *to;
  return true;
}

void DetailView::Draw(tui::Canvas& canvas, const tui::Rect& area) {
  if (area.Empty()) return;
  // Each cell is filled once: the title's row here, the rows of text by
  // their views, and what is left below them at the end.
  canvas.Fill({area.x, area.y, area.width, 1}, kPlain);
  canvas.Print(area.x, area.y, title_, kTitle, area.width);
  const tui::Rect body{area.x, area.y + 1, area.width, area.height - 1};
  if (body.Empty()) return;
  const int fieldRows = fields_.Rows(body.width);
  const int queryRows = queryView_.Text().empty() ? 0 : queryView_.Rows(body.width);
  total_ = fieldRows + queryRows;
  page_ = body.height;
  last_ = std::max(0, total_ - page_);
  offset_ = std::clamp(offset_, 0, last_);
  if (offset_ < fieldRows) {
    fields_.SetOffset(offset_);
    fields_.SetRect({body.x, body.y, body.width, std::min(body.height, fieldRows - offset_)});
    fields_.Draw(canvas);
  }
  const int at = std::max(0, fieldRows - offset_);
  if (queryRows > 0 && at < body.height) {
    queryView_.SetOffset(std::max(0, offset_ - fieldRows));
    queryView_.SetRect({body.x, body.y + at, body.width, body.height - at});
    queryView_.Draw(canvas);
  } else if (at < body.height) {
    canvas.Fill({body.x, body.y + at, body.width, body.height - at}, kPlain);
  }
}

std::string DetailView::StatusText() const {
  std::string s = monitor_.StatusStart();
  const std::string waiting = monitor_.Waiting();
  if (!waiting.empty()) {
    s += "  " + waiting + (lastOkAt_.empty() ? "; no detail yet" : "; detail of " + lastOkAt_);
  } else if (!error_.empty()) {
    if (!lastOkAt_.empty()) s += "  detail of " + lastOkAt_;
    s += "  error at " + readAt_ + ": " + error_;
    const std::string next = monitor_.NextTry();
    if (!next.empty()) s += "  " + next;
  } else if (!readAt_.empty()) {
    s += "  read at " + readAt_;
  }
  s += "  PID " + std::to_string(session_.Pid) + (ended_ ? ": session ended" : "");
  if (monitor_.Held()) s += "  (the server refused the login: r tries again)";
  if (total_ > page_) {
    s += "  lines " + std::to_string(offset_ + 1) + "-" + std::to_string(std::min(total_, offset_ + page_)) + " of " +
         std::to_string(total_);
  }
  return s;
}

}  // namespace gui
