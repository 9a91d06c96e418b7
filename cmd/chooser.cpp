// The host chooser: the model the load command runs to pick a profile name.
#include "cmd/chooser.h"

#include <algorithm>
#include <charconv>
#include <chrono>

#include "lib/utf8/utf8.h"

namespace cmd {

namespace {

std::string plainText(std::string_view text) { return std::string(text); }

// The palette entry a colour names, or -1 when it names none.
int paletteIndex(std::string_view color) {
  int index = -1;
  auto [end, ec] = std::from_chars(color.data(), color.data() + color.size(), index);
  if (ec != std::errc() || end != color.data() + color.size() || index < 0 || index > 255) return -1;
  return index;
}

bool isKey(const mvu::Msg& msg, std::initializer_list<std::string_view> names) {
  const auto* key = msg.As<mvu::KeyMsg>();
  return key != nullptr && std::find(names.begin(), names.end(), key->name) != names.end();
}

// Lines of the view besides the names: the title's, two empty ones, and after
// the list an empty one, the countdown, an empty one and the help line.
int64_t fixedLines(const host& m) { return static_cast<int64_t>(std::count(m.t.begin(), m.t.end(), '\n')) + 7; }

// How many names fit on the terminal at once (all of them while it is not
// known how tall it is).
int64_t rowsForNames(const host& m) {
  auto n = static_cast<int64_t>(m.choices.size());
  if (m.height <= 0 || fixedLines(m) + n <= m.height) return n;
  return std::max<int64_t>(1, m.height - fixedLines(m));
}

// The first name to show: the offset moved just enough to keep the
// highlighted name in the window.
int64_t firstShown(const host& m) {
  auto n = static_cast<int64_t>(m.choices.size());
  int64_t rows = rowsForNames(m);
  int64_t first = std::clamp<int64_t>(m.offset, 0, std::max<int64_t>(0, n - rows));
  if (m.choice < first) first = m.choice;
  if (m.choice >= first + rows) first = m.choice - rows + 1;
  return std::max<int64_t>(0, first);
}

}  // namespace

style::Profile term = style::Profile::kNone;
FgStyle subtle = plainText;
std::string dot = " \xe2\x80\xa2 ";

void computeStyles() {
  term = style::DetectStdout();
  subtle = makeFgStyle("241");
  dot = colorFg(" \xe2\x80\xa2 ", "236");
}

std::string colorFg(std::string_view text, std::string_view color) {
  return style::Foreground(term, paletteIndex(color), text);
}

FgStyle makeFgStyle(std::string_view color) {
  std::string prefix = style::ForegroundPrefix(term, paletteIndex(color));
  if (prefix.empty()) return plainText;
  return [prefix](std::string_view text) {
    std::string out = prefix;
    out += text;
    out += style::kReset;
    return out;
  };
}

bool ResultQueue::Put(std::string text) {
  if (slot_) return false;
  slot_ = std::move(text);
  return true;
}

std::optional<std::string> ResultQueue::TryTake() {
  std::optional<std::string> out = std::move(slot_);
  slot_.reset();
  return out;
}

mvu::Cmd host::Init() const { return tick(); }

std::pair<host, mvu::Cmd> host::Update(const mvu::Msg& msg) const {
  host m = *this;
  if (isKey(msg, {"q", "esc", "ctrl+c"})) {
    m.Quitting = true;
    return {m, mvu::Quit()};
  }
  // Once quitting, the chooser only ends: a key that follows a quit key
  // (typed in the same burst) delivers nothing.
  if (m.chosen || m.Quitting) return {m, mvu::Quit()};
  return choicesUpdate(msg, m);
}

std::string host::View() const {
  if (Quitting || chosen) return "leaving program...";
  return choicesView(*this);
}

std::pair<host, mvu::Cmd> choicesUpdate(const mvu::Msg& msg, host m) {
  auto n = static_cast<int64_t>(m.choices.size());
  if (isKey(msg, {"j", "down"})) {
    if (m.choice < n - 1) ++m.choice;
    m.offset = firstShown(m);
    return {m, nullptr};
  }
  if (isKey(msg, {"k", "up"})) {
    if (m.choice > 0) --m.choice;
    m.offset = firstShown(m);
    return {m, nullptr};
  }
  if (isKey(msg, {"enter", "l"})) {
    // With no names there is nothing to deliver, and the chooser goes on.
    if (m.choice < 0 || m.choice >= n) return {m, nullptr};
    // A second delivery (keys typed before the end message) finds the slot
    // full and is dropped; the first name stands.
    if (m.File != nullptr) m.File->Put(m.choices[static_cast<size_t>(m.choice)]);
    return {m, mvu::Quit()};
  }
  if (msg.As<tickMsg>() != nullptr) {
    if (m.tic <= 0) {
      m.Quitting = true;
      return {m, mvu::Quit()};
    }
    --m.tic;
    return {m, tick()};
  }
  if (const auto* size = msg.As<mvu::WindowSizeMsg>()) {
    m.height = size->height;
    m.offset = firstShown(m);
    return {m, nullptr};
  }
  return {m, nullptr};
}

std::string choicesView(const host& m) {
  std::string out = m.t;
  out += "\n\n";
  int64_t first = firstShown(m);
  int64_t last = std::min<int64_t>(first + rowsForNames(m), static_cast<int64_t>(m.choices.size()));
  for (int64_t i = first; i < last; ++i) {
    out += "\n";
    out += checkbox(m.choices[static_cast<size_t>(i)], i == m.choice);
  }
  out += "\n\n";
  out += "menu exits in ";
  out += colorFg(std::to_string(m.tic), "79");
  out += " seconds\n\n";
  out += subtle("j/k, up/down: select");
  out += dot;
  out += subtle("enter: choose");
  out += dot;
  out += subtle("q, esc: quit");
  return out;
}

std::string checkbox(std::string_view label, bool checked) {
  // The name with its control characters and stray bytes escaped, so that it
  // stays on one line and can't drive the terminal.
  std::string shown = utf8::OneLine(label, utf8::OneLineMode::kEscapeControls);
  if (checked) return colorFg("[x] " + shown, "212");
  return "[ ] " + shown;
}

mvu::Cmd tick() {
  return mvu::Tick(std::chrono::nanoseconds(1000000000),
                   [](std::chrono::system_clock::time_point) { return mvu::Msg(tickMsg{}); });
}

status::Error runChooser(const host& start) {
  mvu::Options options;
  options.catchFailures = true;
  status::Result<host> result = mvu::Run(start, options);
  return result.ok() ? status::Error() : result.error();
}

}  // namespace cmd
