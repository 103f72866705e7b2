// The figures of call-all's measurement mode on fixed times: percentiles by
// linear interpolation between closest ranks, and the record of a streamed
// call from the read times its client stamped.

#include "cmd/measure.h"

#include <gtest/gtest.h>

#include <vector>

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

}  // namespace
}  // namespace tolvex::cmd
