// The terminal guard in a child on a pseudo-terminal: signals wait in the
// pipe until Take hands them to the screen, in the guard's order; an ending
// signal takes its former effect only at Release, after the typed-ahead keys
// are gone; ignored signals stay ignored but for SIGCONT; one guard at a time.
#include "lib/sysio/terminal_guard.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <initializer_list>
#include <string>
#include <thread>

#include "tests/harness/pty.h"

namespace {

void say(const std::string& text) {
  std::string line = text + "\n";
  (void)sysio::WriteAll(STDOUT_FILENO, line);
}

std::atomic<int> gFormer{0};
void former(int signo) { gFormer.store(signo); }

// Waits until the guard's pipe holds something.
void waitForSignals(const sysio::TerminalGuard& guard) {
  pollfd p{guard.WakeFd(), POLLIN, 0};
  while (poll(&p, 1, -1) < 0) {
  }
}

// The process group of a child on a terminal of its own is orphaned, so the
// system discards the stop: RaiseDefault returns at once, and the order of
// the screen's calls shows whole.
TEST(TerminalGuard, TakeHandsTheSignalsToTheScreenInItsOrder) {
  harness::PtyProcess child([] {
    sysio::TerminalGuard guard;
    if (!guard.Install(STDIN_FILENO, {SIGWINCH}).ok()) return 2;
    std::string calls;
    const sysio::TerminalGuard::Screen screen{
        [&] { calls += "give "; },
        [&](bool afterStop) { calls += afterStop ? "take-after-stop " : "take "; },
        [&](int signo) { calls += signo == SIGWINCH ? "winch " : "other "; },
    };
    auto round = [&](std::initializer_list<int> signals) {
      calls.clear();
      for (int signo : signals) raise(signo);
      waitForSignals(guard);
      const bool ended = guard.Take(screen);
      return calls + (ended ? "ended" : "-");
    };
    say("[" + round({SIGWINCH, SIGWINCH}) + "]");
    say("[" + round({SIGCONT}) + "]");
    // A window change is handled first, and a continue that came with a
    // stop adds nothing.
    say("[" + round({SIGTSTP, SIGCONT, SIGWINCH}) + "]");
    // An ending signal wins over the others, and from then on is all Take
    // tells.
    say("[" + round({SIGWINCH, SIGTERM, SIGTSTP}) + "]");
    say("[" + round({SIGCONT}) + "]");
    return guard.Ending() == SIGTERM ? 0 : 3;
  });
  EXPECT_EQ(child.Wait(), 128 + SIGTERM) << "Release ends the process by the signal";
  const std::string out = child.Output();
  EXPECT_NE(out.find("[winch -]\r\n"
                     "[take -]\r\n"
                     "[winch give take-after-stop -]\r\n"
                     "[ended]\r\n"
                     "[ended]\r\n"),
            std::string::npos)
      << out;
}

// A handler of the program's, there before the guard, gets the ending signal
// at Release, once the keys typed ahead are discarded; the process goes on,
// and Release says which signal stopped the screen.
TEST(TerminalGuard, AnEndingSignalTakesItsFormerEffectAtReleaseAfterTheKeysAreDropped) {
  harness::PtyProcess child([] {
    termios modes;
    tcgetattr(STDIN_FILENO, &modes);
    modes.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
    modes.c_cc[VMIN] = 0;
    modes.c_cc[VTIME] = 0;
    tcsetattr(STDIN_FILENO, TCSANOW, &modes);
    signal(SIGTERM, former);
    sysio::TerminalGuard guard;
    if (!guard.Install(STDIN_FILENO).ok()) return 2;
    say("ready");
    waitForSignals(guard);
    if (!guard.Take({})) return 3;
    if (gFormer.load() != 0) return 4;  // nothing but the guard's handler ran
    // The keys typed before the signal are still there to drop.
    pollfd typed{STDIN_FILENO, POLLIN, 0};
    if (poll(&typed, 1, 0) != 1) return 5;
    status::Error released = guard.Release();
    char left[16];
    const ssize_t n = read(STDIN_FILENO, left, sizeof left);
    say("former=" + std::to_string(gFormer.load()) + " left=" + std::to_string(n) + " " + released.message());
    // The former handling is back in place.
    struct sigaction now {};
    sigaction(SIGTERM, nullptr, &now);
    return now.sa_handler == former ? 0 : 6;
  });
  ASSERT_TRUE(child.WaitFor("ready"));
  child.Write("typed ahead");
  // The keys are in the terminal's queue before the signal comes.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  child.Signal(SIGTERM);
  EXPECT_EQ(child.Wait(), 0) << child.Output();
  EXPECT_NE(child.Output().find("former=" + std::to_string(SIGTERM) + " left=0 stopped by signal: Terminated"),
            std::string::npos)
      << child.Output();
}

TEST(TerminalGuard, KeepsIgnoredSignalsIgnoredButSigcontAndPutsEverythingBack) {
  harness::PtyProcess child([] {
    signal(SIGHUP, SIG_IGN);
    signal(SIGTSTP, SIG_IGN);
    signal(SIGCONT, SIG_IGN);
    auto handler = [](int signo) {
      struct sigaction now {};
      sigaction(signo, nullptr, &now);
      return now.sa_handler;
    };
    sysio::TerminalGuard guard;
    if (!guard.Install(STDIN_FILENO).ok()) return 2;
    if (handler(SIGHUP) != SIG_IGN || handler(SIGTSTP) != SIG_IGN) return 3;
    if (handler(SIGCONT) == SIG_IGN || handler(SIGTERM) == SIG_DFL) return 4;
    // One guard at a time.
    sysio::TerminalGuard second;
    status::Error refused = second.Install(STDIN_FILENO);
    if (refused.message() != "another terminal guard is installed") return 5;
    if (!guard.Release().ok()) return 6;
    if (handler(SIGCONT) != SIG_IGN || handler(SIGTERM) != SIG_DFL || handler(SIGHUP) != SIG_IGN) return 7;
    // Once released, another can take the signals.
    return second.Install(STDIN_FILENO).ok() ? 0 : 8;
  });
  EXPECT_EQ(child.Wait(), 0) << child.Output();
}

}  // namespace
