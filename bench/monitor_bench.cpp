// The monitor's client-side cost for a large server, on synthetic rows and
// an in-memory canvas: applying a summary of 1,000 users (sorting, the
// table's rows, the status line) and drawing the whole screen; and for the
// sessions panel, a result of 500 or 10,000 sessions with queries of up to
// 1 KB made into the panel's rows, put on screen (the rows before freed),
// then filtered, sorted and drawn; and the detail of one session, its read
// (with locks, a progress view and a query of 1 KB to 64 KB) shaped, shown
// and drawn; and the history of reads: keeping a read, an hour of reads in
// its budget, and a stored read shaped, shown and drawn again.
//
// The results are held in memory as libpq holds them (a text per cell, a
// null apart). What this leaves out is libpq's own work before the panel
// sees a result: reading the server's messages from the socket and parsing
// them into a result, and freeing that result once the panel has its rows;
// bench/monitor measures the whole program with those.
//
//   build/bench/bench/monitor_bench [--benchmark_filter=Sessions]
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "internal/gui/active_sessions.h"
#include "internal/gui/detail.h"
#include "internal/gui/gui.h"
#include "internal/gui/history.h"
#include "lib/settings/store.h"

namespace {

model::Sessions syntheticSummary(int users) {
  std::mt19937 gen(42);
  std::uniform_int_distribution<int> count(1, 200);
  model::Sessions rows;
  for (int i = 0; i < users; ++i) {
    rows.push_back(
        std::make_shared<model::Session>(model::Session{"app_user_" + std::to_string(gen() % 100000), count(gen)}));
  }
  return rows;
}

struct Monitor {
  std::unique_ptr<gui::Gui> g;
  std::shared_ptr<gui::activeSessions> panel;

  Monitor() {
    // The first read goes to an address where nothing listens: refused at once.
    g = gui::Gui::New(database::Database::New({"pw", "127.0.0.3", "db", "user"}).value());
    panel = gui::newSessions(*g);
    panel->Focus();
  }
};

void BM_ApplySummary(benchmark::State& state) {
  Monitor m;
  const auto rows = syntheticSummary(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    m.panel->showRead(*m.g, gui::Read{rows, "12:00:00"});
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_ApplySummary)->Arg(50)->Arg(1000);

void BM_DrawScreen(benchmark::State& state) {
  Monitor m;
  m.panel->showRead(*m.g, gui::Read{syntheticSummary(static_cast<int>(state.range(0))), "12:00:00"});
  tui::MemoryCanvas canvas(200, 50);
  m.panel->SetRect({0, 0, 200, 50});
  for (auto _ : state) {
    canvas.Reset();
    m.panel->Draw(canvas);
    benchmark::DoNotOptimize(canvas.At(1, 1));
  }
}
BENCHMARK(BM_DrawScreen)->Arg(50)->Arg(1000);

void BM_ApplyAndDraw(benchmark::State& state) {
  Monitor m;
  const auto rows = syntheticSummary(static_cast<int>(state.range(0)));
  tui::MemoryCanvas canvas(200, 50);
  m.panel->SetRect({0, 0, 200, 50});
  for (auto _ : state) {
    m.panel->showRead(*m.g, gui::Read{rows, "12:00:00"});
    canvas.Reset();
    m.panel->Draw(canvas);
    benchmark::DoNotOptimize(canvas.At(1, 1));
  }
}
BENCHMARK(BM_ApplyAndDraw)->Arg(1000);

// Sessions as a busy server has them: 50 roles over 5 databases, mostly
// idle, some waiting on locks, with last queries of 30 to 1,000 bytes (what
// pg_stat_activity keeps of a query is 1 KB), some on several lines.
std::vector<model::Activity> syntheticSessions(int n) {
  std::mt19937 gen(7);
  const std::string words =
      "select o.id, sum(l.amount) from orders o join lines l on l.order_id = o.id where o.customer = $1 ";
  std::vector<model::Activity> rows;
  rows.reserve(static_cast<size_t>(n));
  for (int i = 0; i < n; ++i) {
    model::Activity a;
    a.Pid = 10000 + i;
    a.Username = "app_role_" + std::to_string(gen() % 50);
    a.Database = "sales_" + std::to_string(gen() % 5);
    a.Application = i % 3 == 0 ? "psql" : "billing-worker-" + std::to_string(gen() % 7);
    a.Client = "10.0." + std::to_string(gen() % 255) + "." + std::to_string(gen() % 255);
    a.State = i % 10 == 0 ? "active" : i % 17 == 0 ? "idle in transaction" : "idle";
    if (i % 97 == 0) {
      a.Wait = "Lock relation";
      a.BlockedBy = {10000 + static_cast<int64_t>(gen() % static_cast<unsigned>(n))};
    }
    a.Seconds = static_cast<int64_t>(gen() % 100000);
    const size_t length = 30 + gen() % 971;
    while (a.Query.size() < length) a.Query += words;
    a.Query.resize(length);
    if (i % 5 == 0) a.Query.replace(length / 2, 1, "\n    ");
    a.Self = i == n / 2;
    rows.push_back(std::move(a));
  }
  return rows;
}

// A statement's result in memory, as libpq holds one: a text per cell.
class MemoryResult : public database::Result {
 public:
  explicit MemoryResult(std::vector<std::vector<std::optional<std::string>>> rows) : rows_(std::move(rows)) {}
  int Rows() const override { return static_cast<int>(rows_.size()); }
  int Columns() const override { return rows_.empty() ? 0 : static_cast<int>(rows_[0].size()); }
  bool Null(int row, int col) const override { return !cell(row, col).has_value(); }
  std::string_view Text(int row, int col) const override {
    const auto& c = cell(row, col);
    return c ? std::string_view(*c) : std::string_view();
  }

 private:
  const std::optional<std::string>& cell(int row, int col) const {
    return rows_[static_cast<size_t>(row)][static_cast<size_t>(col)];
  }
  std::vector<std::vector<std::optional<std::string>>> rows_;
};

// The sessions panel's statement's result for `sessions`.
// The server's clock in the results: the same at every read.
constexpr int64_t kClock = 1798970400000000;

MemoryResult sessionsResult(const std::vector<model::Activity>& sessions) {
  std::vector<std::vector<std::optional<std::string>>> rows;
  rows.reserve(sessions.size());
  for (const auto& a : sessions) {
    std::string blockers;
    for (int64_t pid : a.BlockedBy) blockers += (blockers.empty() ? "" : ",") + std::to_string(pid);
    rows.push_back({std::to_string(a.Pid), a.Username, a.Database, a.Application, a.Client, a.State, a.Wait,
                    blockers.empty() ? std::nullopt : std::optional<std::string>(blockers),
                    std::to_string(kClock - a.Seconds.value_or(0) * 1000000), a.Query, a.Self ? "t" : "f",
                    std::to_string(1767225600000000 + a.Pid), "client backend", "t", "0", "100",
                    std::to_string(kClock)});
  }
  return MemoryResult(std::move(rows));
}

// A monitor with no connection at all: the sessions panel on its own.
struct SessionsMonitor {
  std::unique_ptr<gui::Gui> g;
  std::shared_ptr<gui::TablePanel> panel;
  gui::Shaper shaper;
  tui::MemoryCanvas canvas{200, 50};

  SessionsMonitor() {
    g = gui::Gui::New(database::Database::New({"pw", "127.0.0.3", "db", "user"}).value());
    panel = gui::MakePanels(*g).at(1);
    shaper = panel->MakeShaper();
    panel->Focus();
    panel->SetRect({0, 0, 200, 50});
  }
  std::unique_ptr<gui::Shaped> shape(const database::Result& r) { return shaper(r).value(); }
  void show(const database::Result& r) { panel->Show(shape(r), "12:00:00"); }
  void draw() {
    canvas.Reset();
    panel->Draw(canvas);
    benchmark::DoNotOptimize(canvas.At(1, 1));
  }
};

// A result made into the panel's rows: each text copied out of the result,
// flattened and measured. What it makes is freed outside the timing.
void BM_SessionsShape(benchmark::State& state) {
  SessionsMonitor m;
  const auto result = sessionsResult(syntheticSessions(static_cast<int>(state.range(0))));
  for (auto _ : state) {
    auto shaped = m.shape(result);
    benchmark::DoNotOptimize(shaped);
    state.PauseTiming();
    shaped.reset();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_SessionsShape)->Arg(500)->Arg(10000)->Unit(benchmark::kMillisecond);

// Rows made ready becoming the panel's (the default sort; the rows before
// freed), then the screen drawn.
void BM_SessionsShowAndDraw(benchmark::State& state) {
  SessionsMonitor m;
  const auto result = sessionsResult(syntheticSessions(static_cast<int>(state.range(0))));
  for (auto _ : state) {
    state.PauseTiming();
    auto shaped = m.shape(result);
    state.ResumeTiming();
    m.panel->Show(std::move(shaped), "12:00:00");
    m.draw();
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_SessionsShowAndDraw)->Arg(500)->Arg(10000)->Unit(benchmark::kMillisecond);

// A whole read as the loop thread takes it: shaped, shown (the rows before
// freed) and drawn.
void BM_SessionsRead(benchmark::State& state) {
  SessionsMonitor m;
  const auto result = sessionsResult(syntheticSessions(static_cast<int>(state.range(0))));
  for (auto _ : state) {
    m.show(result);
    m.draw();
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_SessionsRead)->Arg(500)->Arg(10000)->Unit(benchmark::kMillisecond);

// A filter typed at the prompt, on every column and on one, then cleared;
// each followed by a draw.
void BM_SessionsFilter(benchmark::State& state) {
  SessionsMonitor m;
  m.show(sessionsResult(syntheticSessions(10000)));
  const char* terms[] = {"orders", "user=role_1", ""};
  size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(m.panel->SetFilter(terms[i++ % 3]).ok());
    m.draw();
  }
}
BENCHMARK(BM_SessionsFilter)->Unit(benchmark::kMillisecond);

// s: the sort moved to the next column (texts and numbers in turn), then a draw.
void BM_SessionsSort(benchmark::State& state) {
  SessionsMonitor m;
  m.show(sessionsResult(syntheticSessions(10000)));
  for (auto _ : state) {
    m.panel->NextSort();
    m.draw();
  }
}
BENCHMARK(BM_SessionsSort)->Unit(benchmark::kMillisecond);

// Everything a user sees happen to 10,000 sessions in a row: a read shaped
// and shown, a filter, a sort, each drawn.
void BM_SessionsAll(benchmark::State& state) {
  SessionsMonitor m;
  const auto result = sessionsResult(syntheticSessions(10000));
  for (auto _ : state) {
    m.show(result);
    m.draw();
    benchmark::DoNotOptimize(m.panel->SetFilter("state=idle").ok());
    m.draw();
    m.panel->NextSort();
    m.draw();
    benchmark::DoNotOptimize(m.panel->SetFilter("").ok());
    m.panel->ReverseSort();
  }
}
BENCHMARK(BM_SessionsAll)->Unit(benchmark::kMillisecond);

// The detail statement's result for one session with a query of `bytes`
// bytes on several lines, 6 locks and a progress view of 8 columns, read
// `later` seconds after the first (the times and the query differ).
MemoryResult detailResult(size_t bytes, int later) {
  auto row = [](int kind, int order, std::vector<std::optional<std::string>> texts) {
    std::vector<std::optional<std::string>> r{std::to_string(kind), std::to_string(order)};
    for (auto& t : texts) r.push_back(std::move(t));
    r.resize(28);
    return r;
  };
  const int64_t now = 1767268800000000 + later * int64_t{1000000};
  auto ago = [now](int64_t s) { return std::to_string(now - s * 1000000); };
  std::string query;
  const std::string words = "select o.id, sum(l.amount) from orders o join lines l on l.order_id = o.id\n";
  while (query.size() < bytes) query += words;
  query.resize(bytes);
  query[0] = later % 2 == 0 ? 's' : 'S';
  std::vector<std::vector<std::optional<std::string>>> rows;
  rows.push_back(row(0, 0,
                     {"4711",
                      "app_role_7",
                      "sales_1",
                      "billing-worker-3",
                      "10.0.3.4",
                      "51234",
                      std::nullopt,
                      "client backend",
                      "active",
                      "Lock",
                      "relation",
                      ago(86400),
                      ago(65),
                      ago(5),
                      ago(5),
                      std::to_string(now),
                      "1234",
                      "1230",
                      std::nullopt,
                      query,
                      std::to_string(query.size()),
                      "1048576",
                      "false",
                      "4712,4713",
                      "4720",
                      "0"}));
  for (int i = 0; i < 6; ++i) {
    rows.push_back(row(1, i == 0 ? 0 : 1,
                       {"relation", i == 0 ? "ShareLock" : "RowExclusiveLock", i == 0 ? "false" : "true", "sales_1",
                        "public.orders_" + std::to_string(i), std::to_string(16384 + i)}));
  }
  const char* columns[] = {"pid",   "datid",           "datname",           "relid",
                           "phase", "heap_blks_total", "heap_blks_scanned", "index_vacuum_count"};
  for (int i = 0; i < 8; ++i) {
    rows.push_back(row(2, 1000 + i, {"vacuum", columns[i], std::to_string(1000 * i), "public.orders_0"}));
  }
  return MemoryResult(std::move(rows));
}

// A read of the detail as the loop thread takes it: shaped, shown and the
// screen drawn. Each read differs from the one before in its times and its
// query, so that everything is wrapped again, as after a new query.
void BM_DetailRead(benchmark::State& state) {
  SessionsMonitor m;
  model::Activity session;
  session.Pid = 4711;
  session.Username = "app_role_7";
  session.Database = "sales_1";
  session.BackendStart = 1767268800000000 - 86400 * int64_t{1000000};
  gui::DetailView view(*m.g, session);
  const gui::Shaper shaper = view.MakeShaper(150000);
  const MemoryResult results[] = {detailResult(static_cast<size_t>(state.range(0)), 0),
                                  detailResult(static_cast<size_t>(state.range(0)), 2)};
  size_t i = 0;
  for (auto _ : state) {
    view.Show(shaper(results[i++ % 2]).value(), "12:00:00");
    m.canvas.Reset();
    view.Draw(m.canvas, {1, 2, 198, 46});
    benchmark::DoNotOptimize(view.StatusText());
    benchmark::DoNotOptimize(m.canvas.At(1, 1));
  }
}
BENCHMARK(BM_DetailRead)->Arg(1024)->Arg(4096)->Arg(65536)->Arg(1 << 20)->Unit(benchmark::kMicrosecond);

// The history of reads, on the sessions panel's reads as they will be once
// its times are timestamps: 16 columns, queries of 30 to 1,000 bytes drawn
// from an application's few hundred statements, and at each read a number
// of sessions that did something since the read before (a new state, query
// and query start), the rest as they were.
class SessionsServer {
 public:
  // The column of the server's clock, which the history keeps once a read.
  static constexpr size_t kClockColumn = 16;

  explicit SessionsServer(int sessions) : gen_(11) {
    const std::string words =
        "select o.id, sum(l.amount) from orders o join lines l on l.order_id = o.id where o.customer = $1 ";
    for (int i = 0; i < 300; ++i) {
      const size_t length = 30 + gen_() % 971;
      std::string q;
      while (q.size() < length) q += words;
      q.resize(length);
      q.replace(q.size() / 3, 1, std::to_string(i));
      statements_.push_back(std::move(q));
    }
    const auto base = sessionsResult(syntheticSessions(sessions));
    rows_.resize(static_cast<size_t>(sessions));
    for (int i = 0; i < sessions; ++i) {
      auto& row = rows_[static_cast<size_t>(i)];
      for (int c = 0; c < base.Columns(); ++c) {
        row.push_back(base.Null(i, c) ? std::nullopt : std::optional<std::string>(base.Text(i, c)));
      }
      row[8] = std::to_string(now_ - static_cast<int64_t>(gen_() % 100000) * 1000000);
      row[9] = statements_[gen_() % statements_.size()];
    }
  }
  // The next read, 2 s later, with `changing` sessions changed.
  MemoryResult next(int changing) {
    now_ += 2000000;
    // A prime stride, so that no session changes twice in a read.
    for (int k = 0; k < changing; ++k) {
      cursor_ = (cursor_ + 7919) % rows_.size();
      auto& row = rows_[cursor_];
      row[5] = *row[5] == "active" ? "idle" : "active";
      row[8] = std::to_string(now_);
      row[9] = statements_[gen_() % statements_.size()];
    }
    // The server's clock, on every row, new at every read.
    const std::string clock = std::to_string(now_);
    for (auto& row : rows_) row[kClockColumn] = clock;
    return MemoryResult(rows_);
  }

 private:
  std::mt19937 gen_;
  int64_t now_ = 1767225600000000;
  size_t cursor_ = 0;
  std::vector<std::string> statements_;
  std::vector<std::vector<std::optional<std::string>>> rows_;
};

// Keeping one read of `range(0)` sessions of which `range(1)` changed since
// the read before (two reads kept in turn), in a history at its steady
// state: the oldest reads going and freed as the new come. Compare with
// BM_SessionsRead, the refresh that makes the read.
void BM_HistoryKeep(benchmark::State& state) {
  SessionsServer server(static_cast<int>(state.range(0)));
  const MemoryResult reads[] = {server.next(0), server.next(static_cast<int>(state.range(1)))};
  gui::History history;
  history.SetClockColumns("sessions", {static_cast<int>(SessionsServer::kClockColumn)});
  int64_t at = 0;
  size_t i = 0;
  for (int k = 0; k < 2000; ++k) history.Keep("sessions", at++, reads[i++ % 2]);
  const size_t before = history.Bytes();
  for (auto _ : state) {
    benchmark::DoNotOptimize(history.Keep("sessions", at++, reads[i++ % 2]));
  }
  state.counters["bytes_per_read"] =
      static_cast<double>(history.Bytes()) / static_cast<double>(std::max<size_t>(1, history.Records()));
  benchmark::DoNotOptimize(before);
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_HistoryKeep)
    ->Args({500, 0})
    ->Args({500, 5})
    ->Args({500, 50})
    ->Args({500, 500})
    ->Args({2000, 0})
    ->Args({2000, 40})
    ->Unit(benchmark::kMicrosecond);

// An hour of the sessions panel at 2,000 sessions: 1,800 reads at the 2 s
// period into the 64 MB budget, `range(0)` sessions changing at each read
// (20: 1 %, 200: 10 %). Says how many minutes the budget held at the end
// and what the history holds.
void BM_HistoryHour(benchmark::State& state) {
  for (auto _ : state) {
    SessionsServer server(2000);
    gui::History history;
    history.SetClockColumns("sessions", {static_cast<int>(SessionsServer::kClockColumn)});
    size_t last = 0;
    const int changing = static_cast<int>(state.range(0));
    for (int k = 0; k < 1800; ++k) last = history.Keep("sessions", k, server.next(changing));
    const gui::Record* oldest = history.Nearest("sessions", 0);
    state.counters["minutes"] = static_cast<double>(last - oldest->order + 1) * 2 / 60;
    state.counters["MB"] = static_cast<double>(history.Bytes()) / (1 << 20);
    state.counters["KB_per_read"] =
        static_cast<double>(history.Bytes()) / 1024 / static_cast<double>(history.Records());
  }
}
BENCHMARK(BM_HistoryHour)->Arg(0)->Arg(20)->Arg(40)->Arg(100)->Arg(200)->Iterations(1)->Unit(benchmark::kMillisecond);

// Stepping back one read at 2,000 sessions: a stored read shaped again by
// the sessions panel's Shaper, shown and drawn (the two latest reads in
// turn, 40 sessions apart).
void BM_HistoryStepBack(benchmark::State& state) {
  SessionsMonitor m;
  SessionsServer server(static_cast<int>(state.range(0)));
  gui::History history;
  history.SetClockColumns("sessions", {static_cast<int>(SessionsServer::kClockColumn)});
  for (int k = 0; k < 300; ++k) history.Keep("sessions", k, server.next(40));
  const gui::Record* latest = history.Latest("sessions");
  const std::shared_ptr<const gui::StoredResult> stored[] = {latest->result,
                                                             history.Before("sessions", latest->order)->result};
  size_t i = 0;
  for (auto _ : state) {
    m.show(*stored[i++ % 2]);
    m.draw();
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_HistoryStepBack)->Arg(2000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
