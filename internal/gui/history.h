// The monitor's memory of its reads: each read of each panel (or view) kept
// as the server gave it, in the order the reads were made, so that the
// screen can step back through them (a stored read is shaped again by its
// panel's own Shaper) and charts can be drawn from them; with the reads that
// failed and the gaps (times the monitor didn't read) among them, so that
// stepping back can say what happened then and a chart can show a gap
// rather than a zero.
//
// Most rows of a read are as they were at the read before (a session that
// is idle, or runs the same query, shows the same cells while its times are
// timestamps), so a row that is the same, cell for cell, nulls included, as
// its row of the same view's previous read is not copied but shared with
// it: a read equal to the one before costs four bytes a row (and a few
// hundred for the read). Rows are
// matched by their first column's text (a session's process id) in the
// server's order, allowing for rows that came or went between the reads;
// the whole row is then compared, so a match is never wrong, only missed
// when a row moved far (it is then kept anew). Matching on the first column
// alone costs one short comparison a row, where keying on the whole row
// would hash every byte before comparing them all again.
//
// A column that changes at every read but is the same on all of its rows
// (the server's clock, say) may be declared for a view: it is kept once per
// read, not in each row, so that the rows still share.
//
// The history keeps the reads that its span holds at the refresh period
// (an hour at 2 s: 1,800) and at most its budget of memory, whichever is
// less, the oldest going first, whichever view they belong to. The memory
// counted for the budget is what the records hold: the rows' texts, the
// vectors, each shared row once (with the read that kept it last), the
// allocator's overhead roughly. What goes is freed a bounded amount at each
// call that keeps a record (rather than all at once when the limits
// shrink), so that no call pauses its caller for long; until then it is
// counted apart (Releasing), and so are the free places of the pool that
// numbers the rows.
//
// A history and the results it hands out are used on one thread.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "internal/database/database.h"

namespace gui {

class History;
struct rowPool;

// A read as the server gave it, every cell readable as from the live result
// it was made from, with when it was made and which view it belongs to. It
// stays valid as long as it is held, after the history has let it go.
class StoredResult : public database::Result {
 public:
  ~StoredResult() override;
  StoredResult(const StoredResult&) = delete;
  StoredResult& operator=(const StoredResult&) = delete;

  int Rows() const override { return static_cast<int>(rows_.size()); }
  int Columns() const override { return columns_; }
  bool Null(int row, int col) const override;
  std::string_view Text(int row, int col) const override;

  // The view (panel) it is a read of.
  const std::string& View() const { return view_; }
  // When it was made: the wall clock as recorded, microseconds since 1970.
  int64_t At() const { return at_; }
  // Its place among the history's records: later records have greater numbers.
  uint64_t Order() const { return order_; }

 private:
  friend class History;
  StoredResult(std::shared_ptr<rowPool> pool, std::string view, int64_t at, uint64_t order);
  // Lets go of up to `count` of its rows, the last first; gives how many,
  // and adds what that freed to `freed`.
  size_t releaseSome(size_t count, size_t& freed);

  std::shared_ptr<rowPool> pool_;
  std::vector<uint32_t> rows_;  // each row's block in the pool
  int columns_ = 0;
  // Where each column is: its cell in the rows, or, below 0, -1 - its place
  // in clock_. Empty when every column is in the rows, in order.
  std::vector<int> layout_;
  std::vector<std::optional<std::string>> clock_;  // the columns kept once for the read
  std::string view_;
  int64_t at_ = 0;
  uint64_t order_ = 0;
};

// What a record of the history is.
enum class RecordKind {
  kRead,    // a read that succeeded: its result
  kFailed,  // a read that failed: its error
  kGap,     // no read was made (paused, a login refused, the server away, a read
            // that hung...): why
};

// One record of a view: a read, a failure or a gap.
struct Record {
  RecordKind kind = RecordKind::kRead;
  uint64_t order = 0;                          // its place among all the history's records
  int64_t at = 0;                              // the wall clock as recorded, microseconds since 1970
  std::shared_ptr<const StoredResult> result;  // for kRead
  std::string error;                           // kFailed: the error; kGap: why
  // The figures the caller gave when it kept a read (sessions, active,
  // waiting...), for charts.
  std::vector<double> figures;
};

class History {
 public:
  // How much the history keeps.
  struct Limits {
    std::chrono::seconds span{3600};         // the history wanted
    std::chrono::milliseconds period{2000};  // the refresh period now
    size_t bytes = size_t{64} << 20;         // the memory budget
  };

  // The rows that each call keeping a record frees at least of what went
  // (besides twice the rows it kept): about a tenth of a millisecond.
  static constexpr size_t kReleasePerCall = 4096;

  explicit History(Limits limits);
  History() : History(Limits{}) {}
  ~History();
  History(const History&) = delete;
  History& operator=(const History&) = delete;

  // Changes the limits: the records over them go at once (what they hold
  // is freed over the next calls that keep a record).
  void SetLimits(Limits limits);
  const Limits& CurrentLimits() const { return limits_; }
  // The most records the limits allow: the span's reads at the period.
  size_t MostRecords() const;

  // Declares the columns of `view` that are the same on all of a read's
  // rows and kept once per read (the server's clock). A column that isn't
  // the same on all the rows of a read is kept in its rows for that read.
  // Affects the reads kept from now on.
  void SetClockColumns(std::string_view view, std::vector<int> columns);

  // Keeps a successful read of `view` made at `at` (microseconds since
  // 1970, as the wall clock says), with the figures to chart; gives its
  // order number. A read that would not fit in the budget on its own is
  // kept as a gap that says so.
  uint64_t Keep(std::string_view view, int64_t at, const database::Result& result, std::vector<double> figures = {});
  // Keeps a read of `view` that failed, with its error text.
  uint64_t KeepFailure(std::string_view view, int64_t at, std::string error);
  // Keeps a gap in the reads of `view`: the monitor didn't read at `at`, for
  // the reason given.
  uint64_t KeepGap(std::string_view view, int64_t at, std::string why);

  // Lookups among the records of one view. A record found is valid until
  // the next call that keeps a record or sets the limits; null when there
  // is none.
  //
  // The latest.
  const Record* Latest(std::string_view view) const;
  // The one of order number `order`.
  const Record* Find(std::string_view view, uint64_t order) const;
  // The one before and the one after the record of `order` (which may have
  // gone: the nearest records of lower and higher order).
  const Record* Before(std::string_view view, uint64_t order) const;
  const Record* After(std::string_view view, uint64_t order) const;
  // The one whose time is nearest to `at`: the first before the first, the
  // last after the last; of two as near, the earlier (the one on screen at
  // `at`).
  const Record* Nearest(std::string_view view, int64_t at) const;
  // Among the records before (after) the record of `order`, the one nearest
  // to its time less (plus) `micros`: a minute back is Earlier(v, o, 60 s),
  // and gives the first record when the history holds less than a minute
  // before it. Null when the record of `order` has gone or has none
  // before (after) it. When the clock moved back, the records stay in the
  // order they were made: the nearest is looked for among those before
  // (after) it in that order.
  const Record* Earlier(std::string_view view, uint64_t order, int64_t micros) const;
  const Record* Later(std::string_view view, uint64_t order, int64_t micros) const;

  // The values of the last `count` records of `view`, oldest first: for
  // each read, what `value` makes of it, and nullopt for each failure and
  // gap. Fewer when the history holds fewer. With `upTo`, the last records
  // up to the one of that order (included).
  std::vector<std::optional<double>> Series(std::string_view view, size_t count,
                                            const std::function<std::optional<double>(const Record&)>& value,
                                            std::optional<uint64_t> upTo = std::nullopt) const;
  // The first of the records that Series(view, count, ..., upTo) covers.
  const Record* Oldest(std::string_view view, size_t count, std::optional<uint64_t> upTo) const;

  // The records held, of all views.
  size_t Records() const { return order_.size(); }
  // All the memory the history holds: its records' (which the budget
  // bounds), what it has let go and frees over the next calls, and the
  // pool's free places. And of it what it has let go.
  size_t Bytes() const;
  size_t Releasing() const { return releasingBytes_; }

 private:
  // A record, with what letting it go frees.
  struct Slot {
    Record record;
    size_t bytes = 0;        // its own and its result's, as counted
    size_t resultBytes = 0;  // of those, its result's: the rows no later read shares, the vectors
  };
  struct ViewState {
    std::string name;
    uint32_t index = 0;  // its place in views_
    std::vector<int> clockColumns;
    std::deque<Slot> slots;    // oldest first
    Slot* lastRead = nullptr;  // its latest read, whose rows the next read shares
    size_t backwards = 0;      // the records whose time is before their predecessor's
  };
  // A result let go, freed a bounded amount at a time.
  struct Released {
    std::shared_ptr<const StoredResult> result;
    size_t bytes = 0;
  };

  ViewState& viewOf(std::string_view name);
  const ViewState* findView(std::string_view name) const;
  // Adds a record to `view` and lets the oldest go while over the limits;
  // then frees some of what went, at least `rows` rows' worth.
  uint64_t add(ViewState& view, Record record, size_t resultBytes, size_t rows);
  // The stored form of `result` for `view`, its rows shared with the view's
  // previous read where they are the same; null when it would exceed the
  // budget on its own. `bytes` is what it holds that no earlier read does.
  std::shared_ptr<StoredResult> store(ViewState& view, int64_t at, const database::Result& result, size_t& bytes);
  // Lets the oldest records go while over the limits (keeping the latest).
  void trim();
  // Frees up to `rows` rows of what went.
  void release(size_t rows);
  // The index of the record of `order` among `view`'s, or of the first of
  // a higher order.
  static size_t indexOf(const ViewState& view, uint64_t order);
  // Among `view`'s records [begin, end), the one whose time is nearest `at`.
  static const Record* nearestIn(const ViewState& view, size_t begin, size_t end, int64_t at);

  Limits limits_;
  std::shared_ptr<rowPool> pool_;
  std::deque<ViewState> views_;
  std::deque<uint32_t> order_;  // each record's view, oldest first
  std::deque<Released> released_;
  uint64_t next_ = 1;
  size_t recordBytes_ = 0;     // what the records held now cost
  size_t releasingBytes_ = 0;  // what the results let go still hold
  // The cells of the row being stored, reused from read to read.
  std::vector<std::string_view> texts_;
  std::vector<char> nulls_;
};

}  // namespace gui
