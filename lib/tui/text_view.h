// A text view: lines of text drawn into the item's rectangle, each cut at the
// right edge or wrapped at blanks, with optional region mark-up whose regions
// can be highlighted.
//
// Region mark-up (only when switched on with SetRegions): ["id"] starts the
// region named id (letters, digits, blanks and _ , ; : -), [""] ends it.
// A tag followed by "[" before its closing bracket, as in ["id"[], is shown
// as the plain tag ["id"]. With region handling off, the mark-up is ordinary
// text.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "lib/tui/widget.h"

namespace tui {

class TextView : public Widget {
 public:
  // An empty view: regions and wrapping off, nothing highlighted, the
  // terminal's colours.
  TextView() = default;

  // Replaces the text; "\n" separates lines.
  void SetText(std::string text);
  // Appends to the text.
  void Write(std::string_view text);
  const std::string& Text() const { return text_; }

  // Whether region mark-up is interpreted (off by default).
  void SetRegions(bool on) {
    regions_ = on;
    rowsValid_ = false;
  }

  // The regions drawn in the highlight style; replaces the former highlights.
  void Highlight(std::vector<std::string> ids) { highlights_ = std::move(ids); }
  const std::vector<std::string>& Highlights() const { return highlights_; }

  // Whether lines wider than the view are wrapped (off by default: they are
  // cut at the right edge). A wrapped line breaks after the last blank that
  // fits, or inside a word wider than the view, and the blanks at a break
  // are dropped.
  void SetWrap(bool on) {
    wrap_ = on;
    rowsValid_ = false;
  }

  // How many rows the text takes in a view `width` cells wide.
  int Rows(int width) const;

  // How many of those rows are scrolled out of view at the top (0 by
  // default); the view draws the rows after them.
  void SetOffset(int rows) { offset_ = rows < 0 ? 0 : rows; }
  int Offset() const { return offset_; }

  // How the text looks. A highlighted region shows in reverse video in the
  // terminal's own colours.
  void SetStyle(const Style& style) { style_ = style; }

  void Draw(Canvas& canvas) override;

  // A piece of one line: text that is shown, and the region it lies in
  // (empty outside any region).
  struct Span {
    std::string text;
    std::string region;
    friend bool operator==(const Span&, const Span&) = default;
  };
  // The lines of the text as shown, after region mark-up (when on) is taken out.
  std::vector<std::vector<Span>> Lines() const;

 private:
  // The rows shown in a view `width` cells wide: the lines, wrapped when
  // wrapping is on. Kept until the text or the settings change, since a
  // view is usually measured and drawn at the same width, frame after frame.
  const std::vector<std::vector<Span>>& rows(int width) const;

  std::string text_;
  mutable std::vector<std::vector<Span>> rows_;
  mutable int rowsWidth_ = 0;
  mutable bool rowsValid_ = false;
  bool regions_ = false;
  bool wrap_ = false;
  int offset_ = 0;
  std::vector<std::string> highlights_;
  Style style_;
};

}  // namespace tui
