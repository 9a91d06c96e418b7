// The signals a screen that changes the terminal has to take first: the ones
// that end the process (SIGTERM, SIGHUP, SIGINT, SIGQUIT), a stop (SIGTSTP)
// and a continue (SIGCONT). While the guard is installed their handlers only
// write the signal's number into the guard's pipe; the work is done outside
// them, by whoever reads that pipe and hands the signals to Take: giving the
// terminal back before a stop and taking it again on the way back, and, for
// an ending signal, giving the terminal back for good and letting the
// signal take the effect it had before (Release). Release also discards the
// keys typed on the terminal and not read, so that they don't reach
// whatever reads it next (a shell).
//
// A screen says what giving back and taking back mean for it (Screen); the
// guard knows nothing else of it. One guard is installed at a time in a
// process.
#pragma once

#include <functional>
#include <optional>
#include <vector>

#include "lib/status/status.h"
#include "lib/sysio/sysio.h"

namespace sysio {

class TerminalGuard {
 public:
  // What the guard asks of a screen; called by Take, on the thread that
  // calls it, never inside a signal handler. An empty function does nothing.
  struct Screen {
    // Gives the terminal back as it was before the screen, for a stop: the
    // process stops once this returns.
    std::function<void()> giveBack;
    // Takes the terminal again after the process went on. `afterStop`:
    // giveBack came first (a stop the guard made); false for any other
    // SIGCONT, after a stop the guard couldn't see (SIGSTOP), when the
    // terminal may or may not have been changed meanwhile.
    std::function<void(bool afterStop)> takeBack;
    // One of the further signals given to Install came (SIGWINCH, say).
    std::function<void(int signo)> other;
  };

  TerminalGuard() = default;
  // Releases the guard if that hasn't been done.
  ~TerminalGuard();
  TerminalGuard(const TerminalGuard&) = delete;
  TerminalGuard& operator=(const TerminalGuard&) = delete;

  // Takes the ending signals, SIGTSTP and SIGCONT, and `others`, for the
  // terminal `fd` (whose typed-ahead keys Release discards, when it is a
  // terminal). An ending signal or SIGTSTP that is ignored now stays
  // ignored (SIGHUP under nohup; a stop then does nothing); SIGCONT and
  // `others` are taken whatever their handling. Fails, leaving every
  // handling as it was, when the pipe can't be made, a handler can't be
  // installed, this guard was installed before, or another guard is.
  status::Error Install(int fd, const std::vector<int>& others = {});

  // The pipe's read end, readable when a signal came (for poll); -1 until
  // installed.
  int WakeFd() const;

  // Handles the signals that came since the last call, reading the pipe
  // empty: the further ones go to `other`, once each; then a stop gives the
  // terminal back, stops the process as SIGTSTP would have stopped it
  // (unless the system discards the stop, as for an orphaned process group)
  // and takes the terminal again once the process goes on; a continue alone
  // takes it again. An ending signal wins over all of them: it is kept for
  // Release, and from then on Take only returns true. True once an ending
  // signal came. Call from one thread at a time.
  bool Take(const Screen& screen);

  // The ending signal that came, or 0.
  int Ending() const { return ending_; }

  // For when the screen has given the terminal back for good: discards what
  // was typed on the terminal and not read, puts the signals' former
  // handling back, and then lets the ending signal that came (Take's, or one
  // still in the pipe) take the effect that handling gives it, which ends
  // the process unless a handler of the program's lets it go on. Fails with
  // "stopped by signal: NAME" when the process goes on after such a signal;
  // otherwise, and once released (or never installed), ok.
  status::Error Release();

 private:
  // Reads the pipe empty into the signals it holds.
  void drain(bool& stop, bool& resume, std::vector<int>& others);

  int fd_ = -1;
  bool installed_ = false;
  bool released_ = false;
  int ending_ = 0;
  std::optional<Pipe> pipe_;
  std::optional<SignalRedirect> redirect_;
};

}  // namespace sysio
