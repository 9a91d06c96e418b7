// The fleet's rules without a server: the thresholds from the settings'
// texts, a server's figures from its statement's result and the reasons
// they give, and failures in words.
#include "internal/gui/fleet.h"

#include <gtest/gtest.h>

#include <map>

#include "internal/model/setting_keys.h"
#include "tests/harness/fake_source.h"

namespace gui {
namespace {

TEST(Thresholds, ValidValuesApplyTheRestKeepTheDefaultAndAreListed) {
  struct Case {
    std::map<std::string, std::string> given;
    Thresholds want;
    std::vector<std::string> refused;  // the keys
  };
  const Thresholds d;
  // Builds an expected value from the defaults with only the named fields changed, so a case
  // doesn't repeat the others.
  auto with = [&d](auto change) {
    Thresholds t = d;
    change(t);
    return t;
  };
  const std::string percent(model::keys::kTroubleConnectionsPercent);
  const std::string wait(model::keys::kTroubleLockWaitSeconds);
  const std::string idle(model::keys::kTroubleIdleInTransactionSeconds);
  const std::string tx(model::keys::kTroubleTransactionSeconds);
  const std::string lag(model::keys::kTroubleStandbyLagSeconds);
  // The percentages sit on and just outside the range: 100 applies, 0 and 101 don't. The other bad
  // texts each fail differently: " 60" at its first character, "85.5" and "1e3" partway through,
  // and the twenty digits by overflow. The last case shows that one refused setting doesn't stop
  // another from applying.
  const std::vector<Case> cases = {
      {{}, d, {}},
      {{{percent, "90"}, {wait, "0"}, {idle, "60"}, {tx, "7200"}, {lag, "5"}}, Thresholds{90, 0, 60, 7200, 5}, {}},
      {{{percent, "100"}}, with([](Thresholds& t) { t.connectionsPercent = 100; }), {}},
      {{{percent, "ninety"}}, d, {percent}},
      {{{percent, "0"}}, d, {percent}},
      {{{percent, "101"}}, d, {percent}},
      {{{percent, "85.5"}}, d, {percent}},
      {{{wait, "-1"}}, d, {wait}},
      {{{idle, " 60"}}, d, {idle}},
      {{{tx, "99999999999999999999"}}, d, {tx}},
      {{{lag, "1e3"}}, d, {lag}},
      {{{wait, "true"}, {lag, "30"}}, with([](Thresholds& t) { t.standbyLagSeconds = 30; }), {wait}},
  };
  for (const auto& c : cases) {
    std::vector<RefusedSetting> refused;
    Thresholds got = ReadThresholds(
        [&c](std::string_view key) {
          // A key the case leaves out gives an empty text, which ReadThresholds takes as not set,
          // so it must not turn up among the refused.
          auto it = c.given.find(std::string(key));
          return it == c.given.end() ? std::string() : it->second;
        },
        &refused);
    // Only a label that names the failing case by its settings.
    std::string given;
    for (const auto& [k, v] : c.given) given += k + "=" + v + " ";
    EXPECT_EQ(got, c.want) << given;
    std::vector<std::string> keys;
    for (const auto& r : refused) keys.push_back(r.key);
    // Compares order as well as content: keys come in the order ReadThresholds goes through its
    // settings, not in the map's.
    EXPECT_EQ(keys, c.refused) << given;
    // The refused text has to come back exactly as given, so that it can be shown to whoever set
    // it.
    for (const auto& r : refused) EXPECT_EQ(r.value, c.given.at(r.key));
  }
}

TEST(Reasons, EachFigurePastItsThresholdTheWorstFirst) {
  // 103 connections less 3 reserved leave 100, so in the cases below the number of sessions is
  // also the percentage. Ten sessions and no durations give no reason by themselves.
  ServerFigures calm;
  calm.sessions = 10;
  calm.maxConnections = 103;
  calm.reserved = 3;
  struct Case {
    const char* what;
    ServerFigures figures;
    Thresholds thresholds;
    std::vector<Reason> want;
  };
  // Starts each case from the calm server, so that any reason found comes from the fields the case
  // sets.
  auto with = [&calm](auto change) {
    ServerFigures f = calm;
    change(f);
    return f;
  };
  const Thresholds d;
  // In the order the fields are declared: percent of connections, lock wait, idle in transaction,
  // open transaction, standby lag. The zeros make any wait or lag of a second or more a reason.
  Thresholds strict{50, 0, 10, 60, 0};
  // Pairs of cases hold each kind of comparison in place: 80 % is a reason and 79 % isn't, while a
  // lock wait has to go over its 5 s. The server that reserves all its connections has no
  // percentage, so it gives no reason instead of dividing by zero.
  const std::vector<Case> cases = {
      {"calm", calm, d, {}},
      {"92 sessions of 100 not reserved",
       with([](ServerFigures& f) { f.sessions = 92; }),
       d,
       {{Severity::kConnections, "92 % of connections"}}},
      {"at the threshold",
       with([](ServerFigures& f) { f.sessions = 80; }),
       d,
       {{Severity::kConnections, "80 % of connections"}}},
      {"just under it", with([](ServerFigures& f) { f.sessions = 79; }), d, {}},
      {"a server that reserves all", with([](ServerFigures& f) { f.reserved = 103; }), d, {}},
      {"3 waiting, the longest 6 s",
       with([](ServerFigures& f) {
         // The text carries the 3 sessions; the 6 s only serve to pass the threshold of 5.
         f.waiting = 3;
         f.longestLockWait = 6;
       }),
       d,
       {{Severity::kWaiting, "3 waiting"}}},
      {"waiting 5 s is not over 5 s",
       with([](ServerFigures& f) {
         // Sessions are waiting, yet 5 is not more than 5, so the count alone gives no reason.
         f.waiting = 1;
         f.longestLockWait = 5;
       }),
       d,
       {}},
      {"idle in a transaction for 12:04",
       with([](ServerFigures& f) { f.longestIdleInTransaction = 724; }),
       d,
       {{Severity::kOther, "idle in tx 12:04"}}},
      {"a transaction open two hours",
       with([](ServerFigures& f) { f.oldestTransaction = 7200; }),
       d,
       {{Severity::kOther, "tx open 2:00:00"}}},
      {"a standby 5:30 behind",
       with([](ServerFigures& f) {
         // For a standby its own replay lag counts: 330 s is 5 minutes and 30 seconds, over the
         // default of 60.
         f.standby = true;
         f.replayLag = 330;
       }),
       d,
       {{Severity::kOther, "lag 5:30"}}},
      {"a primary whose standby is 2:00 behind",
       with([](ServerFigures& f) {
         // Only the largest lag matters here, 120 s against 60; the number of standbys plays no
         // part in the reasons.
         f.standbys = 2;
         f.largestLag = 120;
       }),
       d,
       {{Severity::kOther, "lag 2:00"}}},
      {"a primary's own replay figure says nothing", with([](ServerFigures& f) { f.replayLag = 999; }), d, {}},
      {"everything at once, stricter thresholds",
       with([](ServerFigures& f) {
         // Every figure passes its strict threshold, most by a single second: 11 over 10, 61 over
         // 60, 1 over 0. All five reasons must appear in the order of their severity, which shows
         // that none hides another.
         f.sessions = 60;
         f.waiting = 1;
         f.longestLockWait = 1;
         f.longestIdleInTransaction = 11;
         f.oldestTransaction = 61;
         f.standby = true;
         f.replayLag = 1;
       }),
       strict,
       {{Severity::kConnections, "60 % of connections"},
        {Severity::kWaiting, "1 waiting"},
        {Severity::kOther, "idle in tx 0:11"},
        {Severity::kOther, "tx open 1:01"},
        {Severity::kOther, "lag 0:01"}}},
  };
  // The vectors are compared whole, so severity, wording and order all have to match.
  for (const auto& c : cases) EXPECT_EQ(Reasons(c.figures, c.thresholds), c.want) << c.what;
}

TEST(Figures, ReadFromTheStatementsRowNullsAsNone) {
  using Cell = harness::MemoryResult::Cell;
  // The cells stand in the order of the query's columns. The empty one at position 9 is the
  // longest idle transaction, and the one at 13 the replay lag, which a primary doesn't have.
  harness::MemoryResult row({{"15.8 (Debian 15.8-1)", "3600", "12", "100", "3", "4", "2", "1", "7", std::nullopt, "30",
                              "9", "f", std::nullopt, "1", "4"}},
                            16);
  auto f = FiguresFrom(row);
  ASSERT_TRUE(f.ok()) << f.error().message();
  EXPECT_EQ(f.value().version, "15.8");
  EXPECT_EQ(f.value().uptime, 3600);
  // 12 sessions of 100 - 3 = 97 make 12.37 %, rounded down to 12.
  EXPECT_EQ(f.value().usedPercent(), 12);
  EXPECT_EQ(f.value().longestLockWait, 7);
  // A null has to stay nothing; read as 0 it would claim that a session had just gone idle in a
  // transaction.
  EXPECT_EQ(f.value().longestIdleInTransaction, std::nullopt);
  EXPECT_EQ(f.value().largestLag, 4);
  EXPECT_FALSE(f.value().standby);
  // The same row with an uptime that is no number. One bad required cell fails the whole result,
  // while the empty optional cells beside it would be accepted.
  harness::MemoryResult broken(
      {{"15.8", "x", "12", "100", "3", "4", "2", "1", Cell(), Cell(), Cell(), Cell(), "f", Cell(), "0", Cell()}}, 16);
  EXPECT_FALSE(FiguresFrom(broken).ok());
  // Any statistics view named without its schema would be looked up through the search path, where
  // another object could take its name.
  EXPECT_EQ(FleetStatement().sql.find("from pg_stat"), std::string::npos) << "names in pg_catalog";
}

TEST(DownState, FailuresInWords) {
  using status::Error;
  struct Case {
    Error error;
    bool refused;
    std::string want;
  };
  // Several cases pin the order of the checks. The refused login is known by its flag alone, as no
  // branch looks for its code. The administrator's shutdown contains "terminating connection" but
  // must be settled by its code first. The two with code 57P03 differ only in their text, and the
  // last matches nothing, so its first line is used with the tab turned into a space.
  const std::vector<Case> cases = {
      {Error::Fail("connection to server at \"127.0.0.3\", port 5432 failed: Connection refused\n\tIs the server "
                   "running on that host and accepting TCP/IP connections?"),
       false, "connection refused"},
      {Error::Fail("could not translate host name \"db.invalid\" to address: Name or service not known"), false,
       "no such host"},
      {Error::Fail("FATAL:  password authentication failed for user \"ann\"", "28P01"), true, "login refused"},
      {Error::Fail("FATAL:  sorry, too many clients already", "53300"), false, "too many connections"},
      {Error::Fail("FATAL:  the database system is starting up", "57P03"), false, "starting up"},
      {Error::Fail("FATAL:  the database system is shutting down", "57P03"), false, "shutting down"},
      {Error::Fail("FATAL:  terminating connection due to administrator command", "57P01"), false, "shutting down"},
      {Error::Fail("ERROR:  canceling statement due to statement timeout", "57014"), false, "statement timed out"},
      {Error::Fail("connection to server \"10.1.1.1\" failed: no answer in 15 s"), false, "no answer"},
      {Error::Fail("connection to server at \"10.1.1.1\", port 5432 failed: expected authentication request "
                   "from server, but received H"),
       false, "not a PostgreSQL server"},
      {Error::Fail("server closed the connection unexpectedly\n\tThis probably means the server terminated "
                   "abnormally"),
       false, "connection lost"},
      {Error::Fail("reading the server needs PostgreSQL 10 or later; the server runs 9.6"), false,
       "older than PostgreSQL 10"},
      {Error::Fail("something\tnew\nand more"), false, "something new"},
  };
  for (const auto& c : cases) EXPECT_EQ(DownState(c.error, c.refused), c.want) << c.error.message();
}

}  // namespace
}  // namespace gui
