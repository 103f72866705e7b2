// Batches of chat calls over the transport's DoMany: the transport runs the
// exchanges, this feed hands them out and turns each end into an outcome.

#include <algorithm>
#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include "client/chat_reply.h"
#include "client/client.h"
#include "client/stream_reply.h"

namespace tolvex::client {
namespace {

// A call of a batch, whole or streamed, from the moment it goes out until it
// ends; it belongs to the thread that runs it.
struct WholeCall {
  using Outcome = ChatOutcome;
  static constexpr bool kReadTail = true;  // a whole answer is read to its end anyway
  Context ctx;
  TimePoint started;
  std::optional<ChatReply> reply;

  void Begin(std::size_t, const Client::BatchPiece&, const ClockFunc&, bool) { reply.emplace(ctx); }
  const Context& exchange_context() const { return reply->context(); }
  bool OnHeaders(int status) { return reply->OnHeaders(status); }
  bool OnBody(std::string_view chunk) { return reply->OnBody(chunk); }
  ErrorOr<ChatResponse> Finish(const http::Response& r) { return reply->Finish(r); }
  static const Error& ErrorOf(const ErrorOr<ChatResponse>& a) { return a.error(); }
  static bool Failed(const ErrorOr<ChatResponse>& a) { return !a.ok(); }
  static ErrorOr<ChatResponse> Failure(Error e) { return e; }
  std::optional<TimePoint> EndedAt() const { return std::nullopt; }
};

struct StreamedCall {
  using Outcome = StreamOutcome;
  // The reply stops at the end marker; the body's end, just behind it, keeps the connection for
  // the next call. Without it every streamed call of a batch opened a connection of its own.
  static constexpr bool kReadTail = true;
  Context ctx;
  TimePoint started;
  StreamHandler handler;
  std::optional<StreamReply> reply;

  void Begin(std::size_t i, const Client::BatchPiece& piece, const ClockFunc& now, bool measure) {
    handler.measure = measure;
    if (piece) handler.piece = [&piece, i](const StreamPiece& p) { piece(i, p); };
    reply.emplace(handler, now);
  }
  const Context& exchange_context() const { return ctx; }
  bool OnHeaders(int status) { return reply->OnHeaders(status); }
  bool OnBody(std::string_view chunk) { return reply->OnBody(chunk); }
  StreamResult Finish(const http::Response& r) { return reply->Finish(r); }
  static const Error& ErrorOf(const StreamResult& a) { return a.error; }
  static bool Failed(const StreamResult& a) { return !a.error.ok(); }
  static StreamResult Failure(Error e) { return {"", std::move(e), {}}; }
  // The stream ended when its end marker was read, not when the tail behind it was.
  std::optional<TimePoint> EndedAt() const { return reply ? reply->ended_at() : std::nullopt; }
};

// Next and Finished run on the transport's threads, several at once: next_
// hands out the calls, so each goes out (or is skipped) exactly once.
template <typename Call>
class BatchFeed final : public http::ExchangeFeed {
 public:
  using Outcome = typename Call::Outcome;
  using Answer = decltype(Outcome::answer);

  BatchFeed(const Batch& batch, const ClockFunc& now,
            std::function<ErrorOr<http::Request>(ChatRequest)> http_request,
            std::function<Context(int64_t, const Context&)> with_timeout,
            const Client::BatchPiece& piece, const std::function<void(Outcome&&)>& finished)
      : batch_(batch),
        now_(now),
        http_request_(std::move(http_request)),
        with_timeout_(std::move(with_timeout)),
        piece_(piece),
        finished_(finished),
        calls_(batch.count) {}

  // A slot is free: the next call goes out. After a cancel the slot takes
  // nothing more.
  bool Next(http::Exchange* next) override {
    for (;;) {
      const std::size_t i = next_.fetch_add(1, std::memory_order_relaxed);
      if (i >= batch_.count) return false;
      if (batch_.cancel.Canceled()) {
        const std::lock_guard<std::mutex> lock(mu_);
        skipped_.push_back(i);
        return false;
      }
      if (batch_.started) batch_.started(i);
      auto call = std::make_unique<Call>();
      call->started = now_();
      call->ctx = with_timeout_(batch_.timeout_seconds, batch_.cancel);
      ErrorOr<http::Request> req = http_request_(batch_.request(i));
      if (!req.ok()) {  // nothing to send: the call fails as a single call would
        Deliver(i, *call, Call::Failure(req.error()));
        continue;
      }
      Call* c = call.get();
      c->Begin(i, piece_, now_, batch_.measure);
      next->request = std::move(req).value();
      next->ctx = c->exchange_context();
      next->on_headers = [c](int status) { return c->OnHeaders(status); };
      next->on_body = [c](std::string_view chunk) { return c->OnBody(chunk); };
      next->tag = i;
      next->read_tail = Call::kReadTail;
      calls_[i] = std::move(call);
      return true;
    }
  }

  void Finished(http::Exchange& ex, http::Response r) override {
    std::unique_ptr<Call> call = std::move(calls_[ex.tag]);
    Deliver(ex.tag, *call, call->Finish(r));
  }

  void Bounded(std::size_t slots, std::size_t wanted, std::uint64_t limit) override {
    if (batch_.bounded) batch_.bounded(slots, wanted, limit);
  }

  bool KeepsConnections() const override { return batch_.keep_connections; }

  // The calls never started, ascending. Only once the transport has returned.
  std::vector<std::size_t> TakeSkipped() {
    for (std::size_t i = next_.load(); i < batch_.count; ++i) skipped_.push_back(i);
    std::sort(skipped_.begin(), skipped_.end());
    return std::move(skipped_);
  }

 private:
  void Deliver(std::size_t i, const Call& call, Answer answer) {
    Outcome o{i, std::move(answer), call.started, call.EndedAt().value_or(now_()), false};
    // Ended by the batch's cancel, not by a failure of its own.
    o.canceled = Call::Failed(o.answer) && call.ctx.Canceled() &&
                 Call::ErrorOf(o.answer).Is(ErrorKind::kCanceled);
    finished_(std::move(o));
  }

  const Batch& batch_;
  const ClockFunc& now_;
  const std::function<ErrorOr<http::Request>(ChatRequest)> http_request_;
  const std::function<Context(int64_t, const Context&)> with_timeout_;
  const Client::BatchPiece& piece_;
  const std::function<void(Outcome&&)>& finished_;
  std::atomic<std::size_t> next_{0};
  // The calls under way, by index; each element is touched by the thread that
  // runs its call only.
  std::vector<std::unique_ptr<Call>> calls_;
  std::mutex mu_;                     // guards skipped_
  std::vector<std::size_t> skipped_;  // taken by a slot after a cancel
};

}  // namespace

std::vector<std::size_t> Client::ChatMany(
    const Batch& batch, const std::function<void(ChatOutcome&&)>& finished) const {
  const BatchPiece none;
  BatchFeed<WholeCall> feed(
      batch, now_, [this](ChatRequest r) { return ChatHttpRequest(r); },
      [this](int64_t s, const Context& parent) { return WithTimeout(s, parent); }, none, finished);
  httpClient_->DoMany(std::max<std::size_t>(batch.in_flight, 1), feed);
  return feed.TakeSkipped();
}

std::vector<std::size_t> Client::ChatStreamMany(
    const Batch& batch, const BatchPiece& piece,
    const std::function<void(StreamOutcome&&)>& finished) const {
  BatchFeed<StreamedCall> feed(
      batch, now_,
      [this](ChatRequest r) {
        r.Stream = true;
        return ChatHttpRequest(r, /*streamed=*/true);
      },
      [this](int64_t s, const Context& parent) { return WithTimeout(s, parent); }, piece, finished);
  httpClient_->DoMany(std::max<std::size_t>(batch.in_flight, 1), feed);
  return feed.TakeSkipped();
}

}  // namespace tolvex::client
