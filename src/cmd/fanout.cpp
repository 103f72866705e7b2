#include "cmd/fanout.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <string_view>
#include <system_error>
#include <thread>

#include "cmd/message.h"
#include "platform/term/color.h"
#include "platform/term/duration.h"
#include "platform/term/format.h"
#include "platform/term/output.h"
#include "platform/term/truncate.h"
#include "platform/term/visible.h"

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
  r.ResponseTime = term::FormatDuration(r.Latency);
  return r;
}

// callSingleModel, with the call's context registered with `cancel` (when
// given) so that a cancel ends it; a call so ended records kCanceledError.
Result CallModel(const client::Client& client, const models::ModelInfo& model,
                 const std::string& message, const std::string& system, int64_t timeoutSeconds,
                 FanOutCancel* cancel) {
  const auto start = std::chrono::steady_clock::now();
  Result r;
  r.Model = model.ID;
  r.Provider = model.Provider;
  r.Channel = model.Channel;
  client::ChatRequest req = BuildRequest(model.ID, message, system);
  client::Context ctx = client.WithTimeout(timeoutSeconds);
  if (cancel != nullptr && !cancel->Track(ctx)) ctx.Cancel();  // fails at once, sends nothing
  ::tolvex::Result<client::ChatResponse> resp = client.ChatWithContext(ctx, req);
  r.Latency = std::chrono::duration_cast<std::chrono::nanoseconds>(
      std::chrono::steady_clock::now() - start);
  r.ResponseTime = term::FormatDuration(r.Latency);
  if (!resp.ok()) {
    // "Post "URL": context canceled" before the headers, the bare words in the body.
    const std::string& why = resp.error().message();
    const bool by_cancel =
        ctx.Canceled() && std::string_view(why).ends_with(std::string_view(kCanceledError));
    r.Error = by_cancel ? std::string(kCanceledError) : why;
    return r;
  }
  client::ChatResponse& answer = resp.value();
  r.Success = true;
  if (answer.Choices && !answer.Choices->empty()) {
    r.Content = std::move(answer.Choices->front().Message.Content);
  }
  r.TokensIn = answer.Usage.PromptTokens;
  r.TokensOut = answer.Usage.CompletionTokens;
  return r;
}

// What the worker threads share. The results list and the targets skipped
// after a cancel are guarded by mu alone; next hands out the targets, so
// each is called (or skipped) exactly once.
struct FanOut {
  const client::Client& client;
  const std::vector<models::ModelInfo>& targets;
  const std::string& message;
  const std::string& system;
  int64_t timeout;
  FanOutCancel* cancel;
  FanOutProgress* progress;
  std::atomic<std::size_t> next{0};
  // One element per target; a finished call takes the next free position, so
  // the first `finished` elements are the results in completion order, each
  // written by one slot only, without a lock.
  std::vector<Result> results{};
  std::atomic<std::size_t> finished{0};
  std::mutex mu{};                     // guards skipped
  std::vector<std::size_t> skipped{};  // taken by a slot after a cancel
};

// One slot: takes targets until none is left, or until a cancel. The result
// is recorded before its line is written, and a slow terminal never holds up
// the recording of others.
void RunSlot(FanOut& f) {
  for (;;) {
    std::size_t i = f.next.fetch_add(1, std::memory_order_relaxed);
    if (i >= f.targets.size()) return;
    if (f.cancel != nullptr && f.cancel->canceled()) {
      std::lock_guard<std::mutex> lock(f.mu);
      f.skipped.push_back(i);
      return;
    }
    if (f.progress != nullptr) f.progress->CallStarted();
    Result r = CallModel(f.client, f.targets[i], f.message, f.system, f.timeout, f.cancel);
    std::string line = progressLine(r);
    Result& recorded = f.results[f.finished.fetch_add(1)];
    recorded = std::move(r);
    if (f.progress != nullptr) {
      f.progress->CallFinished(recorded, line);
    } else {
      term::OutNow(line);
    }
  }
}

}  // namespace

std::string progressLine(const Result& r) {
  std::string mark =
      r.Success ? term::Colorize(term::Color::kGreen, "✓") : term::Colorize(term::Color::kRed, "✗");
  return term::Sprintf("%s %-40s %10s\n", mark, term::Visible(term::truncate(r.Model, kModelWidth)),
                       term::RoundToMillisecond(r.Latency));
}

Result callSingleModel(const client::Client& client, const models::ModelInfo& model,
                       const std::string& message, const std::string& system,
                       int64_t timeoutSeconds) {
  return CallModel(client, model, message, system, timeoutSeconds, nullptr);
}

void FanOutCancel::Cancel() {
  std::lock_guard<std::mutex> lock(mu_);
  canceled_ = true;
  for (const client::Context& ctx : contexts_) ctx.Cancel();
}

bool FanOutCancel::canceled() const { return canceled_.load(); }

bool FanOutCancel::Track(const client::Context& ctx) {
  std::lock_guard<std::mutex> lock(mu_);
  if (canceled_) return false;
  contexts_.push_back(ctx);
  return true;
}

std::vector<Result> concurrentCall(const client::Client& client,
                                   const std::vector<models::ModelInfo>& targetModels,
                                   const std::string& message, const std::string& system,
                                   int64_t workers, int64_t timeoutSeconds, FanOutCancel* cancel,
                                   FanOutProgress* progress) {
  FanOut f{client, targetModels, message, system, timeoutSeconds, cancel, progress};
  f.results.resize(targetModels.size());
  // A thread per slot, not per target: extra slots would only sit idle. The
  // calling thread works one slot itself.
  const std::size_t slots = static_cast<std::size_t>(std::clamp<int64_t>(
      workers, 1, static_cast<int64_t>(std::max<std::size_t>(targetModels.size(), 1))));
  std::vector<std::thread> threads;
  threads.reserve(slots - 1);
  for (std::size_t s = 1; s < slots; ++s) {
    try {
      threads.emplace_back(RunSlot, std::ref(f));
    } catch (const std::system_error&) {
      break;  // the system gives no more threads: the slots started so far do all the work
    }
  }
  RunSlot(f);
  for (std::thread& t : threads) t.join();
  f.results.resize(f.finished.load());  // the finished calls, in completion order
  // After a cancel: the targets skipped by a slot and those no slot reached.
  for (std::size_t i = f.next.load(); i < targetModels.size(); ++i) f.skipped.push_back(i);
  std::sort(f.skipped.begin(), f.skipped.end());
  for (std::size_t i : f.skipped) f.results.push_back(NotStarted(targetModels[i]));
  return std::move(f.results);
}

}  // namespace tolvex::cmd
