// Counters and the log of recent requests, shown at /_stats and /_requests.
// Every method may be called from several threads at once.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>

#include "http_request.h"

namespace fake {

class Stats {
 public:
  void CountConnection() { connections_.fetch_add(1, std::memory_order_relaxed); }
  void CountRequest() { requests_.fetch_add(1, std::memory_order_relaxed); }
  void CountModels() { models_.fetch_add(1, std::memory_order_relaxed); }
  // A chat request was received; it stays in flight until ChatFinished.
  void ChatStarted();
  void ChatFinished() { in_flight_.fetch_sub(1, std::memory_order_relaxed); }

  // Keeps a copy of `r`. Only the last kLogSize requests are kept, and
  // older ones are dropped early while the kept bodies exceed kLogBytes
  // (the newest request is always kept).
  void Log(const Request& r);

  // {"requests":N,"models_requests":N,"chat_requests":N,"in_flight":N,
  //  "max_in_flight":N,"connections":N}
  std::string StatsJson() const;
  // The logged requests, oldest first, as a JSON array of
  // {"method","path","headers":[[name,value],...],"body","body_base64"}.
  std::string RequestsJson() const;
  // Zeroes every counter (in_flight and max_in_flight restart from the
  // chats still being answered) and empties the log.
  void Reset();

  static constexpr size_t kLogSize = 1000;
  static constexpr size_t kLogBytes = size_t(256) << 20;

 private:
  std::atomic<int64_t> requests_{0}, models_{0}, chats_{0}, in_flight_{0}, max_in_flight_{0},
      connections_{0};
  mutable std::mutex log_mu_;
  std::deque<Request> log_;
  size_t log_bytes_ = 0;  // sum of the kept bodies' sizes
};

}  // namespace fake
