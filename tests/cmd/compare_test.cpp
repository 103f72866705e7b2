// Reading results files back, comparing two runs, and the three renderings
// of a comparison.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cmd/compare_output.h"
#include "cmd/compare_runs.h"
#include "cmd/results_file.h"
#include "platform/json/reader.h"
#include "platform/term/color.h"
#include "platform/term/output.h"

namespace tolvex::cmd {
namespace {

// Durations in the records are whole nanoseconds, so this is one millisecond.
constexpr int64_t kMs = 1000000;

// A ttft or tps of 0 stands for "not measured", which is what the defaults give.
RecordedCall Ok(std::string model, int64_t latency_ms, int64_t ttft_ms = 0, double tps = 0) {
  RecordedCall c;
  c.Model = std::move(model);
  c.Channel = "CH";
  c.Latency = latency_ms * kMs;
  c.Ttft = ttft_ms * kMs;
  c.TokensPerS = tps;
  c.Success = true;
  return c;
}

// Success keeps its default, which the comparison must take as a failure. The fixed 5 ms latency
// should never show up in a list of changes.
RecordedCall Failed(std::string model, std::string error, std::string error_class = "") {
  RecordedCall c;
  c.Model = std::move(model);
  c.Channel = "CH";
  c.Latency = 5 * kMs;
  c.Error = std::move(error);
  c.ErrorClass = std::move(error_class);
  return c;
}

// Keeps the order of the list, so the tests that compare the result check the order too.
std::vector<std::string> Models(const std::vector<ModelComparison>& list) {
  std::vector<std::string> ids;
  for (const ModelComparison& m : list) ids.push_back(m.Model);
  return ids;
}

// Both kinds of array and the line form go through the same ParseResults call, which has to tell
// them apart by content, as no format is passed in.
TEST(ResultsFileTest, ReadsEveryFormOfResults) {
  const std::string saved =
      "[\n  {\n    \"model\": \"a\",\n    \"provider\": \"p\",\n    \"channel\": \"C\",\n"
      "    \"content\": \"<b>hi</b>\",\n    \"latency\": 1500,\n    \"tokens_in\": 1,\n"
      "    \"tokens_out\": 2,\n    \"success\": true,\n    \"response_time\": \"1.5µs\"\n  },\n"
      "  {\n    \"model\": \"b\",\n    \"provider\": \"p\",\n    \"channel\": \"C\",\n"
      "    \"content\": \"\",\n    \"latency\": 7,\n    \"tokens_in\": 0,\n    \"tokens_out\": 0,\n"
      "    \"error\": \"boom\",\n    \"success\": false,\n    \"response_time\": \"7ns\"\n  }\n]";
  // The same array form with more fields per record. The second record leaves most of them out, so
  // absent fields must be accepted.
  const std::string extended =
      R"([{"model":"a","latency":9,"success":true,"ttft":3,"ttfc":4,"tokens_per_s":41.5,"run":2,)"
      R"("reasoning":"…","finish_reason":"stop"},)"
      R"({"model":"b","latency":1,"success":false,"error":"x","error_class":"auth"}])";
  // An empty line and one of only spaces and a carriage return lie between the records and must be
  // skipped; the last line has no newline and must still be read.
  const std::string lines =
      "{\"model\":\"a\",\"latency\":9,\"success\":true}\n\n  \r\n"
      "{\"model\":\"b\",\"latency\":1,\"success\":false,\"error_class\":\"timeout_body\"}";
  struct Case {
    std::string name, text;
    std::vector<std::string> models;
    std::vector<bool> success;
  } cases[] = {
      {"saved array", saved, {"a", "b"}, {true, false}},
      {"extended array", extended, {"a", "b"}, {true, false}},
      {"json lines", lines, {"a", "b"}, {true, false}},
      {"empty array", " [ ] ", {}, {}},
  };
  for (const Case& c : cases) {
    std::vector<RecordedCall> got;
    std::string reason;
    ASSERT_TRUE(ParseResults(c.text, &got, &reason)) << c.name << ": " << reason;
    // Stops here on a wrong count, so the loop below can't index past the expected models.
    ASSERT_EQ(got.size(), c.models.size()) << c.name;
    for (std::size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(got[i].Model, c.models[i]) << c.name;
      EXPECT_EQ(got[i].Success, c.success[i]) << c.name;
    }
  }
  // Parsed once more to check the figures themselves, which the table above leaves out.
  std::vector<RecordedCall> got;
  std::string reason;
  ASSERT_TRUE(ParseResults(extended, &got, &reason));
  EXPECT_EQ(got[0].Latency, 9);
  EXPECT_EQ(got[0].Ttft, 3);
  EXPECT_EQ(got[0].TokensPerS, 41.5);
  EXPECT_EQ(got[0].Run, 2);
  EXPECT_EQ(got[1].ErrorClass, "auth");
  EXPECT_EQ(got[1].Error, "x");
}

TEST(ResultsFileTest, RefusesWhatIsNotResultsAndSaysWhere) {
  struct Case {
    std::string name, text, reason;
  } cases[] = {
      {"empty", "", "empty file"},
      {"blank", " \n\t", "empty file"},
      {"text", "hello", "neither a JSON array nor JSON lines"},
      {"cut short", R"([{"model":"a","latency":1,"succ)", "unexpected EOF"},
      {"model list", R"({"object":"list","data":[{"id":"m"}]})", "line 1: record has no model"},
      {"list output", R"([{"id":"m","channel":"x"}])", "record 1 has no model"},
      {"wrong type", R"([{"model":"a","latency":"1s"}])",
       R"(json: cannot unmarshal string into field "latency" of type int64)"},
      {"array of numbers", "[1,2]",
       R"(json: cannot unmarshal number 1 into field "results" of type object)"},
      {"second line bad", "{\"model\":\"a\"}\n{\"model\":\"b\",\"success\":1}",
       R"(line 2: json: cannot unmarshal number 1 into field "success" of type bool)"},
      {"line not object", "{\"model\":\"a\"}\n[1]", "line 2: not a JSON object"},
      {"trailing junk", R"([{"model":"a"}] x)",
       "invalid character 'x' after object key:value pair"},
  };
  for (const Case& c : cases) {
    std::vector<RecordedCall> got;
    std::string reason;
    EXPECT_FALSE(ParseResults(c.text, &got, &reason)) << c.name;
    EXPECT_EQ(reason, c.reason) << c.name;
  }
}

// A missing path fails on opening. A directory gets a message of its own that starts with "read",
// and both count as kUnreadable. The first path is relative, so it must not exist in the directory
// the test runs in.
TEST(ResultsFileTest, NamesTheFileItCannotRead) {
  std::vector<RecordedCall> got;
  ResultsFileError err;
  ASSERT_FALSE(ReadResultsFile("no/such/results.json", &got, &err));
  EXPECT_EQ(err.fault, ResultsFileFault::kUnreadable);
  EXPECT_EQ(err.reason, "open no/such/results.json: No such file or directory");
  ASSERT_FALSE(ReadResultsFile(".", &got, &err));
  EXPECT_EQ(err.fault, ResultsFileFault::kUnreadable);
  EXPECT_EQ(err.reason, "read .: not a regular file");
}

// An empty list gives 0 instead of failing. {4, 1, 3, 2} sorts to 1, 2, 3, 4, and the middle pair
// gives (2 + 3) / 2 = 2.5.
TEST(MedianTest, MiddleValueOrMeanOfTheMiddleTwo) {
  struct Case {
    std::vector<double> in;
    double want;
  } cases[] = {
      {{}, 0}, {{4}, 4}, {{3, 1, 2}, 2}, {{4, 1, 3, 2}, 2.5}, {{10, 10, 1, 100}, 10},
  };
  for (Case& c : cases) {
    // Median works on a copy, so a failure prints the input in the order of the table.
    std::vector<double> v = c.in;
    EXPECT_EQ(Median(v), c.want) << ::testing::PrintToString(c.in);
  }
}

// Each model is named after what should happen to it, and the two runs list them in different
// orders, so pairing has to go by model and not by position.
TEST(CompareRunsTest, SortsModelsIntoTheirLists) {
  const std::vector<RecordedCall> old_run = {
      Ok("steady", 100),     Failed("broken", "e1"), Ok("breaks", 100),
      Failed("heals", "e2"), Ok("leaves", 100),      Ok("slower", 100),
  };
  const std::vector<RecordedCall> new_run = {
      Ok("arrives", 50), Ok("slower", 111), Failed("breaks", "HTTP 401", "auth"),
      Ok("heals", 80),   Ok("steady", 110), Failed("broken", "e1"),
  };
  const Comparison cmp = CompareRuns(old_run, new_run, 10);
  EXPECT_EQ(Models(cmp.new_failures), std::vector<std::string>{"breaks"});
  // A new failure carries the error details of the new run, where it failed.
  EXPECT_EQ(cmp.new_failures[0].New.ErrorClass, "auth");
  EXPECT_EQ(Models(cmp.recovered), std::vector<std::string>{"heals"});
  EXPECT_EQ(Models(cmp.still_failing), std::vector<std::string>{"broken"});
  EXPECT_EQ(Models(cmp.added), std::vector<std::string>{"arrives"});
  EXPECT_EQ(Models(cmp.gone), std::vector<std::string>{"leaves"});
  // In the new run's order; 10% exactly is not above the threshold.
  EXPECT_EQ(Models(cmp.changes), (std::vector<std::string>{"slower", "steady"}));
  // "slower" grew by 11%, above the 10 given. A regression is in changes as well as in this list.
  EXPECT_EQ(Models(cmp.regressions), std::vector<std::string>{"slower"});
  EXPECT_EQ(cmp.ExitStatus(), 1);
  // Each side counts the distinct models of its own run: 6 and 6, though the two runs together
  // name 7.
  EXPECT_EQ(cmp.summary.OldModels, 6);
  EXPECT_EQ(cmp.summary.NewModels, 6);
}

// The growth must be strictly above the threshold: 100 to 110 is 10%, which passes at 10, while
// 111 is 11% and fails. An old latency of 0 allows no percentage, so that row can't regress, yet
// it still appears in changes.
TEST(CompareRunsTest, ThresholdDecidesRegressionAndTheStatus) {
  struct Case {
    int64_t old_ms, new_ms;
    double threshold;
    bool regressed;
  } cases[] = {
      {100, 110, 10, false},  // exactly the threshold
      {100, 111, 10, true},  {100, 150, 50, false},
      {100, 151, 50, true},  {100, 50, 0, false},  // faster is never a regression
      {100, 101, 0, true},   {0, 5, 10, false},    // no base to grow from
  };
  for (const Case& c : cases) {
    const Comparison cmp = CompareRuns({Ok("m", c.old_ms)}, {Ok("m", c.new_ms)}, c.threshold);
    ASSERT_EQ(cmp.changes.size(), 1u);
    EXPECT_EQ(cmp.changes[0].Regressed, c.regressed)
        << c.old_ms << " -> " << c.new_ms << " at " << c.threshold;
    EXPECT_EQ(cmp.ExitStatus(), c.regressed ? 1 : 0);
  }
}

// The means would tell another story: the new run's is 376.25 ms because of the 900, which would
// be far above the threshold against 200.
TEST(CompareRunsTest, RepeatsAreComparedOnTheirMedians) {
  // Old: 100, 300, 200 -> 200. New: 900 (an outlier), 205, 210, 190 -> 207.5.
  const std::vector<RecordedCall> old_run = {Ok("m", 100, 10, 50), Ok("m", 300, 30, 40),
                                             Ok("m", 200, 20, 30)};
  const std::vector<RecordedCall> new_run = {Ok("m", 900, 40, 20), Ok("m", 205, 40, 20),
                                             Ok("m", 210, 40, 20), Ok("m", 190, 40, 20)};
  const Comparison cmp = CompareRuns(old_run, new_run, 10);
  ASSERT_EQ(cmp.changes.size(), 1u);
  const ModelComparison& m = cmp.changes[0];
  EXPECT_EQ(m.Old.Calls, 3);
  EXPECT_EQ(m.New.Calls, 4);
  EXPECT_EQ(m.Latency.Old, 200 * kMs);
  // The middle pair, 205 and 210 ms, averages 207.5 ms. The difference of 7.5 ms over 200 is
  // 3.75%, below the threshold of 10.
  EXPECT_EQ(m.Latency.New, 207500000);
  EXPECT_EQ(m.Latency.Delta, 7500000);
  EXPECT_DOUBLE_EQ(m.Latency.Percent, 3.75);
  EXPECT_FALSE(m.Regressed);
  EXPECT_EQ(m.Ttft.Old, 20 * kMs);
  EXPECT_EQ(m.Ttft.New, 40 * kMs);
  // The time to first token doubles and the token rate halves, yet Regressed is false above: the
  // flag follows the latency.
  EXPECT_DOUBLE_EQ(m.Ttft.Percent, 100);
  EXPECT_DOUBLE_EQ(m.TokensPerS.Old, 40);
  EXPECT_DOUBLE_EQ(m.TokensPerS.Delta, -20);
  // The old median of 50, 40 and 30 is 40, and the new one is 20, so the change is -20 / 40 =
  // -50%.
  EXPECT_DOUBLE_EQ(m.TokensPerS.Percent, -50);
}

// One success out of two isn't enough. The model goes to new_failures with the error of the call
// that failed, and its latency is not compared even though one repeat did finish.
TEST(CompareRunsTest, OneFailedRepeatMakesTheModelFail) {
  const Comparison cmp = CompareRuns({Ok("m", 100), Ok("m", 100)},
                                     {Ok("m", 100), Failed("m", "reset", "connect")}, 10);
  ASSERT_EQ(Models(cmp.new_failures), std::vector<std::string>{"m"});
  EXPECT_EQ(cmp.new_failures[0].New.Successes, 1);
  EXPECT_EQ(cmp.new_failures[0].New.Calls, 2);
  EXPECT_EQ(cmp.new_failures[0].New.Error, "reset");
  EXPECT_TRUE(cmp.changes.empty());
}

// The old run has no figure for either, so the new run's 20 ms and 30 tokens/s are dropped to 0 as
// well. Otherwise a value that was merely not recorded before would look like a change.
TEST(CompareRunsTest, TimesAreComparedOnlyWhereBothRunsMeasuredThem) {
  const Comparison cmp = CompareRuns({Ok("m", 100)}, {Ok("m", 100, 20, 30)}, 10);
  ASSERT_EQ(cmp.changes.size(), 1u);
  EXPECT_EQ(cmp.changes[0].Ttft.Old, 0);
  EXPECT_EQ(cmp.changes[0].Ttft.New, 0);
  EXPECT_EQ(cmp.changes[0].TokensPerS.New, 0);
}

// Zero takes a plus sign, also when it comes from rounding: -0.01 must print as "+0.0%", not
// "-0.0%".
TEST(CompareOutputTest, SignedFigures) {
  EXPECT_EQ(SignedDuration(350 * kMs), "+350ms");
  EXPECT_EQ(SignedDuration(-1200 * kMs), "-1.2s");
  EXPECT_EQ(SignedDuration(0), "+0s");
  EXPECT_EQ(SignedDuration(400000), "+0s");  // rounded to the millisecond
  // 41.25 is exact in binary and lies halfway between two results; the tie goes to the even digit,
  // so 41.2 and not 41.3.
  EXPECT_EQ(SignedPercent(41.25), "+41.2%");
  EXPECT_EQ(SignedPercent(-3), "-3.0%");
  EXPECT_EQ(SignedPercent(-0.01), "+0.0%");
}

// Colour is off for each test, since the renderings are compared as plain text, and TearDown drops
// that choice again.
class CompareRenderTest : public ::testing::Test {
 protected:
  void SetUp() override { term::SetColorEnabled(false); }
  void TearDown() override { term::ResetColorDecision(); }

  // Puts at least one model in every list. One model name and one error hold markup, and the name
  // also has a pipe, which would split a Markdown table cell if left as it is.
  Comparison Sample() {
    Comparison cmp = CompareRuns(
        {Ok("steady", 1000, 200, 40), Failed("broken", "e1"), Ok("breaks", 100),
         Failed("heals", "e2"), Ok("leaves", 100), Ok("a|<script>alert(1)</script>", 100)},
        {Ok("arrives", 50), Ok("a|<script>alert(1)</script>", 150),
         Failed("breaks", "HTTP 401: <b>no</b>", "auth"), Ok("heals", 80),
         Ok("steady", 1050, 300, 35), Failed("broken", "e1")},
        10);
    // CompareRuns is given only the records, so the caller fills in the file names.
    cmp.summary.OldFile = "old.json";
    cmp.summary.NewFile = "new.ndjson";
    return cmp;
  }
};

TEST_F(CompareRenderTest, TextNamesEveryListAndTheSummary) {
  term::ScopedOutputCapture capture;
  PrintComparison(Sample());
  const std::string banner = "═══════════════════════════════════════════════════════════════";
  // Text output shows names and errors as they are, markup included. The error class appears in
  // brackets only where there is one, so "broken" has none. "steady" has all three measures; the
  // other changed model has only its latency, so its line stops there. In the token rate, -5 / 40
  // gives -12.5%.
  EXPECT_EQ(
      capture.out(),
      banner + "\n                        运行对比\n" + banner +
          "\n"
          "旧结果: old.json (6 个模型)\n"
          "新结果: new.ndjson (6 个模型)\n"
          "\n"
          "新失败 (1):\n"
          "  breaks                                   [auth] HTTP 401: <b>no</b>\n"
          "\n"
          "恢复 (1):\n"
          "  heals                                    80ms\n"
          "\n"
          "仍然失败 (1):\n"
          "  broken                                   e1\n"
          "\n"
          "新增 (1):\n"
          "  arrives                                  成功 50ms\n"
          "\n"
          "消失 (1):\n"
          "  leaves                                   成功 100ms\n"
          "\n"
          "性能变化 (阈值 10%):\n"
          "  a|<script>alert(1)</script>              延迟 100ms → 150ms (+50ms, +50.0%) 退化\n"
          "  steady                                   延迟 1s → 1.05s (+50ms, +5.0%) | "
          "TTFT 200ms → 300ms (+100ms, +50.0%) | tokens/s 40.0 → 35.0 (-5.0, -12.5%)\n"
          "\n"
          "总结: 新失败 1 | 恢复 1 | 仍然失败 1 | 退化 1 | 新增 1 | 消失 1\n");
}

// No raw tag may be left anywhere in the document, whichever table it came from; the checks that
// follow pin down the escaped rows.
TEST_F(CompareRenderTest, MarkdownEscapesWhatTheFilesHold) {
  const std::string md = ComparisonMarkdown(Sample());
  EXPECT_EQ(md.find("<script>"), std::string::npos) << md;
  EXPECT_EQ(md.find("<b>"), std::string::npos) << md;
  // The pipe becomes "\|" and the angle brackets become entities. The two cells after the latency
  // stay empty, as neither run measured those figures for this model.
  EXPECT_NE(md.find("| a\\|&lt;script&gt;alert(1)&lt;/script&gt; | 100ms → 150ms (+50ms, +50.0%) | "
                    " |  | **退化** |\n"),
            std::string::npos)
      << md;
  EXPECT_NE(md.find("| breaks | CH | auth | HTTP 401: &lt;b&gt;no&lt;/b&gt; |\n"),
            std::string::npos)
      << md;
  EXPECT_NE(md.find("| 1 | 1 | 1 | 1 | 1 | 1 |\n"), std::string::npos) << md;
}

TEST_F(CompareRenderTest, JsonHoldsEveryListWithItsFigures) {
  // In this mode the whole text must be one JSON value, so stray output after the document would
  // fail here.
  ErrorOr<json::Value> doc = json::Parse(ComparisonJSON(Sample()), json::ParseMode::kWholeInput);
  ASSERT_TRUE(doc.ok()) << doc.error().message();
  std::vector<std::string> keys;
  for (const auto& [k, v] : doc.value().members) keys.push_back(k);
  // Compared as a list, so the order of the members counts. Every list is present by name, and the
  // summary comes last.
  EXPECT_EQ(keys, (std::vector<std::string>{"new_failures", "recovered", "still_failing",
                                            "regressions", "added", "gone", "changes", "summary"}));
  // Looks a member up by key. When it is missing, the test is marked as failed and an empty value
  // is returned, so the lookups nested below can go on without a null check.
  const auto member = [](const json::Value& obj, const std::string& key) -> const json::Value& {
    for (const auto& [k, v] : obj.members) {
      if (k == key) return v;
    }
    // Static because the lambda returns a reference, which must outlive the call.
    static const json::Value none;
    ADD_FAILURE() << "no member " << key;
    return none;
  };
  const json::Value& added = member(doc.value(), "added");
  // Must stop the test on a mismatch, as items[0] is read next.
  ASSERT_EQ(added.items.size(), 1u);
  std::vector<std::string> added_keys;  // an added model has no old side and no changes
  for (const auto& [k, v] : added.items[0].members) added_keys.push_back(k);
  EXPECT_EQ(added_keys, (std::vector<std::string>{"model", "channel", "new", "regressed"}));
  const json::Value& regression = member(doc.value(), "regressions").items.at(0);
  // After parsing, the name is back to its original characters, however the writer escaped it.
  EXPECT_EQ(member(regression, "model").text, "a|<script>alert(1)</script>");
  // Numbers keep their literal text, so these checks also fix the format: 150 - 100 ms is 50000000
  // ns as a whole number, and the percentage is written "50" without a decimal point.
  EXPECT_EQ(member(member(regression, "latency"), "delta").text, "50000000");
  EXPECT_EQ(member(member(regression, "latency"), "percent").text, "50");
  const json::Value& summary = member(doc.value(), "summary");
  EXPECT_EQ(member(summary, "new_failures").text, "1");
  EXPECT_EQ(member(summary, "threshold").text, "10");
  EXPECT_EQ(member(summary, "new_file").text, "new.ndjson");
}

}  // namespace
}  // namespace tolvex::cmd
