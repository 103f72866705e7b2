// The figures of call-all's measurement mode on fixed times: percentiles by
// linear interpolation between closest ranks, the record of a streamed call
// from the read times its client stamped, and the report's section in each
// order.

#include "cmd/measure.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/term/color.h"
#include "platform/term/output.h"

namespace tolvex::cmd {
namespace {

using namespace std::chrono_literals;
using std::chrono::nanoseconds;

TEST(SpreadTest, PercentilesInterpolateBetweenClosestRanks) {
  struct Case {
    std::vector<nanoseconds> values;  // in no particular order
    Spread want;
  } cases[] = {
      {{10ms, 1ms, 3ms, 2ms, 4ms}, {4ms, 1ms, 3ms, 7600us, 9760us, 10ms}},
      {{5s}, {5s, 5s, 5s, 5s, 5s, 5s}},
      // Halves round away from zero to the nanosecond; the mean drops its remainder.
      {{201ns, 100ns}, {150ns, 100ns, 151ns, 191ns, 200ns, 201ns}},
      {{7ms, 7ms, 7ms, 1ms}, {5500us, 1ms, 7ms, 7ms, 7ms, 7ms}},
  };
  for (const Case& c : cases) {
    const Spread s = SpreadOf(c.values);
    const std::size_t n = c.values.size();
    EXPECT_EQ(s.mean, c.want.mean) << n;
    EXPECT_EQ(s.min, c.want.min) << n;
    EXPECT_EQ(s.p50, c.want.p50) << n;
    EXPECT_EQ(s.p90, c.want.p90) << n;
    EXPECT_EQ(s.p99, c.want.p99) << n;
    EXPECT_EQ(s.max, c.want.max) << n;
  }
}

TEST(StreamedResultTest, TimesRunFromTheSlotToTheReadsThatCompletedTheEvents) {
  const client::TimePoint t0{1000s};
  models::ModelInfo model;
  model.ID = "m";
  struct Case {
    std::string name;
    client::StreamFigures figures;
    Error error;
    std::optional<nanoseconds> ttft, ttfc, tpot;
    int64_t tokens_out;
    std::optional<bool> estimated;
    std::optional<double> tps;
  } cases[] = {
      {"usage: ten steps of 100ms after the first token",
       {.first_piece = t0 + 100ms,
        .first_content = t0 + 150ms,
        .pieces = 4,
        .completion_tokens = 11},
       Error::Ok(),
       100ms,
       150ms,
       100ms,
       11,
       std::nullopt,
       10.0},
      {"no usage: the pieces counted",
       {.first_piece = t0 + 100ms, .first_content = t0 + 100ms, .pieces = 3},
       Error::Ok(),
       100ms,
       100ms,
       500ms,
       3,
       true,
       2.0},
      {"one token: no time per token",
       {.first_piece = t0 + 100ms, .first_content = t0 + 100ms, .pieces = 1},
       Error::Ok(),
       100ms,
       100ms,
       std::nullopt,
       1,
       true,
       std::nullopt},
      {"failed part-way: the times before the failure stay",
       {.first_piece = t0 + 100ms, .pieces = 2},
       Error::Of(ErrorKind::kTransport, "connection reset"),
       100ms,
       std::nullopt,
       std::nullopt,
       0,
       std::nullopt,
       std::nullopt},
  };
  for (Case& c : cases) {
    client::StreamOutcome o;
    o.started = t0;
    o.ended = t0 + 1100ms;
    o.answer.text = "abc";
    o.answer.error = c.error;
    o.answer.figures = c.figures;
    const Result r = StreamedResult(model, std::move(o));
    EXPECT_EQ(r.Latency, 1100ms) << c.name;
    EXPECT_EQ(r.Success, c.error.ok()) << c.name;
    EXPECT_EQ(r.Ttft, c.ttft) << c.name;
    EXPECT_EQ(r.Ttfc, c.ttfc) << c.name;
    EXPECT_EQ(r.Tpot, c.tpot) << c.name;
    EXPECT_EQ(r.TokensOut, c.tokens_out) << c.name;
    EXPECT_EQ(r.TokensEstimated, c.estimated) << c.name;
    EXPECT_EQ(r.TokensPerS, c.tps) << c.name;
  }
}

// Calls of three models, a model's calls apart from one another: "a" has a
// failure, "c" was not streamed (no first token, no time per token).
std::vector<Result> SectionResults() {
  auto call = [](std::string model, nanoseconds latency, std::optional<nanoseconds> ttft,
                 std::optional<nanoseconds> tpot, bool success = true) {
    Result r;
    r.Model = std::move(model);
    r.Success = success;
    r.Latency = latency;
    r.Ttft = ttft;
    r.Tpot = tpot;
    return r;
  };
  return {call("b", 30ms, 5ms, 1ms),       call("a", 40ms, 2ms, 4ms),
          call("c", 5ms, {}, {}),          call("a", 1ms, {}, {}, false),
          call("b", 10ms, 7ms, 3ms)};
}

// The section from its first model on (after the framed title).
std::string Section(MeasureSort sort, bool colour) {
  const bool saved = term::ColorEnabled();
  term::SetColorEnabled(colour);
  std::string out;
  {
    term::ScopedOutputCapture cap;
    OutputMeasureReport(SectionResults(), sort);
    out = cap.out();
  }
  term::SetColorEnabled(saved);
  const std::size_t first = out.find(colour ? "\x1b[32m\n" : "\n【");
  return first == std::string::npos ? out : out.substr(first);
}

TEST(MeasureSectionTest, EachModelsSpreadsInTheOrderAsked) {
  const std::string a =
      "【a】 成功 1/2\n"
      "  延迟      平均 40ms | 最小 40ms | p50 40ms | p90 40ms | p99 40ms | 最大 40ms\n"
      "  首token  平均 2ms | 最小 2ms | p50 2ms | p90 2ms | p99 2ms | 最大 2ms\n"
      "  每token  平均 4ms | 最小 4ms | p50 4ms | p90 4ms | p99 4ms | 最大 4ms\n";
  const std::string b =
      "【b】 成功 2/2\n"
      "  延迟      平均 20ms | 最小 10ms | p50 20ms | p90 28ms | p99 30ms | 最大 30ms\n"
      "  首token  平均 6ms | 最小 5ms | p50 6ms | p90 7ms | p99 7ms | 最大 7ms\n"
      "  每token  平均 2ms | 最小 1ms | p50 2ms | p90 2.8ms | p99 2.98ms | 最大 3ms\n";
  const std::string c =
      "【c】 成功 1/1\n"
      "  延迟      平均 5ms | 最小 5ms | p50 5ms | p90 5ms | p99 5ms | 最大 5ms\n";
  struct Case {
    MeasureSort sort;
    std::vector<const std::string*> order;
  } cases[] = {
      {MeasureSort::kName, {&a, &b, &c}},
      {MeasureSort::kTtft, {&a, &b, &c}},  // c has no first token: after those that do
      {MeasureSort::kLatency, {&c, &b, &a}},
      {MeasureSort::kTps, {&b, &a, &c}},  // the shortest time per token first
  };
  for (const Case& k : cases) {
    std::string want;
    for (const std::string* m : k.order) want += "\n" + *m;
    EXPECT_EQ(Section(k.sort, false), want) << static_cast<int>(k.sort);
  }
  // With colour, each model's title line is green, the reset after its line feed.
  const std::string coloured = Section(MeasureSort::kName, true);
  EXPECT_EQ(coloured.substr(0, coloured.find("  延迟")), "\x1b[32m\n【a】 成功 1/2\n\x1b[0m");
  EXPECT_NE(coloured.find("\x1b[32m\n【c】 成功 1/1\n\x1b[0m  延迟 "), std::string::npos);
}

}  // namespace
}  // namespace tolvex::cmd
