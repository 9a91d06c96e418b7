// The screen canvas against ncurses' own record of the terminal: after each
// frame, the screen that ncurses believes it shows holds what a memory
// canvas holds for the same drawing, through wide characters that move and
// get cut in half, changing styles, resizes and full repaints; and a frame
// that changes nothing costs no bytes, one that changes a cell only a few.
#include "lib/tui/screen_canvas.h"

#include <curses.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <clocale>
#include <cstdio>
#include <functional>
#include <string>

namespace tui {
namespace {

const Style kBold{kDefaultColor, kDefaultColor, true, false, false};
const Style kReverse{kDefaultColor, kDefaultColor, false, false, true};

// An ncurses screen of 6 lines of 20 columns whose output goes to a pipe.
class Screen : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* locale = std::setlocale(LC_CTYPE, nullptr);
    savedLocale_ = locale != nullptr ? locale : "C";
    ASSERT_NE(std::setlocale(LC_CTYPE, "C.UTF-8"), nullptr);
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    readFd_ = fds[0];
    fcntl(readFd_, F_SETFL, O_NONBLOCK);
    out_ = fdopen(fds[1], "w");
    in_ = std::fopen("/dev/null", "r");
    setenv("LINES", "6", 1);
    setenv("COLUMNS", "20", 1);
    screen_ = newterm("xterm-256color", out_, in_);
    ASSERT_NE(screen_, nullptr);
    set_term(screen_);
  }

  void TearDown() override {
    if (screen_ != nullptr) {
      endwin();
      delscreen(screen_);
    }
    if (out_ != nullptr) std::fclose(out_);
    if (in_ != nullptr) std::fclose(in_);
    if (readFd_ >= 0) close(readFd_);
    unsetenv("LINES");
    unsetenv("COLUMNS");
    std::setlocale(LC_CTYPE, savedLocale_.c_str());
  }

  // Draws a frame on the screen canvas; gives the bytes it wrote.
  std::string frame(const std::function<void(Canvas&)>& draw) {
    canvas_.Begin();
    draw(canvas_);
    canvas_.Present();
    return take();
  }

  // Every cell of what ncurses believes the terminal shows, against the same
  // drawing on a memory canvas.
  void expectScreen(const std::function<void(Canvas&)>& draw, const std::string& what) {
    MemoryCanvas want(COLS, LINES);
    draw(want);
    for (int y = 0; y < LINES; ++y) {
      std::string shown;
      for (int x = 0; x < COLS; ++x) {
        const MemoryCanvas::Cell& cell = want.At(x, y);
        cchar_t got;
        ASSERT_EQ(mvwin_wch(curscr, y, x, &got), OK);
        wchar_t text[CCHARW_MAX + 1] = {};
        attr_t attrs = 0;
        short pair = 0;
        getcchar(&got, text, &attrs, &pair, nullptr);
        if (cell.continuation) continue;  // covered by its left half
        EXPECT_EQ(static_cast<char32_t>(text[0]), cell.rune) << what << ": cell " << x << "," << y;
        EXPECT_EQ((attrs & A_BOLD) != 0, cell.style.bold) << what << ": cell " << x << "," << y;
        EXPECT_EQ((attrs & A_REVERSE) != 0, cell.style.reverse) << what << ": cell " << x << "," << y;
      }
    }
  }

  // Draws a frame and checks the screen after it.
  void step(const std::function<void(Canvas&)>& draw, const std::string& what) {
    frame(draw);
    expectScreen(draw, what);
  }

  // What ncurses wrote since the last call.
  std::string take() {
    std::fflush(out_);
    std::string bytes;
    char buf[4096];
    ssize_t n;
    while ((n = read(readFd_, buf, sizeof buf)) > 0) bytes.append(buf, static_cast<size_t>(n));
    return bytes;
  }

  // Resizes the screen as the application does on a window change.
  void resize(int lines, int cols) {
    resize_term(lines, cols);
    clearok(curscr, TRUE);
  }

  ScreenCanvas canvas_{true};

 private:
  std::string savedLocale_;
  SCREEN* screen_ = nullptr;
  FILE* out_ = nullptr;
  FILE* in_ = nullptr;
  int readFd_ = -1;
};

TEST_F(Screen, WideCharactersThatMoveOrAreCutInHalfEndUpRight) {
  // Each frame is drawn from scratch; what reaches ncurses is its difference
  // from the frame before, so the rows move the halves of wide characters
  // over each other.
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
