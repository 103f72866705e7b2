#pragma once
// A gateway in memory for the fan-out tests: each chat call waits in Do until
// the test releases it (or its context's deadline passes, or the context is
// canceled), and the transport counts what is in flight, so that the worker
// bound, the completion order and the ends of calls are set by the test, not
// by timing. DoMany is the default: a thread per slot calling Do.

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "cmd/fanout.h"
#include "cmd/played_answer.h"
#include "platform/http/failure_text.h"
#include "platform/http/transport.h"

namespace tolvex::cmd::testing {

class HeldTransport final : public http::Transport {
 public:
  // What a released call answers: a status and body, or (status 0) a
  // transport failure with the given text before any header.
  struct Reply {
    int status = 200;
    std::string body;
    std::string failure;
  };
  using Script = std::function<Reply(const std::string& model)>;

  using Clock = std::function<http::Context::Clock::time_point()>;

  // With hold false every call answers at once (a context that has ended
  // still ends it first). Deadlines are read on `now`, the steady clock
  // unless the test gives the clock its client reckons them by.
  HeldTransport(Script script, bool hold, Clock now = {})
      : script_(std::move(script)), now_(std::move(now)), open_(!hold) {
    if (!now_) now_ = [] { return http::Context::Clock::now(); };
  }

  http::Response Do(const http::Request& req, const http::Context& ctx,
                    const http::HeadersCallback& on_headers,
                    const http::BodyCallback& on_body) override {
    const std::string model = ModelOf(req);
    std::unique_lock<std::mutex> lock(mu_);
    requests_.push_back(req);
    max_in_flight_ = std::max(max_in_flight_, ++in_flight_);
    held_.push_back(model);
    cv_.notify_all();
    http::Response r;
    for (;;) {
      if (ctx.Canceled()) {
        r.outcome = http::Outcome::kCanceledBeforeHeaders;
        r.error = Error::Canceled(Failure(req, http::kCanceledText));
        break;
      }
      const auto deadline = ctx.deadline();
      if (deadline && now_() >= *deadline) {
        r.outcome = http::Outcome::kDeadlineBeforeHeaders;
        r.error = Error::Deadline(Failure(req, http::kDeadlineText));
        break;
      }
      if (open_ || releases_[model] > 0) {
        if (!open_) --releases_[model];
        break;
      }
      // Cancel() and a test's clock wake nobody, so a held call looks again
      // every few milliseconds.
      cv_.wait_for(lock, std::chrono::milliseconds(2));
    }
    held_.erase(std::find(held_.begin(), held_.end(), model));
    --in_flight_;
    cv_.notify_all();
    lock.unlock();
    if (r.outcome != http::Outcome::kOk) return r;

    const Reply reply = script_(model);
    std::vector<std::string> pieces;
    if (!reply.body.empty()) pieces.push_back(reply.body);
    return PlayAnswer(reply.status, reply.failure, pieces, on_headers, on_body);
  }

  // Lets one held call of model answer (the next to arrive, if none is held).
  void Release(const std::string& model) {
    const std::lock_guard<std::mutex> lock(mu_);
    ++releases_[model];
    cv_.notify_all();
  }
  // Every held call and every later one answers.
  void ReleaseAll() {
    const std::lock_guard<std::mutex> lock(mu_);
    open_ = true;
    cv_.notify_all();
  }

  // Waits until exactly n calls are inside Do; false after ten seconds.
  bool AwaitInFlight(int n) {
    std::unique_lock<std::mutex> lock(mu_);
    return cv_.wait_for(lock, std::chrono::seconds(10), [&] { return in_flight_ == n; });
  }

  // The models of the calls inside Do, in the order they came in.
  std::vector<std::string> held() const {
    const std::lock_guard<std::mutex> lock(mu_);
    return held_;
  }
  int max_in_flight() const {
    const std::lock_guard<std::mutex> lock(mu_);
    return max_in_flight_;
  }
  std::vector<http::Request> requests() const {
    const std::lock_guard<std::mutex> lock(mu_);
    return requests_;
  }

  static std::string ModelOf(const http::Request& req) {
    const nlohmann::json body = nlohmann::json::parse(req.body.value_or("{}"), nullptr, false);
    return body.is_object() ? body.value("model", "") : "";
  }

 private:
  static std::string Failure(const http::Request& req, std::string_view what) {
    return "Post \"" + req.url + "\": " + std::string(what);
  }

  const Script script_;
  Clock now_;
  mutable std::mutex mu_;
  std::condition_variable cv_;
  bool open_;
  std::map<std::string, int> releases_;
  std::vector<std::string> held_;
  std::vector<http::Request> requests_;
  int in_flight_ = 0, max_in_flight_ = 0;
};

// The answer of the gateway to a chat, with its token counts.
inline std::string ChatAnswer(const std::string& content, int prompt_tokens,
                              int completion_tokens) {
  return nlohmann::json{
      {"choices", {{{"message", {{"role", "assistant"}, {"content", content}}}}}},
      {"usage", {{"prompt_tokens", prompt_tokens}, {"completion_tokens", completion_tokens}}}}
      .dump();
}

// Keeps what a fan-out reports, in the order heard, and lets the test wait
// for the n-th progress line.
class RecordingProgress final : public FanOutProgress {
 public:
  void CallStarted() override {
    const std::lock_guard<std::mutex> lock(mu_);
    ++started_;
  }
  void CallFinished(const Result& r, std::string_view line) override {
    const std::lock_guard<std::mutex> lock(mu_);
    models_.push_back(r.Model);
    lines_.emplace_back(line);
    cv_.notify_all();
  }

  // Waits until n lines have been heard; false after ten seconds.
  bool AwaitLines(std::size_t n) {
    std::unique_lock<std::mutex> lock(mu_);
    return cv_.wait_for(lock, std::chrono::seconds(10), [&] { return lines_.size() >= n; });
  }

  int started() const {
    const std::lock_guard<std::mutex> lock(mu_);
    return started_;
  }
  std::vector<std::string> models() const {
    const std::lock_guard<std::mutex> lock(mu_);
    return models_;
  }
  std::vector<std::string> lines() const {
    const std::lock_guard<std::mutex> lock(mu_);
    return lines_;
  }

 private:
  mutable std::mutex mu_;
  std::condition_variable cv_;
  int started_ = 0;
  std::vector<std::string> models_, lines_;
};

}  // namespace tolvex::cmd::testing
