// The screen canvas against a real terminal: what it writes (ncurses' set-up
// and clearing included) goes on to tmux, and after each frame the screen
// tmux shows holds what a memory canvas holds for the same drawing, through
// wide characters that move and get cut in half, changing styles, resizes
// and full repaints; and a frame that changes nothing costs no bytes, one
// that changes a cell only a few.
#include "lib/tui/screen_canvas.h"

#include <curses.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <clocale>
#include <cstdio>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "lib/sysio/sysio.h"
#include "lib/utf8/utf8.h"
#include "tests/harness/shell_quote.h"
#include "tests/harness/tempdir.h"
#include "tests/harness/tmux.h"

namespace tui {
namespace {

const Style kBold{kDefaultColor, kDefaultColor, true, false, false};
const Style kReverse{kDefaultColor, kDefaultColor, false, false, true};

// A cell as a terminal shows it: the character and the attributes the
// frames use.
struct Shown {
  char32_t rune = U' ';
  bool bold = false;
  bool reverse = false;
};

// The screen of a tmux capture with escapes (capture-pane -e), row by row;
// rows and cells that tmux leaves out are blank.
std::vector<std::vector<Shown>> parseCapture(const std::string& capture, int cols, int rows) {
  std::vector<std::vector<Shown>> screen(static_cast<size_t>(rows), std::vector<Shown>(static_cast<size_t>(cols)));
  bool bold = false;
  bool reverse = false;
  int x = 0;
  int y = 0;
  for (size_t pos = 0; pos < capture.size();) {
    if (capture[pos] == '\n') {
      ++y;
      x = 0;
      ++pos;
      continue;
    }
    if (capture[pos] == '\x1b' && pos + 1 < capture.size() && capture[pos + 1] == '[') {
      size_t end = capture.find_first_of("ABCDEFGHJKSTfhlmnsu", pos + 2);
      if (end == std::string::npos) break;
      if (capture[end] == 'm') {
        std::stringstream params(capture.substr(pos + 2, end - pos - 2));
        std::string p;
        bool any = false;
        while (std::getline(params, p, ';')) {
          any = true;
          const int n = p.empty() ? 0 : std::stoi(p);
          if (n == 0) bold = reverse = false;
          if (n == 1) bold = true;
          if (n == 22) bold = false;
          if (n == 7) reverse = true;
          if (n == 27) reverse = false;
        }
        if (!any) bold = reverse = false;
      }
      pos = end + 1;
      continue;
    }
    utf8::Decoded d = utf8::DecodeAt(capture, pos);
    pos += d.size;
    if (y < rows && x < cols) screen[static_cast<size_t>(y)][static_cast<size_t>(x)] = Shown{d.rune, bold, reverse};
    x += std::max(1, utf8::Width(d.rune));
  }
  return screen;
}

// An ncurses screen of 6 lines of 20 columns whose output goes to a pipe;
// the test reads the bytes from it and hands them on to tmux, where a cat
// with its terminal in raw mode writes them to a pane of the same size.
class Screen : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* locale = std::setlocale(LC_CTYPE, nullptr);
    savedLocale_ = locale != nullptr ? locale : "C";
    ASSERT_NE(std::setlocale(LC_CTYPE, "C.UTF-8"), nullptr);
    const std::string fifo = dir_ / "screen";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    harness::TmuxOptions options;
    options.cols = 20;
    options.rows = 6;
    tmux_ = std::make_unique<harness::Tmux>("stty raw -echo && exec cat " + harness::ShellQuote(fifo), options);
    // The FIFO opens for writing once cat has it open for reading.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while ((terminal_ = open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC)) < 0 &&
           std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_GE(terminal_, 0) << "cat didn't start in tmux";
    fcntl(terminal_, F_SETFL, 0);
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    readFd_ = fds[0];
    fcntl(readFd_, F_SETFL, O_NONBLOCK);
    out_ = fdopen(fds[1], "w");
    in_ = std::fopen("/dev/null", "r");
    setenv("LINES", "6", 1);
    setenv("COLUMNS", "20", 1);
    screen_ = newterm("tmux-256color", out_, in_);
    ASSERT_NE(screen_, nullptr);
    set_term(screen_);
    canvas_ = std::make_unique<ScreenCanvas>(true, fileno(out_));
  }

  void TearDown() override {
    if (screen_ != nullptr) {
      canvas_->Leave();
      endwin();
      delscreen(screen_);
    }
    if (out_ != nullptr) std::fclose(out_);
    if (in_ != nullptr) std::fclose(in_);
    if (readFd_ >= 0) close(readFd_);
    if (terminal_ >= 0) close(terminal_);
    unsetenv("LINES");
    unsetenv("COLUMNS");
    std::setlocale(LC_CTYPE, savedLocale_.c_str());
  }

  // Draws a frame on the screen canvas; gives the bytes it wrote.
  std::string frame(const std::function<void(Canvas&)>& draw) {
    canvas_->Begin();
    draw(*canvas_);
    canvas_->Present();
    return take();
  }

  // Every cell that tmux shows, against the same drawing on a memory
  // canvas, once tmux has taken the bytes in (within a few seconds).
  void expectScreen(const std::function<void(Canvas&)>& draw, const std::string& what) {
    MemoryCanvas want(COLS, LINES);
    draw(want);
    std::string differences;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    do {
      differences.clear();
      const auto shown = parseCapture(tmux_->Capture(true), COLS, LINES);
      for (int y = 0; y < LINES; ++y) {
        for (int x = 0; x < COLS; ++x) {
          const MemoryCanvas::Cell& cell = want.At(x, y);
          if (cell.continuation) continue;  // covered by its left half
          const Shown& got = shown[static_cast<size_t>(y)][static_cast<size_t>(x)];
          if (got.rune != cell.rune || got.bold != cell.style.bold || got.reverse != cell.style.reverse) {
            differences += "cell " + std::to_string(x) + "," + std::to_string(y) + "; ";
          }
        }
      }
      if (differences.empty()) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    } while (std::chrono::steady_clock::now() < deadline);
    ADD_FAILURE() << what << ": " << differences << "\n" << tmux_->Capture(true);
  }

  // Draws a frame and checks the screen after it.
  void step(const std::function<void(Canvas&)>& draw, const std::string& what) {
    frame(draw);
    expectScreen(draw, what);
  }

  // What was written since the last call, handed on to tmux.
  std::string take() {
    std::fflush(out_);
    std::string bytes;
    char buf[4096];
    ssize_t n;
    while ((n = read(readFd_, buf, sizeof buf)) > 0) bytes.append(buf, static_cast<size_t>(n));
    EXPECT_EQ(sysio::WriteAll(terminal_, bytes), 0);
    return bytes;
  }

  // Resizes the screen as the application does on a window change, and the
  // pane with it.
  void resize(int lines, int cols) {
    tmux_->Resize(cols, lines);
    resize_term(lines, cols);
    clearok(curscr, TRUE);
  }

  std::unique_ptr<ScreenCanvas> canvas_;

 private:
  std::string savedLocale_;
  harness::TempDir dir_;
  std::unique_ptr<harness::Tmux> tmux_;
  int terminal_ = -1;  // the FIFO to tmux
  SCREEN* screen_ = nullptr;
  FILE* out_ = nullptr;
  FILE* in_ = nullptr;
  int readFd_ = -1;
};

TEST_F(Screen, WideCharactersThatMoveOrAreCutInHalfEndUpRight) {
  // Each frame is drawn from scratch; what reaches the terminal is its
  // difference from the frame before, so the rows move the halves of wide
  // characters over each other.
  const std::vector<std::pair<std::string, std::function<void(Canvas&)>>> frames = {
      {"wide characters, styles",
       [](Canvas& c) {
         c.Print(0, 0, "日本語abc", Style{});
         c.Print(2, 1, "bold", kBold);
         c.Fill(Rect{0, 2, 20, 1}, kReverse);
         c.Print(3, 2, "lit", kReverse);
       }},
      {"moved one column right",
       [](Canvas& c) {
         c.Print(1, 0, "日本語ab", Style{});
         c.Print(3, 1, "bold", kBold);
       }},
      {"narrow between wide",
       [](Canvas& c) {
         c.Print(0, 0, "a日b本c語", Style{});
         c.Print(0, 3, "x日本", kBold);
       }},
      {"right half overwritten",
       [](Canvas& c) {
         c.Print(0, 0, "日本語abc", Style{});
         c.Print(1, 0, "x", Style{});
         c.Print(0, 3, "日本", kBold);
         c.Print(2, 3, "y", kReverse);
       }},
      {"wide cut by the clip, in the last column",
       [](Canvas& c) {
         Canvas::ClipScope clip(c, Rect{0, 0, 5, 6});
         c.Print(0, 0, "日本語", Style{});
         c.Print(18, 5, "日", kBold);
       }},
      {"empty", [](Canvas&) {}},
  };
  for (const auto& [what, draw] : frames) step(draw, what);
}

TEST_F(Screen, AFrameLikeTheLastCostsNothingAndOneChangedCellAFewBytes) {
  auto draw = [](const std::string& status) {
    return [status](Canvas& c) {
      c.Box(Rect{0, 0, 20, 6}, BorderLine::kDouble, Style{});
      c.Print(1, 4, status, Style{});
    };
  };
  EXPECT_FALSE(frame(draw("read at 12:00:00")).empty());
  EXPECT_EQ(frame(draw("read at 12:00:00")), "");
  const std::string one = frame(draw("read at 12:00:02"));
  EXPECT_FALSE(one.empty());
  EXPECT_LE(one.size(), 12u) << one;
  expectScreen(draw("read at 12:00:02"), "one cell changed");
}

TEST_F(Screen, ResizesAndFullRepaintsRedrawEveryCell) {
  auto draw = [](Canvas& c) {
    c.Box(Rect{0, 0, c.Width(), c.Height()}, BorderLine::kSingle, Style{});
    c.Print(1, c.Height() - 2, "日本 " + std::to_string(c.Width()), kBold);
  };
  step(draw, "first");
  resize(4, 12);
  step(draw, "smaller");
  resize(7, 24);
  step(draw, "larger");
  // Two changes of size between frames that end at the size before: the
  // rows cut off meanwhile come back.
  resize(3, 24);
  resize(7, 24);
  step(draw, "same size after a smaller one");
  // A repaint asked for without a change of size.
  clearok(curscr, TRUE);
  EXPECT_FALSE(frame(draw).empty());
  expectScreen(draw, "repainted");
}

}  // namespace
}  // namespace tui
