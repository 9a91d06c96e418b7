// Fuzzes the text input with random keys, clicks, texts and sizes, checking
// after every step that the cursor stays inside the text and on screen.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "lib/tui/field.h"
#include "lib/utf8/utf8.h"

namespace {

// Counts decoded characters, not bytes, so the result is in the same unit as Cursor() and
// Offset().
size_t length(const std::string& text) {
  size_t n = 0;
  for (size_t pos = 0; pos < text.size(); pos += utf8::DecodeAt(text, pos).size) ++n;
  return n;
}

void check(bool ok) {
  if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  int width = data[0] % 12;  // 0 to 11 cells of text
  bool masked = data[1] & 1;
  // 63 cells is more than the rectangle below ever leaves, so the text area is cut to exactly
  // `width` cells after the two-cell label column.
  tui::InputField field("l", 63);
  if (masked) field.SetMask(U'*');
  field.SetRect(tui::Rect{0, 0, 2 + width, 1});
  field.Focus();
  tui::MemoryCanvas canvas(2 + width + 2, 1);

  static const char32_t kRunes[] = {U'a', U' ', U'日', U'\u0301', U'é', U'\t', U'😀', U'b'};
  static const tui::KeyCode kNamed[] = {tui::KeyCode::kLeft, tui::KeyCode::kRight,     tui::KeyCode::kHome,
                                        tui::KeyCode::kEnd,  tui::KeyCode::kBackspace, tui::KeyCode::kDelete,
                                        tui::KeyCode::kUp,   tui::KeyCode::kTab};
  static const char kCtrl[] = {'a', 'e', 'h', 'k', 'u', 'w', 'c', 'x'};
  // Each byte is one step: the high four bits choose the action, bit 3 is Alt and the low three
  // bits index a table. 0x49, for example, is Alt+Right.
  for (size_t i = 2; i < size; ++i) {
    uint8_t b = data[i];
    bool alt = b & 0x08;
    switch (b >> 4) {
      case 0:
      case 1:
      case 2:
      case 3: field.HandleKey(tui::Key::Rune(kRunes[b & 7], alt)); break;
      case 4:
      case 5: field.HandleKey(tui::Key::Named(kNamed[b & 7], alt)); break;
      case 6: field.HandleKey(tui::Key::Ctrl(kCtrl[b & 7])); break;
      case 7: field.HandleKey(tui::Key::Rune(std::string("abef")[b & 3], true)); break;
      case 8: field.HandleMouse(tui::Mouse{b & 15, 0}); break;
      // The text starts at the current byte and takes at most 8 bytes, never more than remain. It
      // may be invalid UTF-8.
      case 9: field.SetText(std::string(reinterpret_cast<const char*>(data + i), (size - i) % 9)); break;
      default: field.HandleKey(tui::Key::Rune(0x20 + (b & 0x5f))); break;
    }
    size_t n = length(field.Text());
    check(field.Cursor() <= n);
    check(field.Offset() <= field.Cursor());
    field.Draw(canvas);
    // Without a text area scroll() returns early and no cell can hold the cursor, so its column is
    // checked only from one cell up.
    if (width > 0) {
      auto cursor = canvas.Cursor();
      check(cursor.has_value());
      check(cursor->first >= 2 && cursor->first < 2 + width);
    }
  }
  return 0;
}
