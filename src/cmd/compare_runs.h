#pragma once
// Two call-all runs side by side: which models newly fail, recovered, still
// fail, came or went, and how the figures of those that succeeded in both
// changed. Pure: no output, no files.

#include <cstdint>
#include <string>
#include <vector>

#include "cmd/results_file.h"

namespace tolvex::cmd {

// One model in one run, over all of its recorded calls (several with
// repeats, or when the gateway listed the ID twice). The model counts as
// failed when any of its calls failed; the figures are medians over its
// successful calls, 0 where nothing was measured.
struct ModelRun {
  bool Success = false;
  int64_t Calls = 0;
  int64_t Successes = 0;
  std::string Error;       // of its first failed call
  std::string ErrorClass;  // of its first failed call, when the file has classes
  int64_t Latency = 0;     // nanoseconds
  int64_t Ttft = 0;        // nanoseconds
  double TokensPerS = 0;
};

// A time in both runs: the medians, their difference and the difference in
// percent of the old value (0 when the old value is 0).
struct DurationChange {
  int64_t Old = 0;
  int64_t New = 0;
  int64_t Delta = 0;
  double Percent = 0;
};

struct RateChange {
  double Old = 0;
  double New = 0;
  double Delta = 0;
  double Percent = 0;
};

// A model of either run. Old is all zero for an added model, New for a gone
// one; the changes are set for a model that succeeded in both runs, ttft and
// tokens/s only when both runs measured them.
struct ModelComparison {
  std::string Model;
  std::string Channel;
  ModelRun Old;
  ModelRun New;
  DurationChange Latency;
  DurationChange Ttft;
  RateChange TokensPerS;
  bool Regressed = false;  // latency grew by more than the threshold
};

// The counts of the lists, and what was compared; the caller names the files.
struct ComparisonSummary {
  std::string OldFile;
  std::string NewFile;
  int64_t OldModels = 0;
  int64_t NewModels = 0;
  double Threshold = 0;
  int64_t NewFailures = 0;
  int64_t Recovered = 0;
  int64_t StillFailing = 0;
  int64_t Regressions = 0;
  int64_t Added = 0;
  int64_t Gone = 0;
  int64_t Changes = 0;
};

// The lists hold models in the order they first appear in the new run, and
// gone models in the order of the old run. Regressions are also in changes.
struct Comparison {
  std::vector<ModelComparison> new_failures;
  std::vector<ModelComparison> recovered;
  std::vector<ModelComparison> still_failing;
  std::vector<ModelComparison> regressions;
  std::vector<ModelComparison> added;
  std::vector<ModelComparison> gone;
  std::vector<ModelComparison> changes;
  ComparisonSummary summary;

  // diff's status: 1 when a model newly fails or regressed, else 0.
  int ExitStatus() const { return new_failures.empty() && regressions.empty() ? 0 : 1; }
};

// The median of values (the mean of the middle two for an even count); 0
// for none. Reorders values.
double Median(std::vector<double>& values);

// Compares the runs; a model regressed when its median latency grew by more
// than threshold_percent of the old median.
Comparison CompareRuns(const std::vector<RecordedCall>& old_run,
                       const std::vector<RecordedCall>& new_run, double threshold_percent);

}  // namespace tolvex::cmd
