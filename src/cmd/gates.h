#pragma once
// The gates of a call-all run for CI: limits on each successful call's
// latency and on the run's share of successes. Each gate, once the report is
// out, gives one line saying whether it held, with the figure and the limit;
// a gate that failed makes the run fail.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cmd/result.h"
#include "platform/error.h"

namespace tolvex::cmd {

// The flag values as given; empty means not given.
struct GateFlags {
  std::string MaxLatency{};  // --max-latency DURATION
  std::string MaxTtft{};     // --max-ttft DURATION (needs streamed calls)
  std::string MinSuccess{};  // --min-success N or N%
  std::string FailOn{};      // --fail-on warning

  bool any() const {
    return !MaxLatency.empty() || !MaxTtft.empty() || !MinSuccess.empty() || !FailOn.empty();
  }
};

// One gate's verdict: its line, shown green when it held and red when not.
struct GateLine {
  bool held = false;
  std::string text{};
};

class Gates {
 public:
  // The gates of flags, or a kInvalid error whose text names the flag and
  // what it takes. `streamed` tells whether the calls are streamed, which
  // --max-ttft needs; `repeated` whether each model is called more than once,
  // when the time limits apply to each model's p90 rather than to each call.
  static ErrorOr<Gates> Parse(const GateFlags& flags, bool streamed, bool repeated = false);

  bool empty() const { return !max_latency_ && !max_ttft_ && !min_success_; }

  // One line per gate, --max-latency first: over results, where a success
  // with a warning counts as failed when --fail-on warning is given.
  // --fail-on warning without --min-success adds the gate --min-success 100%
  // under its own name, so that a warning fails the run.
  std::vector<GateLine> Check(const std::vector<Result>& results) const;

 private:
  struct MinSuccess {
    std::string label;   // "--min-success" or "--fail-on warning"
    std::string given;   // the limit as written
    bool share = false;  // N% rather than a count
    double percent = 0;
    int64_t count = 0;
  };
  // A limit on a figure of each success (those without the figure pass), or
  // with repeated calls on the p90 of each model's figures over its successes.
  GateLine LimitGate(std::string_view flag, std::string_view figure, std::chrono::nanoseconds limit,
                     const std::vector<Result>& results,
                     std::optional<std::chrono::nanoseconds> (*of)(const Result&)) const;

  std::optional<std::chrono::nanoseconds> max_latency_;
  std::optional<std::chrono::nanoseconds> max_ttft_;
  std::optional<MinSuccess> min_success_;
  bool fail_on_warning_ = false;
  bool per_model_p90_ = false;
};

}  // namespace tolvex::cmd
