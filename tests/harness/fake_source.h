// A scripted stand-in for the server that the monitor reads from, for unit
// tests of the monitor without a server: each statement run takes the next
// step of a script (rows, an error, a broken connection, or no answer until
// released), and what was run is kept. Also a result made of texts, to hand
// a panel rows as the server would.
#pragma once

#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "internal/database/database.h"

namespace harness {

// A statement's result made of rows of texts (nullopt: SQL null).
class MemoryResult : public database::Result {
 public:
  using Cell = std::optional<std::string>;
  explicit MemoryResult(std::vector<std::vector<Cell>> rows, int columns = -1);

  int Rows() const override { return static_cast<int>(rows_.size()); }
  int Columns() const override { return columns_; }
  bool Null(int row, int col) const override;
  std::string_view Text(int row, int col) const override;

 private:
  std::vector<std::vector<Cell>> rows_;
  int columns_;
};

class FakeSource : public database::Source {
 public:
  // What the next statement gets.
  struct Step {
    enum class Kind { kRows, kError, kHang };
    Kind kind = Kind::kRows;
    std::vector<std::vector<MemoryResult::Cell>> rows;
    status::Error error;
    bool refused = false;
  };
  static Step Rows(std::vector<std::vector<MemoryResult::Cell>> rows);
  static Step Error(std::string message, std::string code = {}, bool refused = false);
  // The server went away under the statement.
  static Step Disconnect();
  // No answer until Release.
  static Step Hang();

  explicit FakeSource(std::string host = "db1", std::string database = "sales");

  // Adds a step to the script; once it is used up, every statement gets
  // `fallback` (an empty result unless set).
  void Then(Step step) { script_.push_back(std::move(step)); }
  void SetFallback(Step step) { fallback_ = std::move(step); }

  // Answers the statement that hangs now with `step`, from within this
  // call, as an answer arriving late would: also one that was abandoned
  // meanwhile, as a careless source might, so that a test can show that
  // nothing of its caller is reached then. False when none hangs.
  bool Release(const Step& step);

  // The statements run so far (their texts, and the whole statements with
  // their parameters), and how many were abandoned.
  const std::vector<std::string>& Ran() const { return ran_; }
  const std::vector<database::Statement>& Statements() const { return statements_; }
  int Abandoned() const { return abandoned_; }

  void Run(loop::Loop& loop, database::Statement statement, Done done) override;
  void Abandon() override;
  int ServerVersion() const override { return version_; }
  bool Encrypted() const override { return false; }
  database::Rights Rights() const override { return rights_; }
  void SetRights(database::Rights rights) { rights_ = std::move(rights); }
  const std::string& Hostname() const override { return host_; }
  const std::string& DatabaseName() const override { return database_; }
  void SetVersion(int version) { version_ = version; }

 private:
  static database::Outcome outcomeOf(const Step& step);

  std::string host_;
  std::string database_;
  int version_ = 150000;
  database::Rights rights_{true, "tester", true, true, true};
  std::deque<Step> script_;
  Step fallback_;
  std::vector<std::string> ran_;
  std::vector<database::Statement> statements_;
  int abandoned_ = 0;
  // The statement that hangs, and the loop's timers that still hand over
  // answers, with the generation they belong to.
  std::optional<Done> hung_;
  loop::Loop* loop_ = nullptr;
  std::shared_ptr<std::map<int, uint64_t>> timers_ = std::make_shared<std::map<int, uint64_t>>();
  int lastTimer_ = 0;
  std::shared_ptr<int> generation_ = std::make_shared<int>(0);
};

}  // namespace harness
