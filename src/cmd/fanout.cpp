/*
 * Sends one prompt to many models at once and turns each outcome into a Result. concurrentCall
 * fills a client::Batch with callbacks and hands it to ChatMany; each outcome passes through
 * RecordedResult and ProgressLine into FinishedCalls, which several threads may fill without a
 * lock. The recorded results are taken only after ChatMany returns, and the targets that never
 * started are appended. callSingleModel sends the same request to one model without a batch.
 */
#include "cmd/fanout.h"

#include <algorithm>
#include <atomic>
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
// Kept below the 40-wide ID column of ProgressLine; a value above 40 would let long IDs push the
// latency out of line.
constexpr std::size_t kModelWidth = 38;

}  // namespace

client::ChatRequest CallAllRequest(const std::string& model, const std::string& message,
                                   const std::string& system) {
  return {.Model = model,
          .Messages = ChatMessages(system, message),
          .MaxTokens = kMaxTokens,
          .Temperature = kTemperature,
          .Stream = false};
}

// The Result of a target that a cancel kept from being called.
Result NotStartedResult(const models::ModelInfo& model) {
  Result r;
  r.Model = model.ID;
  r.Provider = model.Provider;
  r.Channel = model.Channel;
  r.Error = kCanceledError;
  r.ErrorClass = "canceled";
  // Latency is left at its default here, so the text is that of a zero duration rather than an
  // empty string.
  r.ResponseTime = term::FormatDuration(r.Latency);
  return r;
}

// The Result of a call to `model` whose answer arrived with `resp` after
// `latency`. A call that a cancel ended records kCanceledError.
Result RecordedResult(const models::ModelInfo& model, std::chrono::nanoseconds latency,
                      bool canceled, ErrorOr<client::ChatResponse> resp) {
  Result r;
  r.Model = model.ID;
  r.Provider = model.Provider;
  r.Channel = model.Channel;
  r.Latency = latency;
  r.ResponseTime = term::FormatDuration(r.Latency);
  // The canceled flag matters only for a failure: an answer that arrived in spite of a cancel is
  // still recorded as a success.
  if (!resp.ok()) {
    // A canceled call reads "context canceled" alone, not "Post "URL": context canceled".
    r.Error = canceled ? std::string(kCanceledError) : resp.error().message();
    r.ErrorClass = canceled ? "canceled" : FailureClass(resp.error());
    return r;
  }
  client::ChatResponse& answer = resp.value();
  r.Success = true;
  // Must read the answer before the content is moved out below; otherwise a normal answer could be
  // taken for an empty one.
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

// The vector gets its full size up front because Record writes by index from several threads, so
// it must not grow or move while calls run.
FinishedCalls::FinishedCalls(std::size_t capacity, FanOutProgress* progress)
    : progress_(progress), results_(capacity) {}

// The result is recorded before its line is written, and a slow terminal
// never holds up the recording of others.
void FinishedCalls::Record(Result r, std::string_view line) {
  // fetch_add returns the value before the increment, so each thread gets its own slot: after two
  // records the next writes index 2.
  Result& recorded = results_[finished_.fetch_add(1)];
  recorded = std::move(r);
  if (progress_ != nullptr) {
    progress_->CallFinished(recorded, line);
  } else {
    term::OutNow(line);
  }
}

std::vector<Result> FinishedCalls::Take() {
  // Drops the unused slots: 10 targets with 7 finished calls leave 7 results. The counter rises
  // before a slot is written, so a Record still running here could have its slot counted but not
  // yet filled. Take is meant for one call, as the results are moved out while the counter stays.
  results_.resize(finished_.load());
  return std::move(results_);
}

void WarnFewerAtOnce(std::size_t wanted, std::uint64_t limit) {
  term::Err(term::Colorize(term::Color::kYellow,
                           text::Sprintf("警告: 打开文件数上限为 %d, 不够同时进行 %d 个调用, "
                                         "已减少同时进行的调用数",
                                         limit, wanted)) +
            "\n");
}

std::string ProgressLine(const Result& r) {
  std::string mark =
      r.Success ? term::Colorize(term::Color::kGreen, "✓") : term::Colorize(term::Color::kRed, "✗");
  // The coloured mark gets no column width, since its colour codes would count as characters and
  // upset the padding.
  return text::Sprintf("%s %-40s %10s\n", mark, term::Visible(term::truncate(r.Model, kModelWidth)),
                       term::FormatDuration(term::RoundToMillisecond(r.Latency)));
}

Result callSingleModel(const client::Client& client, const models::ModelInfo& model,
                       const std::string& message, const std::string& system,
                       int64_t timeoutSeconds) {
  const client::TimePoint start = client.Now();
  const client::Context ctx = client.WithTimeout(timeoutSeconds);
  ErrorOr<client::ChatResponse> resp =
      client.ChatWithContext(ctx, CallAllRequest(model.ID, message, system));
  const auto latency = client.Now() - start;
  // No FanOutCancel reaches this function, so canceled is false and a failure keeps the error's
  // own text and class.
  return RecordedResult(model, latency, false, std::move(resp));
}

void FanOutCancel::Cancel() { root_.Cancel(); }

bool FanOutCancel::canceled() const { return root_.Canceled(); }

std::vector<Result> concurrentCall(const client::Client& client,
                                   const std::vector<models::ModelInfo>& targetModels,
                                   const std::string& message, const std::string& system,
                                   int64_t workers, int64_t timeoutSeconds, FanOutCancel* cancel,
                                   FanOutProgress* progress) {
  FinishedCalls finished(targetModels.size(), progress);
  client::Batch batch;
  batch.count = targetModels.size();
  // More slots than targets would only sit idle.
  batch.in_flight = static_cast<std::size_t>(std::clamp<int64_t>(
      workers, 1, static_cast<int64_t>(std::max<std::size_t>(targetModels.size(), 1))));
  batch.timeout_seconds = timeoutSeconds;
  if (cancel != nullptr) batch.cancel = cancel->context();
  // Captures the parameters by reference, so the batch must not outlive this function.
  batch.request = [&](std::size_t i) {
    return CallAllRequest(targetModels[i].ID, message, system);
  };
  if (progress != nullptr) batch.started = [progress](std::size_t) { progress->CallStarted(); };
  batch.bounded = [](std::size_t, std::size_t wanted, std::uint64_t limit) {
    WarnFewerAtOnce(wanted, limit);
  };
  const std::vector<std::size_t> never_started =
      client.ChatMany(batch, [&](client::ChatOutcome&& o) {
        Result r = RecordedResult(targetModels[o.index], o.ended - o.started, o.canceled,
                                  std::move(o.answer));
        // Built before r is moved into Record, because the line needs its model, mark and latency.
        const std::string line = ProgressLine(r);
        finished.Record(std::move(r), line);
      });
  // The finished calls in completion order, then those never started in
  // target order.
  std::vector<Result> results = finished.Take();
  // Brings the list back to one entry per target: 3 finished and 2 never started give 5.
  for (std::size_t i : never_started) results.push_back(NotStartedResult(targetModels[i]));
  return results;
}

}  // namespace tolvex::cmd
