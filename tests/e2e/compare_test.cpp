// compare as the user meets it: the real binary on pairs of results files
// the test writes, and on files that call-all itself saved.

#include <gtest/gtest.h>

#include <algorithm>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "e2e/e2e_util.h"

namespace {

using nlohmann::json;

// Runs the built binary's compare command on pairs of results files and checks its exit status and
// what it prints. The helpers build both sides of a check: Saved, Array and Lines make the input
// records and file texts, while kHead, Files, Row and Summary are joined in print order into the
// expected report. Each run works inside a temporary directory, so files are passed and reported
// by relative name. The last test takes its input from two call-all runs against a fake gateway
// instead of from the helpers.
const std::string kBanner = "═══════════════════════════════════════════════════════════════";
const std::string kHead = kBanner + "\n                        运行对比\n" + kBanner + "\n";

// A saved record as --save writes it (indentation aside).
json Saved(const std::string& model, int64_t latency_ms, const std::string& error = "") {
  // Latency is stored in nanoseconds, so 100 ms becomes 100000000. A non-empty error is what makes
  // a record a failure: it adds the error key and turns success to false, while a successful
  // record has no error key at all.
  json r = {{"model", model},
            {"provider", "p"},
            {"channel", "C"},
            {"content", "<b>hi</b>"},
            {"latency", latency_ms * 1000000},
            {"tokens_in", 1},
            {"tokens_out", 2}};
  if (!error.empty()) r["error"] = error;
  r["success"] = error.empty();
  r["response_time"] = std::to_string(latency_ms) + "ms";
  return r;
}

std::string Array(const std::vector<json>& records) { return json(records).dump(2); }

// One compact record per line, the JSON Lines form of the input. dump() without an indent keeps a
// record on a single line, which Array's dump(2) would not.
std::string Lines(const std::vector<json>& records) {
  std::string s;
  for (const json& r : records) s += r.dump() + "\n";
  return s;
}

std::string Files(int old_models, int new_models) {
  return "旧结果: old.json (" + std::to_string(old_models) + " 个模型)\n新结果: new.json (" +
         std::to_string(new_models) + " 个模型)\n";
}

// The arguments follow the printed order: new failures, recovered, still failing, regressions,
// added, gone. The leading newline makes the blank line that separates the summary from the
// section above it.
std::string Summary(int nf, int rec, int still, int reg, int added, int gone) {
  return "\n总结: 新失败 " + std::to_string(nf) + " | 恢复 " + std::to_string(rec) +
         " | 仍然失败 " + std::to_string(still) + " | 退化 " + std::to_string(reg) + " | 新增 " +
         std::to_string(added) + " | 消失 " + std::to_string(gone) + "\n";
}

// Details start at a fixed column: two spaces, then the name padded to 41 bytes, so "a" is
// followed by 40 spaces. A name longer than 41 bytes would wrap the unsigned subtraction, so keep
// test names short.
std::string Row(const std::string& model, const std::string& detail) {
  return "  " + model + std::string(41 - model.size(), ' ') + detail + "\n";
}

// out is the whole of stdout, compared exactly, and flags are appended after the two file names.
struct PairCase {
  std::string name;
  std::string old_text, new_text;
  std::vector<std::string> flags;
  std::string out;
  int status;
};

// Status 1 means a new failure or a regression, and 2 means unusable input or flags. Recoveries,
// models that still fail, and added or gone models leave it at 0, even when an added model failed,
// as "d" does. Going from 100ms to 109ms is +9.0%, which passes under the default 10% threshold
// but is a regression with --threshold 5. Only models that succeeded in both files get a
// performance row.
TEST(CompareTest, PairsOfFilesGiveTheirListsAndStatus) {
  const std::string base = Array({Saved("a", 100), Saved("b", 200)});
  const PairCase cases[] = {
      {"no change",
       base,
       base,
       {},
       kHead + Files(2, 2) + "\n性能变化 (阈值 10%):\n" +
           Row("a", "延迟 100ms → 100ms (+0s, +0.0%)") +
           Row("b", "延迟 200ms → 200ms (+0s, +0.0%)") + Summary(0, 0, 0, 0, 0, 0),
       0},
      {"new failure",
       base,
       Array({Saved("a", 100), Saved("b", 3, "API错误 500: down")}),
       {},
       kHead + Files(2, 2) + "\n新失败 (1):\n" + Row("b", "API错误 500: down") +
           "\n性能变化 (阈值 10%):\n" + Row("a", "延迟 100ms → 100ms (+0s, +0.0%)") +
           Summary(1, 0, 0, 0, 0, 0),
       1},
      {"new failure with its class, as JSON lines",
       base,
       Lines({Saved("a", 100),
              {{"model", "b"},
               {"latency", 1},
               {"success", false},
               {"error", "x"},
               {"error_class", "timeout_body"}}}),
       {},
       kHead + Files(2, 2) + "\n新失败 (1):\n" + Row("b", "[timeout_body] x") +
           "\n性能变化 (阈值 10%):\n" + Row("a", "延迟 100ms → 100ms (+0s, +0.0%)") +
           Summary(1, 0, 0, 0, 0, 0),
       1},
      {"recovery",
       Array({Saved("a", 100), Saved("b", 3, "e")}),
       base,
       {},
       kHead + Files(2, 2) + "\n恢复 (1):\n" + Row("b", "200ms") + "\n性能变化 (阈值 10%):\n" +
           Row("a", "延迟 100ms → 100ms (+0s, +0.0%)") + Summary(0, 1, 0, 0, 0, 0),
       0},
      {"still failing",
       Array({Saved("a", 3, "e1")}),
       Array({Saved("a", 4, "e2")}),
       {},
       kHead + Files(1, 1) + "\n仍然失败 (1):\n" + Row("a", "e2") + Summary(0, 0, 1, 0, 0, 0),
       0},
      {"regression",
       base,
       Array({Saved("a", 100), Saved("b", 300)}),
       {},
       kHead + Files(2, 2) + "\n性能变化 (阈值 10%):\n" +
           Row("a", "延迟 100ms → 100ms (+0s, +0.0%)") +
           Row("b", "延迟 200ms → 300ms (+100ms, +50.0%) 退化") + Summary(0, 0, 0, 1, 0, 0),
       1},
      {"below the threshold",
       base,
       Array({Saved("a", 109), Saved("b", 200)}),
       {},
       kHead + Files(2, 2) + "\n性能变化 (阈值 10%):\n" +
           Row("a", "延迟 100ms → 109ms (+9ms, +9.0%)") +
           Row("b", "延迟 200ms → 200ms (+0s, +0.0%)") + Summary(0, 0, 0, 0, 0, 0),
       0},
      {"above a lower threshold",
       base,
       Array({Saved("a", 109), Saved("b", 200)}),
       {"--threshold", "5"},
       kHead + Files(2, 2) + "\n性能变化 (阈值 5%):\n" +
           Row("a", "延迟 100ms → 109ms (+9ms, +9.0%) 退化") +
           Row("b", "延迟 200ms → 200ms (+0s, +0.0%)") + Summary(0, 0, 0, 1, 0, 0),
       1},
      {"added and gone",
       base,
       Array({Saved("b", 200), Saved("c", 50), Saved("d", 1, "e")}),
       {},
       kHead + Files(2, 3) + "\n新增 (2):\n" + Row("c", "成功 50ms") + Row("d", "失败 e") +
           "\n消失 (1):\n" + Row("a", "成功 100ms") + "\n性能变化 (阈值 10%):\n" +
           Row("b", "延迟 200ms → 200ms (+0s, +0.0%)") + Summary(0, 0, 0, 0, 2, 1),
       0},
      {"damaged new file",
       base,
       base.substr(0, base.size() / 2),
       {},
       "错误: new.json 不是结果文件: unexpected EOF\n",
       2},
      {"damaged old file",
       "[{\"model\": \"a\", \"latency\": \"fast\"}]",
       base,
       {},
       "错误: old.json 不是结果文件: json: cannot unmarshal string into field \"latency\" of type "
       "int64\n",
       2},
      {"not results at all",
       "{\"object\":\"list\",\"data\":[]}",
       base,
       {},
       "错误: old.json 不是结果文件: line 1: record has no model\n",
       2},
      {"empty file", "", base, {}, "错误: old.json 不是结果文件: empty file\n", 2},
      {"--format with --json",
       base,
       base,
       {"--format", "markdown", "--json"},
       "错误: --format 不能与 --json 同时使用\n",
       2},
      {"unknown format",
       base,
       base,
       {"--format", "html"},
       "错误: 未知的输出格式: html (可选: markdown)\n",
       2},
      {"negative threshold",
       base,
       base,
       {"--threshold", "-1"},
       "错误: --threshold 必须是不小于 0 的数\n",
       2},
  };
  for (const PairCase& c : cases) {
    // A fresh directory for each case keeps one case's files from reaching the next.
    e2e::TempDir dir;
    dir.Write("old.json", c.old_text);
    dir.Write("new.json", c.new_text);
    e2e::RunOptions opts;
    opts.args = {"compare", "old.json", "new.json"};
    opts.args.insert(opts.args.end(), c.flags.begin(), c.flags.end());
    opts.timeout_seconds = 20;
    const e2e::RunResult r = e2e::Run(opts, dir.path());
    EXPECT_EQ(r.out, c.out) << c.name;
    // This holds for the status 2 cases too: their error messages are expected on stdout.
    EXPECT_EQ(r.err, "") << c.name;
    EXPECT_EQ(r.status, c.status) << c.name;
  }
}

// The path appears in the message just as it was typed, and the error goes to stdout.
TEST(CompareTest, AMissingFileIsNamedWithStatusTwo) {
  e2e::TempDir dir;
  dir.Write("old.json", Array({Saved("a", 1)}));
  e2e::RunOptions opts;
  opts.args = {"compare", "old.json", "gone/new.json"};
  const e2e::RunResult r = e2e::Run(opts, dir.path());
  EXPECT_EQ(r.out, "错误: 无法读取结果文件: open gone/new.json: No such file or directory\n");
  EXPECT_EQ(r.status, 2);
}

// The notice that the page was saved ends stdout in the plain text report, but moves to stderr
// with --json or --format markdown, so that stdout holds nothing except the document.
TEST(CompareTest, TheHtmlPageIsReportedWhereItLeavesTheDocumentWhole) {
  struct Case {
    std::vector<std::string> flags;
    std::string out_tail, err;
  } cases[] = {
      {{}, "\n✓ HTML 报告已保存到: cmp.html\n", ""},
      {{"--json"}, "}\n", "✓ HTML 报告已保存到: cmp.html\n"},
      {{"--format", "markdown"}, "|\n", "✓ HTML 报告已保存到: cmp.html\n"},
  };
  for (const Case& c : cases) {
    e2e::TempDir dir;
    dir.Write("old.json", Array({Saved("a", 100)}));
    dir.Write("new.json", Array({Saved("a", 100)}));
    e2e::RunOptions opts;
    opts.args = {"compare", "old.json", "new.json", "--html", "cmp.html"};
    opts.args.insert(opts.args.end(), c.flags.begin(), c.flags.end());
    const e2e::RunResult r = e2e::Run(opts, dir.path());
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    // Compares only the end of the output. The min keeps the start position from wrapping below
    // zero when the output is shorter than the expected tail; the whole output is then compared
    // and the check fails with a readable message.
    EXPECT_EQ(r.out.substr(r.out.size() - std::min(r.out.size(), c.out_tail.size())), c.out_tail)
        << r.out;
    EXPECT_EQ(r.err, c.err);
    // rfind with position 0 can match only at the very start, so this checks that the page begins
    // with the doctype.
    EXPECT_EQ(e2e::ReadFile(dir.path() + "/cmp.html").rfind("<!DOCTYPE html>", 0), 0u);
  }
}

TEST(CompareTest, RunsThatCallAllSavedAreCompared) {
  e2e::TempDir home;
  // The gateway lives for one save only, while home is shared so that both files end up where
  // compare runs.
  const auto save = [&home](const json& scenario, const std::string& file) {
    e2e::FakeGateway gw({"--scenario", e2e::WriteScenario(home, scenario.dump())});
    e2e::RunOptions opts;
    opts.args = {"call-all", "-u", gw.url(), "-m", "hi", "--save", file};
    opts.env.push_back({"TOLVEX_API_KEY", "test-key"});
    opts.timeout_seconds = 20;
    const e2e::RunResult r = e2e::Run(opts, home.path());
    // Status 0 is expected even when one model fails, as in the second save. A failed ASSERT
    // leaves only this lambda; the test itself goes on.
    ASSERT_EQ(r.status, 0) << r.out << r.err;
  };
  save({{"models", {"m1", "m2", "m3"}}}, "old.json");
  // Against the first run, m1 stays, m2 now fails with a 500, m3 is gone and m4 is new, so each
  // list checked below has a known member.
  save({{"models", {"m1", "m2", "m4"}}, {"per_model", {{"m2", {{"status", 500}}}}}}, "new.json");
  e2e::RunOptions opts;
  // Real latencies vary between runs, so the huge threshold keeps m1 from counting as a
  // regression. Status 1 then comes from m2's new failure alone.
  opts.args = {"compare", "old.json", "new.json", "--json", "--threshold", "1000000"};
  const e2e::RunResult r = e2e::Run(opts, home.path());
  EXPECT_EQ(r.status, 1) << r.out;
  const json got = json::parse(r.out);
  EXPECT_EQ(got["new_failures"].size(), 1u);
  EXPECT_EQ(got["new_failures"][0]["model"], "m2");
  EXPECT_EQ(got["new_failures"][0]["new"]["success"], false);
  EXPECT_EQ(got["added"][0]["model"], "m4");
  EXPECT_EQ(got["gone"][0]["model"], "m3");
  EXPECT_EQ(got["changes"][0]["model"], "m1");
  // The list must be present as an empty array; null would not compare equal.
  EXPECT_EQ(got["regressions"], json::array());
  EXPECT_EQ(got["summary"]["new_failures"], 1);
  EXPECT_EQ(got["summary"]["threshold"], 1000000);
}

}  // namespace
