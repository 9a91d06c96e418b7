// The database handle: its connection string, and reads against real
// PostgreSQL servers (the shared test server, and private ones that a test
// stops and restarts).
#include "internal/database/database.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <map>
#include <optional>
#include <thread>

#include "tests/harness/db_fixture.h"
#include "tests/harness/scoped_env.h"
#include "tests/harness/tempdir.h"

namespace database {
namespace {

using model::HostDetails;

TEST(ConnectionString, QuotesEveryProfileValueAndKeepsEveryKeyword) {
  struct Case {
    HostDetails profile;
    std::string want;
  };
  const std::vector<Case> cases = {
      {{"pw", "db1.example", "sales", "ann"},
       "host='db1.example' port=5432 user='ann' password='pw' dbname='sales' sslmode=disable"},
      {{"se cr'et\\pw", "10.0.0.5", "my db", "o'brien"},
       "host='10.0.0.5' port=5432 user='o\\'brien' password='se cr\\'et\\\\pw' dbname='my db' "
       "sslmode=disable"},
      // A value trying to set another keyword stays one quoted value.
      {{"x' sslmode='require", "h", "d", "u"},
       "host='h' port=5432 user='u' password='x\\' sslmode=\\'require' dbname='d' "
       "sslmode=disable"},
      {{"a=b", "h", "", ""}, "host='h' port=5432 user='' password='a=b' dbname='' sslmode=disable"},
      {{"", "", "", ""}, "host='' port=5432 user='' password='' dbname='' sslmode=disable"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ConnectionString(c.profile), c.want)
        << "profile: secret=[" << c.profile.Secret << "] host=[" << c.profile.Hostname << "] db=["
        << c.profile.DatabaseName << "] user=[" << c.profile.Username << "]";
  }
}

TEST(BackOff, AFullServerAndAnAnswerThatRepeatsWaitLongerTheRestRetrySoon) {
  using status::Error;
  const Error none;
  const Error full = Error::Fail("FATAL:  sorry, too many clients already", "53300");
  const Error denied = Error::Fail("ERROR:  permission denied for view x", "42501");
  const Error refused = Error::Fail("connection refused");
  const Error starting = Error::Fail("FATAL:  the database system is starting up", "57P03");
  const Error broken = Error::Fail("server closed the connection unexpectedly", "08006");
  struct Case {
    const char* what;
    const Error& error;
    const Error& previous;
    bool backOff;
  };
  const std::vector<Case> cases = {
      {"a full server, the first time", full, none, true},
      {"a full server again", full, full, true},
      {"a statement refused once", denied, none, false},
      {"a statement refused word for word again", denied, denied, true},
      {"refused, then something else", denied, full, false},
      {"no server listening, again", refused, refused, false},
      {"starting up, again", starting, starting, false},
      {"a broken connection, again", broken, broken, false},
  };
  for (const auto& c : cases) EXPECT_EQ(BackOff(c.error, c.previous), c.backOff) << c.what;
}

TEST(SessionOptions, EachSettingAfterTheSearchPathItsValueEscaped) {
  EXPECT_EQ(SessionOptions({}).value(), "-c search_path=pg_catalog,pg_temp");
  EXPECT_EQ(SessionOptions({{"statement_timeout", "5s"}, {"lock_timeout", "50ms"}}).value(),
            "-c search_path=pg_catalog,pg_temp -c statement_timeout=5s -c lock_timeout=50ms");
  // A blank or a backslash can't end the value and start another option.
  EXPECT_EQ(SessionOptions({{"application_name", "a b\\c"}}).value(),
            "-c search_path=pg_catalog,pg_temp -c application_name=a\\ b\\\\c");
  for (const char* name : {"", "a b", "x=y", "-c"}) {
    EXPECT_FALSE(SessionOptions({{name, "1"}}).ok()) << name;
    EXPECT_FALSE(Database::New({"pw", "h", "d", "u"}, {{name, "1"}}).ok()) << name;
  }
}

// New still succeeds for these profiles and only remembers the reason. UserSessions then returns
// it from connected() before any connection is opened, which is why the made-up host "h" is never
// looked up.
TEST(UserSessions, ProfileValueWithANulIsRefusedWithoutContactingTheServer) {
  using namespace std::string_literals;
  // Sent as a C string, the connection string would end at the NUL.
  struct Case {
    HostDetails profile;
    std::string want;
  };
  // The s suffix matters: "h\0x"s is a string of three characters, while the plain literal would
  // be read as a C string and end up as "h". In the same way "\0"s is one character long, not
  // empty. Each profile has a single NUL, so the order in which New checks the values plays no
  // part.
  const std::vector<Case> cases = {
      {{"pw"s, "h\0x"s, "d", "u"}, "the profile's host name holds a NUL character"},
      {{"pw"s, "h", "d", "u\0"s}, "the profile's user name holds a NUL character"},
      {{"p\0w"s, "h", "d", "u"}, "the profile's password holds a NUL character"},
      {{"pw"s, "h", "\0"s, "u"}, "the profile's database name holds a NUL character"},
  };
  for (const auto& c : cases) {
    auto r = Database::New(c.profile).value()->UserSessions();
    ASSERT_FALSE(r.ok()) << c.want;
    EXPECT_EQ(r.error().message(), c.want);
  }
}

// Turns the summary into a map from user to count. The query groups by user, so a name seen twice
// is a failure. Looking up an absent user with [] gives 0 and adds the entry; use count() to tell
// an absent user from a zero count.
std::map<std::string, int64_t> byUser(const model::Sessions& rows) {
  std::map<std::string, int64_t> m;
  for (const auto& r : rows) {
    EXPECT_FALSE(m.count(r->Username)) << "user listed twice: " << r->Username;
    m[r->Username] = r->Count;
  }
  return m;
}

// A session held by `user`: a handle that has read once keeps its connection.
std::shared_ptr<Database> holdSession(const std::string& host, const std::string& user, const std::string& password,
                                      const std::string& db) {
  auto h = Database::New({password, host, db, user}).value();
  auto r = h->UserSessions();
  EXPECT_TRUE(r.ok()) << user << ": " << r.error().message();
  return h;
}

TEST(UserSessions, CountsEachUsersSessions) {
  auto srv = dbfixture::SharedServer();
  // Passwords with a blank, quotes, a backslash and an equals sign log in as typed.
  dbfixture::Role a(srv.dir, dbfixture::UniqueName("vt_a"), "a b'c\\d=e");
  // The password is a backslash, two quotes, a blank and an x. In the connection string it becomes
  // '\\\'\' x', each of the first three characters with its own backslash, and the login works
  // only if the client undoes exactly that.
  dbfixture::Role b(srv.dir, dbfixture::UniqueName("vt_b"), "\\'' x");
  // Declared after the roles, so the handles and their sessions are gone before the role objects
  // are destroyed.
  std::vector<std::shared_ptr<Database>> held;
  for (int i = 0; i < 3; ++i) held.push_back(holdSession(srv.host, a.name(), a.password(), srv.db));
  held.push_back(holdSession(srv.host, b.name(), b.password(), srv.db));

  auto db = Database::New({srv.password, srv.host, srv.db, srv.user}).value();
  auto r = db->UserSessions();
  ASSERT_TRUE(r.ok()) << r.error().message();
  auto m = byUser(r.value());
  EXPECT_EQ(m[a.name()], 3);
  EXPECT_EQ(m[b.name()], 1);
  // The reading connection is one of the sessions counted.
  EXPECT_GE(m[srv.user], 1);

  held.pop_back();  // b's handle goes, and its session with it
  // Closing the connection on this side doesn't remove the session from pg_stat_activity at once,
  // as the server process needs a moment to end. Without the wait the next read could still count
  // it.
  ASSERT_TRUE(dbfixture::WaitForSessions(srv.dir, b.name(), 0));
  auto again = db->UserSessions();
  ASSERT_TRUE(again.ok()) << again.error().message();
  m = byUser(again.value());
  EXPECT_EQ(m[a.name()], 3);
  // A user without sessions has no row at all, so the test is for absence, not for a count of 0.
  EXPECT_EQ(m.count(b.name()), 0u);
}

TEST(UserSessions, EmptyDatabaseNameStillPassesTheKeyword) {
  auto srv = dbfixture::SharedServer();
  dbfixture::Role c(srv.dir, dbfixture::UniqueName("vt_c"), "pw");
  // With dbname empty the client opens the database named after the user; had
  // the empty value swallowed the next pair, it would try "sslmode=disable".
  dbfixture::Psql(srv.dir, "create database " + c.name() + " owner " + c.name());
  {
    auto h = Database::New({c.password(), srv.host, "", c.name()}).value();
    auto r = h->UserSessions();
    ASSERT_TRUE(r.ok()) << r.error().message();
    EXPECT_EQ(dbfixture::Psql(srv.dir, "select datname from pg_stat_activity where usename = '" + c.name() + "'"),
              c.name() + "\n");
  }
  dbfixture::Psql(srv.dir,
                  "select count(pg_terminate_backend(pid)) from pg_stat_activity where "
                  "datname = '" +
                      c.name() + "'");
  dbfixture::Psql(srv.dir, "drop database " + c.name() + " with (force)");
}

TEST(UserSessions, FailuresGiveTheServersOrClientsErrorAndNoRows) {
  auto srv = dbfixture::SharedServer();
  struct Case {
    HostDetails profile;
    std::string fragment;
  };
  const std::vector<Case> cases = {
      {{srv.password, "127.0.0.3", srv.db, srv.user}, "Connection refused"},
      {{"wrong", srv.host, srv.db, srv.user}, "password authentication failed"},
      {{srv.password, srv.host, "no_such_db_vt", srv.user}, "does not exist"},
  };
  // Without this call, the time taken to load the library would count against the 100 milliseconds
  // allowed to New in the first case.
  Database::New(cases[0].profile);  // loads the client library once
  for (const auto& c : cases) {
    auto start = std::chrono::steady_clock::now();
    auto h = Database::New(c.profile).value();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(100))
        << "New must not contact the server";
    // A failed open drops its connection, so the second read starts again from nothing. It must
    // give the same kind of error, not trip over what the first one left behind.
    for (int attempt = 0; attempt < 2; ++attempt) {
      auto r = h->UserSessions();
      ASSERT_FALSE(r.ok()) << c.profile.Hostname << " " << c.profile.DatabaseName;
      EXPECT_NE(r.error().message().find(c.fragment), std::string::npos)
          << "want [" << c.fragment << "] in: " << r.error().message();
      EXPECT_NE(r.error().message().back(), '\n');
    }
  }
}

TEST(UserSessions, ReadSucceedsOnceTheServerIsUpAfterAFailedOne) {
  dbfixture::PrivateServer srv;
  auto db = Database::New({srv.password(), srv.host(), srv.db(), srv.user()}).value();
  srv.Stop();
  auto down = db->UserSessions();
  ASSERT_FALSE(down.ok());
  EXPECT_NE(down.error().message().find("Connection refused"), std::string::npos) << down.error().message();
  srv.Start();
  auto up = db->UserSessions();
  ASSERT_TRUE(up.ok()) << up.error().message();
  EXPECT_EQ(byUser(up.value())[srv.user()], 1);
}

TEST(UserSessions, KeepsItsConnectionAndReopensItAfterARestart) {
  dbfixture::PrivateServer srv;
  auto db = Database::New({srv.password(), srv.host(), srv.db(), srv.user()}).value();
  auto backend = [&] {
    return dbfixture::Psql(srv.dir(), "select pid from pg_stat_activity where usename = '" + srv.user() + "'");
  };
  ASSERT_TRUE(db->UserSessions().ok());
  std::string first = backend();
  auto second = db->UserSessions();
  ASSERT_TRUE(second.ok()) << second.error().message();
  EXPECT_EQ(byUser(second.value())[srv.user()], 1);
  EXPECT_EQ(backend(), first) << "the second read must reuse the connection";

  srv.Restart();
  auto after = db->UserSessions();
  ASSERT_TRUE(after.ok()) << after.error().message();
  EXPECT_EQ(byUser(after.value())[srv.user()], 1);
  EXPECT_NE(backend(), first);
}

TEST(UserSessions, SessionSettingsApplyToTheirHandleOnly) {
  auto srv = dbfixture::SharedServer();
  const HostDetails profile{srv.password, srv.host, srv.db, srv.user};
  database::Statement st;
  st.sql =
      "select pg_catalog.current_setting('statement_timeout'), "
      "pg_catalog.current_setting('lock_timeout'), pg_catalog.current_setting('search_path')";
  st.columns = 3;
  auto with = Database::New(profile, {{"statement_timeout", "5s"}, {"lock_timeout", "50ms"}}).value();
  Outcome o = with->RunNow(st);
  ASSERT_TRUE(o.error.ok()) << o.error.message();
  EXPECT_EQ(o.result->Text(0, 0), "5s");
  EXPECT_EQ(o.result->Text(0, 1), "50ms");
  EXPECT_EQ(o.result->Text(0, 2), "pg_catalog,pg_temp");
  auto plain = Database::New(profile).value();
  o = plain->RunNow(st);
  ASSERT_TRUE(o.error.ok()) << o.error.message();
  EXPECT_EQ(o.result->Text(0, 0), "0");
  EXPECT_EQ(o.result->Text(0, 1), "0");
  EXPECT_EQ(o.result->Text(0, 2), "pg_catalog,pg_temp");
}

using harness::ScopedEnv;

TEST(UserSessions, TheEnvironmentCannotSendTheLoginElsewhere) {
  auto srv = dbfixture::SharedServer();
  harness::TempDir tmp;
  harness::WriteFile(tmp / "services", "[elsewhere]\nhostaddr=" + srv.host + "\n");
  const std::string nowhere = "prod-db.example.invalid";
  struct Case {
    std::map<std::string, std::string> env;
  };
  // Each would, if the client library followed it, log in to the test server
  // with a profile that names a host that doesn't exist.
  const std::vector<Case> cases = {
      {{{"PGHOSTADDR", srv.host}}},
      {{{"PGSERVICEFILE", tmp / "services"}, {"PGSERVICE", "elsewhere"}}},
  };
  for (const auto& c : cases) {
    ScopedEnv env(c.env);
    auto r = Database::New({srv.password, nowhere, srv.db, srv.user}).value()->UserSessions();
    ASSERT_FALSE(r.ok()) << c.env.begin()->first << ": logged in although the profile names " << nowhere;
    EXPECT_NE(r.error().message().find(nowhere), std::string::npos) << r.error().message();
  }

  // The monitor's session tells other tools what it is, unless PGAPPNAME,
  // which doesn't choose the server or the login, says otherwise.
  dbfixture::Role named(srv.dir, dbfixture::UniqueName("vt_named"), "pw");
  auto appOf = [&] {
    return dbfixture::Psql(srv.dir,
                           "select string_agg(application_name, ',') from pg_stat_activity "
                           "where usename = '" +
                               named.name() + "'");
  };
  {
    auto db = Database::New({"pw", srv.host, srv.db, named.name()}).value();
    ASSERT_TRUE(db->UserSessions().ok());
    EXPECT_EQ(appOf(), "vantrel\n");
  }
  ASSERT_TRUE(dbfixture::WaitForSessions(srv.dir, named.name(), 0));
  ScopedEnv env(std::map<std::string, std::string>{{"PGAPPNAME", "vt_harmless_app"}});
  auto db = Database::New({"pw", srv.host, srv.db, named.name()}).value();
  ASSERT_TRUE(db->UserSessions().ok());
  EXPECT_EQ(appOf(), "vt_harmless_app\n");
}

TEST(UserSessions, ALoginTheServerRefusedIsToldApartFromOtherFailures) {
  auto srv = dbfixture::SharedServer();
  dbfixture::Role limited(srv.dir, dbfixture::UniqueName("vt_lim"), "pw");
  dbfixture::Psql(srv.dir, "alter role " + limited.name() + " connection limit 0");
  dbfixture::Role outsider(srv.dir, dbfixture::UniqueName("vt_out"), "pw");
  // A database whose CONNECT right no one has, and one that takes no
  // connections at all.
  const std::string closed = dbfixture::UniqueName("vt_closed");
  const std::string frozen = dbfixture::UniqueName("vt_noconn");
  dbfixture::Psql(srv.dir, "create database " + closed);
  dbfixture::Psql(srv.dir, "revoke connect on database " + closed + " from public");
  dbfixture::Psql(srv.dir, "create database " + frozen + " allow_connections false");
  struct Dropped {
    std::string dir, a, b;
    ~Dropped() {
      dbfixture::Psql(dir, "drop database " + a);
      dbfixture::Psql(dir, "drop database " + b);
    }
  } dropped{srv.dir, closed, frozen};
  struct Case {
    HostDetails profile;
    bool refused;
    std::string code;
  };
  const std::vector<Case> cases = {
      {{"wrong", srv.host, srv.db, srv.user}, true, "28P01"},
      {{"pw", srv.host, srv.db, dbfixture::UniqueName("vt_nosuch")}, true, "28"},
      {{srv.password, srv.host, "vt_no_such_db", srv.user}, true, "3D000"},
      {{"pw", srv.host, closed, outsider.name()}, true, "42501"},
      {{srv.password, srv.host, frozen, srv.user}, true, "55000"},
      // Not a refusal of the login itself: trying again later may work.
      {{"pw", srv.host, srv.db, limited.name()}, false, "53300"},
      {{srv.password, "127.0.0.1", srv.db, srv.user}, false, ""},
  };
  for (const auto& c : cases) {
    auto db = Database::New(c.profile).value();
    auto r = db->UserSessions();
    ASSERT_FALSE(r.ok()) << c.profile.Username << "@" << c.profile.Hostname;
    const status::Error& e = r.error();
    EXPECT_EQ(db->Refused(e), c.refused) << e.code() << ": " << e.message();
    EXPECT_EQ(e.code().substr(0, c.code.size()), c.code) << e.message();
    // The message reads as the client writes it ordinarily.
    EXPECT_EQ(e.message().find("LOCATION:"), std::string::npos) << e.message();
    if (!e.code().empty()) {
      EXPECT_EQ(e.message().find(e.code() + ":"), std::string::npos) << e.message();
    }
  }
}

TEST(UserSessions, NothingTheServerSaysAtLoginReachesTheTerminal) {
  auto srv = dbfixture::SharedServer();
  dbfixture::Role r(srv.dir, dbfixture::UniqueName("vt_warn"), "pw");
  // A setting the server can't apply makes it send a WARNING at every login.
  dbfixture::Psql(srv.dir, "alter role " + r.name() + " set default_tablespace = 'vt_nosuch'");
  harness::TempDir tmp;
  // Text already buffered must go to the real standard error before the descriptor is swapped, or
  // it would land in the file and look like something the login printed.
  fflush(stderr);
  int saved = dup(STDERR_FILENO);
  int file = open((tmp / "stderr").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  ASSERT_GE(file, 0);
  dup2(file, STDERR_FILENO);
  // The handle is a temporary and is destroyed at the end of this statement, so anything written
  // while disconnecting is caught in the file too.
  auto read = Database::New({r.password(), srv.host, srv.db, r.name()}).value()->UserSessions();
  fflush(stderr);
  dup2(saved, STDERR_FILENO);
  close(saved);
  close(file);
  // Checked only after standard error is restored, so that a failure shows on the terminal. The
  // read has to succeed, as an empty file after a failed login would prove little.
  ASSERT_TRUE(read.ok()) << read.error().message();
  EXPECT_EQ(harness::ReadFile(tmp / "stderr"), "");
}

// The session `pid` as `db` sees it, as acting on a session takes it: its
// user, and when its backend started (when `db` may see that).
model::Activity rowOf(Database& db, int64_t pid) {
  Statement st;
  st.sql =
      "select usename, (extract(epoch from backend_start) * 1000000)::bigint from "
      "pg_stat_activity where pid = " +
      std::to_string(pid);
  Outcome o = db.RunNow(std::move(st));
  model::Activity a;
  a.Pid = pid;
  EXPECT_TRUE(o.error.ok()) << o.error.message();
  if (!o.error.ok() || o.result->Rows() != 1) {
    ADD_FAILURE() << "no row for PID " << pid;
    return a;
  }
  a.Username = o.result->Text(0, 0);
  if (int64_t start = 0; o.result->Integer(0, 1, start)) a.BackendStart = start;
  a.BackendType = "client backend";
  return a;
}

TEST(Signals, CancelAndEndWithTheServersOwnOutcome) {
  auto srv = dbfixture::SharedServer();
  harness::TempDir tmp;
  dbfixture::Role busy(srv.dir, dbfixture::UniqueName("vt_busy"), "pw");
  dbfixture::Role plain(srv.dir, dbfixture::UniqueName("vt_plain"), "pw");
  dbfixture::Role dba(srv.dir, dbfixture::UniqueName("vt_dba"), "pw");
  dbfixture::Psql(srv.dir, "grant pg_signal_backend, pg_read_all_stats to " + dba.name());
  auto db = Database::New({"pw", srv.host, srv.db, dba.name()}).value();

  // Cancelling a running query: its client gets the cancel error.
  dbfixture::Client c(srv.host, busy.name(), "pw", srv.db, tmp / "c");
  c.Send("select pg_sleep(60);");
  ASSERT_TRUE(dbfixture::WaitForAnswer(
      srv.dir, "select count(*) from pg_stat_activity where usename = '" + busy.name() + "' and wait_event = 'PgSleep'",
      "1\n"));
  int64_t pid = std::stoll(dbfixture::PidOf(srv.dir, busy.name()));
  const model::Activity target = rowOf(*db, pid);
  ASSERT_TRUE(target.BackendStart.has_value());
  auto cancelled = db->CancelQuery(target);
  ASSERT_TRUE(cancelled.ok()) << cancelled.error().message();
  EXPECT_EQ(cancelled.value(), SignalOutcome::kDone);
  for (int i = 0; i < 100 && c.Errors().empty(); ++i) usleep(50 * 1000);
  EXPECT_NE(c.Errors().find("canceling statement due to user request"), std::string::npos) << c.Errors();

  // A role without the right to signal another role's session gets the
  // server's refusal, which is no refused login; the session stays. It
  // can't see when that session began, neither when it reads nor when it
  // acts, and acts on the row as it read it.
  auto unprivileged = Database::New({"pw", srv.host, srv.db, plain.name()}).value();
  const model::Activity unseen = rowOf(*unprivileged, pid);
  EXPECT_FALSE(unseen.BackendStart.has_value());
  auto refused = unprivileged->EndSession(unseen);
  ASSERT_FALSE(refused.ok());
  EXPECT_NE(refused.error().message().find("must be a member of the role"), std::string::npos)
      << refused.error().message();
  EXPECT_FALSE(unprivileged->Refused(refused.error())) << refused.error().code();
  EXPECT_EQ(dbfixture::SessionCount(srv.dir, busy.name()), 1);

  // The process id of a session that ended may be given to a new one: a
  // row whose start or user is not that of the session the process id names
  // now ends nothing.
  struct Stale {
    const char* what;
    model::Activity row;
  };
  model::Activity earlier = target;
  *earlier.BackendStart -= 1;
  model::Activity otherUser = target;
  otherUser.Username = plain.name();
  for (const Stale& stale : {Stale{"an earlier start", earlier}, Stale{"another user", otherUser}}) {
    auto r = db->EndSession(stale.row);
    ASSERT_TRUE(r.ok()) << stale.what << ": " << r.error().message();
    EXPECT_EQ(r.value(), SignalOutcome::kReplaced) << stale.what;
  }
  EXPECT_EQ(dbfixture::SessionCount(srv.dir, busy.name()), 1);

  // Ending the session; then the process id names nothing.
  auto ended = db->EndSession(target);
  ASSERT_TRUE(ended.ok()) << ended.error().message();
  EXPECT_EQ(ended.value(), SignalOutcome::kDone);
  EXPECT_TRUE(dbfixture::WaitForSessions(srv.dir, busy.name(), 0));
  auto gone = db->CancelQuery(target);
  ASSERT_TRUE(gone.ok()) << gone.error().message();
  EXPECT_EQ(gone.value(), SignalOutcome::kGone);
}

// A server process without a user (an autovacuum worker can block others;
// the autovacuum launcher stands for it here) is the process its row
// names: the row's empty user matches it, so the server itself answers,
// here refusing a role that is no superuser.
TEST(Signals, AProcessWithoutAUserIsTheOneItsRowNames) {
  auto srv = dbfixture::SharedServer();
  dbfixture::Role dba(srv.dir, dbfixture::UniqueName("vt_dba"), "pw");
  dbfixture::Psql(srv.dir, "grant pg_signal_backend, pg_read_all_stats to " + dba.name());
  auto db = Database::New({"pw", srv.host, srv.db, dba.name()}).value();
  const std::string launcher =
      dbfixture::Psql(srv.dir, "select pid from pg_stat_activity where backend_type = 'autovacuum launcher'");
  ASSERT_FALSE(launcher.empty());
  const model::Activity row = rowOf(*db, std::stoll(launcher));
  EXPECT_EQ(row.Username, "");
  ASSERT_TRUE(row.BackendStart.has_value());
  auto r = db->CancelQuery(row);
  ASSERT_FALSE(r.ok()) << "outcome " << static_cast<int>(r.value());
  EXPECT_EQ(r.error().code(), "42501") << r.error().message();
}

}  // namespace
}  // namespace database
