#pragma once
// Errors as values: every fallible operation returns an Error or a Result<T>.
// No exception crosses a module boundary; libraries that throw are wrapped
// inside the platform folder that uses them.

#include <optional>
#include <string>
#include <utility>

namespace tolvex {

// An error with a message, or no error at all (the default).
class Error {
 public:
  Error() = default;
  explicit Error(std::string message) : failed_(true), message_(std::move(message)) {}

  // True when there is no error.
  bool ok() const { return !failed_; }
  // The message; empty when ok().
  const std::string& message() const { return message_; }

 private:
  bool failed_ = false;
  std::string message_;
};

// Either a value or an error, never both.
template <typename T>
class Result {
 public:
  Result(T value) : value_(std::move(value)) {}  // NOLINT: implicit by design
  Result(Error error) : error_(std::move(error)) {}  // NOLINT: implicit by design

  bool ok() const { return error_.ok(); }
  const Error& error() const { return error_; }
  // The value; only valid when ok().
  T& value() & { return *value_; }
  const T& value() const& { return *value_; }
  T&& value() && { return std::move(*value_); }

 private:
  std::optional<T> value_;
  Error error_;
};

}  // namespace tolvex
