// The scripted source and the result made of texts.
#include "tests/harness/fake_source.h"

namespace harness {

MemoryResult::MemoryResult(std::vector<std::vector<Cell>> rows, int columns)
    : rows_(std::move(rows)), columns_(columns) {
  if (columns_ < 0) columns_ = rows_.empty() ? 0 : static_cast<int>(rows_.front().size());
}

bool MemoryResult::Null(int row, int col) const {
  const auto& r = rows_[static_cast<size_t>(row)];
  return static_cast<size_t>(col) >= r.size() || !r[static_cast<size_t>(col)].has_value();
}

std::string_view MemoryResult::Text(int row, int col) const {
  if (Null(row, col)) return {};
  return *rows_[static_cast<size_t>(row)][static_cast<size_t>(col)];
}

FakeSource::Step FakeSource::Rows(std::vector<std::vector<MemoryResult::Cell>> rows) {
  Step s;
  s.rows = std::move(rows);
  return s;
}

FakeSource::Step FakeSource::Error(std::string message, std::string code, bool refused) {
  Step s;
  s.kind = Step::Kind::kError;
  s.error = status::Error::Fail(std::move(message), std::move(code));
  s.refused = refused;
  return s;
}

FakeSource::Step FakeSource::Disconnect() {
  return Error(
      "server closed the connection unexpectedly\n\tThis probably means the server terminated "
      "abnormally\n\tbefore or while processing the request.");
}

FakeSource::Step FakeSource::Hang() {
  Step s;
  s.kind = Step::Kind::kHang;
  return s;
}

FakeSource::FakeSource(std::string host, std::string database)
    : host_(std::move(host)), database_(std::move(database)) {}

database::Outcome FakeSource::outcomeOf(const Step& step) {
  database::Outcome o;
  if (step.kind == Step::Kind::kError) {
    o.error = step.error;
    o.refused = step.refused;
  } else {
    o.result = std::make_unique<MemoryResult>(step.rows);
  }
  return o;
}

void FakeSource::Run(loop::Loop& loop, database::Statement statement, Done done) {
  loop_ = &loop;
  ran_.push_back(statement.sql);
  statements_.push_back(statement);
  Step step = fallback_;
  if (!script_.empty()) {
    step = std::move(script_.front());
    script_.pop_front();
  }
  if (step.kind == Step::Kind::kHang) {
    hung_ = std::move(done);
    return;
  }
  // Handed over from the loop, as the real source does.
  std::weak_ptr<int> generation = generation_;
  const int now = *generation_;
  auto outcome = std::make_shared<database::Outcome>(outcomeOf(step));
  const int seq = ++lastTimer_;
  std::weak_ptr<std::map<int, uint64_t>> timers = timers_;
  (*timers_)[seq] = loop.After(std::chrono::milliseconds(0), [generation, now, outcome, done, timers, seq] {
    if (auto t = timers.lock()) t->erase(seq);
    auto g = generation.lock();
    if (!g || *g != now) return;
    done(std::move(*outcome));
  });
}

bool FakeSource::Release(const Step& step) {
  if (!hung_) return false;
  Done done = std::move(*hung_);
  hung_.reset();
  done(outcomeOf(step));
  return true;
}

void FakeSource::Abandon() {
  ++abandoned_;
  ++*generation_;
  // Only timers still pending: the loop they are on is alive.
  if (loop_ != nullptr) {
    for (const auto& [seq, id] : *timers_) loop_->Cancel(id);
  }
  timers_->clear();
}

}  // namespace harness
