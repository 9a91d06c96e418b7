// Error values: the result of an operation that can fail, carried beside its
// value instead of thrown. An Error is either "ok" (no error) or a failure
// with a message; a Result<T> holds either a T or a failed Error.
#pragma once

#include <cassert>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace status {

class Error {
 public:
  // The absence of an error.
  Error() = default;

  // A failure with a human-readable message (which may be empty) and, when
  // the failing side gives one, a short machine-readable code (an SQLSTATE,
  // say) that lets a caller tell kinds of failure apart.
  static Error Fail(std::string message, std::string code = {}) { return Error(std::move(message), std::move(code)); }

  bool ok() const { return !failed_; }
  const std::string& message() const { return message_; }
  // The failure's code; empty when none was given.
  const std::string& code() const { return code_; }

 private:
  Error(std::string message, std::string code) : failed_(true), message_(std::move(message)), code_(std::move(code)) {}

  bool failed_ = false;
  std::string message_;
  std::string code_;
};

template <typename T>
class Result {
 public:
  // A success holding `value`.
  Result(T value) : value_(std::move(value)) {}  // NOLINT(google-explicit-constructor)

  // A failure; `error` must not be ok.
  Result(Error error) : error_(std::move(error)) {  // NOLINT(google-explicit-constructor)
    assert(!error_.ok());
  }

  bool ok() const { return value_.has_value(); }
  const Error& error() const { return error_; }

  // The value of a success. Calling these on a failure is a programming error.
  const T& value() const& { return *value_; }
  T& value() & { return *value_; }
  T&& value() && { return std::move(*value_); }

 private:
  std::optional<T> value_;
  Error error_;
};

// The system's text for an errno value with a small first letter, as it
// reads inside a message: "no such file or directory".
std::string ErrnoText(int err);

// A failure "<op> <path>: <errno text>", such as
// "open /x/log: no such file or directory".
Error Errno(std::string_view op, std::string_view path, int err);

}  // namespace status
