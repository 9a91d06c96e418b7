// The monitor's client-side cost for a large server, on synthetic rows and
// an in-memory canvas: applying a summary of 1,000 users (sorting, the
// table's rows, the status line) and drawing the whole screen; and for the
// sessions panel, a read of 500 or 10,000 sessions with queries of up to
// 1 KB made ready (on the worker thread in the program) and applied (on the
// loop thread), then filtered, sorted and drawn.
//
//   build/bench/bench/monitor_bench [--benchmark_filter=Sessions]
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "internal/gui/gui.h"
#include "lib/settings/store.h"

namespace {

model::Sessions syntheticSummary(int users) {
  std::mt19937 gen(42);
  std::uniform_int_distribution<int> count(1, 200);
  model::Sessions rows;
  for (int i = 0; i < users; ++i) {
    rows.push_back(std::make_shared<model::Session>(
        model::Session{"app_user_" + std::to_string(gen() % 100000), count(gen)}));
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

// A monitor with no connection at all: the sessions panel on its own.
struct SessionsMonitor {
  std::unique_ptr<gui::Gui> g;
  std::shared_ptr<gui::sessionsPanel> panel;
  tui::MemoryCanvas canvas{200, 50};

  SessionsMonitor() {
    g = gui::Gui::New(database::Database::New({"pw", "127.0.0.3", "db", "user"}).value());
    panel = std::make_shared<gui::sessionsPanel>(*g);
    panel->Focus();
    panel->SetRect({0, 0, 200, 50});
  }
  void draw() {
    canvas.Reset();
    panel->Draw(canvas);
    benchmark::DoNotOptimize(canvas.At(1, 1));
  }
};

// A read made ready for the table, as the worker thread does it: its texts
// moved into cells, flattened and measured. The copy of the read that it
// takes over is made, and what it makes freed, outside the timing.
void BM_SessionsPrepare(benchmark::State& state) {
  SessionsMonitor m;
  const auto rows = syntheticSessions(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    state.PauseTiming();
    gui::Outcome<std::vector<model::Activity>> read{rows, "12:00:00"};
    state.ResumeTiming();
    auto prepared = m.panel->Prepare(std::move(read));
    benchmark::DoNotOptimize(prepared);
    state.PauseTiming();
    prepared = {};  // freed outside the timing too
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_SessionsPrepare)->Arg(500)->Arg(10000)->Unit(benchmark::kMillisecond);

// On the loop thread, a read made ready becoming the panel's rows (the
// default sort; the rows before are freed here, where the running program
// leaves a read of 1,000 rows or more to the worker thread), then the
// screen drawn.
void BM_SessionsApplyAndDraw(benchmark::State& state) {
  SessionsMonitor m;
  const auto rows = syntheticSessions(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    state.PauseTiming();
    auto read = m.panel->Prepare({rows, "12:00:00"});
    state.ResumeTiming();
    m.panel->ShowPrepared(std::move(read));
    m.draw();
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_SessionsApplyAndDraw)->Arg(500)->Arg(10000)->Unit(benchmark::kMillisecond);

// Freeing the rows of one read, which the running program does on the worker
// thread for 1,000 rows or more.
void BM_SessionsFreeRows(benchmark::State& state) {
  SessionsMonitor m;
  const auto rows = syntheticSessions(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    state.PauseTiming();
    auto read = m.panel->Prepare({rows, "12:00:00"});
    state.ResumeTiming();
    read = {};
    benchmark::DoNotOptimize(read);
  }
}
BENCHMARK(BM_SessionsFreeRows)->Arg(10000)->Unit(benchmark::kMillisecond);

// A filter typed at the prompt, on every column and on one, then cleared;
// each followed by a draw.
void BM_SessionsFilter(benchmark::State& state) {
  SessionsMonitor m;
  m.panel->showRead({syntheticSessions(10000), "12:00:00"});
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
  m.panel->showRead({syntheticSessions(10000), "12:00:00"});
  for (auto _ : state) {
    m.panel->NextSort();
    m.draw();
  }
}
BENCHMARK(BM_SessionsSort)->Unit(benchmark::kMillisecond);

// Everything a user sees happen to 10,000 sessions in a row: a read applied,
// a filter, a sort, each drawn.
void BM_SessionsAll(benchmark::State& state) {
  SessionsMonitor m;
  const auto rows = syntheticSessions(10000);
  for (auto _ : state) {
    state.PauseTiming();
    gui::Outcome<std::vector<model::Activity>> read{rows, "12:00:00"};
    state.ResumeTiming();
    m.panel->showRead(std::move(read));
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

}  // namespace

BENCHMARK_MAIN();
