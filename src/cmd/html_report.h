#pragma once
// The pages of --html: one self-contained HTML file per run or comparison,
// with its styles and charts inline (SVG), no script, and a policy that
// lets the page load nothing from anywhere. Every text from the gateway or
// a results file is escaped, so a model ID or an answer holding markup
// shows as that text.

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "cmd/compare_runs.h"
#include "cmd/result.h"

namespace tolvex::cmd {

// One bar of the latency chart: a successful call, with its time to the
// first token when it was streamed.
struct LatencyBar {
  std::string label;
  std::chrono::nanoseconds latency{0};
  std::optional<std::chrono::nanoseconds> ttft;
};

// One point of the scatter of first-token time against output speed.
struct SpeedPoint {
  std::string label;
  std::chrono::nanoseconds ttft{0};
  double tokens_per_s = 0;
};

// An SVG bar chart with one bar (class "bar") per entry, the fastest on
// top, each labelled with its text and rounded latency; a ttft is drawn
// inside its bar (class "ttft"). Empty text for no bars.
std::string LatencyChartSvg(std::vector<LatencyBar> bars);

// An SVG scatter with one circle (class "point") per entry: ttft across,
// tokens/s up. Empty text for no points.
std::string SpeedScatterSvg(const std::vector<SpeedPoint>& points);

// The page of one call-all run: totals, success per channel, the latency
// chart of the successful calls, the scatter when calls were streamed, the
// failed calls with their classes (rows of class "failure"), and an excerpt
// of every answer. The ttft and tokens/s of a call come from the record's
// members of those names when it has them.
std::string RunHtml(const std::vector<Result>& results);

// The page of a comparison: the counts, the lists, and the changes of the
// models that succeeded in both runs, regressions marked (rows of class
// "change regressed").
std::string ComparisonHtml(const Comparison& cmp);

// Says on standard error, in yellow, when `filename` cannot be written as far
// as can be told before a run (io::CheckWritable); the run still goes on and
// SaveHtml reports the failure again at the end.
void CheckHtmlTarget(const std::string& filename);

// Writes the page to `filename` as --save writes (io::WriteFile) and
// reports in green where it went or in red why not, on standard output or,
// with report_on_stderr, on standard error. A failure changes nothing else.
void SaveHtml(const std::string& html, const std::string& filename, bool report_on_stderr);

}  // namespace tolvex::cmd
