// The monitor's client-side cost for a large server: applying a summary of
// 1,000 users (sorting, the table's rows, the status line) and drawing the
// whole screen, on synthetic rows and an in-memory canvas.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <random>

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

}  // namespace

BENCHMARK_MAIN();
