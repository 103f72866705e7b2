#include "client/body_channel.h"

namespace tolvex::client {

bool BodyChannel::OnBody(std::string_view piece) {
  std::unique_lock<std::mutex> lock(mu_);
  // Once full, the queue drains to half before more is added: the threads
  // then hand over to each other a few times per megabyte, not per piece.
  if (queued_ >= kMaxQueued) cv_.wait(lock, [&] { return closed_ || queued_ <= kMaxQueued / 2; });
  if (closed_) return false;
  const bool was_empty = pieces_.empty();
  pieces_.emplace_back(piece);
  queued_ += piece.size();
  if (was_empty) cv_.notify_all();
  return true;
}

void BodyChannel::Finish() {
  std::lock_guard<std::mutex> lock(mu_);
  done_ = true;
  cv_.notify_all();
}

bool BodyChannel::Next(std::string* buf) {
  std::deque<std::string> taken;
  {
    std::unique_lock<std::mutex> lock(mu_);
    cv_.wait(lock, [&] { return !pieces_.empty() || done_; });
    if (pieces_.empty()) return false;
    // At most kMaxTaken bytes (or one piece) at a time, so that the reader's
    // buffer stays small while the queue is full.
    const std::size_t before = queued_;
    std::size_t took = 0;
    while (!pieces_.empty() && (took == 0 || took + pieces_.front().size() <= kMaxTaken)) {
      took += pieces_.front().size();
      taken.push_back(std::move(pieces_.front()));
      pieces_.pop_front();
    }
    queued_ -= took;
    if (before > kMaxQueued / 2 && queued_ <= kMaxQueued / 2) cv_.notify_all();
  }
  for (const std::string& piece : taken) buf->append(piece);
  return true;
}

void BodyChannel::Close() {
  std::lock_guard<std::mutex> lock(mu_);
  closed_ = true;
  cv_.notify_all();
}

}  // namespace tolvex::client
