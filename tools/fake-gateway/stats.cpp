/*
 * Keeps atomic counters and, apart from them, a log of whole requests guarded by log_mu_, and
 * renders both as JSON. Counting takes no lock, so a long dump of the log holds up only logging
 * and Reset. Each ChatStarted needs one ChatFinished, or the in-flight count drifts.
 */
#include "stats.h"

#include "text_util.h"

namespace fake {

void Stats::ChatStarted() {
  chats_.fetch_add(1, std::memory_order_relaxed);
  int64_t now = in_flight_.fetch_add(1, std::memory_order_relaxed) + 1;
  int64_t max = max_in_flight_.load(std::memory_order_relaxed);
  // A failed exchange reloads `max`: with now = 5, a rival's 4 means another try, a rival's 6 ends
  // the loop.
  while (now > max && !max_in_flight_.compare_exchange_weak(max, now)) {
  }
}

void Stats::Log(const Request& r) {
  // Copied before locking, so a large body does not make other threads wait.
  Request copy = r;
  std::lock_guard<std::mutex> lock(log_mu_);
  log_bytes_ += copy.body.size();
  log_.push_back(std::move(copy));
  while (log_.size() > kLogSize || (log_.size() > 1 && log_bytes_ > kLogBytes)) {
    log_bytes_ -= log_.front().body.size();
    log_.pop_front();
  }
}

std::string Stats::StatsJson() const {
  auto field = [](const char* name, const std::atomic<int64_t>& v) {
    // Each counter is loaded separately, so totals may disagree slightly under load.
    return std::string("\"") + name + "\":" + std::to_string(v.load());
  };
  return "{" + field("requests", requests_) + "," + field("models_requests", models_) + "," +
         field("chat_requests", chats_) + "," + field("in_flight", in_flight_) + "," +
         field("max_in_flight", max_in_flight_) + "," + field("connections", connections_) + "}";
}

std::string Stats::RequestsJson() const {
  std::string out = "[";
  std::lock_guard<std::mutex> lock(log_mu_);
  for (size_t i = 0; i < log_.size(); ++i) {
    const Request& r = log_[i];
    if (i > 0) out += ",";
    out += "{\"method\":";
    AppendJsonValid(&out, r.method);
    out += ",\"path\":";
    AppendJsonValid(&out, r.target);
    out += ",\"headers\":[";
    for (size_t h = 0; h < r.headers.size(); ++h) {
      if (h > 0) out += ",";
      out += "[";
      AppendJsonValid(&out, r.headers[h].first);
      out += ",";
      AppendJsonValid(&out, r.headers[h].second);
      out += "]";
    }
    out += "],\"body\":";
    AppendJsonValid(&out, r.body);
    out += ",\"body_base64\":\"" + Base64Encode(r.body) + "\"}";
  }
  out += "]";
  return out;
}

void Stats::Reset() {
  requests_ = 0;
  models_ = 0;
  chats_ = 0;
  connections_ = 0;
  // in_flight_ itself stays: chats still running will decrement it later, and zeroing it would
  // take it negative.
  max_in_flight_ = in_flight_.load();
  std::lock_guard<std::mutex> lock(log_mu_);
  log_.clear();
  log_bytes_ = 0;
}

}  // namespace fake
