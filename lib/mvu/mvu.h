// An inline model-update-view loop for small interactive terminal programs.
//
// A model is a plain value with three operations: Init gives the first
// command, Update takes a message and gives the updated model and a command,
// View gives the text to show. Run drives a model on the terminal: keys,
// window sizes and the messages of commands go to Update one at a time on the
// calling thread, and the View is drawn in place on the normal screen,
// starting at the line where the cursor stands (the screen is never taken
// over).
//
// The terminal while Run is running:
//   - Input is read from standard input; output (frames, cursor control and
//     the loop's short failure reports) goes to standard output. A lone ESC,
//     or the start of an escape sequence, at the end of what has arrived
//     waits keys::kEscapeDelayMs for the rest of the sequence before it is
//     taken as it is ("esc"), so a key whose sequence a slow link parts is
//     still one key.
//   - Raw mode (no echo, no line editing, no signal keys, no output
//     processing) is set on the first of standard input, standard output and
//     standard error that is a terminal, so that input redirected from a file
//     still leaves the terminal on standard output quiet.
//   - The cursor is hidden (ESC "[?25l") and shown again (ESC "[?25h") at the
//     end; the earlier terminal mode is restored on every way out: a normal
//     end, an error, a caught failure, and SIGTERM, SIGHUP, SIGINT or SIGQUIT
//     from outside (after which that signal takes the effect it had before
//     the loop: it ends the process, unless it was ignored, and then the loop
//     never takes it, or a handler of the program's lets the process go on,
//     and then Run fails with "stopped by signal: NAME"). At the end what
//     was typed on standard input's terminal and not read yet is discarded,
//     so that keys typed ahead don't reach whatever reads the terminal next
//     (a shell).
//   - SIGTSTP from outside, and Ctrl+Z (which raw mode turns into a key: it
//     sends SIGTSTP to the process group, as the terminal would, and never
//     reaches Update), give the terminal back while the process is
//     stopped: the frame is erased, the cursor shown and the earlier mode
//     restored before the process stops. When it is continued, raw mode is
//     set again, the cursor hidden, and the frame drawn anew from the line
//     where the cursor then stands (the shell has written below the old
//     one). After a stop the loop couldn't see (SIGSTOP), SIGCONT does the
//     same when the terminal's mode was changed meanwhile.
//   - Frames are drawn at most once per frame period (16666666 ns by default)
//     and only when the text differs from the frame drawn last. The lines of a
//     frame ("\n" in the View) are written joined by CR LF; each redraw moves
//     back to the first line of the previous frame, overwrites its lines,
//     clears what is left of them, and erases the previous frame's extra lines
//     when the new one is shorter. Lines wider than the terminal are cut at its
//     width (escape sequences are kept whole), and a frame taller than the
//     terminal keeps its last lines, so each frame takes exactly one screen row
//     per line and a redraw covers exactly the previous frame. (A terminal that
//     re-wraps earlier lines when it gets narrower can leave part of the
//     previous frame above the new one.)
//   - At the end the last frame is drawn and left on screen, followed by CR LF
//     so that whatever is printed next starts on a fresh line.
#pragma once

#include <any>
#include <chrono>
#include <concepts>
#include <functional>
#include <stop_token>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "lib/status/status.h"

namespace mvu {

// A message for Update: any copyable value, or nothing (an empty Msg).
class Msg {
 public:
  Msg() = default;
  // This toolchain's formatter misplaces a requires-clause.
  // clang-format off
  template <typename T>
    requires(!std::is_same_v<std::decay_t<T>, Msg>)
  Msg(T value) : value_(std::move(value)) {}  // NOLINT(google-explicit-constructor)
  // clang-format on

  bool empty() const { return !value_.has_value(); }

  // The message as a T, or nullptr when it holds something else.
  template <typename T>
  const T* As() const {
    return std::any_cast<T>(&value_);
  }

 private:
  std::any value_;
};

// A key pressed on the terminal. `name` is the typed character itself ("q",
// "Q", " ", "é"), or the key's name by keys::Name: "enter" (CR), "tab",
// "backspace" (DEL), "esc" (a lone ESC), "ctrl+a" .. "ctrl+y" (but "tab" and
// "enter"; Ctrl+Z suspends the loop instead), "ctrl+@", "ctrl+\\", "ctrl+]", "ctrl+^", "ctrl+_", "up", "down",
// "right", "left" (ESC "[A" or ESC "OA" and so on), "home", "end", "insert",
// "delete", "pgup", "pgdown", "shift+tab", "f1" .. "f12"; modified cursor and
// function keys get "ctrl+" and "shift+" before the name. A key pressed with
// Alt (ESC before it) gets "alt+" before its name ("alt+q", "alt+down").
struct KeyMsg {
  std::string name;
};

// The terminal's size in cells, sent at the start and after every window
// change, before Update sees any later key. The first one is handled before
// the first frame is drawn.
struct WindowSizeMsg {
  int width = 0;
  int height = 0;
};

// The end message: a command that yields it ends the loop when the loop
// takes it from the queue, after the messages already waiting; Update never
// sees it.
struct QuitMsg {};

// Work for the loop to run on a thread of its own. It returns the message to
// hand back to Update, or an empty Msg for none. `stop` is requested when the
// loop ends; the loop waits for its commands, so one that waits should watch
// it. A command that throws ends the loop as a failure escaping the model. An
// empty Cmd is no command.
using Cmd = std::function<Msg(std::stop_token stop)>;

// The command that ends the loop. Once Init or Update has given it, no
// later message reaches Update (keys typed in the same burst as a quit key
// change nothing) and the loop ends, with that model's View as the last frame.
Cmd Quit();

// The command that waits `wait` once and then yields fn(the time it fired).
Cmd Tick(std::chrono::nanoseconds wait, std::function<Msg(std::chrono::system_clock::time_point)> fn);

// What Run needs of a model: a value type with these three operations.
template <typename M>
concept Model = std::copy_constructible<M> && std::is_move_assignable_v<M> && requires(const M model, const Msg& msg) {
  { model.Init() } -> std::convertible_to<Cmd>;
  { model.Update(msg) } -> std::convertible_to<std::pair<M, Cmd>>;
  { model.View() } -> std::convertible_to<std::string>;
};

struct Options {
  // Catch a failure (exception) escaping Init, Update, View or a command:
  // the terminal is restored, "caught failure: " and its text are written on
  // standard output, and Run returns the last model without error. When off,
  // the terminal is restored and the exception goes on to the caller.
  bool catchFailures = true;
  // The shortest time between two redraws.
  std::chrono::nanoseconds framePeriod{16666666};
};

// The names of the keys in terminal input, in order (unknown escape sequences
// give no name). `input` is taken as complete: an ESC at its end is "esc".
std::vector<std::string> KeyNames(std::string_view input);

// The length of the end of `input` that may be an escape sequence whose rest
// has not arrived yet: a lone ESC, ESC "O", ESC "[" with parameter bytes and
// no final byte, each alone or after one more ESC (Alt); 0 when the input
// ends otherwise. It starts where a key of KeyNames(input) starts.
size_t UnfinishedEscape(std::string_view input);

// `line` cut to `width` terminal cells: characters that would go past the
// width are dropped, escape sequences are all kept whole. A width of 0 or less
// keeps the line as it is.
std::string CutToWidth(std::string_view line, int width);

namespace detail {
struct Hooks {
  std::function<Cmd()> init;
  std::function<Cmd(const Msg&)> update;
  std::function<std::string()> view;
};
// The loop itself; see Run.
status::Error RunLoop(const Hooks& hooks, const Options& options);
}  // namespace detail

// Runs `model` on the terminal until a Quit command's message is handled, and
// returns the last model. Fails when the signals above can't be taken or raw
// mode can't be set (nothing is drawn either way), when standard input fails, ends or holds bytes that are not UTF-8,
// when the size of standard output can't be read (it is not a terminal), at the start or after a window change, or when
// another Run is already running. When none of the three standard streams is a terminal it can't start: it writes a
// short report naming the cause on standard output and returns the model unchanged without error. Only one Run may run
// at a time in a process.
template <Model M>
status::Result<M> Run(M model, const Options& options = {}) {
  detail::Hooks hooks{
      [&model] { return Cmd(model.Init()); },
      [&model](const Msg& msg) {
        std::pair<M, Cmd> next = model.Update(msg);
        model = std::move(next.first);
        return std::move(next.second);
      },
      [&model] { return std::string(model.View()); },
  };
  status::Error error = detail::RunLoop(hooks, options);
  if (!error.ok()) return error;
  return model;
}

}  // namespace mvu
