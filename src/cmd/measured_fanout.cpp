#include "cmd/measured_fanout.h"

#include <algorithm>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <utility>

#include "cmd/fanout.h"
#include "cmd/measure.h"

namespace tolvex::cmd {
namespace {

// One run of the plan. The batch callbacks run on the client's threads,
// several at once; what they share is atomic or under mu_.
class MeasuredRun {
 public:
  MeasuredRun(const client::Client& client, const std::vector<models::ModelInfo>& targets,
              const std::string& message, const std::string& system, int64_t workers,
              int64_t timeout, const MeasurePlan& plan, FanOutCancel* cancel,
              FanOutProgress* progress)
      : client_(client),
        targets_(targets),
        message_(message),
        system_(system),
        workers_(workers),
        timeout_(timeout),
        plan_(plan),
        cancel_(cancel),
        progress_(progress),
        repeat_(static_cast<std::size_t>(std::max<int64_t>(plan.repeat, 1))),
        finished_(targets.size() * repeat_, progress) {}

  std::vector<Result> Run() {
    const std::size_t warmup = static_cast<std::size_t>(std::max<int64_t>(plan_.warmup, 0));
    if (warmup > 0) {
      Calls(
          targets_.size() * warmup, [warmup](std::size_t i) { return i / warmup; }, false,
          [](std::size_t) {}, [](std::size_t, Result&&) {});
    }
    const std::size_t count = targets_.size() * repeat_;
    const auto model_of = [this](std::size_t i) { return i / repeat_; };
    std::vector<std::size_t> never = Calls(
        count, model_of, true, [this](std::size_t i) { Refused(i); },
        [this](std::size_t i, Result&& r) { Record(i, std::move(r)); });
    // The calls the gateway refused for "stream_options", once more without it.
    std::vector<std::size_t> again;
    {
      const std::lock_guard<std::mutex> lock(mu_);
      again.swap(refused_calls_);
    }
    std::sort(again.begin(), again.end());
    if (!again.empty()) {
      const std::vector<std::size_t> skipped = Calls(
          again.size(), [&](std::size_t k) { return model_of(again[k]); }, false,
          [](std::size_t) {}, [&](std::size_t k, Result&& r) { Record(again[k], std::move(r)); },
          /*without_options=*/true);
      for (std::size_t k : skipped) never.push_back(again[k]);
    }
    std::vector<Result> results = finished_.Take();
    std::sort(never.begin(), never.end());
    for (std::size_t i : never) {
      Result r = NotStartedResult(targets_[model_of(i)]);
      Number(i, r);
      results.push_back(std::move(r));
    }
    return results;
  }

 private:
  using ModelOf = std::function<std::size_t(std::size_t)>;

  // A batch of `count` calls, call k to the model model_of(k); `recorded`
  // counts them in the progress. A refused streamed call goes to `refused`
  // instead of `done`. The warm-up (the batch neither recorded nor made
  // again without stream_options) leaves its connections open for the
  // recorded calls. Returns the calls never started.
  std::vector<std::size_t> Calls(std::size_t count, const ModelOf& model_of, bool recorded,
                                 const std::function<void(std::size_t)>& refused,
                                 const std::function<void(std::size_t, Result&&)>& done,
                                 bool without_options = false) {
    client::Batch batch;
    batch.count = count;
    batch.in_flight = static_cast<std::size_t>(
        std::clamp<int64_t>(workers_, 1, static_cast<int64_t>(std::max<std::size_t>(count, 1))));
    batch.timeout_seconds = timeout_;
    batch.measure = true;
    // Warming up is also connecting.
    batch.keep_connections = !recorded && !without_options;
    if (cancel_ != nullptr) batch.cancel = cancel_->context();
    // Whether call k asked for usage: only such a call can be refused for it.
    auto asked = std::make_unique<std::atomic<bool>[]>(count);
    batch.request = [&, without_options](std::size_t k) {
      client::ChatRequest req = CallAllRequest(targets_[model_of(k)].ID, message_, system_);
      if (plan_.stream && !without_options && !refuses_.load()) {
        req.StreamOptions.IncludeUsage = true;
        asked[k].store(true);
      }
      return req;
    };
    if (recorded && progress_ != nullptr) {
      batch.started = [this](std::size_t) { progress_->CallStarted(); };
    }
    // Said once a run, by the first batch that must go with fewer at once.
    batch.bounded = [this](std::size_t, std::size_t wanted, std::uint64_t limit) {
      if (!warned_fewer_.exchange(true)) WarnFewerAtOnce(wanted, limit);
    };
    if (!plan_.stream) {
      return client_.ChatMany(batch, [&](client::ChatOutcome&& o) {
        done(o.index, RecordedResult(targets_[model_of(o.index)], o.ended - o.started, o.canceled,
                                     std::move(o.answer)));
      });
    }
    return client_.ChatStreamMany(batch, {}, [&](client::StreamOutcome&& o) {
      if (asked[o.index].load() && !o.canceled && RefusesStreamOptions(o.answer.error)) {
        refuses_.store(true);
        refused(o.index);
        return;
      }
      done(o.index, StreamedResult(targets_[model_of(o.index)], std::move(o)));
    });
  }

  void Refused(std::size_t i) {
    const std::lock_guard<std::mutex> lock(mu_);
    refused_calls_.push_back(i);
  }

  void Number(std::size_t i, Result& r) const {
    if (repeat_ > 1) r.Run = static_cast<int64_t>(i % repeat_) + 1;
  }

  void Record(std::size_t i, Result r) {
    Number(i, r);
    const std::string line = MeasuredProgressLine(r);
    finished_.Record(std::move(r), line);
  }

  const client::Client& client_;
  const std::vector<models::ModelInfo>& targets_;
  const std::string& message_;
  const std::string& system_;
  const int64_t workers_, timeout_;
  const MeasurePlan plan_;
  FanOutCancel* cancel_;
  FanOutProgress* progress_;
  const std::size_t repeat_;
  std::atomic<bool> warned_fewer_{false};   // the limit on open files was said
  std::atomic<bool> refuses_{false};        // the gateway refuses "stream_options"
  FinishedCalls finished_;                  // room for every recorded call
  std::mutex mu_;                           // guards refused_calls_
  std::vector<std::size_t> refused_calls_;  // to be made again without stream_options
};

}  // namespace

std::vector<Result> MeasuredCall(const client::Client& client,
                                 const std::vector<models::ModelInfo>& targets,
                                 const std::string& message, const std::string& system,
                                 int64_t workers, int64_t timeoutSeconds, const MeasurePlan& plan,
                                 FanOutCancel* cancel, FanOutProgress* progress) {
  return MeasuredRun(client, targets, message, system, workers, timeoutSeconds, plan, cancel,
                     progress)
      .Run();
}

}  // namespace tolvex::cmd
