// The monitor application: building the screen, the keys, and when to read.
#include "internal/gui/gui.h"

#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <optional>

#include "internal/gui/clock.h"
#include "internal/gui/detail.h"
#include "internal/gui/format.h"
#include "internal/model/setting_keys.h"
#include "lib/keys/keys.h"
#include "lib/settings/store.h"
#include "lib/sysio/quiet_input.h"
#include "lib/sysio/sysio.h"
#include "lib/utf8/utf8.h"
#include "logger/logger.h"

namespace gui {

namespace {

using Millis = std::chrono::milliseconds;

// The refresh period: 2 s unless the user halves or doubles it, within
// these bounds.
constexpr Millis kDefaultPeriod{2000};
constexpr Millis kShortestPeriod{500};
constexpr Millis kLongestPeriod{60000};
// The longest wait between tries while failures back off.
constexpr auto kLongestRetry = std::chrono::seconds(60);

// A period as the status line says it: "0.5 s", "4 s".
std::string periodText(Millis period) {
  const int64_t ms = period.count();
  std::string s = std::to_string(ms / 1000);
  if (ms % 1000 != 0) s += "." + std::to_string(ms % 1000 / 100);
  return s + " s";
}

// The label of a panel in the tab bar: a region named after its index.
std::string tabLabel(int index, const std::string& title) {
  return "  [\"" + std::to_string(index) + "\"]" + std::to_string(index + 1) + " " + title + "[\"\"] ";
}

bool isRune(const tui::Key& key, char32_t rune) {
  return key.code == tui::KeyCode::kRune && !key.alt && key.rune == rune;
}

// Writes `bytes` to the terminal behind the screen, around the screen's own
// output (which is out by the time a key is handled).
status::Error writeToTerminal(std::string_view bytes) {
  std::fflush(stdout);
  if (int err = sysio::WriteAll(STDOUT_FILENO, bytes); err != 0) {
    return status::Error::Fail(status::ErrnoText(err));
  }
  return {};
}

// The key help, with the panels' numbers and titles and their own keys.
std::string helpFor(const std::vector<std::shared_ptr<TablePanel>>& all) {
  auto line = [](const std::string& keys, const std::string& what) {
    std::string l = "  " + keys;
    l.resize(std::max<size_t>(l.size() + 1, 21), ' ');
    return l + what + "\n";
  };
  std::string numbers;
  std::string titles;
  for (size_t i = 0; i < all.size(); ++i) {
    numbers += (i == 0 ? "" : ", ") + std::to_string(i + 1);
    titles += (i == 0 ? "" : ", ") + all[i]->Info().title;
  }
  std::string own;
  std::string panelsHelp;
  for (const auto& p : all) {
    for (const auto& [keys, what] : p->Info().keys) own += line(keys, what);
    if (p->Info().help.empty()) continue;
    // A paragraph of its own, with a blank line after it.
    for (size_t at = 0; at < p->Info().help.size();) {
      const size_t end = std::min(p->Info().help.find('\n', at), p->Info().help.size());
      panelsHelp += "  " + p->Info().help.substr(at, end - at) + "\n";
      at = end + 1;
    }
    panelsHelp += "\n";
  }
  return "Keys of the monitor\n"
         "\n" +
         line("Tab, Shift+Tab", "the next, the previous panel") + line(numbers, titles) +
         line("Up, Down", "the previous, the next row") + line("PgUp, PgDn", "a page up, down") +
         line("Home, End", "the first, the last row") +
         "  /                  filter the rows: COLUMN=text keeps the rows whose\n"
         "                     COLUMN holds text, a text alone looks in every\n"
         "                     column (case ignored); nothing clears the filter\n" +
         line("s, S", "sort by the next column, the other way round") +
         line("Space", "pause: the screen stays still, the reads go on; again: live") +
         line("[, ]", "the read before, after the one on screen (the past)") + line("{, }", "a minute back, on") +
         line("Escape", "back from the past to live") +
         line("-, +", "read twice as often, half as often (0.5 s to 60 s)") +
         line("c", "cancel the query of the highlighted session") + line("k", "end the highlighted session") +
         "  Enter              the highlighted session in detail; there the movement\n"
         "                     keys scroll, c and k act on the session, y copies its\n"
         "                     query to the terminal's clipboard, Escape or Enter\n"
         "                     closes the detail\n" +
         line("r", "try again after the server refused the login") + own + line("?", "these keys") +
         line("Ctrl+C", "end the monitor") + "\n" + panelsHelp +
         "  The line under the tab bar charts the sessions, the active sessions and\n"
         "  the sessions waiting on a lock over the reads kept, with the value on\n"
         "  screen and the span; a blank is a read that failed or was not made, the\n"
         "  reversed character the read on screen when in the past. The monitor keeps\n"
         "  its reads for an hour, or as many as historyMegabytes of memory hold (64\n"
         "  MB unless the settings say), the oldest going first.\n"
         "\n"
         "  * marks the monitor's own session.\n"
         "  Up, Down, PgUp, PgDn, Home, End scroll this help; other keys close it.";
}

}  // namespace

std::unique_ptr<Gui> Gui::New(std::shared_ptr<database::Source> db) {
  return std::unique_ptr<Gui>(new Gui(std::move(db)));
}

Gui::Gui(std::shared_ptr<database::Source> db)
    : app(std::make_unique<tui::Application>()),
      panels(std::make_shared<tui::Panels>()),
      db(std::move(db)),
      link_(std::make_shared<Link>(Link{this})),
      prompt_("/", 1 << 16) {
  prompt_.SetLabelWidth(1);
  prompt_.SetLabelStyle({});
  prompt_.SetFieldStyle({});
  // The history's memory, from the settings (read, not written): a value
  // that isn't a whole number of megabytes from 1 to 65536 keeps the
  // default, and is said once in the event log.
  History::Limits limits;
  const std::string budget = settings::Global().GetString(model::keys::kHistoryMegabytes);
  if (!budget.empty()) {
    int64_t mb = 0;
    auto [end, ec] = std::from_chars(budget.data(), budget.data() + budget.size(), mb);
    if (ec == std::errc() && end == budget.data() + budget.size() && mb >= 1 && mb <= 65536) {
      limits.bytes = static_cast<size_t>(mb) << 20;
    } else {
      logger::Lgr({"warn",
                   {{"key", std::string(model::keys::kHistoryMegabytes)}, {"value", budget}},
                   "not a number in range: the default applies"});
    }
  }
  history_.SetLimits(limits);
  // The user's locale, whatever character type the screen sets for itself.
  glyphs_ = chart::GlyphsOfEnvironment();
}

Gui::~Gui() {
  // What the loop and the source still hold finds the monitor gone.
  link_->monitor = nullptr;
  db->Abandon();
  releasePanels();
}

void Gui::releasePanels() {
  // The loop holds the screen, and with it the panels, until it goes
  // itself: a panel that reads for itself (the servers panel's connections)
  // ends its work on the loop now, while the loop is whole.
  state.panels.panel.clear();
  app->SetRoot(nullptr, true);
  panels.reset();
}

template <typename F>
auto Gui::guarded(F fn) {
  std::weak_ptr<Link> held = link_;
  return [held, fn](auto&&... args) {
    auto l = held.lock();
    if (l && l->monitor != nullptr) fn(*l->monitor, std::forward<decltype(args)>(args)...);
  };
}

std::string Gui::Where() const {
  // Shown as the panels show names: nothing in a profile breaks the status
  // line or hides in it.
  return "host " + flatten(db->Hostname()) + "  database " + flatten(db->DatabaseName());
}

std::string Gui::StatusStart() const {
  std::string s = Where();
  if (Encrypted()) s += "  TLS";
  const std::string paused = Paused();
  if (!paused.empty()) s += "  " + paused;
  const std::string period = Period();
  if (!period.empty()) s += "  " + period;
  return s;
}

void Gui::initPanels() {
  state.tabBar = std::make_shared<tui::TextView>();
  state.tabBar->SetRegions(true);
  std::vector<std::shared_ptr<TablePanel>> all = MakePanels(*this);
  logger::Lgr({"info", {{"initPanels", "ran"}}, "got this far"});
  for (size_t i = 0; i < all.size(); ++i) {
    // The first panel goes in last, so that it is in front.
    const auto& p = all[all.size() - 1 - i];
    panels->AddPanel(p->name(), p, true, p == all.front());
  }
  for (size_t i = 0; i < all.size(); ++i) {
    state.tabBar->Write(tabLabel(static_cast<int>(i), all[i]->Info().title));
    state.panels.panel.push_back(all[i]);
  }
  helpText_ = helpFor(all);
  state.tabBar->Highlight({std::to_string(state.panels.currentPanel)});
  app->SetRoot(panels, true);
  app->SetInputCapture([this](const tui::Key& key) { return HandleKey(key); });
}

// While the first connection is being made, before the screen is taken
// over: once it has taken a second, a line under the chooser says so and
// counts the seconds; it is erased again when the wait ends. A connection
// made at once prints nothing.
class ConnectingLine {
 public:
  ConnectingLine(database::Source& db, std::string host) : db_(db), host_(std::move(host)) {
    if (isatty(STDOUT_FILENO) == 0) return;
    db_.SetConnectProgress([this](int seconds) {
      shown_ = true;
      // A line of the terminal's own: a failed write leaves nothing to mend.
      (void)sysio::WriteAll(STDOUT_FILENO,
                            "\rconnecting to " + host_ + " \u2026 " + std::to_string(seconds) + " s\x1b[K");
    });
  }
  ~ConnectingLine() {
    db_.SetConnectProgress(nullptr);
    if (shown_) (void)sysio::WriteAll(STDOUT_FILENO, "\r\x1b[K");
  }
  ConnectingLine(const ConnectingLine&) = delete;
  ConnectingLine& operator=(const ConnectingLine&) = delete;

 private:
  database::Source& db_;
  std::string host_;
  bool shown_ = false;
};

status::Error Gui::Start() {
  {
    // The first read may take long (a host that doesn't answer); what is
    // typed meanwhile is neither echoed under the chooser nor kept.
    sysio::QuietInput quiet(STDIN_FILENO);
    ConnectingLine connecting(*db, flatten(db->Hostname()));
    initPanels();
  }
  logger::Lgr({"info", {{"init", "ran"}}, "got this far"});

  // A login refused at the first read is not tried again until r.
  held_ = current().Refused();
  if (!current().Error().empty()) {
    failing_ = true;
    logger::Lgr({"warn", {{"host", db->Hostname()}, {"error", current().Error()}}, "the monitor lost the server"});
  }
  running_ = true;
  refresh_ = app->After(period_, guarded([](Gui& g) {
                          g.refresh_ = 0;
                          g.readNow();
                        }));
  status::Error err = app->Run();
  running_ = false;
  // A read still out is left behind: its answer, if it comes, reaches
  // nothing.
  db->Abandon();
  reading_ = false;
  return err;
}

void Gui::Stop() { app->Stop(); }

TablePanel& Gui::current() { return panelAt(state.panels.currentPanel); }

TablePanel& Gui::panelAt(int index) {
  return static_cast<TablePanel&>(*state.panels.panel[static_cast<size_t>(index)]);
}

bool Gui::OnScreen(const TablePanel& p) const {
  const auto at = static_cast<size_t>(state.panels.currentPanel);
  return at < state.panels.panel.size() && state.panels.panel[at].get() == static_cast<const panel*>(&p);
}

void Gui::requestRead() {
  if (reading_ && !readsOwn()) {
    // The read under way is followed by this one once it is back.
    readAgain_ = true;
    return;
  }
  readNow();
}

void Gui::cancelRefresh() {
  if (refresh_ != 0) app->Cancel(refresh_);
  refresh_ = 0;
}

void Gui::readNow() {
  cancelRefresh();
  // Reads go on while paused or stepping back: into the history.
  if (!running_) return;
  if (readsOwn()) return readOwn(current());
  if (reading_ || held_) return;
  TablePanel& p = current();
  reading_ = true;
  readAgain_ = false;
  readSince_ = Clock::now();
  gapsKept_ = 0;
  const int index = state.panels.currentPanel;
  // While the detail of a session is open, it is read instead of the panel.
  const uint64_t view = openView();
  const int version = db->ServerVersion();
  // The handler holds values: the shaper, what the read is for, and the
  // link, which is null once the monitor has ended.
  readingView_ = view != 0 ? "detail" + server_ : viewOf(p);
  Shaper shaper = detail_ ? detail_->MakeShaper(version) : p.MakeShaper();
  database::Statement statement = detail_ ? detail_->Statement(version) : p.Statement(version);
  // A panel whose status line says what the role can't see has the role's
  // rights read first (once per connection); the others cost no statement.
  statement.needsRights = !detail_ && p.Info().showsOthers;
  db->Run(*app, std::move(statement),
          guarded([index, view, shaper = std::move(shaper)](Gui& g, database::Outcome outcome) {
            g.readBack(index, view, shaper, std::move(outcome));
          }));
  // Should the read take longer than a refresh, the wait timer says so.
  armWait(readSince_ + period_);
}

void Gui::readBack(int index, uint64_t view, const Shaper& shaper, database::Outcome outcome) {
  stopWait();
  reading_ = false;
  const std::string at = clockNow();
  status::Error error = std::move(outcome.error);
  std::unique_ptr<Shaped> shaped;
  const std::string name = view != 0 ? "detail" + server_ : viewOf(panelAt(index));
  if (error.ok()) {
    auto made = shaper(*outcome.result);
    if (made.ok()) {
      shaped = std::move(made).value();
      if (view == 0) {
        keep(panelAt(index), *outcome.result, *shaped);
      } else {
        history_.Keep(name, wallMicros(), *outcome.result);
      }
    } else {
      error = made.error();
    }
    outcome.result.reset();  // the server's rows are freed at once
  }
  if (!error.ok()) history_.KeepFailure(name, wallMicros(), error.message());
  if (past_ && view == 0) {
    // In the past the read is kept and the screen stays where it is; but a
    // panel that had no read to show then shows its first.
    if (*past_ == 0 && index == state.panels.currentPanel) showNearest();
  } else if (view != 0) {
    showDetail(view, std::move(shaped), error, at);
  } else if (shaped) {
    TablePanel& p = panelAt(index);
    p.Show(std::move(shaped), at);
    fillTrends(p, std::nullopt);
  } else {
    panelAt(index).ShowError(error, at, outcome.refused);
  }
  if (outcome.refused) held_ = true;
  noteConnection(error);
  // Failures that would only repeat themselves (a full server, the same
  // answer as before) are tried again less and less often.
  const bool backOff = !error.ok() && database::BackOff(error, lastFailure_);
  lastFailure_ = error;
  if (backOff) {
    retryDelay_ = std::min<Clock::duration>(
        kLongestRetry, retryDelay_ == Clock::duration::zero() ? 2 * Clock::duration(period_) : 2 * retryDelay_);
    nextTryAt_ = clockIn(std::chrono::duration_cast<std::chrono::seconds>(retryDelay_).count());
  } else {
    retryDelay_ = Clock::duration::zero();
    nextTryAt_.clear();
  }
  redraw();
  if (readAgain_ || index != state.panels.currentPanel || view != openView()) {
    readNow();
    return;
  }
  if (held_ || !running_) return;
  // The next read a period after this one was sent, at once after a read
  // that took longer, or once the wait is over while backing off.
  const Clock::time_point now = Clock::now();
  const Clock::time_point next = backOff ? now + retryDelay_ : std::max(readSince_ + period_, now);
  refresh_ = app->After(std::chrono::ceil<std::chrono::milliseconds>(next - now), guarded([](Gui& g) {
                          g.refresh_ = 0;
                          g.readNow();
                        }));
}

bool Gui::readsOwn() const {
  const auto at = static_cast<size_t>(state.panels.currentPanel);
  return !detail_ && at < state.panels.panel.size() &&
         static_cast<const TablePanel&>(*state.panels.panel[at]).ReadsItself();
}

void Gui::readOwn(TablePanel& p) {
  readAgain_ = false;
  auto made = p.ReadOwn();
  const std::string at = clockNow();
  std::unique_ptr<Shaped> shaped;
  status::Error error;
  if (made.ok()) {
    auto result = std::move(made).value();
    auto rows = p.MakeShaper()(*result);
    if (rows.ok()) {
      shaped = std::move(rows).value();
      keep(p, *result, *shaped);
    } else {
      error = rows.error();
    }
  } else {
    error = made.error();
  }
  if (!error.ok()) history_.KeepFailure(viewOf(p), wallMicros(), error.message());
  if (past_ && *past_ == 0) showNearest();
  if (!past_) {
    if (shaped) {
      p.Show(std::move(shaped), at);
      fillTrends(p, std::nullopt);
    } else {
      p.ShowError(error, at, false);
    }
  }
  redraw();
  refresh_ = app->After(period_, guarded([](Gui& g) {
                          g.refresh_ = 0;
                          g.readNow();
                        }));
}

void Gui::ShowBetweenReads(TablePanel& p, const database::Result& result) {
  if (past_ || !OnScreen(p)) return;
  auto shaped = p.MakeShaper()(result);
  if (!shaped.ok()) return;
  p.Show(std::move(shaped).value(), clockNow());
  fillTrends(p, std::nullopt);
  redraw();
}

void Gui::keep(TablePanel& p, const database::Result& result, const Shaped& shaped) {
  const std::string view = viewOf(p);
  if (!p.Info().clockColumns.empty()) history_.SetClockColumns(view, p.Info().clockColumns);
  const uint64_t order = history_.Keep(view, wallMicros(), result, shaped.figures);
  if (p.Info().trendColumn < 0) return;
  // The last reads' trend values by row key, as many as a TREND cell shows.
  constexpr size_t kTrendReads = 24;
  auto& reads = trends_[view];
  TrendRead read;
  read.order = order;
  const std::vector<std::string>& keys = shaped.rows.Keys();
  for (size_t i = 0; i < keys.size() && i < shaped.trends.size(); ++i) read.values[keys[i]] = shaped.trends[i];
  reads.push_back(std::move(read));
  while (reads.size() > kTrendReads * 4) reads.pop_front();
}

void Gui::fillTrends(TablePanel& p, std::optional<uint64_t> upTo) {
  const int col = p.Info().trendColumn;
  if (col < 0) return;
  constexpr int kTrendCells = 12;
  const auto found = trends_.find(viewOf(p));
  std::vector<const TrendRead*> reads;
  if (found != trends_.end()) {
    for (const TrendRead& r : found->second) {
      if (!upTo || r.order <= *upTo) reads.push_back(&r);
    }
  }
  const size_t from = reads.size() > kTrendCells ? reads.size() - kTrendCells : 0;
  for (int given = 1; given <= p.RowsRead(); ++given) {
    const std::string& key = p.KeyOf(given);
    std::vector<std::optional<double>> values;
    for (size_t i = from; i < reads.size(); ++i) {
      auto v = reads[i]->values.find(key);
      values.push_back(v == reads[i]->values.end() ? std::nullopt : std::optional<double>(v->second));
    }
    const chart::Sparkline line = chart::Render(values, kTrendCells, glyphs_);
    p.SetCell(given, col, line.text, line.cells);
  }
}

void Gui::showRecord(const Record& record) {
  TablePanel& p = current();
  const std::string at = clockAt(record.at);
  if (record.kind == RecordKind::kRead && record.result) {
    auto shaped = p.MakeShaper()(*record.result);
    if (shaped.ok()) {
      p.Show(std::move(shaped).value(), at);
      fillTrends(p, record.order);
      return;
    }
    p.ShowError(shaped.error(), at, false);
  } else if (record.kind == RecordKind::kFailed) {
    p.ShowError(status::Error::Fail(record.error), at, false);
  } else {
    p.ShowError(status::Error::Fail("nothing was read: " + record.error), at, false);
  }
}

void Gui::step(bool back, bool minute) {
  const std::string view = viewOf(current());
  const Record* from = past_ ? history_.Find(view, *past_) : history_.Latest(view);
  if (from == nullptr) from = past_ ? history_.Nearest(view, pastAt_) : nullptr;
  if (from == nullptr) {
    notice_ = "nothing kept of this panel yet";
    return;
  }
  constexpr int64_t kMinute = int64_t{60} * 1000000;
  const Record* to = back ? (minute ? history_.Earlier(view, from->order, kMinute) : history_.Before(view, from->order))
                          : (minute ? history_.Later(view, from->order, kMinute) : history_.After(view, from->order));
  if (to == nullptr) {
    if (!back && past_) return goLive();  // past the newest read: live again
    notice_ = back ? "nothing kept before " + clockAt(from->at) : "this is the latest read";
    return;
  }
  past_ = to->order;
  pastAt_ = to->at;
  paused_ = false;  // the status line now says which read is on screen
  showRecord(*to);
}

void Gui::goLive() {
  past_.reset();
  paused_ = false;
  const Record* latest = history_.Latest(viewOf(current()));
  if (latest != nullptr) showRecord(*latest);
  redraw();
}

std::vector<Gui::ChartPart> Gui::ChartLine(const TablePanel& p, int width) const {
  std::vector<ChartPart> parts;
  if (!p.Info().charted) return parts;
  const std::string view = viewOf(p);
  const Record* latest = history_.Latest(view);
  if (latest == nullptr) return parts;
  const Record* shown = past_ ? history_.Find(view, *past_) : latest;
  if (shown == nullptr) shown = latest;
  static const char* const kNames[] = {"sessions", "active", "waiting"};
  // Each sparkline as wide as the line allows, besides its name, its value
  // and the span.
  const int cells = std::clamp((width - 58) / 3, 4, 120);
  // The reads shown end at the latest, or at the moment on screen when it
  // is too far back to be among them.
  std::optional<uint64_t> upTo;
  int after = 0;  // the reads after the moment on screen among those shown
  if (past_) {
    for (const Record* r = history_.After(view, shown->order); r != nullptr && after <= cells;
         r = history_.After(view, r->order)) {
      ++after;
    }
    if (after >= cells) {
      upTo = shown->order;
      after = 0;
    }
  }
  for (int k = 0; k < 3; ++k) {
    auto values = history_.Series(
        view, static_cast<size_t>(cells),
        [k](const Record& r) -> std::optional<double> {
          if (static_cast<size_t>(k) >= r.figures.size()) return std::nullopt;
          return r.figures[static_cast<size_t>(k)];
        },
        upTo);
    std::optional<size_t> mark;
    if (past_ && !values.empty()) mark = values.size() - 1 - static_cast<size_t>(after);
    const chart::Sparkline line = chart::Render(values, cells, glyphs_, mark);
    std::string now = "-";
    if (static_cast<size_t>(k) < shown->figures.size()) {
      now = std::to_string(static_cast<int64_t>(shown->figures[static_cast<size_t>(k)]));
    }
    parts.push_back({std::string(k == 0 ? "" : "   ") + kNames[k] + " ", false});
    if (line.marked >= 0) {
      // The marked value: its character, in reverse.
      size_t at = 0;
      for (int c = 0; c < line.marked; ++c) at += utf8::DecodeAt(line.text, at).size;
      const size_t size = utf8::DecodeAt(line.text, at).size;
      parts.push_back({line.text.substr(0, at), false});
      parts.push_back({line.text.substr(at, size), true});
      parts.push_back({line.text.substr(at + size), false});
    } else {
      parts.push_back({line.text, false});
    }
    parts.push_back({" " + now, false});
  }
  const Record* oldest = history_.Oldest(view, static_cast<size_t>(cells), upTo);
  const Record* newest = upTo ? shown : latest;
  if (oldest != nullptr && newest != nullptr) {
    const int64_t span = std::max<int64_t>(0, (newest->at - oldest->at) / 1000000);
    std::string said = span < 120    ? std::to_string(span) + " s"
                       : span < 7200 ? std::to_string(span / 60) + " min"
                                     : std::to_string(span / 3600) + " h";
    parts.push_back({"   last " + said, false});
  }
  return parts;
}

status::Error Gui::MoveTo(const std::string& name, const model::HostDetails& profile) {
  auto made = database::Database::New(profile);
  if (!made.ok()) return made.error();
  logger::Lgr({"info", {{"loaded", name}}, "config loading to ui"});
  // The old handle goes, and with it its connection and any read out on it.
  db->Abandon();
  db = std::move(made).value();
  cancelRefresh();
  stopWait();
  reading_ = readAgain_ = false;
  held_ = failing_ = false;
  lastFailure_ = {};
  retryDelay_ = Clock::duration::zero();
  nextTryAt_.clear();
  detail_.reset();
  question_.clear();
  target_.reset();
  state.resources = {};
  // The reads of this server are kept apart from the last one's (those go
  // as the history fills), and the screen is live.
  server_ = "@" + std::to_string(++moves_);
  past_.reset();
  paused_ = false;
  for (const auto& p : state.panels.panel) {
    auto& table = static_cast<TablePanel&>(*p);
    if (!table.ReadsItself()) table.Forget();
  }
  if (state.panels.currentPanel == 0) {
    requestRead();
  } else {
    ShowPanel(0);
  }
  redraw();
  return {};
}

void Gui::noteConnection(const status::Error& error) {
  // Once per failure, not at every try; and once when it is over.
  if (!error.ok() && !failing_) {
    logger::Lgr({"warn", {{"host", db->Hostname()}, {"error", error.message()}}, "the monitor lost the server"});
  } else if (error.ok() && failing_) {
    logger::Lgr({"info", {{"host", db->Hostname()}}, "the monitor reached the server again"});
  }
  failing_ = !error.ok();
}

std::string Gui::NextTry() const {
  if (nextTryAt_.empty() || held_ || paused_) return "";
  return "next try at " + nextTryAt_;
}

void Gui::armWait(Clock::time_point at) {
  stopWait();
  const auto left = std::max(Clock::duration::zero(), at - Clock::now());
  waitTimer_ = app->After(std::chrono::ceil<std::chrono::milliseconds>(left), guarded([](Gui& g) {
                            g.waitTimer_ = 0;
                            if (!g.running_ || !g.reading_) return;
                            // A read runs longer than a refresh: the status line counts the wait,
                            // and the history keeps a gap for each period it lasts.
                            const auto waited = Clock::now() - g.readSince_;
                            if (waited >= g.period_ * (g.gapsKept_ + 1)) {
                              ++g.gapsKept_;
                              const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(waited).count();
                              g.history_.KeepGap(g.readingView_, wallMicros(),
                                                 "waiting for the server " + std::to_string(seconds) + " s");
                            }
                            g.redraw();
                            g.armWait(Clock::now() + std::chrono::seconds(1));
                          }));
}

void Gui::stopWait() {
  if (waitTimer_ != 0) app->Cancel(waitTimer_);
  waitTimer_ = 0;
}

std::string Gui::Paused() const {
  if (paused_) return "paused since " + pausedAt_ + " ([ ] { }: the reads since, Space: live)";
  if (!past_) return "";
  const int64_t ago = std::max<int64_t>(0, (wallMicros() - pastAt_) / 1000000);
  return "history " + clockAt(pastAt_) + " (" + std::to_string(ago) + " s ago; [ ]: a read, { }: a minute, Esc: live)";
}

std::string Gui::Period() const { return period_ == kDefaultPeriod ? "" : "every " + periodText(period_); }

void Gui::changePeriod(bool faster) {
  const Millis before = period_;
  period_ = std::clamp(faster ? period_ / 2 : period_ * 2, kShortestPeriod, kLongestPeriod);
  History::Limits limits = history_.CurrentLimits();
  limits.period = period_;
  history_.SetLimits(limits);
  if (period_ == before || reading_ || !running_ || held_) return;
  // The next refresh comes a new period after the last read was sent, or at
  // once when that has passed.
  cancelRefresh();
  const Clock::time_point now = Clock::now();
  const Clock::time_point next = std::max(readSince_ + period_, now);
  refresh_ = app->After(std::chrono::ceil<Millis>(next - now), guarded([](Gui& g) {
                          g.refresh_ = 0;
                          g.readNow();
                        }));
}

std::string Gui::Waiting() const {
  // A panel that reads for itself says on its rows what waits.
  if (!reading_ || readsOwn() || past_) return "";
  const auto waited = std::chrono::duration_cast<std::chrono::seconds>(Clock::now() - readSince_);
  if (waited < period_) return "";
  return "waiting for the server for " + std::to_string(waited.count()) + " s";
}

void Gui::ShowPanel(int index) {
  const int n = static_cast<int>(state.panels.panel.size());
  if (n == 0) return;
  index = ((index % n) + n) % n;
  if (index == state.panels.currentPanel) return;
  panels->HidePanel(state.panels.panel[static_cast<size_t>(state.panels.currentPanel)]->name());
  state.panels.currentPanel = index;
  panels->ShowPanel(state.panels.panel[static_cast<size_t>(index)]->name());
  state.tabBar->Highlight({std::to_string(index)});
  current().entries(*this);
  if (!past_) return;
  // In the past, the other panel at the same moment: the read it has
  // nearest to it (its reads go on underneath).
  past_ = 0;
  current().Forget();
  showNearest();
}

void Gui::showNearest() {
  if (const Record* nearest = history_.Nearest(viewOf(current()), pastAt_)) {
    past_ = nearest->order;
    showRecord(*nearest);
  }
}

std::string Gui::viewOf(const TablePanel& p) const {
  // A panel that reads for itself reads the same whatever server is on screen.
  return p.ReadsItself() ? p.name() : p.name() + server_;
}

bool Gui::onLatest() {
  if (!past_) return true;
  const Record* latest = history_.Latest(viewOf(current()));
  return latest != nullptr && latest->order == *past_;
}

int Gui::LayOutHelp(int page, int last) {
  helpPage_ = page;
  helpLast_ = last;
  helpOffset_ = std::clamp(helpOffset_, 0, helpLast_);
  return helpOffset_;
}

bool Gui::scrollHelp(const tui::Key& key) {
  const std::optional<int> to = keys::Scrolled(key, helpOffset_, helpPage_, helpLast_);
  if (!to) return false;
  helpOffset_ = *to;
  return true;
}

void Gui::togglePause() {
  if (past_) {
    // Back to live, and a read at once.
    goLive();
    requestRead();
    return;
  }
  // The screen stays still on the latest read while reading goes on into
  // the history, which [ and ] step through.
  paused_ = true;
  pausedAt_ = clockNow();
  if (const Record* latest = history_.Latest(viewOf(current()))) {
    past_ = latest->order;
    pastAt_ = latest->at;
  } else {
    past_ = 0;
    pastAt_ = wallMicros();
  }
}

void Gui::ask(bool end) {
  // The detail view acts on its own session, whatever panel it is over.
  if (!detail_ && !current().Info().actsOnSessions) return;
  std::optional<model::Activity> target = detail_ ? detail_->Target() : current().Selection();
  if (!target) {
    notice_ = current().NoSelection();
    return;
  }
  const std::string pid = std::to_string(target->Pid);
  if (target->Self) {
    notice_ = "PID " + pid + " is this monitor's own session: it is left alone";
    return;
  }
  // Processes of the server itself that the server needs, or starts again
  // at once, are not for a monitor to end.
  if (target->BackendType == "walsender") {
    notice_ = "PID " + pid + " is a walsender: a standby or a subscriber depends on it; it is left alone";
    return;
  }
  if (target->BackendType == "autovacuum launcher") {
    notice_ = "PID " + pid + " is the autovacuum launcher: the server starts it again at once; it is left alone";
    return;
  }
  // What the server would refuse is refused here, with the reason.
  if (target->Signal == 2) {
    notice_ = "PID " + pid + " is a superuser's session: only a superuser may cancel or end it";
    return;
  }
  if (target->Signal == 1) {
    notice_ = "PID " + pid + " is another role's session: cancelling or ending it needs " +
              "pg_signal_backend, or to be the session's own role";
    return;
  }
  if (target->BackendType != "client backend") {
    const std::string worker = "the background worker \"" + flatten(target->BackendType) + "\", PID " + pid;
    question_ = end ? "End " + worker + "? y/n" : "Cancel the query of " + worker + "? y/n";
  } else {
    std::string who = flatten(target->Username) + (target->Database.empty() ? "" : " on " + flatten(target->Database));
    if (!target->Query.empty()) who += ": \"" + target->Query + "\"";
    question_ = end ? "End session PID " + pid + " (" + who + ")? y/n"
                    : "Cancel the query of PID " + pid + " (" + who + ")? y/n";
  }
  logAction(end ? "asked to end a session" : "asked to cancel a query", *target, {});
  target_ = std::move(target);
  ending_ = end;
}

void Gui::logAction(const std::string& what, const model::Activity& target, std::map<std::string, std::string> more,
                    const std::string& level) {
  more["host"] = db->Hostname();
  more["pid"] = std::to_string(target.Pid);
  more["user"] = target.Username;
  more["database"] = target.Database;
  // The query's first words only: a query may hold what the log shouldn't.
  if (!target.Query.empty()) more["query"] = std::string(utf8::Prefix(target.Query, 100));
  logger::Lgr({level, std::move(more), what});
}

void Gui::act() {
  if (!target_) return;
  const model::Activity target = std::move(*target_);
  const bool end = ending_;
  target_.reset();
  db->Run(*app, end ? database::EndStatement(target) : database::CancelStatement(target),
          guarded([target, end](Gui& g, database::Outcome outcome) {
            auto done = database::SignalOutcomeOf(outcome);
            const std::string pid = "PID " + std::to_string(target.Pid);
            const bool client = target.BackendType == "client backend";
            std::string text;
            if (!done.ok()) {
              text = pid + ": " + flatten(done.error().message());
              g.logAction(end ? "the server did not end the session" : "the server did not cancel the query", target,
                          {{"error", done.error().message()}}, "warn");
            } else {
              static const char* const kOutcomes[] = {"done", "gone", "another session"};
              g.logAction(end ? "ending a session" : "cancelling a query", target,
                          {{"outcome", kOutcomes[static_cast<int>(done.value())]}});
            }
            if (!done.ok()) {
            } else if (done.value() == database::SignalOutcome::kReplaced) {
              text = pid + " is now another session: nothing done";
            } else if (done.value() == database::SignalOutcome::kGone) {
              text = pid + " is gone";
            } else if (!client) {
              const std::string worker = "the background worker \"" + flatten(target.BackendType) + "\", " + pid;
              text = end ? "Ended " + worker : "Cancelled the query of " + worker;
            } else {
              text = end ? "Ended session " + pid : "Cancelled the query of " + pid;
            }
            g.notice_ = std::move(text);
            g.redraw();
          }));
}

bool Gui::HandleKey(const tui::Key& key) {
  // Ending and suspending work whatever the monitor is showing or asking.
  if (key.IsCtrl('c') || key.IsCtrl('z')) return false;
  if (help_) {
    if (!scrollHelp(key)) help_ = false;
    redraw();
    return true;
  }
  if (prompting_) {
    if (key.Is(tui::KeyCode::kEnter)) {
      prompting_ = false;
      if (auto err = current().SetFilter(prompt_.Text()); !err.ok()) notice_ = err.message();
    } else if (key.Is(tui::KeyCode::kEscape)) {
      prompting_ = false;
    } else {
      prompt_.HandleKey(key);
    }
    redraw();
    return true;
  }
  if (!question_.empty()) {
    question_.clear();
    if (target_) logAction("answered", *target_, {{"answer", isRune(key, 'y') ? "y" : "no"}});
    if (isRune(key, 'y')) {
      act();
    } else {
      target_.reset();
      notice_ = "nothing done";
    }
    redraw();
    return true;
  }
  const bool hadNotice = !notice_.empty();
  notice_.clear();
  if (detail_ && detailKey(key)) {
    redraw();
    return true;
  }
  bool used = true;
  if (key.Is(tui::KeyCode::kTab)) {
    ShowPanel(state.panels.currentPanel + 1);
  } else if (key.Is(tui::KeyCode::kBacktab)) {
    ShowPanel(state.panels.currentPanel - 1);
  } else if (key.code == tui::KeyCode::kRune && !key.alt && key.rune >= '1' &&
             key.rune < '1' + static_cast<char32_t>(state.panels.panel.size())) {
    ShowPanel(static_cast<int>(key.rune - '1'));
  } else if (isRune(key, '/')) {
    prompting_ = true;
    prompt_.SetText(current().FilterText());
  } else if (isRune(key, ' ')) {
    togglePause();
  } else if (isRune(key, '-') || isRune(key, '+')) {
    changePeriod(isRune(key, '-'));
  } else if (isRune(key, 'r') && held_ && !current().ReadsItself()) {
    held_ = false;
    requestRead();
  } else if (isRune(key, '?')) {
    help_ = true;
    helpOffset_ = 0;
  } else if (isRune(key, 's') && current().Sortable()) {
    current().NextSort();
  } else if (isRune(key, 'S') && current().Sortable()) {
    current().ReverseSort();
  } else if (isRune(key, '[') || isRune(key, ']') || isRune(key, '{') || isRune(key, '}')) {
    step(isRune(key, '[') || isRune(key, '{'), isRune(key, '{') || isRune(key, '}'));
  } else if (key.Is(tui::KeyCode::kEscape) && past_) {
    goLive();
    requestRead();
  } else if ((isRune(key, 'c') || isRune(key, 'k')) && !detail_ && past_ && !(paused_ && onLatest()) &&
             current().Info().actsOnSessions) {
    // What is on screen may be gone: nothing is asked.
    notice_ = "not live";
  } else if (isRune(key, 'c') || isRune(key, 'k')) {
    ask(isRune(key, 'k'));
  } else if (key.Is(tui::KeyCode::kEnter) && !detail_ && current().Info().actsOnSessions) {
    used = openDetail();
  } else if (current().OwnKey(key)) {
  } else {
    used = false;
  }
  if (used || hadNotice) redraw();
  return used;
}

void Gui::redraw() { panels->RequestRedraw(); }

bool Gui::openDetail() {
  std::optional<model::Activity> session = current().Selection();
  if (!session) return false;
  detail_ = std::make_unique<DetailView>(*this, std::move(*session));
  ++detailNumber_;
  requestRead();
  return true;
}

void Gui::closeDetail() {
  detail_.reset();
  // The panel as it was left, read again at once.
  requestRead();
}

bool Gui::detailKey(const tui::Key& key) {
  if (key.Is(tui::KeyCode::kEscape) || key.Is(tui::KeyCode::kEnter)) {
    closeDetail();
    return true;
  }
  if (detail_->Scroll(key)) return true;
  if (isRune(key, 'y')) {
    copyQuery();
    return true;
  }
  // Another panel's tab closes the view first.
  const bool tab = key.Is(tui::KeyCode::kTab) || key.Is(tui::KeyCode::kBacktab) ||
                   (key.code == tui::KeyCode::kRune && !key.alt && key.rune >= '1' &&
                    key.rune < '1' + static_cast<char32_t>(state.panels.panel.size()));
  if (tab) {
    closeDetail();
    return false;
  }
  // The monitor's keys that work here as on a panel; the panel's own (the
  // filter, the sort, its rows) wait until the view is closed.
  for (char32_t monitors : {U'c', U'k', U' ', U'-', U'+', U'r', U'?'}) {
    if (isRune(key, monitors)) return false;
  }
  return true;
}

void Gui::showDetail(uint64_t view, std::unique_ptr<Shaped> shaped, const status::Error& error, const std::string& at) {
  // A read for a view closed since reaches nothing.
  if (!detail_ || view != detailNumber_) return;
  if (shaped) {
    detail_->Show(std::move(shaped), at);
  } else if (detail_->ShowError(error, at)) {
    readAgain_ = true;
  }
}

void Gui::copyQuery() {
  if (!detail_->Read()) {
    notice_ = "no query read yet";
    return;
  }
  auto escape = ClipboardEscape(detail_->Query());
  if (!escape.ok()) {
    notice_ = escape.error().message();
    return;
  }
  status::Error written = clipboard_ ? clipboard_(escape.value()) : writeToTerminal(escape.value());
  notice_ = written.ok() ? "query copied (" + std::to_string(detail_->Query().size()) + " bytes)"
                         : "query not copied: " + written.message();
}

}  // namespace gui
