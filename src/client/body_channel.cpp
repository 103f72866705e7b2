#include "client/body_channel.h"

namespace tolvex::client {

bool BodyChannel::OnBody(std::string_view piece) {
  std::unique_lock<std::mutex> lock(mu_);
  cv_.wait(lock, [&] { return closed_ || queued_ < kMaxQueued; });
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
    taken.swap(pieces_);
    const bool was_full = queued_ >= kMaxQueued;
    queued_ = 0;
    if (was_full) cv_.notify_all();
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
