#include "cmd/fanout.h"

#include <algorithm>
#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>

#include "cmd/failure_class.h"
#include "cmd/message.h"
#include "platform/term/color.h"
#include "platform/term/duration.h"
#include "platform/term/output.h"
#include "platform/term/truncate.h"
#include "platform/term/visible.h"
#include "platform/text/format.h"

namespace tolvex::cmd {

namespace {

// Every model of a call-all run gets the same limits; the command has no
// flags for them.
constexpr int64_t kMaxTokens = 1024;
constexpr double kTemperature = 0.7;
constexpr std::size_t kModelWidth = 38;

client::ChatRequest BuildRequest(const std::string& model, const std::string& message,
                                 const std::string& system) {
  return {.Model = model,
          .Messages = ChatMessages(system, message),
          .MaxTokens = kMaxTokens,
          .Temperature = kTemperature,
          .Stream = false};
}

// The Result of a target that a cancel kept from being called.
Result NotStarted(const models::ModelInfo& model) {
  Result r;
  r.Model = model.ID;
  r.Provider = model.Provider;
  r.Channel = model.Channel;
  r.Error = kCanceledError;
  r.ErrorClass = "canceled";
  r.ResponseTime = term::FormatDuration(r.Latency);
  return r;
}

// The Result of a call to `model` that started at `start` under ctx and
// ended with resp. A call that a cancel ended records kCanceledError.
Result Recorded(const models::ModelInfo& model, std::chrono::steady_clock::time_point start,
                const client::Context& ctx, ::tolvex::Result<client::ChatResponse> resp) {
  Result r;
  r.Model = model.ID;
  r.Provider = model.Provider;
  r.Channel = model.Channel;
  r.Latency = std::chrono::duration_cast<std::chrono::nanoseconds>(
      std::chrono::steady_clock::now() - start);
  r.ResponseTime = term::FormatDuration(r.Latency);
  if (!resp.ok()) {
    // A canceled call reads "context canceled" alone, not "Post "URL": context canceled".
    const bool by_cancel = ctx.Canceled() && resp.error().Is(ErrorKind::kCanceled);
    r.Error = by_cancel ? std::string(kCanceledError) : resp.error().message();
    r.ErrorClass = by_cancel ? "canceled" : FailureClass(resp.error());
    return r;
  }
  client::ChatResponse& answer = resp.value();
  r.Success = true;
  if (const std::string_view warning = SuccessWarning(answer); !warning.empty()) {
    r.Warning = warning;
  }
  if (answer.Choices && !answer.Choices->empty()) {
    r.Content = std::move(answer.Choices->front().Message.Content);
  }
  r.TokensIn = answer.Usage.PromptTokens;
  r.TokensOut = answer.Usage.CompletionTokens;
  return r;
}

// The context of a call about to start, a child of `cancel`'s (when given)
// so that a cancel ends it; already canceled when the fan-out is, and then it
// fails at once and sends nothing.
client::Context CallContext(const client::Client& client, int64_t timeoutSeconds,
                            const FanOutCancel* cancel) {
  return cancel != nullptr ? client.WithTimeout(timeoutSeconds, cancel->context())
                           : client.WithTimeout(timeoutSeconds);
}

// The fan-out as a feed of exchanges for the client's transport, which runs
// `workers` of them at a time. Next and Finished run on the transport's
// threads, several at once: next hands out the targets, so each is called (or
// skipped) exactly once, and each call's state belongs to the thread that
// took it until Finished.
class FanOut final : public http::ExchangeFeed {
 public:
  FanOut(const client::Client& client, const std::vector<models::ModelInfo>& targets,
         const std::string& message, const std::string& system, int64_t timeout,
         FanOutCancel* cancel, FanOutProgress* progress)
      : client_(client),
        targets_(targets),
        message_(message),
        system_(system),
        timeout_(timeout),
        cancel_(cancel),
        progress_(progress),
        calls_(targets.size()),
        results_(targets.size()) {}

  // A slot is free: the next target's call goes out. After a cancel the
  // slot takes nothing more.
  bool Next(http::Exchange* next) override {
    for (;;) {
      const std::size_t i = next_.fetch_add(1, std::memory_order_relaxed);
      if (i >= targets_.size()) return false;
      if (cancel_ != nullptr && cancel_->canceled()) {
        std::lock_guard<std::mutex> lock(mu_);
        skipped_.push_back(i);
        return false;
      }
      if (progress_ != nullptr) progress_->CallStarted();
      auto call = std::make_unique<Call>();
      call->start = std::chrono::steady_clock::now();
      call->ctx = CallContext(client_, timeout_, cancel_);
      ::tolvex::Result<http::Request> req =
          client_.ChatHttpRequest(BuildRequest(targets_[i].ID, message_, system_));
      if (!req.ok()) {  // nothing to send: the call fails as ChatWithContext would
        Record(Recorded(targets_[i], call->start, call->ctx, req.error()));
        continue;
      }
      Call* c = call.get();
      c->reply.emplace(c->ctx);
      next->request = std::move(req).value();
      next->ctx = c->reply->context();
      next->on_headers = [c](int status) { return c->reply->OnHeaders(status); };
      next->on_body = [c](std::string_view chunk) { return c->reply->OnBody(chunk); };
      next->tag = i;
      calls_[i] = std::move(call);
      return true;
    }
  }

  void Finished(http::Exchange& ex, http::Response r) override {
    std::unique_ptr<Call> call = std::move(calls_[ex.tag]);
    Record(Recorded(targets_[ex.tag], call->start, call->ctx, call->reply->Finish(r)));
  }

  // The finished calls in completion order, then those never started in
  // target order. Only once the transport has returned.
  std::vector<Result> TakeResults() {
    results_.resize(finished_.load());
    for (std::size_t i = next_.load(); i < targets_.size(); ++i) skipped_.push_back(i);
    std::sort(skipped_.begin(), skipped_.end());
    for (std::size_t i : skipped_) results_.push_back(NotStarted(targets_[i]));
    return std::move(results_);
  }

 private:
  // One call under way.
  struct Call {
    std::chrono::steady_clock::time_point start;
    client::Context ctx;
    std::optional<client::ChatReply> reply;  // made once ctx is known
  };

  // The result is recorded before its line is written, and a slow terminal
  // never holds up the recording of others.
  void Record(Result r) {
    std::string line = progressLine(r);
    Result& recorded = results_[finished_.fetch_add(1)];
    recorded = std::move(r);
    if (progress_ != nullptr) {
      progress_->CallFinished(recorded, line);
    } else {
      term::OutNow(line);
    }
  }

  const client::Client& client_;
  const std::vector<models::ModelInfo>& targets_;
  const std::string& message_;
  const std::string& system_;
  int64_t timeout_;
  FanOutCancel* cancel_;
  FanOutProgress* progress_;
  std::atomic<std::size_t> next_{0};
  // The calls under way, by target; each element is touched by the thread
  // that runs its call only.
  std::vector<std::unique_ptr<Call>> calls_;
  // One element per target; a finished call takes the next free position, so
  // the first `finished_` elements are the results in completion order, each
  // written by one thread only, without a lock.
  std::vector<Result> results_;
  std::atomic<std::size_t> finished_{0};
  std::mutex mu_;                     // guards skipped_
  std::vector<std::size_t> skipped_;  // taken by a slot after a cancel
};

}  // namespace

std::string progressLine(const Result& r) {
  std::string mark =
      r.Success ? term::Colorize(term::Color::kGreen, "✓") : term::Colorize(term::Color::kRed, "✗");
  return text::Sprintf("%s %-40s %10s\n", mark, term::Visible(term::truncate(r.Model, kModelWidth)),
                       term::FormatDuration(term::RoundToMillisecond(r.Latency)));
}

Result callSingleModel(const client::Client& client, const models::ModelInfo& model,
                       const std::string& message, const std::string& system,
                       int64_t timeoutSeconds) {
  const auto start = std::chrono::steady_clock::now();
  const client::Context ctx = client.WithTimeout(timeoutSeconds);
  return Recorded(model, start, ctx,
                  client.ChatWithContext(ctx, BuildRequest(model.ID, message, system)));
}

void FanOutCancel::Cancel() { root_.Cancel(); }

bool FanOutCancel::canceled() const { return root_.Canceled(); }

std::vector<Result> concurrentCall(const client::Client& client,
                                   const std::vector<models::ModelInfo>& targetModels,
                                   const std::string& message, const std::string& system,
                                   int64_t workers, int64_t timeoutSeconds, FanOutCancel* cancel,
                                   FanOutProgress* progress) {
  FanOut f(client, targetModels, message, system, timeoutSeconds, cancel, progress);
  // More slots than targets would only sit idle.
  const auto slots = static_cast<std::size_t>(std::clamp<int64_t>(
      workers, 1, static_cast<int64_t>(std::max<std::size_t>(targetModels.size(), 1))));
  client.DoMany(slots, f);
  return f.TakeResults();
}

}  // namespace tolvex::cmd
