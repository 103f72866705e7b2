#pragma once
// Errors as values: every fallible operation returns an Error or an ErrorOr<T>.
// No exception crosses a module boundary; libraries that throw are wrapped
// inside the platform folder that uses them.
//
// An Error carries a kind, set where the failure is known, and the exact text
// the user reads. Callers that must tell failures apart ask the kind; the text
// is only ever shown. Wrapping a text in more context keeps the kind.

#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <utility>

namespace tolvex {

enum class ErrorKind : std::uint8_t {
  kNone,           // no failure: only Error::Ok() has it
  kEof,            // the input held nothing at all
  kUnexpectedEof,  // the input ended inside a value
  kCanceled,       // the operation's context was canceled
  kDeadline,       // the operation's context passed its deadline
  kClientLimit,    // the client's overall time limit passed
  kTransport,      // no usable answer: refused, unknown host, reset, closed, bad request fields
  kHttpStatus,     // the server answered with an error status
  kDecode,         // malformed or mistyped data: JSON, a configuration file, an encoding
  kParseUrl,       // a URL that cannot be parsed
  kTooLarge,       // a size limit was reached
  kIo,             // a system call on a file or stream failed
  kInvalid,        // a caller's value was refused: a flag, an argument, a setting
  kOutOfMemory,    // an allocation failed
};

class Error {
 public:
  // The one way to say "no error".
  static Error Ok() { return Error(); }

  // A failure of kind (never kNone; that ends the process, as a programming fault).
  static Error Of(ErrorKind kind, std::string message) {
    if (kind == ErrorKind::kNone) std::abort();
    return Error(kind, std::move(message));
  }
  static Error Eof() { return Error(ErrorKind::kEof, "EOF"); }
  static Error UnexpectedEof() { return Error(ErrorKind::kUnexpectedEof, "unexpected EOF"); }
  static Error OutOfMemory() { return Error(ErrorKind::kOutOfMemory, "out of memory"); }
  static Error Canceled(std::string m) { return Of(ErrorKind::kCanceled, std::move(m)); }
  static Error Deadline(std::string m) { return Of(ErrorKind::kDeadline, std::move(m)); }
  static Error ClientLimit(std::string m) { return Of(ErrorKind::kClientLimit, std::move(m)); }
  static Error Transport(std::string m) { return Of(ErrorKind::kTransport, std::move(m)); }
  static Error HttpStatus(std::string m) { return Of(ErrorKind::kHttpStatus, std::move(m)); }
  static Error Decode(std::string m) { return Of(ErrorKind::kDecode, std::move(m)); }
  static Error ParseUrl(std::string m) { return Of(ErrorKind::kParseUrl, std::move(m)); }
  static Error TooLarge(std::string m) { return Of(ErrorKind::kTooLarge, std::move(m)); }
  static Error Io(std::string m) { return Of(ErrorKind::kIo, std::move(m)); }
  static Error Invalid(std::string m) { return Of(ErrorKind::kInvalid, std::move(m)); }

  // True when there is no error.
  bool ok() const { return kind_ == ErrorKind::kNone; }
  ErrorKind kind() const { return kind_; }
  bool Is(ErrorKind kind) const { return kind_ == kind; }
  // The message; empty when ok().
  const std::string& message() const { return message_; }
  // The same failure told with a new text (usually this one with context around it); its
  // status and stage stay.
  Error Retold(std::string message) const {
    if (ok()) std::abort();
    Error e = *this;
    e.message_ = std::move(message);
    return e;
  }

  // Two facts of a failed HTTP exchange, set where they are known, for callers that sort
  // failures (never read from the text):
  // the status the server answered with, for a failure that came with one (an error status,
  // or 200 for an answer that carried an error); 0 otherwise.
  int status() const { return status_; }
  Error WithStatus(int status) const {
    Error e = *this;
    e.status_ = status;
    return e;
  }
  // whether it struck after the response headers, while the body was being read.
  bool in_body() const { return in_body_; }
  Error InBody() const {
    Error e = *this;
    e.in_body_ = true;
    return e;
  }

 private:
  Error() = default;
  Error(ErrorKind kind, std::string message) : kind_(kind), message_(std::move(message)) {}

  ErrorKind kind_ = ErrorKind::kNone;
  bool in_body_ = false;
  int status_ = 0;
  std::string message_;
};

// Either a value or an error, never both.
template <typename T>
class ErrorOr {
 public:
  ErrorOr(T value) : value_(std::move(value)), error_(Error::Ok()) {}  // NOLINT: implicit by design
  // error must be a failure: an ErrorOr built from Error::Ok() would say ok and hold no value, so
  // it ends the process (checked in every build, the branch costs nothing next to building an
  // Error).
  ErrorOr(Error error) : error_(std::move(error)) {  // NOLINT: implicit by design
    if (error_.ok()) std::abort();
  }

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
