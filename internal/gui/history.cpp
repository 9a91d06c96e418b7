// The history of reads: rows kept in blocks that consecutive reads of a view
// share, numbered in one pool so that a read holds four bytes a row.
#include "internal/gui/history.h"

#include <algorithm>
#include <bit>
#include <cassert>
#include <cstring>
#include <limits>
#include <new>
#include <utility>

namespace gui {

namespace {

// How far past the row it expects a read's row is looked for in the
// previous read: the sessions that went in between.
constexpr size_t kLookAhead = 32;

constexpr uint32_t kNull = 0x80000000u;  // a cell's end marks a null
constexpr uint32_t kEnd = 0x7fffffffu;   // the end itself
constexpr uint32_t kNoRow = std::numeric_limits<uint32_t>::max();
// A block's place in the pool: a pointer.
constexpr size_t kPlace = sizeof(void*);

// What an allocation of `n` bytes takes on the heap, roughly: glibc's chunk
// with its size word, a multiple of 16 bytes and 32 at least.
size_t heapCost(size_t n) { return std::max<size_t>(32, (n + 8 + 15) & ~size_t{15}); }
// What a string holds on the heap beyond its own bytes (none while short).
size_t textCost(const std::string& s) { return s.capacity() > 15 ? heapCost(s.capacity() + 1) : 0; }
template <typename T>
size_t vectorCost(const std::vector<T>& v) {
  return v.capacity() == 0 ? 0 : heapCost(v.capacity() * sizeof(T));
}

// How far apart two times are, without overflowing.
uint64_t distance(int64_t a, int64_t b) {
  return a >= b ? static_cast<uint64_t>(a) - static_cast<uint64_t>(b)
                : static_cast<uint64_t>(b) - static_cast<uint64_t>(a);
}

// `at` moved by `micros` (back when `back`), stopping at the ends of the range.
int64_t shifted(int64_t at, int64_t micros, bool back) {
  int64_t out = 0;
  if (back ? __builtin_sub_overflow(at, micros, &out) : __builtin_add_overflow(at, micros, &out)) {
    return (micros > 0) == back ? std::numeric_limits<int64_t>::min() : std::numeric_limits<int64_t>::max();
  }
  return out;
}

}  // namespace

// One row's cells in one block of memory: this header, the end of each
// cell's text among the texts (its top bit set for a null), then the texts
// one after the other.
struct RowBlock {
  uint32_t refs;  // the stored results that hold it
  uint32_t cells;

  uint32_t* ends() { return reinterpret_cast<uint32_t*>(this + 1); }
  const uint32_t* ends() const { return reinterpret_cast<const uint32_t*>(this + 1); }
  char* texts() { return reinterpret_cast<char*>(ends() + cells); }
  const char* texts() const { return reinterpret_cast<const char*>(ends() + cells); }
  uint32_t length() const { return cells == 0 ? 0 : ends()[cells - 1] & kEnd; }
  // What the block takes on the heap, and its place in the pool.
  size_t cost() const { return heapCost(sizeof(RowBlock) + sizeof(uint32_t) * cells + length()) + kPlace; }
  bool null(uint32_t cell) const { return (ends()[cell] & kNull) != 0; }
  std::string_view text(uint32_t cell) const {
    const uint32_t start = cell == 0 ? 0 : ends()[cell - 1] & kEnd;
    return {texts() + start, (ends()[cell] & kEnd) - start};
  }
};

namespace {

// Whether the n bytes at a and b are the same: most cells are short, and
// compared without a call.
inline bool sameBytes(const char* a, const char* b, size_t n) {
  const auto load8 = [](const char* p) {
    uint64_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
  };
  const auto load4 = [](const char* p) {
    uint32_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
  };
  if (n > 16) return std::memcmp(a, b, n) == 0;
  if (n >= 8) return load8(a) == load8(b) && load8(a + n - 8) == load8(b + n - 8);
  if (n >= 4) return load4(a) == load4(b) && load4(a + n - 4) == load4(b + n - 4);
  for (size_t i = 0; i < n; ++i) {
    if (a[i] != b[i]) return false;
  }
  return true;
}

// Whether cell k of `b`, whose text starts at `start`, is `text` (a null
// when `null`).
inline bool sameCell(const RowBlock& b, uint32_t k, uint32_t start, std::string_view text, bool null) {
  const uint32_t end = b.ends()[k];
  return (end & kEnd) - start == text.size() && ((end & kNull) != 0) == null &&
         sameBytes(b.texts() + start, text.data(), text.size());
}

}  // namespace

// The rows of every stored result, by number. Results hold their rows'
// numbers (four bytes where a pointer would take eight); a block goes when
// the last result that holds it lets it go. The numbers come in segments
// of 4,096, each given out lowest first, so that the rows kept cluster in
// the first segments as the oldest go, and a segment whose numbers are all
// free gives its memory back.
struct rowPool {
  static constexpr uint32_t kShift = 12;
  static constexpr uint32_t kSize = 1u << kShift;

  struct Segment {
    std::unique_ptr<RowBlock*[]> blocks;  // null while none of its numbers is used
    uint64_t free[kSize / 64] = {};       // a bit set for each free number
    uint32_t used = 0;
  };
  std::vector<Segment> segments;
  size_t lowest = 0;  // every segment before it is full
  size_t live = 0;    // the blocks held

  rowPool() = default;
  rowPool(const rowPool&) = delete;
  rowPool& operator=(const rowPool&) = delete;
  // Every result holds the pool, so none holds a row any more.
  ~rowPool() {
    for (Segment& s : segments) {
      for (uint32_t i = 0; s.blocks && i < kSize; ++i) ::operator delete(s.blocks[i]);
    }
  }

  RowBlock* at(uint32_t id) const { return segments[id >> kShift].blocks[id & (kSize - 1)]; }

  uint32_t add(RowBlock* b) {
    while (lowest < segments.size() && segments[lowest].used == kSize) ++lowest;
    if (lowest == segments.size()) segments.emplace_back();
    Segment& s = segments[lowest];
    if (!s.blocks) {
      s.blocks = std::make_unique<RowBlock*[]>(kSize);
      std::fill(std::begin(s.free), std::end(s.free), ~uint64_t{0});
    }
    uint32_t word = 0;
    while (s.free[word] == 0) ++word;
    const uint32_t i = word * 64 + static_cast<uint32_t>(std::countr_zero(s.free[word]));
    s.free[word] &= s.free[word] - 1;
    s.blocks[i] = b;
    ++s.used;
    ++live;
    return static_cast<uint32_t>(lowest) << kShift | i;
  }

  // Lets go of block `id`; gives what that freed (nothing while another
  // result holds it).
  size_t release(uint32_t id) {
    const size_t n = id >> kShift;
    const uint32_t i = id & (kSize - 1);
    Segment& s = segments[n];
    RowBlock* b = s.blocks[i];
    if (--b->refs > 0) return 0;
    const size_t cost = b->cost();
    ::operator delete(b);
    s.blocks[i] = nullptr;
    s.free[i / 64] |= uint64_t{1} << (i % 64);
    --live;
    if (--s.used == 0) s.blocks.reset();
    lowest = std::min(lowest, n);
    while (!segments.empty() && !segments.back().blocks) segments.pop_back();
    return cost;
  }

  // What the pool takes beyond the place of each block it holds, which the
  // block's cost counts: the segments' free places and their bits.
  size_t overhead() const {
    size_t arrays = 0;
    for (const Segment& s : segments) arrays += s.blocks ? heapCost(kSize * kPlace) : 0;
    const size_t total = vectorCost(segments) + arrays;
    return total - std::min(total, live * kPlace);
  }
};

StoredResult::StoredResult(std::shared_ptr<rowPool> pool, std::string view, int64_t at, uint64_t order)
    : pool_(std::move(pool)), view_(std::move(view)), at_(at), order_(order) {}

StoredResult::~StoredResult() {
  size_t freed = 0;
  releaseSome(rows_.size(), freed);
}

size_t StoredResult::releaseSome(size_t count, size_t& freed) {
  const size_t n = std::min(count, rows_.size());
  for (size_t i = 0; i < n; ++i) {
    freed += pool_->release(rows_.back());
    rows_.pop_back();
  }
  return n;
}

bool StoredResult::Null(int row, int col) const {
  assert(row >= 0 && row < Rows() && col >= 0 && col < columns_);
  const int cell = layout_.empty() ? col : layout_[static_cast<size_t>(col)];
  if (cell < 0) return !clock_[static_cast<size_t>(-1 - cell)].has_value();
  return pool_->at(rows_[static_cast<size_t>(row)])->null(static_cast<uint32_t>(cell));
}

std::string_view StoredResult::Text(int row, int col) const {
  assert(row >= 0 && row < Rows() && col >= 0 && col < columns_);
  const int cell = layout_.empty() ? col : layout_[static_cast<size_t>(col)];
  if (cell < 0) {
    const auto& value = clock_[static_cast<size_t>(-1 - cell)];
    return value ? std::string_view(*value) : std::string_view();
  }
  return pool_->at(rows_[static_cast<size_t>(row)])->text(static_cast<uint32_t>(cell));
}

History::History(Limits limits) : limits_(limits), pool_(std::make_shared<rowPool>()) {}

History::~History() = default;

void History::SetLimits(Limits limits) {
  limits_ = limits;
  trim();
  release(kReleasePerCall);
}

size_t History::MostRecords() const {
  const auto span = std::chrono::duration_cast<std::chrono::milliseconds>(limits_.span).count();
  const int64_t period = std::max<int64_t>(1, limits_.period.count());
  return static_cast<size_t>(std::max<int64_t>(1, span / period));
}

void History::SetClockColumns(std::string_view view, std::vector<int> columns) {
  viewOf(view).clockColumns = std::move(columns);
}

History::ViewState& History::viewOf(std::string_view name) {
  for (ViewState& v : views_) {
    if (v.name == name) return v;
  }
  ViewState& v = views_.emplace_back();
  v.name = std::string(name);
  v.index = static_cast<uint32_t>(views_.size() - 1);
  return v;
}

const History::ViewState* History::findView(std::string_view name) const {
  for (const ViewState& v : views_) {
    if (v.name == name) return &v;
  }
  return nullptr;
}

uint64_t History::Keep(std::string_view view, int64_t at, const database::Result& result, std::vector<double> figures) {
  ViewState& v = viewOf(view);
  size_t bytes = 0;
  std::shared_ptr<StoredResult> stored = store(v, at, result, bytes);
  if (!stored) {
    return KeepGap(view, at, "the read was too large for the history's memory");
  }
  const size_t rows = stored->rows_.size();
  Record record;
  record.kind = RecordKind::kRead;
  record.at = at;
  record.result = std::move(stored);
  record.figures = std::move(figures);
  return add(v, std::move(record), bytes, rows);
}

uint64_t History::KeepFailure(std::string_view view, int64_t at, std::string error) {
  Record record;
  record.kind = RecordKind::kFailed;
  record.at = at;
  record.error = std::move(error);
  return add(viewOf(view), std::move(record), 0, 0);
}

uint64_t History::KeepGap(std::string_view view, int64_t at, std::string why) {
  Record record;
  record.kind = RecordKind::kGap;
  record.at = at;
  record.error = std::move(why);
  return add(viewOf(view), std::move(record), 0, 0);
}

std::shared_ptr<StoredResult> History::store(ViewState& view, int64_t at, const database::Result& r, size_t& bytes) {
  // Made directly: the constructor is the history's alone.
  std::shared_ptr<StoredResult> stored(new StoredResult(pool_, view.name, at, next_));
  const int rows = std::max(r.Rows(), 0);
  const int columns = std::max(r.Columns(), 0);
  stored->columns_ = columns;

  // The clock columns that every row agrees on are kept once.
  std::vector<int> lifted;
  if (rows > 0) {
    for (int c : view.clockColumns) {
      if (c < 0 || c >= columns || std::find(lifted.begin(), lifted.end(), c) != lifted.end()) continue;
      const std::string_view first = r.Text(0, c);
      const bool firstNull = first.empty() && r.Null(0, c);
      bool same = true;
      for (int i = 1; i < rows && same; ++i) {
        const std::string_view t = r.Text(i, c);
        same = t == first && (!t.empty() || r.Null(i, c) == firstNull);
      }
      if (!same) continue;
      lifted.push_back(c);
      stored->clock_.push_back(firstNull ? std::nullopt : std::optional<std::string>(first));
    }
  }
  // The result's columns that are in the rows, in order.
  std::vector<int> inRows;
  if (!lifted.empty()) {
    stored->layout_.resize(static_cast<size_t>(columns));
    for (int c = 0; c < columns; ++c) {
      const auto at = std::find(lifted.begin(), lifted.end(), c);
      if (at != lifted.end()) {
        stored->layout_[static_cast<size_t>(c)] = -1 - static_cast<int>(at - lifted.begin());
      } else {
        stored->layout_[static_cast<size_t>(c)] = static_cast<int>(inRows.size());
        inRows.push_back(c);
      }
    }
  }
  const uint32_t cells = static_cast<uint32_t>(columns) - static_cast<uint32_t>(lifted.size());

  // The previous read shares its rows when they are laid out alike.
  Slot* previousSlot = view.lastRead;
  const StoredResult* previous = previousSlot != nullptr ? previousSlot->record.result.get() : nullptr;
  if (previous != nullptr && (previous->columns_ != columns || previous->layout_ != stored->layout_)) {
    previous = nullptr;
  }
  const size_t previousRows = previous != nullptr ? previous->rows_.size() : 0;

  size_t whole = 0;  // what every row takes, shared or not: the read on its own
  size_t taken = 0;  // what the rows taken from the previous read take
  size_t fresh = 0;  // what the rows made anew take
  stored->rows_.reserve(static_cast<size_t>(rows));
  texts_.resize(cells);
  nulls_.resize(cells);
  size_t next = 0;  // the previous read's row the next row is expected to match
  const auto column = [&inRows](uint32_t k) { return inRows.empty() ? static_cast<int>(k) : inRows[k]; };
  for (int i = 0; i < rows; ++i) {
    // Its row in the previous read: the one expected, or one a little past
    // it when rows went in between, with the same first cell.
    std::string_view key;
    bool keyNull = false;
    if (cells > 0 && previousRows > next) {
      key = r.Text(i, column(0));
      keyNull = key.empty() && r.Null(i, column(0));
    }
    const RowBlock* match = nullptr;
    uint32_t matchId = kNoRow;
    for (size_t w = next; w < previousRows && w < next + kLookAhead; ++w) {
      const uint32_t candidate = previous->rows_[w];
      const RowBlock* b = pool_->at(candidate);
      if (cells > 0 && !sameCell(*b, 0, 0, key, keyNull)) continue;
      next = w + 1;
      match = b;
      matchId = candidate;
      break;
    }
    // It is shared when every other cell is the same as the match's: the
    // cells are compared as they are read, and copied only for a row that
    // differs.
    bool same = match != nullptr;
    if (same) {
      const uint32_t* ends = match->ends();
      const char* texts = match->texts();
      uint32_t start = cells > 0 ? ends[0] & kEnd : 0;
      for (uint32_t k = 1; k < cells; ++k) {
        const int c = column(k);
        const std::string_view t = r.Text(i, c);
        const uint32_t end = ends[k];
        const uint32_t stop = end & kEnd;
        if (stop - start != t.size() ||
            (t.empty() ? ((end & kNull) != 0) != r.Null(i, c) : !sameBytes(texts + start, t.data(), t.size()))) {
          same = false;
          break;
        }
        start = stop;
      }
    }
    uint32_t id = same ? matchId : kNoRow;
    size_t length = 0;
    if (!same) {
      for (uint32_t k = 0; k < cells; ++k) {
        const int c = column(k);
        texts_[k] = r.Text(i, c);
        nulls_[k] = static_cast<char>(texts_[k].empty() && r.Null(i, c));
        length += texts_[k].size();
      }
    }
    size_t cost = 0;
    if (id != kNoRow) {
      RowBlock& b = *pool_->at(id);
      ++b.refs;
      cost = b.cost();
      taken += cost;
    } else {
      if (length > kEnd) return nullptr;
      const size_t size = sizeof(RowBlock) + sizeof(uint32_t) * cells + length;
      cost = heapCost(size) + kPlace;
      // The budget can't hold it: stop before making it.
      if (whole + cost > limits_.bytes) return nullptr;
      auto* b = new (::operator new(size)) RowBlock{1, cells};
      char* out = b->texts();
      uint32_t end = 0;
      for (uint32_t k = 0; k < cells; ++k) {
        if (!texts_[k].empty()) std::memcpy(out + end, texts_[k].data(), texts_[k].size());
        end += static_cast<uint32_t>(texts_[k].size());
        b->ends()[k] = end | (nulls_[k] != 0 ? kNull : 0);
      }
      id = pool_->add(b);
      fresh += cost;
    }
    stored->rows_.push_back(id);
    whole += cost;
    if (whole > limits_.bytes) return nullptr;
  }

  size_t own = heapCost(sizeof(StoredResult)) + heapCost(3 * sizeof(void*)) + vectorCost(stored->rows_) +
               vectorCost(stored->layout_) + vectorCost(stored->clock_) + textCost(stored->view_);
  for (const auto& value : stored->clock_) own += value ? textCost(*value) : 0;
  if (whole + own > limits_.bytes) return nullptr;
  // The rows taken are the new read's to free from now on.
  if (taken > 0) {
    previousSlot->resultBytes -= taken;
    previousSlot->bytes -= taken;
    recordBytes_ -= taken;
  }
  bytes = own + taken + fresh;
  return stored;
}

uint64_t History::add(ViewState& view, Record record, size_t resultBytes, size_t rows) {
  record.order = next_++;
  const uint64_t order = record.order;
  const bool read = record.kind == RecordKind::kRead;
  if (!view.slots.empty() && record.at < view.slots.back().record.at) ++view.backwards;
  Slot& s = view.slots.emplace_back();
  s.record = std::move(record);
  s.resultBytes = resultBytes;
  s.bytes = resultBytes + sizeof(Slot) + sizeof(uint32_t) + textCost(s.record.error) + vectorCost(s.record.figures);
  if (read) view.lastRead = &s;
  order_.push_back(view.index);
  recordBytes_ += s.bytes;
  trim();
  release(std::max(kReleasePerCall, 2 * rows));
  return order;
}

void History::trim() {
  const size_t most = MostRecords();
  while (order_.size() > 1 && (order_.size() > most || recordBytes_ > limits_.bytes)) {
    ViewState& view = views_[order_.front()];
    order_.pop_front();
    Slot& s = view.slots.front();
    recordBytes_ -= s.bytes;
    if (s.record.result) {
      const size_t bytes = s.resultBytes + sizeof(Released);
      releasingBytes_ += bytes;
      released_.push_back({std::move(s.record.result), bytes});
    }
    if (view.lastRead == &s) view.lastRead = nullptr;
    if (view.slots.size() > 1 && view.slots[1].record.at < s.record.at) --view.backwards;
    view.slots.pop_front();
  }
}

void History::release(size_t rows) {
  while (rows > 0 && !released_.empty()) {
    Released& r = released_.front();
    // A result still held elsewhere is freed when its holder lets it go.
    if (r.result.use_count() == 1) {
      // The history made it, so it isn't const.
      auto* result = const_cast<StoredResult*>(r.result.get());
      size_t freed = 0;
      rows -= result->releaseSome(rows, freed);
      freed = std::min(freed, r.bytes);
      r.bytes -= freed;
      releasingBytes_ -= freed;
      if (!result->rows_.empty()) return;
    }
    releasingBytes_ -= r.bytes;
    released_.pop_front();
    if (rows > 0) --rows;
  }
}

size_t History::Bytes() const { return recordBytes_ + releasingBytes_ + pool_->overhead(); }

size_t History::indexOf(const ViewState& view, uint64_t order) {
  const auto at = std::lower_bound(view.slots.begin(), view.slots.end(), order,
                                   [](const Slot& s, uint64_t o) { return s.record.order < o; });
  return static_cast<size_t>(at - view.slots.begin());
}

const Record* History::nearestIn(const ViewState& view, size_t begin, size_t end, int64_t at) {
  if (begin >= end) return nullptr;
  const auto& slots = view.slots;
  if (view.backwards == 0) {
    // The times are in order: the first at or after `at`, or the one before it.
    const auto first = slots.begin() + static_cast<std::ptrdiff_t>(begin);
    const auto last = slots.begin() + static_cast<std::ptrdiff_t>(end);
    const auto after = std::lower_bound(first, last, at, [](const Slot& s, int64_t t) { return s.record.at < t; });
    if (after == first) return &after->record;
    if (after == last) return &(last - 1)->record;
    const auto before = after - 1;
    return distance(at, before->record.at) <= distance(after->record.at, at) ? &before->record : &after->record;
  }
  // The clock moved back: any record may be the nearest.
  const Record* best = nullptr;
  uint64_t bestDistance = 0;
  for (size_t i = begin; i < end; ++i) {
    const Record& r = slots[i].record;
    const uint64_t d = distance(r.at, at);
    if (best == nullptr || d < bestDistance || (d == bestDistance && r.at < best->at)) {
      best = &r;
      bestDistance = d;
    }
  }
  return best;
}

const Record* History::Latest(std::string_view view) const {
  const ViewState* v = findView(view);
  return v == nullptr || v->slots.empty() ? nullptr : &v->slots.back().record;
}

const Record* History::Find(std::string_view view, uint64_t order) const {
  const ViewState* v = findView(view);
  if (v == nullptr) return nullptr;
  const size_t i = indexOf(*v, order);
  return i < v->slots.size() && v->slots[i].record.order == order ? &v->slots[i].record : nullptr;
}

const Record* History::Before(std::string_view view, uint64_t order) const {
  const ViewState* v = findView(view);
  if (v == nullptr) return nullptr;
  const size_t i = indexOf(*v, order);
  return i > 0 ? &v->slots[i - 1].record : nullptr;
}

const Record* History::After(std::string_view view, uint64_t order) const {
  const ViewState* v = findView(view);
  if (v == nullptr) return nullptr;
  size_t i = indexOf(*v, order);
  if (i < v->slots.size() && v->slots[i].record.order == order) ++i;
  return i < v->slots.size() ? &v->slots[i].record : nullptr;
}

const Record* History::Nearest(std::string_view view, int64_t at) const {
  const ViewState* v = findView(view);
  return v == nullptr ? nullptr : nearestIn(*v, 0, v->slots.size(), at);
}

const Record* History::Earlier(std::string_view view, uint64_t order, int64_t micros) const {
  const ViewState* v = findView(view);
  if (v == nullptr) return nullptr;
  const size_t i = indexOf(*v, order);
  if (i >= v->slots.size() || v->slots[i].record.order != order) return nullptr;
  return nearestIn(*v, 0, i, shifted(v->slots[i].record.at, micros, true));
}

const Record* History::Later(std::string_view view, uint64_t order, int64_t micros) const {
  const ViewState* v = findView(view);
  if (v == nullptr) return nullptr;
  const size_t i = indexOf(*v, order);
  if (i >= v->slots.size() || v->slots[i].record.order != order) return nullptr;
  return nearestIn(*v, i + 1, v->slots.size(), shifted(v->slots[i].record.at, micros, false));
}

std::vector<std::optional<double>> History::Series(std::string_view view, size_t count,
                                                   const std::function<std::optional<double>(const Record&)>& value,
                                                   std::optional<uint64_t> upTo) const {
  std::vector<std::optional<double>> out;
  const ViewState* v = findView(view);
  if (v == nullptr) return out;
  const size_t end = upTo ? std::min(v->slots.size(), indexOf(*v, *upTo + 1)) : v->slots.size();
  const size_t n = std::min(count, end);
  out.reserve(n);
  for (size_t i = end - n; i < end; ++i) {
    const Record& r = v->slots[i].record;
    out.push_back(r.kind == RecordKind::kRead ? value(r) : std::nullopt);
  }
  return out;
}

const Record* History::Oldest(std::string_view view, size_t count, std::optional<uint64_t> upTo) const {
  const ViewState* v = findView(view);
  if (v == nullptr || v->slots.empty()) return nullptr;
  const size_t end = upTo ? std::min(v->slots.size(), indexOf(*v, *upTo + 1)) : v->slots.size();
  if (end == 0) return nullptr;
  return &v->slots[end - std::min(count, end)].record;
}

}  // namespace gui
