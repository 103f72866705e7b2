#pragma once
// The process's standard output and standard error.
//
// Standard output goes through one process-wide buffer so that large listings
// cost few system calls; callers Flush() when the user must see the text now.
// Every function here is thread-safe. Writes are retried over partial writes
// and EINTR. Once a write to a descriptor fails (EPIPE, EBADF, a closed
// stream), all later output to it is dropped silently: no message, no crash,
// no hang; the first failure on standard output is kept for OutLostError(). The first output
// through this module sets SIGPIPE to be ignored for the whole process, so a closed pipe shows up
// as a failed write instead of killing the process; InitOutput() does the same up front.

#include <string>
#include <string_view>

namespace tolvex::term {

// Ignores SIGPIPE for the process. Idempotent; optional (output does it too).
void InitOutput();

// Appends s to the standard-output buffer; writes the buffer out by itself
// once it holds more than 64 KiB.
void Out(std::string_view s);

// Writes everything buffered to descriptor 1.
void Flush();

// Appends s and flushes, in one write(2) when the system takes it whole, so
// lines printed this way from several threads never mix.
void OutNow(std::string_view s);

// The errno of the first write to descriptor 1 that failed with its output lost (ENOSPC on a full
// disk, EFBIG past the file size limit, ...); 0 while every write has succeeded, and when the
// first failure was the reader's going away (a closed pipe, a terminal that hung up).
int OutLostError();

// Writes s to descriptor 2 at once, after flushing standard output so that
// the two keep their order on a shared terminal.
void Err(std::string_view s);

// For tests: while an instance lives, output meant for descriptor 1 (Out,
// OutNow, Flush) is collected in out() and output meant for descriptor 2
// (Err) in err(), instead of being written. Instances do not nest.
class ScopedOutputCapture {
 public:
  ScopedOutputCapture();
  ~ScopedOutputCapture();
  ScopedOutputCapture(const ScopedOutputCapture&) = delete;
  ScopedOutputCapture& operator=(const ScopedOutputCapture&) = delete;

  // Everything written so far (standard output flushed first).
  std::string out() const;
  std::string err() const;
};

}  // namespace tolvex::term
