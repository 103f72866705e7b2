#pragma once
// Test helper: sends what the process writes to one descriptor into a
// temporary file for a while, and hands back the bytes.

#include <unistd.h>

#include <cstdio>
#include <string>

#include "platform/term/output.h"

namespace tolvex::term::testing {

class FdCapture {
 public:
  explicit FdCapture(int fd) : fd_(fd) {
    Flush();
    std::fflush(nullptr);
    file_ = std::tmpfile();
    saved_ = ::dup(fd_);
    ::dup2(::fileno(file_), fd_);
  }
  ~FdCapture() {
    Restore();
    std::fclose(file_);
  }
  FdCapture(const FdCapture&) = delete;
  FdCapture& operator=(const FdCapture&) = delete;

  // The bytes that reached the descriptor so far, without flushing anything.
  std::string Peek() const {
    std::string out;
    char buf[4096];
    off_t at = 0;
    for (ssize_t n; (n = ::pread(::fileno(file_), buf, sizeof buf, at)) > 0; at += n) {
      out.append(buf, static_cast<std::size_t>(n));
    }
    return out;
  }

  // Flushes the program's buffer, restores the descriptor and returns every
  // byte written to it since construction.
  std::string Finish() {
    Flush();
    Restore();
    std::string out;
    std::rewind(file_);
    char buf[4096];
    for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, file_)) > 0;) out.append(buf, n);
    return out;
  }

 private:
  void Restore() {
    if (saved_ < 0) return;
    ::dup2(saved_, fd_);
    ::close(saved_);
    saved_ = -1;
  }

  int fd_;
  int saved_ = -1;
  std::FILE* file_ = nullptr;
};

}  // namespace tolvex::term::testing
