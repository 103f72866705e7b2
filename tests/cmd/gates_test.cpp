/*
 * Feeds fixed lists of call results to gates built from flag strings and compares the verdict
 * lines byte for byte. Gates::Parse turns a GateFlags into gates or an error, Check turns a run
 * into GateLine values, and Render flattens those into one string for the comparison. The gates
 * judge either single calls or a model's p90, depending on the third argument of Parse, and
 * --max-ttft also depends on the second. The error has to be ruled out before value() is used, so
 * the tests assert ok() first.
 */
#include "cmd/gates.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tolvex::cmd {
namespace {

using std::chrono::milliseconds;

// Warning is assigned only when a text is given, so the other calls keep the field's default and
// do not count as warned under --fail-on warning.
Result Call(std::string model, int ms, bool success, std::string warning = "") {
  Result r;
  r.Model = std::move(model);
  r.Latency = milliseconds(ms);
  r.Success = success;
  if (!warning.empty()) r.Warning = warning;
  return r;
}

// Two fast successes, one slow success with a warning, one failure.
const std::vector<Result> kRun = {
    Call("fast", 200, true),
    Call("slower", 900, true),
    Call("slow-warned", 1500, true, "truncated"),
    Call("broken", 30, false),
};

// The held flag is written out as a word of its own because the text already carries ✓ or ✗; a
// line whose flag and mark disagree therefore fails the comparison.
std::string Render(const std::vector<GateLine>& lines) {
  std::string out;
  for (const GateLine& l : lines) out += std::string(l.held ? "held " : "FAILED ") + l.text + "\n";
  return out;
}

// The successes in kRun take 200, 900 and 1500ms, so a 1s limit is passed by one call and a 500ms
// limit by two. Limits are inclusive: 1.5s holds against 1.5s. --fail-on warning turns 3/4 into
// 2/4 and drops the 1500ms call from the latency maximum, leaving 900ms. It adds its own 100% line
// unless --min-success is given, which then judges the lowered count instead.
TEST(GatesTest, EachGateGivesItsLineWithFigureAndLimit) {
  struct Case {
    GateFlags flags;
    std::string want;
  } cases[] = {
      {{}, ""},
      {{.MaxLatency = "2s"}, "held ✓ --max-latency 通过: 最大延迟 1.5s, 上限 2s\n"},
      {{.MaxLatency = "1s"},
       "FAILED ✗ --max-latency 未通过: 1 个调用超过上限, 最大延迟 1.5s (slow-warned), 上限 1s\n"},
      {{.MaxLatency = "500ms"},
       "FAILED ✗ --max-latency 未通过: 2 个调用超过上限, 最大延迟 1.5s (slow-warned), 上限 "
       "500ms\n"},
      // A failed call's latency is no success's.
      {{.MaxLatency = "1.5s"}, "held ✓ --max-latency 通过: 最大延迟 1.5s, 上限 1.5s\n"},
      {{.MinSuccess = "3"}, "held ✓ --min-success 通过: 成功 3/4, 要求至少 3\n"},
      {{.MinSuccess = "4"}, "FAILED ✗ --min-success 未通过: 成功 3/4, 要求至少 4\n"},
      {{.MinSuccess = "75%"}, "held ✓ --min-success 通过: 成功 3/4 (75.0%), 要求至少 75%\n"},
      {{.MinSuccess = "75.5%"},
       "FAILED ✗ --min-success 未通过: 成功 3/4 (75.0%), 要求至少 75.5%\n"},
      {{.MinSuccess = "100%"}, "FAILED ✗ --min-success 未通过: 成功 3/4 (75.0%), 要求至少 100%\n"},
      {{.MinSuccess = "0"}, "held ✓ --min-success 通过: 成功 3/4, 要求至少 0\n"},
      // With --fail-on warning the warned call counts as failed in every gate.
      {{.MinSuccess = "3", .FailOn = "warning"},
       "FAILED ✗ --min-success 未通过: 成功 2/4, 要求至少 3\n"},
      {{.MaxLatency = "1s", .FailOn = "warning"},
       "held ✓ --max-latency 通过: 最大延迟 900ms, 上限 1s\n"
       "FAILED ✗ --fail-on warning 未通过: 成功 2/4 (50.0%), 要求至少 100%\n"},
      {{.FailOn = "warning"},
       "FAILED ✗ --fail-on warning 未通过: 成功 2/4 (50.0%), 要求至少 100%\n"},
      // Both gates, one holding and one not.
      {{.MaxLatency = "2s", .MinSuccess = "90%"},
       "held ✓ --max-latency 通过: 最大延迟 1.5s, 上限 2s\n"
       "FAILED ✗ --min-success 未通过: 成功 3/4 (75.0%), 要求至少 90%\n"},
  };
  for (const auto& c : cases) {
    ::tolvex::ErrorOr<Gates> g = Gates::Parse(c.flags, false);
    ASSERT_TRUE(g.ok()) << g.error().message();
    // Gates that print nothing must also report themselves empty, as the case without flags does.
    EXPECT_EQ(g.value().empty(), c.want.empty()) << c.want;
    EXPECT_EQ(Render(g.value().Check(kRun)), c.want);
  }
}

// A run with no success passes a latency limit, since there is no time to hold against it, and 0/2
// still meets 0%. Failing such a run takes a success gate, as --min-success 1 shows.
TEST(GatesTest, RunsWithoutSuccessesOrWithoutWarnings) {
  const std::vector<Result> failed = {Call("a", 10, false), Call("b", 20, false)};
  const std::vector<Result> clean = {Call("a", 10, true), Call("b", 20, true)};
  struct Case {
    GateFlags flags;
    // Points at one of the two vectors above, which have to outlive the table.
    const std::vector<Result>* run;
    std::string want;
  } cases[] = {
      {{.MaxLatency = "1ms"}, &failed, "held ✓ --max-latency 通过: 没有成功的调用, 上限 1ms\n"},
      {{.MinSuccess = "1"}, &failed, "FAILED ✗ --min-success 未通过: 成功 0/2, 要求至少 1\n"},
      {{.MinSuccess = "0%"}, &failed, "held ✓ --min-success 通过: 成功 0/2 (0.0%), 要求至少 0%\n"},
      {{.FailOn = "warning"},
       &clean,
       "held ✓ --fail-on warning 通过: 成功 2/2 (100.0%), 要求至少 100%\n"},
  };
  for (const auto& c : cases) {
    ::tolvex::ErrorOr<Gates> g = Gates::Parse(c.flags, false);
    ASSERT_TRUE(g.ok());
    EXPECT_EQ(Render(g.value().Check(*c.run)), c.want);
  }
}

// With repeated calls the time limits hold each model's p90 over its
// successes (linear interpolation between the closest ranks), not each call.
TEST(GatesTest, RepeatedCallsAreHeldByEachModelsP90) {
  // The order of the pushes matters: "steady" takes indices 0 to 9, "spiky" 10 to 12 and "warned"
  // 13 and 14, and later lines address calls by index.
  std::vector<Result> run;
  // "steady": 100ms .. 1s, so a p90 of 910ms that no single call has.
  for (int i = 1; i <= 10; ++i) run.push_back(Call("steady", 100 * i, true));
  // "spiky": 100ms and 2s; its 3s failure is no success's.
  run.push_back(Call("spiky", 100, true));
  // If this failure counted, the p90 of 100, 2000 and 3000ms would be 2.8s instead of the 1.81s
  // expected below.
  run.push_back(Call("spiky", 3000, false));
  // Two successes put the p90 at rank 0.9 of the way between them: 100 + 0.9 * 1900 = 1810ms.
  run.push_back(Call("spiky", 2000, true));
  // "warned": 10ms and a 5s call with a warning.
  run.push_back(Call("warned", 10, true));
  // Here the p90 is 10 + 0.9 * 4990 = 4501ms; without the warned call only 10ms remains, and
  // "spiky" becomes the slowest model.
  run.push_back(Call("warned", 5000, true, "truncated"));
  // First-token times 10ms .. 100ms for "steady", one of 50ms for "spiky".
  for (int i = 0; i < 10; ++i) run[static_cast<std::size_t>(i)].Ttft = milliseconds(10 * (i + 1));
  // Index 10 is the first "spiky" call, a success. The p90 of "steady" stays the largest: 90 + 0.1
  // * 10 = 91ms.
  run[10].Ttft = milliseconds(50);
  const std::vector<Result> steady(run.begin(), run.begin() + 10);
  struct Case {
    GateFlags flags;
    // The member shares its name with the vector above; &run in the initializers still means that
    // vector.
    const std::vector<Result>* run;
    std::string want;
  } cases[] = {
      {{.MaxLatency = "910ms"},
       &steady,
       "held ✓ --max-latency 通过: 最大 p90 延迟 910ms, 上限 910ms\n"},
      {{.MaxLatency = "909ms"},
       &steady,
       "FAILED ✗ --max-latency 未通过: 1 个模型超过上限, 最大 p90 延迟 910ms (steady), 上限 "
       "909ms\n"},
      {{.MaxLatency = "5s"}, &run, "held ✓ --max-latency 通过: 最大 p90 延迟 4.501s, 上限 5s\n"},
      {{.MaxLatency = "1s"},
       &run,
       "FAILED ✗ --max-latency 未通过: 2 个模型超过上限, 最大 p90 延迟 4.501s (warned), 上限 1s\n"},
      // The warned call counts as failed: "warned" keeps its 10ms call only.
      {{.MaxLatency = "1s", .FailOn = "warning"},
       &run,
       "FAILED ✗ --max-latency 未通过: 1 个模型超过上限, 最大 p90 延迟 1.81s (spiky), 上限 1s\n"
       "FAILED ✗ --fail-on warning 未通过: 成功 13/15 (86.7%), 要求至少 100%\n"},
      {{.MaxLatency = "2s", .MinSuccess = "13", .FailOn = "warning"},
       &run,
       "held ✓ --max-latency 通过: 最大 p90 延迟 1.81s, 上限 2s\n"
       "held ✓ --min-success 通过: 成功 13/15, 要求至少 13\n"},
      // First-token times likewise; calls without one are not held to it.
      {{.MaxTtft = "91ms"},
       &run,
       "held ✓ --max-ttft 通过: 最大 p90 首 token 时间 91ms, 上限 91ms\n"},
      {{.MaxTtft = "90ms"},
       &run,
       "FAILED ✗ --max-ttft 未通过: 1 个模型超过上限, 最大 p90 首 token 时间 91ms (steady), 上限 "
       "90ms\n"},
  };
  // The second argument admits --max-ttft, the third selects the p90 per model.
  for (const auto& c : cases) {
    ::tolvex::ErrorOr<Gates> g = Gates::Parse(c.flags, true, true);
    ASSERT_TRUE(g.ok()) << g.error().message();
    EXPECT_EQ(Render(g.value().Check(*c.run)), c.want);
  }
  // Call by call, the same run fails where the p90 held.
  ::tolvex::ErrorOr<Gates> per_call = Gates::Parse({.MaxLatency = "910ms"}, true, false);
  // The slowest "steady" call takes 1s, over the 910ms limit that its p90 meets exactly.
  ASSERT_TRUE(per_call.ok());
  EXPECT_EQ(Render(per_call.value().Check(steady)),
            "FAILED ✗ --max-latency 未通过: 1 个调用超过上限, 最大延迟 1s (steady), 上限 910ms\n");
}

// A duration needs a unit and must be above zero. A fraction such as 1.5 is refused as a count,
// though 75.5% is a valid share. The message quotes the value as it was typed, so the texts are
// compared whole.
TEST(GatesTest, RefusesValuesItCannotUse) {
  struct Case {
    GateFlags flags;
    std::string want;
  } cases[] = {
      {{.MaxLatency = "30"}, "--max-latency 的值无效: \"30\" (应为大于 0 的时长，如 30s, 1500ms)"},
      {{.MaxLatency = "0s"}, "--max-latency 的值无效: \"0s\" (应为大于 0 的时长，如 30s, 1500ms)"},
      {{.MaxLatency = "-1s"},
       "--max-latency 的值无效: \"-1s\" (应为大于 0 的时长，如 30s, 1500ms)"},
      {{.MaxTtft = "1s"}, "--max-ttft 需要 --stream"},
      {{.MinSuccess = "x"},
       "--min-success 的值无效: \"x\" (应为成功调用数 N 或 0 到 100 的比例 N%)"},
      {{.MinSuccess = "-1"},
       "--min-success 的值无效: \"-1\" (应为成功调用数 N 或 0 到 100 的比例 N%)"},
      {{.MinSuccess = "101%"},
       "--min-success 的值无效: \"101%\" (应为成功调用数 N 或 0 到 100 的比例 N%)"},
      {{.MinSuccess = "%"},
       "--min-success 的值无效: \"%\" (应为成功调用数 N 或 0 到 100 的比例 N%)"},
      {{.MinSuccess = "1.5"},
       "--min-success 的值无效: \"1.5\" (应为成功调用数 N 或 0 到 100 的比例 N%)"},
      {{.FailOn = "error"}, "--fail-on 的值无效: \"error\" (只支持 warning)"},
  };
  for (const auto& c : cases) {
    ::tolvex::ErrorOr<Gates> g = Gates::Parse(c.flags, false);
    ASSERT_FALSE(g.ok()) << c.want;
    EXPECT_EQ(g.error().message(), c.want);
  }
  // The same flag that was refused above is accepted once the second argument is true.
  EXPECT_TRUE(Gates::Parse({.MaxTtft = "1s"}, true).ok());
}

}  // namespace
}  // namespace tolvex::cmd
