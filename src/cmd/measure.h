#pragma once
// The measurement mode of call-all (--stream, --repeat, --warmup): the record
// of a streamed call, the progress line with first-token time and output
// speed, and the per-model section of the report with its percentiles.

#include <chrono>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "client/client.h"
#include "cmd/result.h"
#include "models/model_info.h"

namespace tolvex::cmd {

// How the per-model section is ordered (--sort).
enum class MeasureSort { kTtft, kLatency, kTps, kName };

// The key of a --sort word; nothing for an unknown one.
std::optional<MeasureSort> ParseMeasureSort(std::string_view word);

// The Result of a streamed call to `model`: the whole-call members as for a
// whole answer, then the measured ones. The times measured before a failure
// stay in the record of a failed call.
Result StreamedResult(const models::ModelInfo& model, client::StreamOutcome&& o);

// Whether e is a gateway's refusal of "stream_options": status 400 or 422
// with a body that names it.
bool RefusesStreamOptions(const Error& e);

// Fills Tpot and TokensPerS from Latency, Ttft and TokensOut when there are
// at least two tokens after a first one that took less than the whole call.
void AddOutputSpeed(Result& r);

// The progress line of a measured call: the plain one's mark, ID and latency,
// then the first-token time and the tokens per second ("-" when absent).
std::string MeasuredProgressLine(const Result& r);

// The linear interpolation between the closest ranks of sorted (not empty)
// at fraction q of the way (0 <= q <= 1), rounded to the nanosecond.
std::chrono::nanoseconds Percentile(std::span<const std::chrono::nanoseconds> sorted, double q);

// Mean (integer division), min, p50, p90, p99 and max of values (not empty).
struct Spread {
  std::chrono::nanoseconds mean{}, min{}, p50{}, p90{}, p99{}, max{};
};
Spread SpreadOf(std::vector<std::chrono::nanoseconds> values);
// The same of values sorted in place.
Spread SpreadInPlace(std::span<std::chrono::nanoseconds> values);

// Writes the per-model section after the report: for each model ID, its
// successes out of its calls, and the spread of latency, ttft and tpot over
// its successful calls, the models in the order of `sort`.
void OutputMeasureReport(const std::vector<Result>& results, MeasureSort sort);

}  // namespace tolvex::cmd
