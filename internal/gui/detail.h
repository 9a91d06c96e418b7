// The detail of one session, opened with Enter over a panel whose
// highlighted row is a session: every field of it the server gives (who,
// where from, its state and wait, when each of its backend, transaction,
// query and state began, its transaction ids, its parallel leader), the
// sessions it waits for and that wait for it, the locks it holds and the one
// it waits for, the row of each progress view that names it, and its whole
// query, wrapped to the width. The tab bar, the frame and the bottom line
// stay as the panel has them; the title line stays at the top while the
// rest scrolls.
//
// While the view is open it is what the monitor reads, one statement per
// refresh, the PID a parameter of it. A PID that is gone, or that names a
// later session than the one the view opened on, is a session that ended:
// the view says so and keeps the last detail it read. A part of the
// statement that the role may not read (pg_locks, say) is left out of the
// reads after the first refusal, and the view says why in its place.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "internal/database/database.h"
#include "internal/gui/panel.h"
#include "internal/model/session.h"
#include "lib/status/status.h"
#include "lib/tui/canvas.h"
#include "lib/tui/text_view.h"
#include "lib/tui/widget.h"

namespace gui {

class Gui;

// The longest text y puts on the terminal's clipboard, in bytes; terminals
// and tmux drop or cut escape sequences much longer than this.
inline constexpr size_t kLongestCopy = 100000;

// The escape sequence (OSC 52) that puts `text`, any bytes, on the clipboard
// of the terminal that reads it; refused, with a message for the status
// line, when the text is empty or longer than kLongestCopy.
status::Result<std::string> ClipboardEscape(std::string_view text);

class DetailView {
 public:
  // A view of `session` (as a panel's Selection gives it: its PID, user,
  // database, backend start and type), nothing read yet; `monitor` gives
  // the status line's monitor-wide parts.
  DetailView(const Gui& monitor, model::Activity session);

  int64_t Pid() const { return session_.Pid; }

  // The statement that reads the detail on a server of `version`
  // (PQserverVersion's form), leaving out what the role was refused, and
  // what makes its result into the view's next read.
  database::Statement Statement(int version) const;
  Shaper MakeShaper(int version) const;
  // Puts a shaped read on screen, read at `at`; a read that finds no such
  // session, or a later one with the same PID, marks the session ended and
  // keeps the detail before.
  void Show(std::unique_ptr<Shaped> read, const std::string& at);
  // Notes a failed read. When the server refused a part that the view can
  // do without, that part is left out from now on and true is given: the
  // read is worth making again at once, and the error isn't shown.
  bool ShowError(const status::Error& error, const std::string& at);

  // The session that c and k act on: the PID with the user and the backend
  // start the last read gave (or, before one, those it was opened with).
  const model::Activity& Target() const { return session_; }
  // The query as the server gave it last; empty before a read.
  const std::string& Query() const { return query_; }
  bool Read() const { return !lastOkAt_.empty(); }
  bool Ended() const { return ended_; }
  // Whether the last read failed (the bottom line then stands out).
  bool Failed() const { return !error_.empty(); }

  // Scrolls for Up, Down, Page Up, Page Down, Home and End: true when the
  // key is one of them.
  bool Scroll(const tui::Key& key);
  // The rows scrolled out of view at the top.
  int Offset() const { return offset_; }

  // Draws the title line and, below it, the rows in view, into `area`.
  void Draw(tui::Canvas& canvas, const tui::Rect& area);
  // The status line: the host and database, the read's time or error, and
  // the lines in view when they don't all fit (as the last draw found them).
  std::string StatusText() const;

  // The title line and the text below it, as drawn (before wrapping).
  const std::string& Title() const { return title_; }
  std::string Text() const { return fields_.Text() + "\n" + queryView_.Text(); }

 private:
  // The title line: the PID and whose session it is, and whether it ended.
  std::string title() const;

  const Gui& monitor_;
  model::Activity session_;
  // The parts of the statement left out after a refusal, with the server's
  // reason (see detail.cpp).
  std::map<int, std::string> refused_;
  bool ended_ = false;
  std::string title_;
  std::string query_;  // as the server gave it
  tui::TextView fields_;
  tui::TextView queryView_;
  int offset_ = 0;
  // As the last draw found them: the rows of a page and the largest offset,
  // and the rows of the whole text.
  int page_ = 1;
  int last_ = 0;
  int total_ = 0;
  std::string lastOkAt_;  // when the detail on screen was read
  std::string readAt_;    // when the last read ended
  std::string error_;     // the last read's error, on one line; empty after a success
};

}  // namespace gui
