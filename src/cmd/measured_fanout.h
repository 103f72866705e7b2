#pragma once
// The fan-out of call-all in its measurement mode: every model called
// `repeat` times after `warmup` calls that are not recorded, whole or
// streamed, at most `workers` calls in flight across all models.

#include <cstdint>
#include <string>
#include <vector>

#include "client/client.h"
#include "cmd/fanout.h"
#include "cmd/result.h"
#include "models/model_info.h"

namespace tolvex::cmd {

struct MeasurePlan {
  bool stream = false;  // streamed calls asking for usage in the stream
  int64_t repeat = 1;   // recorded calls per model, at least 1
  int64_t warmup = 0;   // calls per model before them, not recorded
};

// Calls the targets as planned and returns one Result per recorded call, in
// completion order (Run numbers a model's calls 1..repeat when repeat > 1).
// The warm-up calls of all models end before the first recorded call goes
// out. A streamed call that the gateway refuses because of "stream_options"
// (RefusesStreamOptions) is made once more without it, and no later call of
// the run sends it; a call answered with 200 is never sent again. Progress,
// cancel and the progress lines as for concurrentCall, with the first-token
// time and output speed in each line (MeasuredProgressLine).
std::vector<Result> MeasuredCall(const client::Client& client,
                                 const std::vector<models::ModelInfo>& targets,
                                 const std::string& message, const std::string& system,
                                 int64_t workers, int64_t timeoutSeconds, const MeasurePlan& plan,
                                 FanOutCancel* cancel = nullptr,
                                 FanOutProgress* progress = nullptr);

}  // namespace tolvex::cmd
