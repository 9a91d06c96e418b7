// The active-sessions panel: the summary as a table, its tab bar and status line.
#include "internal/gui/gui.h"

#include <algorithm>

#include "lib/utf8/utf8.h"

namespace gui {

namespace {

const tui::Style kHeader{tui::kDefaultColor, tui::kDefaultColor, true, false, false};
const tui::Style kPlain{};

// The rows on screen: most sessions first, then by name.
std::vector<std::vector<tui::TableCell>> tableRows(const model::Sessions& sessions) {
  std::vector<const model::Session*> sorted;
  sorted.reserve(sessions.size());
  for (const auto& s : sessions) {
    if (s) sorted.push_back(s.get());
  }
  std::sort(sorted.begin(), sorted.end(), [](const model::Session* a, const model::Session* b) {
    if (a->Count != b->Count) return a->Count > b->Count;
    return a->Username < b->Username;
  });
  std::vector<std::vector<tui::TableCell>> rows;
  rows.reserve(sorted.size() + 1);
  rows.push_back({{"USER", tui::Align::kLeft, kHeader}, {"SESSIONS", tui::Align::kRight, kHeader}});
  for (const auto* s : sorted) {
    rows.push_back({{s->Username, tui::Align::kLeft, kPlain},
                    {std::to_string(s->Count), tui::Align::kRight, kPlain}});
  }
  return rows;
}

}  // namespace

activeSessions::activeSessions() {
  SetBorder(true);
  SetFixed(1);
  SetSelectable(true);
  SetRows(tableRows({}));
}

std::string activeSessions::name() const { return "activeSessions"; }

void activeSessions::entries(Gui& monitor) {
  monitor.readAsync([this, &monitor](Read read) { showRead(monitor, std::move(read)); });
}

void activeSessions::showRead(Gui& monitor, Read read) {
  std::string where = "host " + monitor.db->Hostname() + "  database " + monitor.db->DatabaseName();
  if (!read.sessions.ok()) {
    std::string rows = last_ok_at_.empty() ? "" : "  rows of " + last_ok_at_;
    // Server messages may run over several lines; the status line has one.
    status_ = (where + rows + "  error at " + read.at + ": " +
               utf8::OneLine(read.sessions.error().message(), utf8::OneLineMode::kJoinWhiteSpace));
    status_style_ = kHeader;
    return;
  }
  monitor.state.resources.ActSess = std::move(read.sessions).value();
  const auto& sessions = monitor.state.resources.ActSess;
  int64_t total = 0;
  for (const auto& s : sessions) total += s ? s->Count : 0;

  // The selection stays on the same user when the rows move.
  std::string selected_user;
  if (Selected() >= 0) selected_user = Row(Selected())[0].text;
  int selected = Selected();
  SetRows(tableRows(sessions));
  for (int i = 1; i < RowCount() && !selected_user.empty(); ++i) {
    if (Row(i)[0].text == selected_user) {
      selected = i;
      break;
    }
  }
  if (selected >= 0) Select(selected);

  last_ok_at_ = read.at;
  status_ = (where + "  read at " + read.at + "  " + std::to_string(total) +
                   (total == 1 ? " session" : " sessions"));
  status_style_ = kPlain;
}

void activeSessions::Draw(tui::Canvas& canvas) {
  DrawBorder(canvas);
  tui::Rect in = Inner();
  if (in.Empty()) return;
  if (tabBar_) {
    tabBar_->SetRect({in.x, in.y, in.width, 1});
    tabBar_->Draw(canvas);
  }
  // The status line at the bottom; a long one (an error) takes up to three
  // lines while at least one row of the table stays in view.
  int status_lines = 0;
  if (in.height >= 2) {
    tui::TextView shown;
    shown.SetWrap(true);
    shown.SetText(status_);
    shown.SetStyle(status_style_);
    status_lines = std::clamp(shown.Rows(in.width), 1, std::max(1, std::min(3, in.height - 3)));
    shown.SetRect({in.x, in.y + in.height - status_lines, in.width, status_lines});
    shown.Draw(canvas);
  }
  DrawCells(canvas, {in.x, in.y + 1, in.width, std::max(0, in.height - 1 - status_lines)});
}

std::shared_ptr<activeSessions> newSessions(Gui& monitor) {
  auto panel = std::make_shared<activeSessions>();
  panel->tabBar_ = monitor.state.tabBar;
  panel->showRead(monitor, monitor.readNow());
  return panel;
}

}  // namespace gui
