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

// The text broken into lines of at most `width` cells, at blanks where it can.
std::vector<std::string> wrap(const std::string& text, int width) {
  std::vector<std::string> lines;
  if (width <= 0) return lines;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = pos;       // end of what fits
    size_t last_blank = 0;  // a blank inside what fits (0: none)
    int cells = 0;
    while (end < text.size()) {
      utf8::Decoded d = utf8::DecodeAt(text, end);
      int w = std::max(0, utf8::Width(d.rune));
      if (cells + w > width) break;
      if (text[end] == ' ') last_blank = end;
      cells += w;
      end += d.size;
    }
    if (end < text.size() && last_blank > pos) end = last_blank;
    if (end == pos) end += utf8::DecodeAt(text, pos).size;  // wider than the line
    lines.push_back(text.substr(pos, end - pos));
    pos = end;
    while (pos < text.size() && text[pos] == ' ') ++pos;
  }
  return lines;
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
    std::vector<std::string> lines = wrap(status_, in.width);
    status_lines = std::clamp(static_cast<int>(lines.size()), 1, std::max(1, std::min(3, in.height - 3)));
    lines.resize(static_cast<size_t>(status_lines));
    std::string joined;
    for (size_t i = 0; i < lines.size(); ++i) joined += (i ? "\n" : "") + lines[i];
    tui::TextView shown;
    shown.SetText(joined);
    shown.SetStyle(status_style_);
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
