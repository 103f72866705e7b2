#include "cmd/fanout.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <system_error>
#include <thread>

#include "platform/term/color.h"
#include "platform/term/duration.h"
#include "platform/term/format.h"
#include "platform/term/output.h"
#include "platform/term/truncate.h"

namespace tolvex::cmd {

namespace {

// Every model of a call-all run gets the same limits; the command has no
// flags for them.
constexpr int64_t kMaxTokens = 1024;
constexpr double kTemperature = 0.7;
constexpr std::size_t kModelWidth = 38;

client::ChatRequest BuildRequest(const std::string& model, const std::string& message,
                                 const std::string& system) {
  client::ChatRequest req;
  req.Model = model;
  req.MaxTokens = kMaxTokens;
  req.Temperature = kTemperature;
  req.Stream = false;
  if (!system.empty()) req.Messages.push_back({"system", system});
  req.Messages.push_back({"user", message});
  return req;
}

// What the worker threads share. The results list is guarded by mu alone;
// next hands out the targets, so each is called exactly once.
struct FanOut {
  const client::Client& client;
  const std::vector<models::ModelInfo>& targets;
  const std::string& message;
  const std::string& system;
  int64_t timeout;
  std::atomic<std::size_t> next{0};
  std::mutex mu{};
  std::vector<Result> results{};
};

// One slot: takes targets until none is left. The line is written after the
// lock is let go, so a slow terminal never holds up the recording of others.
void RunSlot(FanOut& f) {
  for (;;) {
    std::size_t i = f.next.fetch_add(1, std::memory_order_relaxed);
    if (i >= f.targets.size()) return;
    Result r = callSingleModel(f.client, f.targets[i], f.message, f.system, f.timeout);
    std::string line = progressLine(r);
    {
      std::lock_guard<std::mutex> lock(f.mu);
      f.results.push_back(std::move(r));
    }
    term::OutNow(line);
  }
}

}  // namespace

std::string progressLine(const Result& r) {
  std::string mark =
      r.Success ? term::Colorize(term::Color::kGreen, "✓") : term::Colorize(term::Color::kRed, "✗");
  return term::Sprintf("%s %-40s %10s\n", mark, term::truncate(r.Model, kModelWidth),
                       term::RoundToMillisecond(r.Latency));
}

Result callSingleModel(const client::Client& client, const models::ModelInfo& model,
                       const std::string& message, const std::string& system,
                       int64_t timeoutSeconds) {
  const auto start = std::chrono::steady_clock::now();
  Result r;
  r.Model = model.ID;
  r.Provider = model.Provider;
  r.Channel = model.Channel;
  client::ChatRequest req = BuildRequest(model.ID, message, system);
  client::Context ctx = client.WithTimeout(timeoutSeconds);
  ::tolvex::Result<client::ChatResponse> resp = client.ChatWithContext(ctx, req);
  r.Latency = std::chrono::duration_cast<std::chrono::nanoseconds>(
      std::chrono::steady_clock::now() - start);
  r.ResponseTime = term::FormatDuration(r.Latency);
  if (!resp.ok()) {
    r.Error = resp.error().message();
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

std::vector<Result> concurrentCall(const client::Client& client,
                                   const std::vector<models::ModelInfo>& targetModels,
                                   const std::string& message, const std::string& system,
                                   int64_t workers, int64_t timeoutSeconds) {
  FanOut f{client, targetModels, message, system, timeoutSeconds};
  f.results.reserve(targetModels.size());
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
  return std::move(f.results);
}

}  // namespace tolvex::cmd
