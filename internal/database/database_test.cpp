// The database handle: its connection string, and reads against real
// PostgreSQL servers (the shared test server, and private ones that a test
// stops and restarts).
#include "internal/database/database.h"

#include <gtest/gtest.h>

#include <chrono>
#include <map>

#include "tests/harness/db_fixture.h"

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
      {{"a=b", "h", "", ""},
       "host='h' port=5432 user='' password='a=b' dbname='' sslmode=disable"},
      {{"", "", "", ""}, "host='' port=5432 user='' password='' dbname='' sslmode=disable"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ConnectionString(c.profile), c.want)
        << "profile: secret=[" << c.profile.Secret << "] host=[" << c.profile.Hostname
        << "] db=[" << c.profile.DatabaseName << "] user=[" << c.profile.Username << "]";
  }
}

TEST(UserSessions, ProfileValueWithANulIsRefusedWithoutContactingTheServer) {
  using namespace std::string_literals;
  // Sent as a C string, the connection string would end at the NUL.
  struct Case {
    HostDetails profile;
    std::string want;
  };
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

std::map<std::string, int64_t> byUser(const model::Sessions& rows) {
  std::map<std::string, int64_t> m;
  for (const auto& r : rows) {
    EXPECT_FALSE(m.count(r->Username)) << "user listed twice: " << r->Username;
    m[r->Username] = r->Count;
  }
  return m;
}

// A session held by `user`: a handle that has read once keeps its connection.
std::shared_ptr<Database> holdSession(const std::string& host, const std::string& user,
                                      const std::string& password, const std::string& db) {
  auto h = Database::New({password, host, db, user}).value();
  auto r = h->UserSessions();
  EXPECT_TRUE(r.ok()) << user << ": " << r.error().message();
  return h;
}

TEST(UserSessions, CountsEachUsersSessions) {
  auto srv = dbfixture::SharedServer();
  // Passwords with a blank, quotes, a backslash and an equals sign log in as typed.
  dbfixture::Role a(srv.dir, dbfixture::UniqueName("vt_a"), "a b'c\\d=e");
  dbfixture::Role b(srv.dir, dbfixture::UniqueName("vt_b"), "\\'' x");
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
  ASSERT_TRUE(dbfixture::WaitForSessions(srv.dir, b.name(), 0));
  auto again = db->UserSessions();
  ASSERT_TRUE(again.ok()) << again.error().message();
  m = byUser(again.value());
  EXPECT_EQ(m[a.name()], 3);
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
    EXPECT_EQ(dbfixture::Psql(srv.dir, "select datname from pg_stat_activity where usename = '" +
                                            c.name() + "'"),
              c.name() + "\n");
  }
  dbfixture::Psql(srv.dir, "select count(pg_terminate_backend(pid)) from pg_stat_activity where "
                           "datname = '" + c.name() + "'");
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
  Database::New(cases[0].profile);  // loads the client library once
  for (const auto& c : cases) {
    auto start = std::chrono::steady_clock::now();
    auto h = Database::New(c.profile).value();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(100))
        << "New must not contact the server";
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
  EXPECT_NE(down.error().message().find("Connection refused"), std::string::npos)
      << down.error().message();
  srv.Start();
  auto up = db->UserSessions();
  ASSERT_TRUE(up.ok()) << up.error().message();
  EXPECT_EQ(byUser(up.value())[srv.user()], 1);
}

TEST(UserSessions, KeepsItsConnectionAndReopensItAfterARestart) {
  dbfixture::PrivateServer srv;
  auto db = Database::New({srv.password(), srv.host(), srv.db(), srv.user()}).value();
  auto backend = [&] {
    return dbfixture::Psql(srv.dir(), "select pid from pg_stat_activity where usename = '" +
                                          srv.user() + "'");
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

}  // namespace
}  // namespace database
