#pragma once
// The fan-out of call-all: the same prompt sent to many models, at most
// `workers` calls at a time, each under its own deadline.

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "client/client.h"
#include "cmd/results.h"
#include "models/model_info.h"

namespace tolvex::cmd {

// Ends a fan-out early, from any thread (the interrupt watcher): the calls in
// flight fail at once, and the targets not yet started are not called. Both
// are recorded as failed with the error "context canceled"; those never
// started have a zero latency and no progress line. Thread-safe.
class FanOutCancel {
 public:
  void Cancel();
  bool canceled() const;
  // The context that every call's own is a child of, so that Cancel() ends
  // them all without a list of the calls to walk (or a lock to take per call).
  const client::Context& context() const { return root_; }

 private:
  const client::Context root_ = client::Context::WithCancel();
};

// What a fan-out tells the console as it goes. Called from the fan-out's
// threads, several at once; an implementation does its own locking.
class FanOutProgress {
 public:
  virtual ~FanOutProgress() = default;
  // A call takes its slot and is about to go out.
  virtual void CallStarted() = 0;
  // A call has ended and r is recorded; line is its progress line, which the
  // implementation writes to standard output in one write.
  virtual void CallFinished(const Result& r, std::string_view line) = 0;
};

// The results of a batch as the client hands them over, on its threads,
// several at once: each call takes the next free slot, so no lock is needed.
class FinishedCalls {
 public:
  // Room for `capacity` results; more calls than that may not be recorded.
  FinishedCalls(std::size_t capacity, FanOutProgress* progress);

  // Records r, then hands it with its progress line to the progress (or
  // writes the line to standard output in one write). Thread-safe.
  void Record(Result r, std::string_view line);

  // The recorded results in completion order. Only once no Record can run.
  std::vector<Result> Take();

 private:
  FanOutProgress* progress_;
  // The first `finished_` elements are the results in completion order,
  // each written by one thread only.
  std::vector<Result> results_;
  std::atomic<std::size_t> finished_{0};
};

// The error recorded for a call that a FanOutCancel ended or kept from starting.
inline constexpr char kCanceledError[] = "context canceled";

// Calls every model of targetModels once (duplicates included) and returns
// one Result per target in completion order. At most `workers` calls are in
// flight; a call starts as soon as a slot is free. After each call its
// progress line (mark, ID, rounded latency) goes to standard output in one
// write. A failed call is recorded in its Result and stops nothing. Returns
// when every call has finished. workers must be at least 1 (smaller values
// are taken as 1). `system`, when not empty, goes ahead of the user message.
// With `cancel`, Cancel() ends the fan-out early; the results then still hold
// one entry per target: the finished ones in completion order, then those
// never started in target order. With `progress`, the progress lines go
// through it instead of straight to standard output.
std::vector<Result> concurrentCall(const client::Client& client,
                                   const std::vector<models::ModelInfo>& targetModels,
                                   const std::string& message, const std::string& system,
                                   int64_t workers, int64_t timeoutSeconds,
                                   FanOutCancel* cancel = nullptr,
                                   FanOutProgress* progress = nullptr);

// One chat call to `model` under a deadline of timeoutSeconds (max_tokens
// 1024, temperature 0.7, not streamed). Latency runs from the start of this
// function to the end of the call. Never fails: an error is recorded in the
// Result. Safe to call from several threads at once on one client.
Result callSingleModel(const client::Client& client, const models::ModelInfo& model,
                       const std::string& message, const std::string& system,
                       int64_t timeoutSeconds);

// The request every model of a run gets: max_tokens 1024, temperature 0.7,
// the system prompt first when not empty. Not streamed.
client::ChatRequest CallAllRequest(const std::string& model, const std::string& message,
                                   const std::string& system);

// The Result of a target that a cancel kept from being called.
Result NotStartedResult(const models::ModelInfo& model);

// The Result of a whole-answer call to `model` that ended with `resp` after
// `latency`; a call that a cancel ended records kCanceledError.
Result RecordedResult(const models::ModelInfo& model, std::chrono::nanoseconds latency,
                      bool canceled, ErrorOr<client::ChatResponse> resp);

// The yellow warning on standard error that the limit on open files
// (`limit`) leaves too few descriptors for `wanted` calls at once, so fewer
// go at a time.
void WarnFewerAtOnce(std::size_t wanted, std::uint64_t limit);

// The progress line of one result: "%s %-40s %10s\n" with the coloured mark,
// the ID cut to 38 bytes and the latency rounded to the millisecond.
std::string ProgressLine(const Result& r);

}  // namespace tolvex::cmd
