#pragma once
// Hands the body of one exchange from the thread that runs it to a thread
// that reads it, so that a reader can pull bytes as they arrive while the
// transport pushes them through its callbacks. At most kMaxQueued bytes wait
// in between; the transport's thread waits while that many are queued.

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <string>
#include <string_view>

namespace tolvex::client {

class BodyChannel {
 public:
  static constexpr std::size_t kMaxQueued = 1 << 20;
  static constexpr std::size_t kMaxTaken = 64 << 10;  // what Next appends at most

  // Transport side: a piece of the body (false once the reader has closed
  // the channel), and the end of the body.
  bool OnBody(std::string_view piece);
  void Finish();

  // Reader side. Appends what is queued to *buf, waiting for bytes; false once the body has
  // ended and everything was taken.
  bool Next(std::string* buf);
  // No more bytes are wanted: the transport stops at its next piece.
  void Close();

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  std::deque<std::string> pieces_;
  std::size_t queued_ = 0;
  bool done_ = false;
  bool closed_ = false;
};

}  // namespace tolvex::client
