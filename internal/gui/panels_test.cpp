// The panels' reads against real servers: each panel's own statement on the
// test server, made into its rows as the monitor shows them; and the detail
// of one session, read as its view reads it.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <map>
#include <optional>
#include <thread>

#include "internal/gui/detail.h"
#include "internal/gui/format.h"
#include "internal/gui/gui.h"
#include "lib/settings/store.h"
#include "tests/harness/db_fixture.h"
#include "tests/harness/scoped_env.h"
#include "tests/harness/tempdir.h"

namespace gui {
namespace {

// A monitor built on a real server as Start builds it (standard input on
// /dev/null, so the screen itself is never taken), whose panels are then read
// one at a time.
class Built {
 public:
  explicit Built(const model::HostDetails& profile) {
    settings::Global().SetDefault("logsDirectory", logs_.path());
    settings::Global().SetDefault("logfile", "log");
    saved_ = dup(STDIN_FILENO);
    int null = open("/dev/null", O_RDONLY);
    dup2(null, STDIN_FILENO);
    close(null);
    g = Gui::New(database::Database::New(profile).value());
    g->Start();
  }
  ~Built() {
    dup2(saved_, STDIN_FILENO);
    close(saved_);
  }

  TablePanel& panel(int i) { return dynamic_cast<TablePanel&>(*g->State().panels.panel.at(static_cast<size_t>(i))); }

  // Reads panel `i` with its own statement, as a refresh would.
  TablePanel& read(int i) {
    TablePanel& p = panel(i);
    database::Outcome o = g->Handle().RunNow(p.Statement(g->Handle().ServerVersion()));
    EXPECT_TRUE(o.error.ok()) << p.name() << ": " << o.error.message();
    if (!o.error.ok()) return p;
    auto shaped = p.MakeShaper()(*o.result);
    EXPECT_TRUE(shaped.ok()) << p.name() << ": " << shaped.error().message();
    if (shaped.ok()) p.Show(std::move(shaped).value(), "now");
    return p;
  }

  // Reads the detail view `d` with its own statement, as a refresh would:
  // false when the read failed (and was noted on the view).
  bool readDetail(DetailView& d, const std::string& at = "now") {
    const int version = g->Handle().ServerVersion();
    database::Outcome o = g->Handle().RunNow(d.Statement(version));
    if (!o.error.ok()) {
      d.ShowError(o.error, at);
      return false;
    }
    auto shaped = d.MakeShaper(version)(*o.result);
    EXPECT_TRUE(shaped.ok()) << shaped.error().message();
    if (!shaped.ok()) return false;
    d.Show(std::move(shaped).value(), at);
    return true;
  }

  std::unique_ptr<Gui> g;

 private:
  harness::TempDir logs_;
  int saved_ = -1;
};

// A row of the sessions panel as it shows it.
struct SessionRow {
  std::string pid, user, database, application, client, state, wait, blockedBy, time, query;
  int64_t seconds = -1;  // what TIME sorts by: -1 for none
  bool self = false;
};

enum SessionCol { kPid, kUser, kDatabase, kApplication, kClient, kState, kWait, kBlockedBy, kTime, kQuery };

std::map<std::string, SessionRow> sessionRows(const TablePanel& p) {
  std::map<std::string, SessionRow> out;
  for (int given = 1; given < p.GivenCount(); ++given) {
    const auto& c = p.GivenRow(given);
    SessionRow r{c[kPid].text,   c[kUser].text, c[kDatabase].text,  c[kApplication].text, c[kClient].text,
                 c[kState].text, c[kWait].text, c[kBlockedBy].text, c[kTime].text,        c[kQuery].text};
    r.seconds = p.Value(given, kTime);
    r.self = r.pid.rfind('*', 0) == 0;
    if (r.self) r.pid.erase(0, 1);
    out[r.pid] = r;
  }
  return out;
}

TEST(PanelReads, SessionsWithTheirStateWaitBlockersAndTime) {
  auto srv = dbfixture::SharedServer();
  harness::TempDir tmp;
  dbfixture::Role holder(srv.dir, dbfixture::UniqueName("vt_hold"), "pw");
  dbfixture::Role waiter(srv.dir, dbfixture::UniqueName("vt_wait"), "pw");
  dbfixture::Role sleeper(srv.dir, dbfixture::UniqueName("vt_sleep"), "pw");
  dbfixture::Role dba(srv.dir, dbfixture::UniqueName("vt_dba"), "pw");
  dbfixture::Psql(srv.dir, "grant pg_monitor to " + dba.name());
  // The fixture's superuser statements run in the database postgres, so the
  // locked table lives there.
  const std::string in = "postgres";
  const std::string table = dbfixture::UniqueName("vt_locked");
  dbfixture::Psql(srv.dir, "create table " + table + " (x int); grant all on " + table + " to public");

  dbfixture::Client h(srv.host, holder.name(), "pw", in, tmp / "h");
  h.Send("set application_name = 'vt holder'; begin; lock table " + table + ";");
  ASSERT_TRUE(dbfixture::WaitForAnswer(
      srv.dir, "select state from pg_stat_activity where usename = '" + holder.name() + "'", "idle in transaction\n"));
  dbfixture::Client w(srv.host, waiter.name(), "pw", in, tmp / "w");
  w.Send("select * from " + table + ";");
  dbfixture::Client s(srv.host, sleeper.name(), "pw", srv.db, tmp / "s");
  s.Send("select pg_sleep(60);");
  ASSERT_TRUE(dbfixture::WaitForAnswer(srv.dir,
                                       "select count(*) from pg_stat_activity where wait_event in "
                                       "('relation', 'PgSleep') and usename in ('" +
                                           waiter.name() + "', '" + sleeper.name() + "')",
                                       "2\n"));
  sleep(1);  // so the times are at least a second

  Built b({"pw", srv.host, srv.db, dba.name()});
  auto rows = sessionRows(b.read(1));
  const std::string holderPid = dbfixture::PidOf(srv.dir, holder.name());
  ASSERT_TRUE(rows.count(holderPid) && rows.count(dbfixture::PidOf(srv.dir, waiter.name())) &&
              rows.count(dbfixture::PidOf(srv.dir, sleeper.name())));
  const SessionRow& hold = rows[holderPid];
  const SessionRow& wait = rows[dbfixture::PidOf(srv.dir, waiter.name())];
  const SessionRow& sleeping = rows[dbfixture::PidOf(srv.dir, sleeper.name())];

  EXPECT_EQ(hold.state, "idle in transaction");
  EXPECT_EQ(hold.application, "vt holder");
  EXPECT_EQ(hold.database, in);
  EXPECT_EQ(hold.client.rfind("127.", 0), 0u) << hold.client;  // a loopback address
  EXPECT_EQ(hold.wait, "Client ClientRead");
  EXPECT_EQ(hold.blockedBy, "");
  EXPECT_GE(hold.seconds, 1);  // since its transaction began

  EXPECT_EQ(wait.state, "active");
  EXPECT_EQ(wait.wait, "Lock relation");
  EXPECT_EQ(wait.blockedBy, holderPid);
  EXPECT_EQ(wait.query, "select * from " + table + ";");

  EXPECT_EQ(sleeping.wait, "Timeout PgSleep");
  EXPECT_GE(sleeping.seconds, 1);  // since its query started

  int self = 0;
  for (const auto& [pid, r] : rows) {
    EXPECT_FALSE(r.user.empty());
    if (r.self) {
      ++self;
      EXPECT_EQ(r.user, dba.name());
    }
  }
  EXPECT_EQ(self, 1);
  // As many rows for each user as the per-user summary counts (other tests
  // come and go meanwhile: only this test's users hold still).
  auto counts = b.g->Handle().UserSessions();
  ASSERT_TRUE(counts.ok());
  for (const std::string& user : {holder.name(), waiter.name(), sleeper.name(), dba.name()}) {
    int64_t shown = 0;
    for (const auto& [pid, r] : rows) shown += r.user == user;
    int64_t counted = 0;
    for (const auto& c : counts.value()) counted += c->Username == user ? c->Count : 0;
    EXPECT_EQ(shown, counted) << user;
    EXPECT_EQ(shown, 1) << user;
  }

  h.Send("rollback;");
  dbfixture::Psql(srv.dir,
                  "select pg_cancel_backend(pid) from pg_stat_activity where usename = '" + sleeper.name() + "'");
  w.Send("\\q");
  dbfixture::Psql(srv.dir,
                  "select pg_terminate_backend(pid) from pg_stat_activity where usename "
                  "in ('" +
                      holder.name() + "', '" + waiter.name() + "')");
  dbfixture::Psql(srv.dir, "drop table " + table);
}

TEST(PanelReads, ASessionOverTheLocalSocketReadsAsLocal) {
  auto srv = dbfixture::SharedServer();
  // The superuser's psql of the fixture comes in over the server's socket.
  dbfixture::Role dba(srv.dir, dbfixture::UniqueName("vt_dba"), "pw");
  dbfixture::Psql(srv.dir, "grant pg_monitor to " + dba.name());
  struct Joined {
    std::thread t;
    ~Joined() { t.join(); }
  } socket{std::thread([&] { dbfixture::Psql(srv.dir, "select pg_sleep(3)"); })};
  ASSERT_TRUE(dbfixture::WaitForAnswer(srv.dir,
                                       "select count(*) from pg_stat_activity where wait_event = "
                                       "'PgSleep' and client_port = -1",
                                       "1\n"));
  Built b({"pw", srv.host, srv.db, dba.name()});
  int local = 0;
  for (const auto& [pid, r] : sessionRows(b.read(1))) local += r.client == "local" && r.wait == "Timeout PgSleep";
  EXPECT_EQ(local, 1);
}

TEST(PanelReads, DatabasesBySessionStateAndTheServersHeadroom) {
  auto srv = dbfixture::SharedServer();
  harness::TempDir tmp;
  dbfixture::Role r(srv.dir, dbfixture::UniqueName("vt_dbs"), "pw");
  const std::string one = dbfixture::UniqueName("vt_one");
  const std::string two = dbfixture::UniqueName("vt_two");
  dbfixture::Psql(srv.dir, "create database " + one);
  dbfixture::Psql(srv.dir, "create database " + two + " connection limit 7");
  {
    dbfixture::IdleSessions idle(srv.host, r.name(), "pw", one, 2);
    dbfixture::Client tx(srv.host, r.name(), "pw", one, tmp / "tx");
    tx.Send("begin; select 1;");
    dbfixture::Client busy(srv.host, r.name(), "pw", two, tmp / "busy");
    busy.Send("select pg_sleep(60);");
    ASSERT_TRUE(dbfixture::WaitForSessions(srv.dir, r.name(), 4));
    ASSERT_TRUE(dbfixture::WaitForAnswer(
        srv.dir, "select count(*) from pg_stat_activity where usename = '" + r.name() + "' and state <> 'idle'",
        "2\n"));

    dbfixture::Role dba(srv.dir, dbfixture::UniqueName("vt_dba"), "pw");
    dbfixture::Psql(srv.dir, "grant pg_monitor to " + dba.name());
    Built b({"pw", srv.host, srv.db, dba.name()});
    b.read(2);
    const model::DatabaseSummary& sum = b.g->State().resources.Databases;
    std::map<std::string, model::DatabaseLoad> by;
    for (const auto& d : sum.Databases) by[d.Name] = d;
    ASSERT_TRUE(by.count(one) && by.count(two));
    EXPECT_EQ(by.count("template0"), 0u) << "it accepts no connections";
    EXPECT_EQ(by[one].Sessions, 3);
    EXPECT_EQ(by[one].Idle, 2);
    EXPECT_EQ(by[one].IdleInTransaction, 1);
    EXPECT_EQ(by[one].Active, 0);
    EXPECT_FALSE(by[one].Limit.has_value());
    EXPECT_EQ(by[two].Sessions, 1);
    EXPECT_EQ(by[two].Active, 1);
    EXPECT_EQ(by[two].Limit, std::optional<int64_t>(7));
    EXPECT_GE(by[srv.db].Sessions, 1);  // the reading session itself

    EXPECT_EQ(std::to_string(sum.MaxConnections) + "\n", dbfixture::Psql(srv.dir, "show max_connections"));
    EXPECT_EQ(std::to_string(sum.Reserved) + "\n", dbfixture::Psql(srv.dir, "show superuser_reserved_connections"));
    EXPECT_GE(sum.Connections, 5);
    dbfixture::Psql(srv.dir,
                    "select pg_terminate_backend(pid) from pg_stat_activity where "
                    "usename = '" +
                        r.name() + "'");
  }
  dbfixture::Psql(srv.dir, "drop database " + one + " with (force)");
  dbfixture::Psql(srv.dir, "drop database " + two + " with (force)");
}

// A field or lock line of the detail as it shows: the label (or the lock's
// part) padded to its column, then the value.
std::string padded(const std::string& label, size_t width, const std::string& value) {
  std::string l = label;
  l.resize(std::max(label.size() + 1, width), ' ');
  return l + value;
}

// The detail of a session that waits for a lock, of the session it waits
// for, of one in the middle of a COPY, and of one holding a lock in another
// database, as the view reads them on each server version it knows; then
// the last of them ending.
TEST(DetailReads, LocksWaitsProgressAndARelationOfAnotherDatabase) {
  auto srv = dbfixture::SharedServer();
  harness::TempDir tmp;
  dbfixture::Role holder(srv.dir, dbfixture::UniqueName("vt_dhold"), "pw");
  dbfixture::Role waiter(srv.dir, dbfixture::UniqueName("vt_dwait"), "pw");
  dbfixture::Role copier(srv.dir, dbfixture::UniqueName("vt_dcopy"), "pw");
  dbfixture::Role elsewhere(srv.dir, dbfixture::UniqueName("vt_delse"), "pw");
  dbfixture::Role dba(srv.dir, dbfixture::UniqueName("vt_dba"), "pw");
  dbfixture::Psql(srv.dir, "grant pg_monitor to " + dba.name());
  const std::string locked = dbfixture::UniqueName("vt_dlocked");
  const std::string copied = dbfixture::UniqueName("vt_dcopied");
  const std::string other = dbfixture::UniqueName("vt_dother");
  dbfixture::PsqlIn(srv.dir, srv.db,
                    "create table " + locked + " (x int); grant all on " + locked + " to public; create table " +
                        copied + " (x int); grant all on " + copied + " to public");
  dbfixture::Psql(srv.dir, "create table " + other + " (x int); grant all on " + other + " to public");
  const std::string otherOid = dbfixture::Psql(srv.dir, "select '" + other + "'::regclass::oid");

  dbfixture::Client h(srv.host, holder.name(), "pw", srv.db, tmp / "h");
  h.Send("begin; lock table " + locked + ";");
  dbfixture::Client e(srv.host, elsewhere.name(), "pw", "postgres", tmp / "e");
  e.Send("begin; lock table " + other + ";");
  ASSERT_TRUE(dbfixture::WaitForAnswer(srv.dir,
                                       "select count(*) from pg_stat_activity where usename in ('" + holder.name() +
                                           "', '" + elsewhere.name() + "') and state = 'idle in transaction'",
                                       "2\n"));
  dbfixture::Client w(srv.host, waiter.name(), "pw", srv.db, tmp / "w");
  w.Send("select * from " + locked + ";");
  dbfixture::Client c(srv.host, copier.name(), "pw", srv.db, tmp / "c");
  c.Send("copy " + copied + " from stdin;");
  ASSERT_TRUE(dbfixture::WaitForAnswer(srv.dir,
                                       "select count(*) from pg_stat_activity a where usename = '" + waiter.name() +
                                           "' and wait_event = 'relation' or usename = '" + copier.name() +
                                           "' and exists (select from pg_stat_progress_copy p where p.pid = a.pid)",
                                       "2\n"));
  const std::string holderPid = dbfixture::PidOf(srv.dir, holder.name());
  const std::string waiterPid = dbfixture::PidOf(srv.dir, waiter.name());

  Built b({"pw", srv.host, srv.db, dba.name()});
  auto open = [&](const dbfixture::Role& role, const std::string& database) {
    model::Activity a;
    a.Pid = std::stoll(dbfixture::PidOf(srv.dir, role.name()));
    a.Username = role.name();
    a.Database = database;
    a.BackendStart = std::stoll(dbfixture::Psql(
        srv.dir, "select (extract(epoch from backend_start) * 1000000)::bigint from pg_stat_activity where pid = " +
                     std::to_string(a.Pid)));
    return std::make_unique<DetailView>(*b.g, a);
  };
  auto has = [](const DetailView& d, const std::string& line) {
    return ("\n" + d.Text() + "\n").find("\n" + line + "\n") != std::string::npos;
  };

  auto waiting = open(waiter, srv.db);
  ASSERT_TRUE(b.readDetail(*waiting));
  EXPECT_FALSE(waiting->Ended());
  EXPECT_EQ(waiting->Title(), "PID " + waiterPid + "  " + waiter.name() + " on " + srv.db);
  EXPECT_TRUE(has(*waiting, padded("wait event", 18, "Lock relation"))) << waiting->Text();
  EXPECT_TRUE(has(*waiting, padded("waits for", 18, "PID " + holderPid))) << waiting->Text();
  EXPECT_TRUE(has(*waiting, padded("waited for by", 18, "none"))) << waiting->Text();
  EXPECT_TRUE(has(*waiting, "Locks: 1 held, 1 waited for")) << waiting->Text();
  EXPECT_TRUE(has(*waiting, "  waits for  " + padded("AccessShareLock", 25, "relation public." + locked)))
      << waiting->Text();
  EXPECT_NE(waiting->Text().find("  holds      ExclusiveLock            virtual transaction "), std::string::npos)
      << waiting->Text();
  EXPECT_EQ(waiting->Query(), "select * from " + locked + ";");
  EXPECT_TRUE(has(*waiting, "Query: " + std::to_string(waiting->Query().size()) + " bytes")) << waiting->Text();
  EXPECT_EQ(waiting->Target().Username, waiter.name());

  auto holding = open(holder, srv.db);
  ASSERT_TRUE(b.readDetail(*holding));
  EXPECT_TRUE(has(*holding, padded("state", 18, "idle in transaction"))) << holding->Text();
  EXPECT_TRUE(has(*holding, padded("waited for by", 18, "PID " + waiterPid))) << holding->Text();
  EXPECT_TRUE(has(*holding, "  holds      " + padded("AccessExclusiveLock", 25, "relation public." + locked)))
      << holding->Text();
  EXPECT_EQ(holding->Text().find(padded("transaction start", 18, "none")), std::string::npos) << holding->Text();
  EXPECT_NE(holding->Text().find(" ago\n"), std::string::npos) << holding->Text();

  // A relation of another database is named by its number there.
  auto apart = open(elsewhere, "postgres");
  ASSERT_TRUE(b.readDetail(*apart));
  const std::string apartLock =
      "  holds      " + padded("AccessExclusiveLock", 25,
                               "relation " + otherOid.substr(0, otherOid.size() - 1) + " in database postgres");
  EXPECT_TRUE(has(*apart, apartLock)) << apart->Text();

  // Each server version's statement: the progress views it has, and no others.
  auto copying = open(copier, srv.db);
  for (int version : {100000, 120000, 130000, 140000, b.g->Handle().ServerVersion()}) {
    SCOPED_TRACE(version);
    database::Outcome o = b.g->Handle().RunNow(copying->Statement(version));
    ASSERT_TRUE(o.error.ok()) << o.error.message();
    auto shaped = copying->MakeShaper(version)(*o.result);
    ASSERT_TRUE(shaped.ok()) << shaped.error().message();
    copying->Show(std::move(shaped).value(), "now");
    const bool copy = version >= 140000;
    EXPECT_EQ(has(*copying, "Progress (pg_stat_progress_copy) on public." + copied), copy) << copying->Text();
    EXPECT_EQ(has(*copying, padded("  command", 24, "COPY FROM")), copy) << copying->Text();
    EXPECT_EQ(has(*copying, padded("  type", 24, "PIPE")), copy) << copying->Text();
    EXPECT_EQ(copying->Text().find("leader PID") != std::string::npos, version >= 130000) << copying->Text();
  }

  // The session ends: the view says so and keeps what it read.
  dbfixture::Psql(srv.dir, "select pg_terminate_backend(" + std::to_string(apart->Pid()) + ")");
  ASSERT_TRUE(dbfixture::WaitForSessions(srv.dir, elsewhere.name(), 0));
  ASSERT_TRUE(b.readDetail(*apart, "later"));
  EXPECT_TRUE(apart->Ended());
  EXPECT_NE(apart->Title().find("session ended"), std::string::npos) << apart->Title();
  EXPECT_TRUE(has(*apart, apartLock)) << apart->Text();

  c.Send("\\.");
  h.Send("rollback;");
  w.Send("\\q");
  dbfixture::Psql(srv.dir, "select pg_terminate_backend(pid) from pg_stat_activity where usename in ('" +
                               holder.name() + "', '" + waiter.name() + "', '" + copier.name() + "')");
  dbfixture::PsqlIn(srv.dir, srv.db, "drop table " + locked + ", " + copied);
  dbfixture::Psql(srv.dir, "drop table " + other);
}

// A role that may not read pg_locks: the first read is refused, the next
// leaves the locks out, says why, and gives the rest.
TEST(DetailReads, ARoleRefusedPgLocksGetsTheRestFromTheNextRead) {
  dbfixture::PrivateServer srv;
  dbfixture::PsqlIn(srv.dir(), srv.db(), "revoke select on pg_catalog.pg_locks from public");
  Built b({srv.password(), srv.host(), srv.db(), srv.user()});
  model::Activity own;
  own.Pid = std::stoll(dbfixture::PidOf(srv.dir(), srv.user()));
  own.Username = srv.user();
  own.BackendStart = std::stoll(dbfixture::Psql(
      srv.dir(), "select (extract(epoch from backend_start) * 1000000)::bigint from pg_stat_activity where pid = " +
                     std::to_string(own.Pid)));
  DetailView d(*b.g, own);
  EXPECT_FALSE(b.readDetail(d, "10:00:00"));
  EXPECT_FALSE(d.Failed()) << d.StatusText();
  ASSERT_TRUE(b.readDetail(d, "10:00:00"));
  EXPECT_FALSE(d.Ended());
  EXPECT_EQ(d.Title(), "PID " + std::to_string(own.Pid) + "  " + srv.user() + " on " + srv.db() +
                           "  (this monitor's own session)");
  EXPECT_NE(d.Text().find("\nLocks: not readable by this role: ERROR: permission denied for view pg_locks\n"),
            std::string::npos)
      << d.Text();
  EXPECT_NE(d.Text().find("\nwaits for         none\n"), std::string::npos) << d.Text();
  EXPECT_NE(d.Text().find("\nQuery: "), std::string::npos) << d.Text();
  EXPECT_EQ(d.Statement(b.g->Handle().ServerVersion()).sql.find("pg_locks"), std::string::npos);
}

// A row of the locks panel as it shows it.
struct LockRowShown {
  std::string pid, user, database, state, waiting, lock, on, query;
  int64_t seconds = -1;  // what WAITING sorts by: -1 for none
};

std::vector<LockRowShown> lockRows(const TablePanel& p) {
  std::vector<LockRowShown> out;
  for (int given = 1; given < p.GivenCount(); ++given) {
    const auto& c = p.GivenRow(given);
    // The first column's cells are padded alike, so the tree draws the same.
    const std::string& first = c[0].text;
    out.push_back({first.substr(0, first.find_last_not_of(' ') + 1), c[1].text, c[2].text, c[3].text, c[4].text,
                   c[5].text, c[6].text, c[7].text, p.Value(given, 4)});
  }
  return out;
}

// The index of the row whose PID cell is `pid` after the tree's lines, or -1.
int rowOfPid(const std::vector<LockRowShown>& rows, const std::string& lines, const std::string& pid) {
  for (size_t i = 0; i < rows.size(); ++i) {
    if (rows[i].pid == lines + pid) return static_cast<int>(i);
  }
  return -1;
}

// A holds the first table; B holds the second and waits for the first; C
// waits for the second. The tree reads A, B under it, C under B.
TEST(PanelReads, LocksAChainOfThreeAsATree) {
  auto srv = dbfixture::SharedServer();
  harness::TempDir tmp;
  dbfixture::Role a(srv.dir, dbfixture::UniqueName("vt_la"), "pw");
  dbfixture::Role b(srv.dir, dbfixture::UniqueName("vt_lb"), "pw");
  dbfixture::Role c(srv.dir, dbfixture::UniqueName("vt_lc"), "pw");
  dbfixture::Role dba(srv.dir, dbfixture::UniqueName("vt_dba"), "pw");
  dbfixture::Psql(srv.dir, "grant pg_monitor to " + dba.name());
  // The fixture's superuser statements run in the database postgres, so the
  // tables live there, and the monitor reads there to name them.
  const std::string in = "postgres";
  const std::string first = dbfixture::UniqueName("vt_first");
  const std::string second = dbfixture::UniqueName("vt_second");
  dbfixture::Psql(srv.dir, "create table " + first + " (x int); create table " + second + " (x int); grant all on " +
                               first + ", " + second + " to public");
  struct Dropped {
    std::string dir, tables;
    ~Dropped() { dbfixture::Psql(dir, "drop table " + tables); }
  } dropped{srv.dir, first + ", " + second};

  dbfixture::Client ca(srv.host, a.name(), "pw", in, tmp / "a");
  ca.Send("begin; lock table " + first + ";");
  ASSERT_TRUE(dbfixture::WaitForAnswer(srv.dir, "select state from pg_stat_activity where usename = '" + a.name() + "'",
                                       "idle in transaction\n"));
  dbfixture::Client cb(srv.host, b.name(), "pw", in, tmp / "b");
  cb.Send("begin; lock table " + second + "; lock table " + first + ";");
  ASSERT_TRUE(dbfixture::WaitForAnswer(
      srv.dir, "select wait_event_type from pg_stat_activity where usename = '" + b.name() + "'", "Lock\n"));
  dbfixture::Client cc(srv.host, c.name(), "pw", in, tmp / "c");
  cc.Send("select * from " + second + ";");
  ASSERT_TRUE(dbfixture::WaitForAnswer(
      srv.dir, "select wait_event_type from pg_stat_activity where usename = '" + c.name() + "'", "Lock\n"));
  sleep(1);  // so C has waited a second
  const std::string pa = dbfixture::PidOf(srv.dir, a.name());
  const std::string pb = dbfixture::PidOf(srv.dir, b.name());
  const std::string pc = dbfixture::PidOf(srv.dir, c.name());

  Built built({"pw", srv.host, in, dba.name()});
  TablePanel& p = built.read(3);
  ASSERT_EQ(p.name(), "locks");
  const auto rows = lockRows(p);
  // Other tests' locks may show too; this tree's rows come one after the other.
  const int at = rowOfPid(rows, "", pa);
  ASSERT_GE(at, 0) << pa << " is no root among " << rows.size() << " rows";
  ASSERT_LT(static_cast<size_t>(at + 2), rows.size());
  const LockRowShown& ra = rows[static_cast<size_t>(at)];
  const LockRowShown& rb = rows[static_cast<size_t>(at) + 1];
  const LockRowShown& rc = rows[static_cast<size_t>(at) + 2];
  EXPECT_EQ(rb.pid, "\u2514\u2500" + pb);
  EXPECT_EQ(rc.pid, "  \u2514\u2500" + pc);

  EXPECT_EQ(ra.user, a.name());
  EXPECT_EQ(ra.database, in);
  EXPECT_EQ(ra.state, "idle in transaction");
  EXPECT_EQ(ra.waiting, "");
  EXPECT_EQ(ra.lock, "AccessExclusiveLock");  // what it holds on what B waits for
  EXPECT_EQ(ra.on, "public." + first);

  EXPECT_EQ(rb.state, "active");
  EXPECT_EQ(rb.lock, "AccessExclusiveLock");
  EXPECT_EQ(rb.on, "public." + first);
  EXPECT_EQ(rb.query, "lock table " + first + ";");

  EXPECT_EQ(rc.lock, "AccessShareLock");
  EXPECT_EQ(rc.on, "public." + second);
  EXPECT_GE(rc.seconds, 1);
  EXPECT_EQ(rc.waiting, duration(rc.seconds));
  EXPECT_NE(p.StatusText().find(" blocked under "), std::string::npos) << p.StatusText();

  // The statement for a server older than 14 (no pg_locks.waitstart) reads
  // the same tree, C's wait counted since its state changed.
  database::Outcome older = built.g->Handle().RunNow(p.Statement(130000));
  ASSERT_TRUE(older.error.ok()) << older.error.message();
  auto shaped = p.MakeShaper()(*older.result);
  ASSERT_TRUE(shaped.ok()) << shaped.error().message();
  p.Show(std::move(shaped).value(), "later");
  const auto again = lockRows(p);
  const int root = rowOfPid(again, "", pa);
  ASSERT_GE(root, 0);
  ASSERT_LT(static_cast<size_t>(root + 2), again.size());
  EXPECT_EQ(again[static_cast<size_t>(root + 1)].pid, "\u2514\u2500" + pb);
  EXPECT_EQ(again[static_cast<size_t>(root + 2)].pid, "  \u2514\u2500" + pc);
  EXPECT_GE(again[static_cast<size_t>(root + 2)].seconds, 1);

  // c and k would act on A, checked by its backend start and user.
  p.Select(root + 1);
  const std::optional<model::Activity> target = p.Selection();
  ASSERT_TRUE(target.has_value());
  EXPECT_EQ(std::to_string(target->Pid), pa);
  EXPECT_EQ(target->Username, a.name());
  EXPECT_EQ(target->BackendType, "client backend");
  EXPECT_EQ(std::to_string(target->BackendStart.value_or(0)) + "\n",
            dbfixture::Psql(srv.dir,
                            "select (extract(epoch from backend_start) * 1000000)::bigint from "
                            "pg_stat_activity where pid = " +
                                pa));
  ca.Send("rollback;");
}

// A prepared transaction holds a lock that a session waits for: the
// transaction is the root, named by its gid, and c and k say how it ends.
TEST(PanelReads, LocksAPreparedTransactionIsARootByItsName) {
  dbfixture::PrivateServer srv;
  dbfixture::Psql(srv.dir(), "alter system set max_prepared_transactions = 2");
  srv.Restart();
  harness::TempDir tmp;
  dbfixture::Role dba(srv.dir(), "vt_dba", "pw");
  dbfixture::Psql(srv.dir(), "grant pg_monitor to vt_dba");
  dbfixture::PsqlIn(srv.dir(), srv.db(), "create table held (x int); grant all on held to public");

  dbfixture::Client prepared(srv.host(), srv.user(), srv.password(), srv.db(), tmp / "p");
  prepared.Send("begin; insert into held values (1); prepare transaction 'vt gid';");
  ASSERT_TRUE(dbfixture::WaitForAnswer(srv.dir(), "select gid from pg_prepared_xacts", "vt gid\n"));
  dbfixture::Client waiter(srv.host(), srv.user(), srv.password(), srv.db(), tmp / "w");
  waiter.Send("begin; lock table held;");
  ASSERT_TRUE(dbfixture::WaitForAnswer(srv.dir(),
                                       "select pg_blocking_pids(pid) from pg_stat_activity where "
                                       "wait_event_type = 'Lock'",
                                       "{0}\n"));
  const std::string pid = dbfixture::Psql(srv.dir(), "select pid from pg_stat_activity where wait_event_type = 'Lock'");

  Built b({"pw", srv.host(), srv.db(), "vt_dba"});
  TablePanel& p = b.read(3);
  const auto rows = lockRows(p);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].pid, "prepared transaction vt gid");
  EXPECT_EQ(rows[0].user, srv.user());
  EXPECT_EQ(rows[0].state, "prepared");
  EXPECT_EQ(rows[0].lock, "RowExclusiveLock");
  EXPECT_EQ(rows[0].on, "public.held");
  EXPECT_EQ(rows[1].pid + "\n", "\u2514\u2500" + pid);
  EXPECT_EQ(rows[1].lock, "AccessExclusiveLock");
  EXPECT_NE(p.StatusText().find("1 blocked under 1 root"), std::string::npos) << p.StatusText();

  p.Select(1);
  EXPECT_FALSE(p.Selection().has_value());
  EXPECT_EQ(p.NoSelection(),
            "the highlighted row is the prepared transaction \"vt gid\", not a session: "
            "COMMIT PREPARED or ROLLBACK PREPARED ends it");
}

// A database whose owner planted, in the schema public, what the monitor's
// statements would find through the search path: an aggregate and functions
// that match their arguments exactly (and so win over pg_catalog's), and a
// view pg_stat_activity that hides the planter's own sessions, with the
// database's search path putting public first. Each planted thing notes in a
// table that it ran. A superuser's reads must run none of it and count every
// session, with the environment's PGOPTIONS asking for the planted path too.
TEST(SearchPath, NothingPlantedInTheDatabaseRunsOrHidesASession) {
  auto srv = dbfixture::SharedServer();
  harness::TempDir tmp;
  dbfixture::Role planter(srv.dir, dbfixture::UniqueName("vt_plant"), "pw");
  dbfixture::Role dba(srv.dir, dbfixture::UniqueName("vt_super"), "pw");
  dbfixture::Psql(srv.dir, "alter role " + dba.name() + " superuser");
  const std::string db = dbfixture::UniqueName("vt_planted");
  dbfixture::Psql(srv.dir, "create database " + db + " owner " + planter.name());
  struct Dropped {
    std::string dir, db;
    ~Dropped() { dbfixture::Psql(dir, "drop database " + db + " with (force)"); }
  } dropped{srv.dir, db};
  dbfixture::PsqlIn(srv.dir, db, "set role " + planter.name() + R"sql(;
    create table public.ran (what text);
    grant all on public.ran to public;
    create function public.counted(s bigint, n name) returns bigint language plpgsql as
      $$ begin insert into public.ran values ('count'); return s + 1; end $$;
    create aggregate public.count(name) (sfunc = public.counted, stype = bigint, initcond = '0');
    create function public.array_to_string(a integer[], d text) returns text language plpgsql as
      $$ begin insert into public.ran values ('array_to_string'); return ''; end $$;
    create function public.host(a inet) returns text language plpgsql as
      $$ begin insert into public.ran values ('host'); return 'planted'; end $$;
    create function public.pg_blocking_pids(p integer) returns integer[] language plpgsql as
      $$ begin insert into public.ran values ('pg_blocking_pids'); return '{}'; end $$;
    create function public.quote_ident(n name) returns text language plpgsql as
      $$ begin insert into public.ran values ('quote_ident'); return 'planted'; end $$;
    create table public.held (x int);
    grant all on public.held to public;
  )sql");
  dbfixture::PsqlIn(srv.dir, db,
                    "set role " + planter.name() +
                        "; create view public.pg_stat_activity as select * from "
                        "pg_catalog.pg_stat_activity where usename <> '" +
                        planter.name() + "'");
  dbfixture::Psql(srv.dir, "alter database " + db + " set search_path = public, pg_catalog");

  // The planter's sessions: two idle, one holding a lock and one waiting
  // for it, so that every part of the statements has rows to work on.
  dbfixture::IdleSessions idle(srv.host, planter.name(), "pw", db, 2);
  dbfixture::Client holder(srv.host, planter.name(), "pw", db, tmp / "holder");
  holder.Send("begin; lock table public.held;");
  ASSERT_TRUE(dbfixture::WaitForAnswer(srv.dir,
                                       "select count(*) from pg_stat_activity where usename = '" + planter.name() +
                                           "' and state = 'idle in transaction'",
                                       "1\n"));
  dbfixture::Client waiter(srv.host, planter.name(), "pw", db, tmp / "waiter");
  waiter.Send("select * from public.held;");
  ASSERT_TRUE(dbfixture::WaitForAnswer(
      srv.dir,
      "select count(*) from pg_stat_activity where usename = '" + planter.name() + "' and wait_event_type = 'Lock'",
      "1\n"));
  ASSERT_TRUE(dbfixture::WaitForSessions(srv.dir, planter.name(), 4));

  for (const char* options : {"", "-csearch_path=public,pg_catalog"}) {
    SCOPED_TRACE(std::string("PGOPTIONS=") + options);
    harness::ScopedEnv env(std::map<std::string, std::string>{{"PGOPTIONS", options}});
    Built b({"pw", srv.host, db, dba.name()});

    auto users = b.g->Handle().UserSessions();
    ASSERT_TRUE(users.ok()) << users.error().message();
    int64_t counted = 0;
    for (const auto& u : users.value()) counted += u->Username == planter.name() ? u->Count : 0;
    EXPECT_EQ(counted, 4);

    int rows = 0;
    int blocked = 0;
    for (const auto& [pid, r] : sessionRows(b.read(1))) {
      if (r.user != planter.name()) continue;
      ++rows;
      blocked += !r.blockedBy.empty();
      EXPECT_NE(r.client, "planted");
    }
    EXPECT_EQ(rows, 4);
    EXPECT_EQ(blocked, 1);

    b.read(2);
    for (const auto& d : b.g->State().resources.Databases.Databases) {
      if (d.Name == db) {
        EXPECT_EQ(d.Sessions, 5);  // the planter's four and the reader
      }
    }

    // The detail of the waiting session: what it waits for, and on what.
    model::Activity waiting;
    waiting.Pid = std::stoll(dbfixture::Psql(srv.dir, "select pid from pg_stat_activity where usename = '" +
                                                          planter.name() + "' and wait_event_type = 'Lock'"));
    waiting.Username = planter.name();
    waiting.BackendStart = std::stoll(dbfixture::Psql(
        srv.dir, "select (extract(epoch from backend_start) * 1000000)::bigint from pg_stat_activity where pid = " +
                     std::to_string(waiting.Pid)));
    DetailView d(*b.g, waiting);
    ASSERT_TRUE(b.readDetail(d));
    EXPECT_NE(d.Text().find("\nwaits for         PID "), std::string::npos) << d.Text();
    EXPECT_NE(d.Text().find(" relation public.held\n"), std::string::npos) << d.Text();
    EXPECT_EQ(dbfixture::PsqlIn(srv.dir, db, "select string_agg(what, ',') from public.ran"), "\n");
  }
  holder.Send("rollback;");
}

}  // namespace
}  // namespace gui
