/*
 * Turns bytes into lines in two ways. LineReader pulls: it scans its buffer for a line feed and
 * refills from a ByteSource only once the buffer is used up, so bytes read past one line wait for
 * the next ReadLine. LineSplitter is pushed: Feed hands on complete lines and carries an
 * unfinished tail over to the next call.
 */
#include "platform/io/line_reader.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/io/sys_error.h"

namespace tolvex::io {

FdSource::FdSource(int fd, std::string name) : fd_(fd), name_(std::move(name)) {}

ErrorOr<std::size_t> FdSource::Read(char* buf, std::size_t n) {
  for (;;) {
    const ssize_t got = ::read(fd_, buf, n);
    if (got >= 0) return static_cast<std::size_t>(got);
    if (errno != EINTR) return SysError("read", name_, errno);
  }
}

// A chunk of 0 becomes 1, since a Read that returned 0 would pass for the end.
StringSource::StringSource(std::string data, std::size_t max_chunk)
    : data_(std::move(data)), max_chunk_(std::max<std::size_t>(max_chunk, 1)) {}

void StringSource::FailAfter(std::size_t n, Error error) {
  fail_ = true;
  fail_at_ = n;
  error_ = std::move(error);
}

ErrorOr<std::size_t> StringSource::Read(char* buf, std::size_t n) {
  ++reads_;
  std::size_t limit = data_.size();
  // A failure point past the text still fails, at the text's end: with 5 bytes and FailAfter(10),
  // the error follows byte 5.
  if (fail_) limit = std::min(limit, fail_at_);
  if (pos_ >= limit) {
    if (fail_) return error_;
    return std::size_t{0};
  }
  const std::size_t count = std::min({n, max_chunk_, limit - pos_});
  std::memcpy(buf, data_.data() + pos_, count);
  pos_ += count;
  return count;
}

LineReader::LineReader(ByteSource* src, std::size_t buffer_size, std::size_t max_line)
    : src_(src), max_line_(max_line), buf_(std::max<std::size_t>(buffer_size, 1)) {}

// Keeps status and error for later calls; the text goes out only this once.
Line LineReader::Finish(Line::Status status, Error error, std::string text) {
  done_ = true;
  final_status_ = status;
  final_error_ = std::move(error);
  Line line;
  line.status = final_status_;
  line.error = final_error_;
  line.text = std::move(text);
  return line;
}

Line LineReader::ReadLine() {
  Line line;
  if (done_) {
    line.status = final_status_;
    line.error = final_error_;
    return line;
  }
  for (;;) {
    const char* start = buf_.data() + begin_;
    const void* lf = std::memchr(start, '\n', end_ - begin_);
    const std::size_t len =
        lf != nullptr ? static_cast<const char*>(lf) - start + 1 : end_ - begin_;
    // Compares with the room left, as adding the two sizes could overflow. With max_line_ 10 and 8
    // bytes held, 2 more fit and a len of 3 is too long.
    if (len > max_line_ - std::min(max_line_, line.text.size())) {
      begin_ = end_ = 0;
      return Finish(Line::Status::kTooLong, Error::Ok(), "");
    }
    line.text.append(start, len);
    begin_ += len;
    if (lf != nullptr) return line;
    begin_ = end_ = 0;
    ErrorOr<std::size_t> got = src_->Read(buf_.data(), buf_.size());
    if (!got.ok()) return Finish(Line::Status::kError, got.error(), std::move(line.text));
    if (got.value() == 0) return Finish(Line::Status::kEnd, Error::Ok(), std::move(line.text));
    end_ = got.value();
  }
}

LineSplitter::LineSplitter(OnLine on_line) : on_line_(std::move(on_line)) {}

bool LineSplitter::Feed(std::string_view data) { return Feed(data, on_line_); }

bool LineSplitter::Feed(std::string_view data, const OnLine& on_line) {
  if (stopped_) return false;
  while (!data.empty()) {
    const std::size_t lf = data.find('\n');
    if (lf == std::string_view::npos) {
      pending_ += data;
      return true;
    }
    bool go_on;
    if (pending_.empty()) {
      go_on = on_line(data.substr(0, lf + 1));  // no copy for a line fed whole
    } else {
      pending_ += data.substr(0, lf + 1);
      // Moved out first, so pending_ is already empty while the callback runs. Feeding "ab" and
      // then "c\nd" delivers "abc\n" and leaves "d" pending.
      const std::string whole = std::move(pending_);
      pending_.clear();
      go_on = on_line(whole);
    }
    data.remove_prefix(lf + 1);
    if (!go_on) {
      stopped_ = true;
      pending_.clear();
      return false;
    }
  }
  return true;
}

}  // namespace tolvex::io
