// Unicode simple case folding, from a table generated out of CaseFolding.txt
// by scripts/gen-utf8-tables.
#include <algorithm>
#include <iterator>

#include "lib/utf8/utf8.h"

namespace utf8 {

namespace {

// Compares texts by folding decoded code points pair by pair, with ASCII folded by arithmetic and
// the rest by binary search in kFolds, which must be sorted by from.
struct Fold {
  char32_t from;
  char32_t to;
};

#include "lib/utf8/casefold_table.inc"

}  // namespace

char32_t FoldCase(char32_t rune) {
  if (rune < 0x80) return rune >= 'A' && rune <= 'Z' ? rune + ('a' - 'A') : rune;
  auto it = std::lower_bound(std::begin(kFolds), std::end(kFolds), rune,
                             [](const Fold& f, char32_t r) { return f.from < r; });
  return it != std::end(kFolds) && it->from == rune ? it->to : rune;
}

bool EqualFold(std::string_view a, std::string_view b) {
  size_t i = 0, j = 0;
  while (i < a.size() && j < b.size()) {
    Decoded x = DecodeAt(a, i);
    Decoded y = DecodeAt(b, j);
    if (x.valid != y.valid) return false;
    if (x.valid ? FoldCase(x.rune) != FoldCase(y.rune) : a[i] != b[j]) return false;
    // The sizes can differ between matching characters: U+212A takes three bytes and k one, so
    // each text keeps its own position.
    i += x.size;
    j += y.size;
  }
  return i == a.size() && j == b.size();
}

}  // namespace utf8
