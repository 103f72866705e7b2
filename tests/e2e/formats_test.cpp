// call-all --format: standard output carries the records only (JSON lines as
// each call ends, CSV or Markdown at the end), while the run header and the
// progress lines go to standard error.

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <memory>
#include <nlohmann/json.hpp>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "e2e/call_all_fixture.h"
#include "e2e/e2e_util.h"

namespace {

using nlohmann::json;

// Compared byte for byte as UTF-8, so the expected header holds only while this rule has the same
// characters and length as the program's.
const std::string kBanner = "═══════════════════════════════════════════════════════════════";

// Splits at "\n" only. A final newline adds no empty element, so for JSON lines the size is the
// number of records, while a blank line in between would stay as an empty string and fail to
// parse. Empty input gives an empty vector.
std::vector<std::string> Lines(const std::string& s) {
  std::vector<std::string> lines;
  std::istringstream in(s);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Every duration in its text form replaced by "<D>".
std::string MaskDurations(const std::string& s) {
  // A figure needs a unit right after it to match: "12.5ms" becomes "<D>", while the "500" of
  // "API错误 500:" stays as it is. The units are alternatives rather than a bracket set because "µ"
  // is more than one byte in UTF-8 and this regex works on bytes.
  static const std::regex duration("[0-9]+(\\.[0-9]+)?(ns|µs|ms|s)\\b");
  return std::regex_replace(s, duration, "<D>");
}

// The default of 10 workers stands for runs without -w; a test that passes -w has to give the same
// number here. The text ends with a blank line, and callers compare it as a prefix of standard
// error.
std::string RunHeader(int targets, int workers = 10) {
  return kBanner + "\n                   并发调用 " + std::to_string(targets) + " 个模型\n" +
         kBanner + "\n并发数: " + std::to_string(workers) + " | 超时: 60s\n\n";
}

// The output of a command run by the shell; empty when it cannot run.
std::string Capture(const std::string& command) {
  // pclose as the deleter closes the pipe and waits for the command on each way out. Its exit
  // status is dropped, so a command that fails shows only through missing or partial output.
  std::unique_ptr<FILE, int (*)(FILE*)> p(popen(command.c_str(), "r"), pclose);
  if (!p) return "";
  std::string out;
  char buf[4096];
  // fread gives 0 at the end and on an error alike, which ends the loop. Appending by count keeps
  // any NUL bytes.
  for (std::size_t n; (n = fread(buf, 1, sizeof buf, p.get())) > 0;) out.append(buf, n);
  return out;
}

class FormatsTest : public e2e::CallAllFixture {
 protected:
  e2e::RunResult Run(const std::vector<std::string>& args, e2e::RunOptions opts = {}) {
    return RunCallAll(args, std::move(opts));
  }
};

TEST_F(FormatsTest, JsonLinesComeOutAsEachCallEnds) {
  // The slow model would answer after 8 s. The run is stopped once the fast
  // model's record is on standard output, which it only is if records are
  // written as calls end: the slow call is then canceled, and its record
  // follows at the end.
  Start({{"models", {"fast", "slow"}}, {"per_model", {{"slow", {{"delay_ms", 8000}}}}}});
  e2e::RunOptions opts;
  opts.signals = {{"\"model\":\"fast\"", SIGINT, 0}};
  // Two workers let both calls be under way together; with one, the slow call could still be
  // waiting its turn when the signal comes. The header checked below names the same 2.
  const e2e::RunResult r = Run({"--format", "ndjson", "-w", "2"}, opts);
  EXPECT_EQ(r.signals_sent, 1);
  // 130 is 128 + 2, the shell's convention for a program ended by SIGINT.
  EXPECT_EQ(r.status, 130) << r.out << r.err;
  const std::vector<std::string> lines = Lines(r.out);
  // Fatal, because the two lines are indexed next.
  ASSERT_EQ(lines.size(), 2u) << r.out;
  const json fast = json::parse(lines[0]);
  const json slow = json::parse(lines[1]);
  EXPECT_EQ(fast["model"], "fast");
  EXPECT_EQ(fast["success"], true);
  EXPECT_EQ(fast["content"], "Hello from fast.");
  EXPECT_EQ(slow["model"], "slow");
  EXPECT_EQ(slow["success"], false);
  EXPECT_EQ(slow["error"], "context canceled");
  // Every member of the record, in its order.
  std::vector<std::string> keys;
  // Plain json sorts its keys by name, so only ordered_json can show the order in which they were
  // written.
  const nlohmann::ordered_json in_order = nlohmann::ordered_json::parse(lines[0]);
  for (const auto& [k, v] : in_order.items()) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"model", "provider", "channel", "content", "latency",
                                            "tokens_in", "tokens_out", "success",
                                            "response_time"}));  // "error" is left out when empty
  EXPECT_EQ(slow["error_class"], "canceled");
  // rfind with position 0 can match only at the very start, so this is a "starts with" test:
  // nothing may come before the header.
  EXPECT_EQ(r.err.rfind(RunHeader(2, 2), 0), 0u) << r.err;
  EXPECT_NE(r.err.find("✓ fast "), std::string::npos) << r.err;
}

TEST_F(FormatsTest, JsonLinesOfAWholeRunMatchTheSavedFile) {
  // One model fails so that the comparison covers a record with an error as well as successful
  // ones.
  Start({{"models", {"a", "b", "c"}}, {"per_model", {{"b", {{"status", 500}, {"body", "down"}}}}}});
  const e2e::RunResult r = Run({"--format", "ndjson", "--save", "saved.json"});
  // A failed call alone leaves the status at 0.
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  json from_lines = json::array();
  for (const std::string& line : Lines(r.out)) from_lines.push_back(json::parse(line));
  json saved = json::parse(e2e::ReadFile(home_.path() + "/saved.json"));
  // Lines come out as calls end and the file is sorted by latency; two calls
  // can end in one order and measure in the other, so compare by model.
  const auto by_model = [](const json& x, const json& y) { return x["model"] < y["model"]; };
  // The model names are distinct, so sorting by them gives both arrays one definite order.
  std::sort(from_lines.begin(), from_lines.end(), by_model);
  std::sort(saved.begin(), saved.end(), by_model);
  EXPECT_EQ(from_lines, saved);
  // Nothing but the records on standard output; the rest on standard error.
  EXPECT_EQ(r.err.rfind(RunHeader(3), 0), 0u) << r.err;
  EXPECT_NE(r.err.find("✗ b "), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("✓ 结果已保存到: saved.json\n"), std::string::npos) << r.err;
}

TEST_F(FormatsTest, CsvReadsBackWithACsvReader) {
  // Holds what a CSV field must quote or double: a comma, quotes, a bare LF and a CRLF, which has
  // to come back as CRLF. One model id has a comma too.
  const std::string tricky = "逗号, \"引号\" and\nnew line\r\nand CR";
  Start({{"models", {"plain", "tricky,id", "broken"}},
         {"per_model",
          {{"tricky,id", {{"content", tricky}}},
           {"broken", {{"status", 502}, {"body", "bad \"gateway\""}}}}}});
  // The saved file of the same run supplies the expected values, so even the latencies can be
  // compared exactly, without masking.
  const e2e::RunResult r = Run({"--format", "csv", "--save", "saved.json"});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(r.err.rfind(RunHeader(3), 0), 0u) << r.err;
  const std::string csv_path = home_.path() + "/out.csv";
  home_.Write("out.csv", r.out);
  // newline="" stops Python from translating the line ends inside fields, and strict=True makes
  // malformed quoting raise an error. The list is built before anything is dumped, so such an
  // error leaves the output empty. The path stands in single quotes and must not contain one
  // itself.
  const std::string parsed = Capture(
      "python3 -c 'import csv, json, sys; "
      "json.dump(list(csv.reader(open(sys.argv[1], newline=\"\", encoding=\"utf-8\"), "
      "strict=True)), sys.stdout)' '" +
      csv_path + "'");
  ASSERT_FALSE(parsed.empty()) << "python3 could not read the CSV";
  const json rows = json::parse(parsed);
  const json saved = json::parse(e2e::ReadFile(home_.path() + "/saved.json"));
  ASSERT_EQ(rows.size(), saved.size() + 1);
  const std::vector<std::string> header = {"model",   "provider",      "channel",     "content",
                                           "latency", "tokens_in",     "tokens_out",  "error",
                                           "success", "response_time", "error_class", "warning"};
  EXPECT_EQ(rows[0], json(header));
  // Nothing is sorted here: row i + 1 must be record i, so the CSV has to follow the order of the
  // saved file.
  for (std::size_t i = 0; i < saved.size(); ++i) {
    const json& row = rows[i + 1];
    const json& rec = saved[i];
    for (std::size_t k = 0; k < header.size(); ++k) {
      // A member left out of the record, such as an empty "error", must appear as an empty field.
      const json& v = rec.contains(header[k]) ? rec[header[k]] : json("");
      // dump() would put quotes and escapes around a string, so strings are taken raw; numbers and
      // booleans are compared as their JSON text, such as 0 or true.
      const std::string want = v.is_string() ? v.get<std::string>() : v.dump();
      EXPECT_EQ(row[k], want) << header[k] << " of " << rec["model"];
    }
  }
}

TEST_F(FormatsTest, MarkdownSummarisesTheRun) {
  Start({{"models", {"glm-5", "<script>alert(1)</script>"}},
         {"per_model", {{"<script>alert(1)</script>", {{"status", 500}, {"body", "<b>x</b>"}}}}}});
  const e2e::RunResult r = Run({"--format", "markdown"});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  // The whole document is compared, so the escaping of the model name and of the error body, the
  // totals per channel and the order of the rows are all fixed. Unlike the CSV, the table has no
  // content column.
  EXPECT_EQ(MaskDurations(r.out),
            "## call-all 结果\n"
            "\n"
            "总计: 2 | 成功: 1 | 失败: 1 | 平均延迟: <D>\n"
            "\n"
            "| 渠道 | 成功 | 总数 | 平均延迟 |\n"
            "| --- | ---: | ---: | ---: |\n"
            "| DashScope | 1 | 1 | <D> |\n"
            "| unknown | 0 | 1 | <D> |\n"
            "\n"
            "| model | provider | channel | latency | tokens_in | tokens_out | error | success | "
            "error_class | warning |\n"
            "| --- | --- | --- | --- | --- | --- | --- | --- | --- | --- |\n"
            "| glm-5 | zhipu | DashScope | <D> | 1 | 3 |  | true |  |  |\n"
            "| &lt;script&gt;alert(1)&lt;/script&gt; | unknown | unknown | <D> | 0 | 0 | API错误 "
            "500: &lt;b&gt;x&lt;/b&gt; | false | upstream |  |\n");
}

TEST_F(FormatsTest, TheHtmlPageLeavesTheRecordsAlone) {
  Start({{"models", {"a", "b"}}});
  const e2e::RunResult r = Run({"--format", "ndjson", "--html", "run.html"});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  const std::vector<std::string> lines = Lines(r.out);
  ASSERT_EQ(lines.size(), 2u) << r.out;
  // accept() checks the syntax without throwing, so each bad line gets its own failure.
  for (const std::string& line : lines) EXPECT_TRUE(json::accept(line)) << line;
  const std::string saved = "✓ HTML 报告已保存到: run.html\n";
  // If standard error were shorter than the message, the subtraction below would wrap around and
  // substr would throw; the fatal check ends the test first.
  ASSERT_GE(r.err.size(), saved.size()) << r.err;
  EXPECT_EQ(r.err.substr(r.err.size() - saved.size()), saved) << r.err;
  EXPECT_EQ(e2e::ReadFile(home_.path() + "/run.html").rfind("<!DOCTYPE html>", 0), 0u);
}

TEST_F(FormatsTest, EveryReportOfAFileGoesToStandardError) {
  Start({{"models", {"a", "b"}}});
  // The directory "missing" does not exist, so the HTML report cannot be written, while the JUnit
  // file can. The failure is told twice, as a warning before the run header and again at the end,
  // and neither stops the run nor changes its status.
  const e2e::RunResult r =
      Run({"--format", "ndjson", "--junit", "j.xml", "--html", "missing/r.html"});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  const std::vector<std::string> lines = Lines(r.out);
  ASSERT_EQ(lines.size(), 2u) << r.out;
  for (const std::string& line : lines) EXPECT_TRUE(json::accept(line)) << line;
  const std::string unwritable = "open missing/r.html: no such file or directory\n";
  EXPECT_EQ(r.err.rfind("警告: HTML 报告将无法保存: " + unwritable + RunHeader(2), 0), 0u) << r.err;
  const std::string tail = "保存 HTML 报告失败: " + unwritable + "✓ JUnit 报告已保存到: j.xml\n";
  ASSERT_GE(r.err.size(), tail.size()) << r.err;
  EXPECT_EQ(r.err.substr(r.err.size() - tail.size()), tail) << r.err;
}

TEST_F(FormatsTest, NothingMatchingIsToldOnStandardError) {
  Start({{"models", {"a"}}});
  const e2e::RunResult r = Run({"--format", "csv", "-p", "nobody"});
  EXPECT_EQ(r.status, 0);
  // Not even the CSV header row is written when there is nothing to call.
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "未找到匹配的模型\n");
}

TEST_F(FormatsTest, ABadFormatIsRefusedBeforeAnyRequest) {
  Start({{"models", {"a"}}});
  // The cases cover both orders of the two flags, both spellings of a value ("--format csv" and
  // "--format=csv") and a name in the wrong case. These refusals are expected on standard output,
  // with standard error empty.
  struct Case {
    std::vector<std::string> args;
    std::string out;
  } cases[] = {
      {{"--format", "ndjson", "--json"}, "错误: --format 不能与 --json 同时使用\n"},
      {{"--json", "--format=csv"}, "错误: --format 不能与 --json 同时使用\n"},
      {{"--format", "yaml"}, "错误: 未知的输出格式: yaml (可选: ndjson, csv, markdown)\n"},
      {{"--format", "NDJSON"}, "错误: 未知的输出格式: NDJSON (可选: ndjson, csv, markdown)\n"},
  };
  for (const Case& c : cases) {
    const e2e::RunResult r = Run(c.args);
    // args[1] labels the failure, so each case needs at least two arguments.
    EXPECT_EQ(r.out, c.out) << c.args[1];
    EXPECT_EQ(r.err, "") << c.args[1];
    EXPECT_EQ(r.status, 1) << c.args[1];
  }
  // Read once after the loop, so a request made by any of the cases would show here.
  EXPECT_EQ(Stats()["requests"], 0);
}

}  // namespace
