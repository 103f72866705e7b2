#pragma once
// Splitting a byte stream into lines, each ending with its line feed (0x0A).
// Only the line feed ends a line; a carriage return stays part of the text.

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/error.h"

namespace tolvex::io {

// A source of bytes (standard input, a file descriptor, a test string).
class ByteSource {
 public:
  virtual ~ByteSource() = default;
  // Reads up to n (> 0) bytes into buf. Returns the count (> 0), or 0 at the
  // normal end; an Error on failure.
  virtual ErrorOr<std::size_t> Read(char* buf, std::size_t n) = 0;
};

// Reads a file descriptor with read(2), retrying EINTR. Does not own the
// descriptor. Errors read "read <name>: <reason>".
class FdSource : public ByteSource {
 public:
  explicit FdSource(int fd, std::string name = "/dev/stdin");
  ErrorOr<std::size_t> Read(char* buf, std::size_t n) override;

 private:
  int fd_;
  std::string name_;
};

// Serves a fixed text, for tests: at most max_chunk bytes per Read (to show
// how readers cope with short reads), and, after FailAfter(n), an Error once
// n bytes have been served instead of the end.
class StringSource : public ByteSource {
 public:
  explicit StringSource(std::string data, std::size_t max_chunk = static_cast<std::size_t>(-1));
  // From now on the source fails with `error` once n bytes have been served.
  void FailAfter(std::size_t n, Error error = Error::Io("read: input/output error"));
  ErrorOr<std::size_t> Read(char* buf, std::size_t n) override;
  // Number of Read calls so far.
  std::size_t reads() const { return reads_; }

 private:
  std::string data_;
  std::size_t max_chunk_;
  std::size_t pos_ = 0;
  std::size_t reads_ = 0;
  bool fail_ = false;
  std::size_t fail_at_ = 0;
  Error error_ = Error::Ok();
};

// One result of LineReader::ReadLine.
struct Line {
  enum class Status { kLine, kEnd, kError, kTooLong };
  Status status = Status::kLine;
  // kLine: the line with its line feed. kEnd / kError: the bytes after the
  // last line feed (possibly empty). kTooLong: empty.
  std::string text;
  Error error = Error::Ok();  // set for kError
};

// Buffered reader with a fixed buffer that yields lines of any length up to
// max_line bytes (line feed included). A line is returned as soon as its line
// feed is in the buffer; the reader never waits for more bytes than that. A
// line that grows past max_line gives kTooLong as soon as the excess has been
// read, with its bytes dropped, so a stream without line feeds costs no more
// than max_line bytes. After kEnd, kError or kTooLong every later call
// returns the same status with an empty text. Not thread-safe.
class LineReader {
 public:
  // src must outlive the reader. buffer_size > 0.
  explicit LineReader(ByteSource* src, std::size_t buffer_size = 4096,
                      std::size_t max_line = static_cast<std::size_t>(-1));
  Line ReadLine();

 private:
  // Ends the reader with status (and error); returns the final Line.
  Line Finish(Line::Status status, Error error, std::string text);

  ByteSource* src_;
  std::size_t max_line_;
  std::vector<char> buf_;
  std::size_t begin_ = 0;  // unread bytes are buf_[begin_, end_)
  std::size_t end_ = 0;
  bool done_ = false;
  Line::Status final_status_ = Line::Status::kEnd;
  Error final_error_ = Error::Ok();
};

// The push form of the same splitting, for bytes that arrive through
// callbacks (an HTTP body). Each complete line, line feed included, goes to
// on_line in order as soon as its line feed has been fed; on_line returns
// false to stop. Once stopped, Feed returns false, keeps no bytes and
// delivers nothing more. Not thread-safe.
class LineSplitter {
 public:
  using OnLine = std::function<bool(std::string_view line)>;

  LineSplitter() = default;
  // A splitter that delivers to on_line through Feed(data).
  explicit LineSplitter(OnLine on_line);

  // Splits data with the callback given to the constructor.
  bool Feed(std::string_view data);
  // Splits data with this call's callback.
  bool Feed(std::string_view data, const OnLine& on_line);

  // The bytes after the last line feed fed so far.
  const std::string& Remainder() const { return pending_; }
  bool stopped() const { return stopped_; }

 private:
  OnLine on_line_;
  std::string pending_;
  bool stopped_ = false;
};

}  // namespace tolvex::io
