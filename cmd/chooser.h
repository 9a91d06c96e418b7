// The host chooser: the model the load command runs to pick a profile name.
//
// The chooser shows a title, the names offered (one highlighted), a countdown
// and a help line, drawn in place on the normal screen by the inline
// model-update-view loop (lib/mvu). "j"/"down" and "k"/"up" move the
// highlight; "enter" or "l" puts the highlighted name on the caller's one-slot
// queue and ends the chooser; "q", "esc" and "ctrl+c" end it without a name,
// and so does the countdown when it has run out.
//
// How the load command runs it:
//
//   cmd::ResultQueue file;                      // the one-slot result queue
//   cmd::host start{.tic = 60,
//                   .t = "choose db to load, \"l\" or enter will load your choice",
//                   .choices = names,           // readHosts's names, in its order
//                   .File = &file};
//   status::Error err = cmd::runChooser(start); // returns when the chooser ends
//   if (!err.ok()) ...                          // the loop failed: exit status 1
//   std::optional<std::string> name = file.TryTake();  // never waits
//   if (!name || name->empty()) ...             // no choice: a quiet end
//
// runChooser fails when the terminal can't be used (raw mode refused,
// standard input failing, at its end or not UTF-8, the size of standard output
// unreadable). It succeeds, leaving the queue empty, after a quit key, the
// countdown, when no standard stream is a terminal (the loop reports that on
// standard output) and after a caught failure (also reported there).
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "lib/mvu/mvu.h"
#include "lib/status/status.h"
#include "lib/style/style.h"

namespace cmd {

// A function from text to the same text in a fixed foreground colour.
using FgStyle = std::function<std::string(std::string_view)>;

// The colour profile of standard output (no colour until computeStyles, and
// none when NO_COLOR is set).
extern style::Profile term;
// The style of the help texts: makeFgStyle("241").
extern FgStyle subtle;
// The help line's separator: colorFg(" • ", "236").
extern std::string dot;

// Computes the process-wide colour profile and the chooser's styles (`term`,
// `subtle`, `dot`, in that order). Called once at start-up, before the command
// line is read.
void computeStyles();

// `text` in the foreground colour `color` (the decimal number of an xterm
// palette entry) under `term`; unchanged when there is no colour or `color` is
// not a palette entry.
std::string colorFg(std::string_view text, std::string_view color);

// A function that wraps its argument as colorFg does, with the colour's
// sequence worked out once, under `term` as it is now.
FgStyle makeFgStyle(std::string_view color);

// A queue holding at most one text. It belongs to the caller of the chooser
// and is filled and read on the same thread, so neither side ever waits.
class ResultQueue {
 public:
  // Puts `text` in the slot and returns true; when the slot is already full
  // it keeps what it holds, drops `text` and returns false.
  bool Put(std::string text);
  // Takes the text out of the slot; nullopt when the slot is empty.
  std::optional<std::string> TryTake();

 private:
  std::optional<std::string> slot_;
};

// The countdown's pulse.
struct tickMsg {};

// The chooser's model: a plain value, copied by every Update.
struct host {
  int64_t tic = 60;                    // seconds left on the countdown
  std::string t{};                     // the title
  std::vector<std::string> choices{};  // the names, in the caller's order
  int64_t choice = 0;                  // index of the highlighted name
  bool chosen = false;                 // never set: kept for the "leaving" view
  bool Quitting = false;               // set by a quit key or the countdown's end; then only ends
  ResultQueue* File = nullptr;         // the caller's result queue; not owned
  // Terminal rows from the last window-size message (0: not known yet), and
  // the first name shown when the list must be scrolled to fit.
  int64_t height = 0;
  int64_t offset = 0;

  // The first command: the countdown's first tick.
  mvu::Cmd Init() const;
  // The quit keys end the chooser, and so does every message once it is
  // quitting; everything else goes to choicesUpdate.
  std::pair<host, mvu::Cmd> Update(const mvu::Msg& msg) const;
  // "leaving program..." once quitting, else choicesView.
  std::string View() const;
};

// The selection keys, the delivery of the highlighted name and the countdown.
std::pair<host, mvu::Cmd> choicesUpdate(const mvu::Msg& msg, host m);

// The title, the list, the countdown and the help line. When the terminal is
// too short for all the names, only a window of them around the highlighted
// one is listed.
std::string choicesView(const host& m);

// The entry line of one name: "[x] " and the name in colour "212" when
// highlighted, else "[ ] " and the name. Control characters in the name are
// shown escaped (\n, \t, \x1b, ...) so that the entry stays on one line.
std::string checkbox(std::string_view label, bool checked);

// A command that waits one second once and then yields a tickMsg.
mvu::Cmd tick();

// Runs the chooser from `start` on the terminal until it ends; see the top
// of this file for what success and failure mean.
status::Error runChooser(const host& start);

}  // namespace cmd
