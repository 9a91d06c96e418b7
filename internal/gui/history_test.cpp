// The history of reads: stored results read back as the live ones, rows
// shared between reads, the budget over a long run, the lookups by time and
// by order (the clock moving back among them), and the failures and gaps.
#include "internal/gui/history.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace gui {
namespace {

using Cells = std::vector<std::optional<std::string>>;

// A statement's result held as given: a text or a null per cell.
class TextTable : public database::Result {
 public:
  TextTable(int columns, std::vector<Cells> rows) : columns_(columns), rows_(std::move(rows)) {}
  int Rows() const override { return static_cast<int>(rows_.size()); }
  int Columns() const override { return columns_; }
  bool Null(int row, int col) const override { return !cell(row, col).has_value(); }
  std::string_view Text(int row, int col) const override {
    const auto& c = cell(row, col);
    return c ? std::string_view(*c) : std::string_view();
  }
  std::vector<Cells>& rows() { return rows_; }

 private:
  const std::optional<std::string>& cell(int row, int col) const {
    return rows_[static_cast<size_t>(row)][static_cast<size_t>(col)];
  }
  int columns_;
  std::vector<Cells> rows_;
};

::testing::AssertionResult sameCells(const database::Result& want, const database::Result& got) {
  if (want.Rows() != got.Rows() || want.Columns() != got.Columns()) {
    return ::testing::AssertionFailure() << got.Rows() << "x" << got.Columns() << " cells, not " << want.Rows() << "x"
                                         << want.Columns();
  }
  for (int r = 0; r < want.Rows(); ++r) {
    for (int c = 0; c < want.Columns(); ++c) {
      if (want.Null(r, c) != got.Null(r, c) || want.Text(r, c) != got.Text(r, c)) {
        return ::testing::AssertionFailure()
               << "cell " << r << "," << c << " is "
               << (got.Null(r, c) ? "null" : "\"" + std::string(got.Text(r, c)) + "\"") << ", not "
               << (want.Null(r, c) ? "null" : "\"" + std::string(want.Text(r, c)) + "\"");
      }
    }
  }
  return ::testing::AssertionSuccess();
}

// A row of the sessions panel's statement (16 columns), its times as
// timestamps; `version` changes its state, query and query start.
Cells session(int pid, int version = 0) {
  const std::string query =
      "select o.id, sum(l.amount) from orders o join lines l on l.order_id = o.id where o.customer = " +
      std::to_string(pid % 7 * 1000 + version);
  const auto n = [pid](const char* prefix, int modulo) { return prefix + std::to_string(pid % modulo); };
  return {std::to_string(pid),
          n("app_role_", 50),
          n("sales_", 5),
          n("billing-worker-", 7),
          n("10.0.3.", 255),
          version % 2 == 0 ? "idle" : "active",
          "",
          std::nullopt,
          std::to_string(1767225600000000 + int64_t{pid} * 1000 + version),
          query,
          "f",
          std::to_string(1767225000000000 + pid),
          "client backend",
          "t",
          "0",
          "100"};
}

TextTable sessions(int first, int count) {
  std::vector<Cells> rows;
  for (int pid = first; pid < first + count; ++pid) rows.push_back(session(pid));
  return TextTable(16, std::move(rows));
}

TEST(StoredResult, ReadsBackCellByCellAsTheLiveResult) {
  TextTable live(4, {{"1", "", std::nullopt, "two\nlines"},
                     {"2", std::nullopt, "", std::string("nul\0inside", 10)},
                     {"3", "caf\xc3\xa9", "x", ""}});
  History history;
  history.SetClockColumns("v", {2});  // not the same on every row: kept in the rows
  const uint64_t order = history.Keep("v", 1767225600123456, live);
  const Record* record = history.Find("v", order);
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(record->kind, RecordKind::kRead);
  std::shared_ptr<const StoredResult> stored = record->result;
  ASSERT_NE(stored, nullptr);
  EXPECT_TRUE(sameCells(live, *stored));
  EXPECT_EQ(stored->View(), "v");
  EXPECT_EQ(stored->At(), 1767225600123456);
  EXPECT_EQ(stored->Order(), order);

  // A result with no rows keeps its columns; one with no columns its rows.
  const TextTable none(16, {});
  EXPECT_TRUE(sameCells(none, *history.Find("v", history.Keep("v", 2, none))->result));
  const TextTable empty(0, {{}, {}});
  EXPECT_TRUE(sameCells(empty, *history.Find("v", history.Keep("v", 3, empty))->result));

  // A result held outlives the history.
  auto another = std::make_unique<History>();
  const uint64_t kept = another->Keep("v", 4, live);
  stored = another->Find("v", kept)->result;
  another.reset();
  EXPECT_TRUE(sameCells(live, *stored));
}

TEST(StoredResult, AClockColumnIsKeptOnceAndReadsBackInItsPlace) {
  History history;
  history.SetClockColumns("sessions", {1, 3});
  TextTable live(4, {{"1", "12:00:00", "a", std::nullopt}, {"2", "12:00:00", "b", std::nullopt}});
  const auto& stored = *history.Find("sessions", history.Keep("sessions", 1, live))->result;
  EXPECT_TRUE(sameCells(live, stored));
  // Column 3 was null on every row; a declared column that is not the same
  // on every row stays in the rows.
  live.rows()[1][3] = "later";
  EXPECT_TRUE(sameCells(live, *history.Find("sessions", history.Keep("sessions", 2, live))->result));
}

TEST(HistorySharing, AnUnchangedReadCostsAFewBytesARow) {
  History history;
  constexpr int kRows = 2000;
  history.Keep("sessions", 1, sessions(10000, kRows));
  const size_t first = history.Bytes();
  EXPECT_GT(first, size_t{kRows} * 200) << "a row of 16 columns and a query holds more than 200 bytes";

  // The same rows again, as a new result from the server.
  history.Keep("sessions", 2, sessions(10000, kRows));
  const size_t unchanged = history.Bytes() - first;
  EXPECT_LE(unchanged, size_t{kRows} * 5) << unchanged << " bytes for an unchanged read";

  // Three sessions changed: their rows are kept anew, the others shared.
  TextTable changed = sessions(10000, kRows);
  for (int i : {0, 999, 1999}) changed.rows()[static_cast<size_t>(i)] = session(10000 + i, 1);
  const size_t before = history.Bytes();
  const uint64_t order = history.Keep("sessions", 3, changed);
  EXPECT_LE(history.Bytes() - before, size_t{kRows} * 5 + size_t{3} * 400);
  EXPECT_TRUE(sameCells(changed, *history.Find("sessions", order)->result));
  // The read before still reads as it was.
  EXPECT_TRUE(sameCells(sessions(10000, kRows), *history.Before("sessions", order)->result));
}

TEST(HistorySharing, RowsAreSharedWhenSessionsCameOrWentBetweenThem) {
  History history;
  history.Keep("sessions", 1, sessions(10000, 1000));
  const size_t first = history.Bytes();
  // Sessions 10000 to 10009 and 10500 to 10519 ended, 20 others began
  // among them: the rest still match the rows of the read before.
  TextTable next = sessions(10010, 990);
  next.rows().erase(next.rows().begin() + 490, next.rows().begin() + 510);
  for (int i = 0; i < 20; ++i) {
    next.rows().insert(next.rows().begin() + static_cast<ptrdiff_t>(40) * i, session(20000 + i));
  }
  history.Keep("sessions", 2, next);
  EXPECT_LE(history.Bytes() - first, size_t{1000} * 5 + size_t{20} * 400);
  EXPECT_TRUE(sameCells(next, *history.Latest("sessions")->result));
}

TEST(HistorySharing, ARowIsSharedOnlyWhenEveryCellIsTheSame) {
  // Each change is to one cell of one row; null and the empty text differ.
  const std::pair<int, std::optional<std::string>> changes[] = {
      {6, std::nullopt}, {7, ""}, {9, "select 2"}, {15, "101"}, {0, "10001 "}};
  for (const auto& [column, text] : changes) {
    History history;
    TextTable live = sessions(10000, 3);
    history.Keep("sessions", 1, live);
    live.rows()[1][static_cast<size_t>(column)] = text;
    const uint64_t order = history.Keep("sessions", 2, live);
    EXPECT_TRUE(sameCells(live, *history.Find("sessions", order)->result)) << "column " << column;
    EXPECT_TRUE(sameCells(sessions(10000, 3), *history.Before("sessions", order)->result)) << "column " << column;
  }
}

TEST(HistorySharing, AClockColumnLetsTheRowsShare) {
  // The server's clock as a 17th column, another at every read.
  auto withClock = [](int64_t now) {
    TextTable r = sessions(10000, 1000);
    for (auto& row : r.rows()) row.push_back(std::to_string(now));
    return TextTable(17, std::move(r.rows()));
  };
  for (bool declared : {false, true}) {
    History history;
    if (declared) history.SetClockColumns("sessions", {16});
    history.Keep("sessions", 1, withClock(1767225600000000));
    const size_t first = history.Bytes();
    const TextTable second = withClock(1767225602000000);
    history.Keep("sessions", 2, second);
    const size_t added = history.Bytes() - first;
    EXPECT_EQ(added <= size_t{1000} * 5, declared) << added << " bytes, declared: " << declared;
    EXPECT_TRUE(sameCells(second, *history.Latest("sessions")->result));
  }
}

// Rows of four columns, `changing` of them different at each read.
struct Churn {
  TextTable result{4, {}};
  int read = 0;
  explicit Churn(int rows) {
    for (int i = 0; i < rows; ++i) {
      result.rows().push_back({std::to_string(10000 + i), "idle", "select * from orders where id = $1", "0"});
    }
  }
  const TextTable& next(int changing) {
    ++read;
    for (int k = 0; k < changing; ++k) {
      auto& row = result.rows()[static_cast<size_t>((read * 7919 + k * 131) % result.Rows())];
      row[1] = read % 2 == 0 ? "idle" : "active";
      row[3] = std::to_string(read);
    }
    return result;
  }
};

TEST(HistoryBudget, ALongRunStaysWithinTheBudgetTheOldestGoingFirst) {
  // About 450 reads fit: the run turns the budget over ten times.
  constexpr size_t kBudget = size_t{4} << 20;
  History history({std::chrono::hours(1), std::chrono::seconds(2), kBudget});
  Churn server(2000);
  // What one read of entirely new rows would add, at most.
  const size_t slack = size_t{2000} * 128;
  uint64_t first = 0;
  uint64_t last = 0;
  size_t most = 0;
  for (int i = 0; i < 5000; ++i) {
    last = history.Keep("sessions", int64_t{i} * 2000000, server.next(4));
    if (first == 0) first = last;
    ASSERT_LE(history.Bytes(), kBudget + slack) << "after read " << i;
    ASSERT_LE(history.Records(), history.MostRecords());
    most = std::max(most, history.Records());
  }
  // The budget held fewer reads than the hour.
  EXPECT_LT(most, size_t{1800});
  EXPECT_GT(most, size_t{250}) << "unchanged rows are not shared";
  EXPECT_EQ(history.Find("sessions", first), nullptr);
  const Record* latest = history.Latest("sessions");
  ASSERT_NE(latest, nullptr);
  EXPECT_EQ(latest->order, last);
  EXPECT_TRUE(sameCells(server.result, *latest->result));
  // The oldest kept is the one after the last that went.
  const Record* oldest = history.Nearest("sessions", 0);
  ASSERT_NE(oldest, nullptr);
  EXPECT_EQ(oldest->order, last - history.Records() + 1);
  EXPECT_EQ(history.Before("sessions", oldest->order), nullptr);
}

TEST(HistoryBudget, TheSpanAtThePeriodBoundsTheRecords) {
  History history({std::chrono::minutes(1), std::chrono::seconds(2), size_t{64} << 20});
  EXPECT_EQ(history.MostRecords(), 30u);
  Churn server(10);
  for (int i = 0; i < 100; ++i) history.Keep("sessions", i, server.next(1));
  EXPECT_EQ(history.Records(), 30u);
  EXPECT_EQ(history.Nearest("sessions", 0)->at, 70);
  // At half the period the minute holds twice as many; at twice, half.
  history.SetLimits({std::chrono::minutes(1), std::chrono::seconds(1), size_t{64} << 20});
  for (int i = 100; i < 200; ++i) history.Keep("sessions", i, server.next(1));
  EXPECT_EQ(history.Records(), 60u);
  history.SetLimits({std::chrono::minutes(1), std::chrono::seconds(4), size_t{64} << 20});
  EXPECT_EQ(history.Records(), 15u);
  EXPECT_EQ(history.Nearest("sessions", 0)->at, 185);
}

TEST(HistoryBudget, WhatGoesIsFreedABoundedAmountAtEachCall) {
  History history;
  Churn server(2000);
  // 60 reads whose every row differs: about 12 MB.
  for (int i = 0; i < 60; ++i) history.Keep("sessions", i, server.next(2000));
  const size_t held = history.Bytes();
  ASSERT_GT(held, size_t{8} << 20);

  // A budget of 1 MB: the records over it go at once, what they hold
  // doesn't.
  constexpr size_t kBudget = size_t{1} << 20;
  history.SetLimits({std::chrono::hours(1), std::chrono::seconds(2), kBudget});
  EXPECT_LE(history.Bytes() - history.Releasing(), kBudget);
  EXPECT_GT(history.Releasing(), size_t{4} << 20);
  // Each call frees at most the rows of its share (the call's own small
  // read, and a bounded number) until all has gone.
  const TextTable small(4, {{"1", "idle", "select 1", "0"}});
  const size_t mostPerCall = (History::kReleasePerCall + 2) * 128;
  int calls = 0;
  while (history.Releasing() > 0 && calls < 1000) {
    const size_t before = history.Releasing();
    history.Keep("other", calls, small);
    EXPECT_LE(before - history.Releasing(), mostPerCall) << "call " << calls;
    ++calls;
  }
  EXPECT_GT(calls, 5);
  EXPECT_EQ(history.Releasing(), 0u);
  EXPECT_LE(history.Bytes(), kBudget);
}

TEST(HistoryBudget, AReadLargerThanTheBudgetIsKeptAsAGap) {
  History history({std::chrono::hours(1), std::chrono::seconds(2), 100000});
  Churn server(2000);
  const uint64_t order = history.Keep("sessions", 1, server.next(0));
  const Record* record = history.Find("sessions", order);
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(record->kind, RecordKind::kGap);
  EXPECT_EQ(record->result, nullptr);
  EXPECT_NE(record->error.find("too large"), std::string::npos) << record->error;
  EXPECT_LE(history.Bytes(), size_t{100000});
}

// Keeps a read of one row in `history` at each of `times`; gives their orders.
std::vector<uint64_t> keepAt(History& history, const std::vector<int64_t>& times) {
  std::vector<uint64_t> orders;
  for (int64_t at : times) {
    orders.push_back(history.Keep("v", at, TextTable(1, {{std::to_string(at)}})));
  }
  return orders;
}

TEST(HistoryLookups, ByTimeAndByOrderAtTheEdges) {
  History history;
  EXPECT_EQ(history.Latest("v"), nullptr);
  EXPECT_EQ(history.Nearest("v", 0), nullptr);
  const std::vector<uint64_t> o = keepAt(history, {1000, 2000, 3000});

  const std::pair<int64_t, int64_t> nearest[] = {
      {-5000, 1000}, {999, 1000},  {1000, 1000},
      {2000, 2000},  {2400, 2000}, {2500, 2000},  // as near to both: the earlier, on screen then
      {2501, 3000},  {3000, 3000}, {999999, 3000},
  };
  for (const auto& [at, want] : nearest) EXPECT_EQ(history.Nearest("v", at)->at, want) << at;
  EXPECT_EQ(history.Latest("v")->order, o[2]);
  EXPECT_EQ(history.Find("v", o[1])->at, 2000);
  EXPECT_EQ(history.Before("v", o[0]), nullptr);
  EXPECT_EQ(history.Before("v", o[1])->order, o[0]);
  EXPECT_EQ(history.After("v", o[1])->order, o[2]);
  EXPECT_EQ(history.After("v", o[2]), nullptr);
  EXPECT_EQ(history.Find("other", o[1]), nullptr);
  EXPECT_EQ(history.Nearest("other", 1000), nullptr);
}

TEST(HistoryLookups, AMinuteBackAndOn) {
  constexpr int64_t kSecond = 1000000;
  History history;
  std::vector<int64_t> times;
  for (int64_t s = 0; s <= 300; s += 2) times.push_back(1767225600 * kSecond + s * kSecond);
  const std::vector<uint64_t> o = keepAt(history, times);
  auto at = [&](const Record* r) { return r == nullptr ? -1 : (r->at - times[0]) / kSecond; };
  const uint64_t at200 = o[100];
  EXPECT_EQ(at(history.Earlier("v", at200, 60 * kSecond)), 140);
  EXPECT_EQ(at(history.Later("v", at200, 60 * kSecond)), 260);
  // Less than a minute to either end: the end.
  EXPECT_EQ(at(history.Earlier("v", o[15], 60 * kSecond)), 0);
  EXPECT_EQ(at(history.Later("v", o[140], 60 * kSecond)), 300);
  // Nothing before the first or after the last; an order that isn't kept
  // gives nothing.
  EXPECT_EQ(history.Earlier("v", o[0], 60 * kSecond), nullptr);
  EXPECT_EQ(history.Later("v", o.back(), 60 * kSecond), nullptr);
  EXPECT_EQ(history.Earlier("v", o.back() + 1, 60 * kSecond), nullptr);

  // Once the oldest have gone, an order that went finds its neighbours.
  history.SetLimits({std::chrono::seconds(100), std::chrono::seconds(2), size_t{64} << 20});
  EXPECT_EQ(history.Find("v", o[0]), nullptr);
  EXPECT_EQ(history.Before("v", o[0]), nullptr);
  EXPECT_EQ(history.After("v", o[0])->order, o[o.size() - 50]);
  EXPECT_EQ(at(history.Earlier("v", o.back(), 3600 * kSecond)), 202);
}

TEST(HistoryLookups, TheClockMovingBackKeepsTheOrderTheReadsWereMadeIn) {
  History history;
  // The wall clock is set back after the second read.
  const std::vector<uint64_t> o = keepAt(history, {100, 200, 50, 150});
  EXPECT_LT(o[1], o[2]);
  EXPECT_EQ(history.Latest("v")->order, o[3]);
  EXPECT_EQ(history.Before("v", o[2])->at, 200);
  EXPECT_EQ(history.After("v", o[1])->at, 50);
  const std::pair<int64_t, int64_t> nearest[] = {{0, 50}, {60, 50}, {90, 100}, {140, 150}, {175, 150}, {900, 200}};
  for (const auto& [at, want] : nearest) EXPECT_EQ(history.Nearest("v", at)->at, want) << at;
  // A minute back is looked for among the reads made before.
  EXPECT_EQ(history.Earlier("v", o[3], 100)->at, 50);
  EXPECT_EQ(history.Earlier("v", o[2], 10)->at, 100);
  EXPECT_EQ(history.Later("v", o[1], 0)->at, 150);
  const auto series = history.Series("v", 10, [](const Record& r) { return static_cast<double>(r.at); });
  EXPECT_EQ(series, (std::vector<std::optional<double>>{100, 200, 50, 150}));

  // Once the read after the jump has gone, the times are in order again.
  history.SetLimits({std::chrono::seconds(4), std::chrono::seconds(2), size_t{64} << 20});
  ASSERT_EQ(history.Records(), 2u);
  keepAt(history, {300});
  EXPECT_EQ(history.Nearest("v", 0)->at, 150);
  EXPECT_EQ(history.Nearest("v", 240)->at, 300);
}

TEST(HistoryRecords, FailuresAndGapsAreKeptFoundAndChartedAsGaps) {
  History history;
  const TextTable one(1, {{"1"}});
  const uint64_t read = history.Keep("sessions", 1000, one, {3, 1});
  const uint64_t failed = history.KeepFailure("sessions", 3000, "could not connect to server: Connection refused");
  history.Keep("locks", 4000, one, {9});
  const uint64_t gap = history.KeepGap("sessions", 5000, "paused");
  const uint64_t again = history.Keep("sessions", 7000, one, {5, 2});

  const Record* f = history.Find("sessions", failed);
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f->kind, RecordKind::kFailed);
  EXPECT_EQ(f->error, "could not connect to server: Connection refused");
  EXPECT_EQ(f->result, nullptr);
  EXPECT_EQ(f->at, 3000);
  EXPECT_EQ(history.Nearest("sessions", 5500)->kind, RecordKind::kGap);
  EXPECT_EQ(history.Nearest("sessions", 5500)->error, "paused");
  // Stepping back from the read after them passes over them; another
  // view's records are not among them.
  EXPECT_EQ(history.Before("sessions", again)->order, gap);
  EXPECT_EQ(history.Before("sessions", gap)->order, failed);
  EXPECT_EQ(history.Before("sessions", failed)->order, read);
  EXPECT_EQ(history.Latest("locks")->figures, std::vector<double>{9});

  const auto active = [](const Record& r) { return std::optional<double>(r.figures.at(1)); };
  using Values = std::vector<std::optional<double>>;
  EXPECT_EQ(history.Series("sessions", 10, active), (Values{1, std::nullopt, std::nullopt, 2}));
  EXPECT_EQ(history.Series("sessions", 2, active), (Values{std::nullopt, 2}));
  EXPECT_EQ(history.Series("nothing", 2, active), Values{});
  // The rows are shared across a gap.
  const size_t before = history.Bytes();
  history.Keep("sessions", 9000, sessions(1, 10));
  const size_t first = history.Bytes() - before;
  history.KeepGap("sessions", 11000, "the server was away");
  const size_t bytes = history.Bytes();
  history.Keep("sessions", 13000, sessions(1, 10));
  EXPECT_LT((history.Bytes() - bytes) * 4, first);
}

}  // namespace
}  // namespace gui
