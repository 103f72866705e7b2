// call-all as the user meets it: the real binary against the fake gateway.
// Latencies vary from run to run, so exact comparisons mask each printed
// duration (Mask) after checking that it has a duration's form and, in the
// ten-column fields, its width.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "e2e/broken_input.h"
#include "e2e/e2e_util.h"
#include "e2e/json_part.h"

namespace {

using e2e::JsonPart;
using e2e::ReadFile;

using nlohmann::json;

const std::string kBanner = "═══════════════════════════════════════════════════════════════";
const std::string kStatsTitle = "                        统计信息";
const std::string kAnswersTitle = "                        详细响应";

// A model ID made of prefix and n. Appended rather than written as
// "m" + std::to_string(n): GCC 12 at -O3 warns falsely (-Wrestrict) about a
// literal joined to a temporary string.
std::string NumberedID(const char* prefix, int n) {
  std::string id = prefix;
  id += std::to_string(n);
  return id;
}

// The digits of s from pos on; false when there are none.
bool SkipDigits(const std::string& s, std::size_t* pos) {
  // Moves *pos past the digits it finds, and leaves it unchanged when it returns false.
  const std::size_t start = *pos;
  while (*pos < s.size() && s[*pos] >= '0' && s[*pos] <= '9') ++*pos;
  return *pos > start;
}

// A duration in its text form ("0s", "850ms", "1.234567891s", "1m0s", "12.5µs").
bool IsDuration(const std::string& s) {
  std::size_t pos = 0;
  // For "1m0s" the h pass finds an m and changes nothing, then the m pass consumes "1m" and leaves
  // "0s". For "850ms" the comparison with "ms" keeps the m pass from taking the m of milliseconds
  // as minutes.
  for (char unit : {'h', 'm'}) {  // hours and minutes, each optional
    // Works on a copy, so digits that turn out to belong to a later unit are not lost.
    std::size_t p = pos;
    if (SkipDigits(s, &p) && p < s.size() && s[p] == unit && s.compare(p, 2, "ms") != 0) {
      pos = p + 1;
    }
  }
  if (!SkipDigits(s, &pos)) return false;
  if (pos < s.size() && s[pos] == '.') {
    ++pos;
    // A decimal point needs at least one digit after it, so "1.s" is refused.
    if (!SkipDigits(s, &pos)) return false;
  }
  // Takes all that remains, so trailing text of any kind makes the comparison fail. The units are
  // compared as strings because the µ takes two bytes in UTF-8.
  const std::string unit = s.substr(pos);
  return unit == "ns" || unit == "µs" || unit == "ms" || unit == "s";
}

bool EndsWith(const std::string& s, const std::string& tail) {
  // The size test comes first because the subtraction is unsigned and would wrap for a string
  // shorter than the tail.
  return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

std::size_t CodePoints(const std::string& s) {
  // Counts the bytes that are not UTF-8 continuation bytes (10xxxxxx). The mark "✓" is three bytes
  // but counts as one, which is how the columns of a progress line are measured here.
  return std::count_if(s.begin(), s.end(), [](char c) { return (c & 0xC0) != 0x80; });
}

// Byte offset of code point number n of s.
std::size_t OffsetOfCodePoint(const std::string& s, std::size_t n) {
  // Counting starts at zero: in "✓ a" number 1 is the space, at byte 3. A number past the end
  // gives the size of the string.
  std::size_t seen = 0;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if ((s[i] & 0xC0) == 0x80) continue;
    if (seen++ == n) return i;
  }
  return s.size();
}

// Lines of out, each without its line feed.
std::vector<std::string> Lines(const std::string& out) {
  std::vector<std::string> lines;
  std::istringstream in(out);
  // A last line counts the same with or without its line feed, so the difference is lost here and
  // in Mask, which adds one to every line. Tests that care about the final bytes look at the raw
  // output.
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// out with every printed latency replaced: the ten-column latency field of
// progress and fastest-list lines by "<latency>" (after checking the field is
// ten code points wide and holds a duration), the durations after "平均延迟: ",
// "平均 " and the answer titles by "<D>". Colour must be off.
std::string Mask(const std::string& out) {
  std::string masked;
  for (const std::string& line : Lines(out)) {
    std::string m = line;
    // Lines with a mark, or indented by two spaces and free of colons. The colon test leaves out
    // channel lines and failure lines such as "  err40 ... API错误 500: ...", whose text must stay
    // as printed.
    const bool column_line = line.rfind("✓ ", 0) == 0 || line.rfind("✗ ", 0) == 0 ||
                             (line.rfind("  ", 0) == 0 && line.find(':') == std::string::npos);
    // A duration contains no space, so what follows the last space is the candidate and head is
    // all that comes before it.
    const std::size_t space = line.rfind(' ');
    const std::string head = space == std::string::npos ? "" : line.substr(0, space + 1);
    const bool after_marker = EndsWith(head, "平均延迟: ") || EndsWith(head, ", 平均 ") ||
                              (head.rfind("【", 0) == 0 && EndsWith(head, ") "));
    // The width is 2 for the mark or indent and its space, 40 for the ID, 1 separator and 10 for
    // the latency, 53 in all. A line of any other width is left unmasked, so a broken column shows
    // up in the comparison that follows.
    if (column_line && CodePoints(line) == 2 + 40 + 1 + 10) {
      // Code point 43 (2 + 40 + 1) is the first of the latency field. The byte offset differs
      // between lines, as the mark takes more bytes than the space that indents the fastest list.
      const std::size_t at = OffsetOfCodePoint(line, 43);
      std::string field = line.substr(at);
      // Removes the padding of the right-aligned value. A field of spaces alone becomes empty,
      // which IsDuration refuses.
      field.erase(0, field.find_first_not_of(' '));
      EXPECT_TRUE(IsDuration(field)) << line;
      m = line.substr(0, at) + "<latency>";
    } else if (after_marker && IsDuration(line.substr(space + 1))) {
      m = head + "<D>";
    }
    masked += m + "\n";
  }
  return masked;
}

// Pads by code points and never cuts, so an ID too long for its column has to be shortened by the
// caller first.
std::string Pad(const std::string& s, std::size_t width) {
  const std::size_t n = CodePoints(s);
  return n >= width ? s : s + std::string(width - n, ' ');
}

// A progress line or fastest-list line as Mask leaves it.
std::string Progress(const std::string& mark, const std::string& id) {
  return mark + " " + Pad(id, 40) + " <latency>\n";
}
std::string Fastest(const std::string& id) { return "  " + Pad(id, 40) + " <latency>\n"; }

// Includes the empty line between the settings and the first progress line. The timeout is in
// seconds.
std::string RunHeader(int targets, int workers, int timeout) {
  return kBanner + "\n                   并发调用 " + std::to_string(targets) + " 个模型\n" +
         kBanner + "\n并发数: " + std::to_string(workers) + " | 超时: " + std::to_string(timeout) +
         "s\n\n";
}

std::string Title(const std::string& title) {
  return kBanner + "\n" + title + "\n" + kBanner + "\n";
}

// The models of a JSON array of results, in order.
std::vector<std::string> ModelsOf(const json& results) {
  std::vector<std::string> ids;
  for (const json& r : results) ids.push_back(r["model"]);
  return ids;
}

class CallAllTest : public ::testing::Test {
 protected:
  // Builds a new gateway each time, so a test that calls this in a loop gets counts that begin
  // again at zero. Run, Stats and ChatUrl ask the current gateway for its address or counts and
  // follow the change.
  void Start(const json& scenario) {
    gateway_ = std::make_unique<e2e::FakeGateway>(
        std::vector<std::string>{"--scenario", e2e::WriteScenario(home_, scenario.dump())});
  }
  // Without a scenario the gateway serves its own model list, which the filter tests use for its
  // providers and channels.
  void StartDefault() { gateway_ = std::make_unique<e2e::FakeGateway>(); }

  // tolvex-cli call-all -u URL ARGS..., with the gateway's key.
  e2e::RunResult Run(const std::vector<std::string>& args, e2e::RunOptions opts = {}) {
    // Any args and timeout set by the caller are overwritten, while env is appended to, so extra
    // variables such as NO_COLOR survive. The key is put in the environment here in every case; a
    // test without a key has to call e2e::Run directly.
    opts.args = {"call-all", "-u", gateway_->url()};
    opts.args.insert(opts.args.end(), args.begin(), args.end());
    opts.env.push_back({"TOLVEX_API_KEY", "test-key"});
    opts.timeout_seconds = 20;
    return e2e::Run(opts, home_.path());
  }

  json Stats() const { return json::parse(gateway_->Get("/_stats")); }
  std::string ChatUrl() const { return gateway_->url() + "/v1/chat/completions"; }

  // Declared before gateway_ and so destroyed after it: the directory holding the scenario file
  // outlives the gateway that was given its path.
  e2e::TempDir home_;
  std::unique_ptr<e2e::FakeGateway> gateway_;
};

TEST_F(CallAllTest, OneResultGivesTheWholeReportAndItsMeanUnrounded) {
  Start({{"models", {"glm-5"}}, {"per_model", {{"glm-5", {{"content", "只有一个"}}}}}});
  const e2e::RunResult r = Run({"-m", "hi", "--save", "one.json"});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(r.err, "");
  // No -w or -t is passed, so the header also fixes the defaults: 10 workers and 60 seconds.
  EXPECT_EQ(Mask(r.out), RunHeader(1, 10, 60) + Progress("✓", "glm-5") + "\n" + Title(kStatsTitle) +
                             "总计: 1 | 成功: 1 | 失败: 0 | 平均延迟: <D>\n"
                             "\n"
                             "按渠道分布:\n"
                             "  DashScope      :  1/ 1 成功, 平均 <D>\n"
                             "\n"
                             "响应最快 (Top 5):\n" +
                             Fastest("glm-5") + "\n" + Title(kAnswersTitle) +
                             "\n"
                             "【glm-5】(zhipu/DashScope) <D>\n"
                             "只有一个\n"
                             "\n"
                             "✓ 结果已保存到: one.json\n");
  // One result: the mean is that result's latency, not rounded.
  const json saved = json::parse(ReadFile(home_.path() + "/one.json"));
  // The record's own text for its latency, in full precision. Masking would hide this value, so
  // the raw output is searched.
  const std::string response_time = saved[0]["response_time"];
  EXPECT_NE(r.out.find("平均延迟: " + response_time + "\n"), std::string::npos) << r.out;
}

TEST_F(CallAllTest, ReportOrdersChannelsAndCutsIdsErrorsAndAnswers) {
  const std::string ctyun = "06b788a9218d4a5b905e5681c2f4e721";  // CTYUN, qwen
  const std::string sflow = "Qwen/Qwen3.5-9B";                   // SiliconFlow, qwen
  const std::string id39 = "not-in-the-catalogue-with-39-bytes-abcd";
  ASSERT_EQ(id39.size(), 39u);
  // With that prefix body25 makes an error of exactly 40 bytes, which is printed whole. body26
  // makes 41, which is cut to 37 bytes plus "...", leaving 22 bytes of the body.
  const std::string body25(25, 'x'), body26(26, 'y');  // "API错误 500: " is 15 bytes
  // Distinct delays fix the order of completion and of the sorted report.
  Start({{"models", {ctyun, "err40", sflow, "err41", id39}},
         {"per_model",
          {{ctyun, {{"content", std::string(500, 'a')}}},
           {"err40", {{"delay_ms", 60}, {"status", 500}, {"body", body25}}},
           {sflow, {{"delay_ms", 120}, {"content", std::string(501, 'b')}}},
           {"err41", {{"delay_ms", 180}, {"status", 500}, {"body", body26}}},
           {id39, {{"delay_ms", 240}, {"content", "short"}}}}}});
  // Five workers start all five calls together, so the 60ms steps between delays decide the order.
  // With fewer workers a call would first wait for a free one and could finish out of turn.
  const e2e::RunResult r = Run({"-m", "hi", "-w", "5", "-t", "5"});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  const std::string cut39 = id39.substr(0, 35) + "...";
  // Both failing models and the 39-byte ID count under "unknown", hence 1 success of 3. The long
  // ID is cut in the progress line and the fastest list but whole in its answer title, and the
  // 501-byte answer loses one byte and gains "...".
  EXPECT_EQ(Mask(r.out), RunHeader(5, 5, 5) + Progress("✓", ctyun) + Progress("✗", "err40") +
                             Progress("✓", sflow) + Progress("✗", "err41") + Progress("✓", cut39) +
                             "\n" + Title(kStatsTitle) +
                             "总计: 5 | 成功: 3 | 失败: 2 | 平均延迟: <D>\n"
                             "\n"
                             "按渠道分布:\n"
                             "  CTYUN          :  1/ 1 成功, 平均 <D>\n"
                             "  SiliconFlow    :  1/ 1 成功, 平均 <D>\n"
                             "  unknown        :  1/ 3 成功, 平均 <D>\n"
                             "\n"
                             "响应最快 (Top 5):\n" +
                             Fastest(ctyun) + Fastest(sflow) + Fastest(cut39) +
                             "\n"
                             "失败的调用:\n"
                             "  " +
                             Pad("err40", 40) + " API错误 500: " + body25 + "\n" + "  " +
                             Pad("err41", 40) + " API错误 500: " + body26.substr(0, 22) + "...\n" +
                             "\n" + Title(kAnswersTitle) + "\n【" + ctyun + "】(qwen/CTYUN) <D>\n" +
                             std::string(500, 'a') + "\n" + "\n【" + sflow +
                             "】(qwen/SiliconFlow) <D>\n" + std::string(500, 'b') + "...\n" +
                             "\n【" + id39 + "】(unknown/unknown) <D>\nshort\n");
}

TEST_F(CallAllTest, SixSuccessesListFiveAndNoFailureBlock) {
  std::vector<std::string> ids;
  json per_model;
  for (int i = 0; i < 6; ++i) {
    ids.push_back(NumberedID("m", i));
    // Delays fall from 400ms for m0 to 0 for m5. The completion order is thus the reverse of the
    // model list, and m0 is the one left out of the five.
    per_model[ids.back()] = {{"delay_ms", 80 * (5 - i)}};  // m5 is the fastest
  }
  Start({{"models", ids}, {"per_model", per_model}});
  const e2e::RunResult r = Run({"-m", "hi", "-w", "6"});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  const std::string masked = Mask(r.out);
  // The answers' banner follows the list after one empty line, so nothing can stand between them.
  EXPECT_NE(masked.find("响应最快 (Top 5):\n" + Fastest("m5") + Fastest("m4") + Fastest("m3") +
                        Fastest("m2") + Fastest("m1") + "\n" + Title(kAnswersTitle)),
            std::string::npos)
      << masked;
  EXPECT_EQ(masked.find("失败的调用"), std::string::npos);
}

// The model list is still fetched, since both models get a progress line, but each chat call fails
// before it reaches the gateway. The run as a whole ends with status 0: failed calls are results,
// not an error of the command.
TEST_F(CallAllTest, TimeoutZeroFailsEveryCallAtOnceAndContactsNobody) {
  Start({{"models", {"a", "b"}}});
  const e2e::RunResult r = Run({"-m", "hi", "-t", "0", "-w", "1"});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  const std::string masked = Mask(r.out);
  // Cuts at the empty line before the statistics banner; the + 1 keeps the line feed that ends the
  // last progress line.
  EXPECT_EQ(masked.substr(0, masked.find("\n\n" + kBanner) + 1),
            RunHeader(2, 1, 0) + Progress("✗", "a") + Progress("✗", "b"));
  EXPECT_NE(masked.find("总计: 2 | 成功: 0 | 失败: 2 | "), std::string::npos);
  EXPECT_NE(masked.find("  unknown        :  0/ 2 成功, 平均 <D>\n"), std::string::npos);
  // No fastest line; every model among the failures, its error cut to 40 bytes.
  const std::string error = ("Post \"" + ChatUrl() + "\": context deadline exceeded").substr(0, 37);
  const std::string fail_a = "  " + Pad("a", 40) + " " + error + "...\n";
  const std::string fail_b = "  " + Pad("b", 40) + " " + error + "...\n";
  // Both orders are accepted because failures are sorted by measured latency, and either of two
  // immediate failures may be the quicker.
  EXPECT_TRUE(
      masked.find("响应最快 (Top 5):\n\n失败的调用:\n" + fail_a + fail_b) != std::string::npos ||
      masked.find("响应最快 (Top 5):\n\n失败的调用:\n" + fail_b + fail_a) != std::string::npos)
      << masked;
  // The answers section holds its banners only.
  EXPECT_EQ(masked.substr(masked.size() - Title(kAnswersTitle).size()), Title(kAnswersTitle));
  EXPECT_EQ(Stats()["chat_requests"], 0);
}

TEST_F(CallAllTest, ACallSlowerThanTheTimeoutFailsWithTheDeadline) {
  Start({{"models", {"slow", "fast"}}, {"per_model", {{"slow", {{"delay_ms", 1800}}}}}});
  const e2e::RunResult r = Run({"-m", "hi", "-t", "1", "--json"});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  const json results = JsonPart(r.out);
  // With --json the results stay in completion order, so the fast model comes first although it is
  // listed second.
  ASSERT_EQ(ModelsOf(results), (std::vector<std::string>{"fast", "slow"})) << r.out;
  EXPECT_EQ(results[0]["success"], true);
  EXPECT_EQ(results[1]["success"], false);
  EXPECT_EQ(results[1]["error"], "Post \"" + ChatUrl() + "\": context deadline exceeded");
  const int64_t latency = results[1]["latency"];
  // Nanoseconds. At least the one-second timeout and less than the gateway's 1.8-second delay: the
  // call was ended by its deadline and did not wait for the answer.
  EXPECT_GE(latency, 1'000'000'000);
  EXPECT_LT(latency, 1'800'000'000);
}

// An upstream failure inside a status-200 answer is that model's failure:
// red mark, counted and listed as failed, its error in the JSON; an answer
// whose "error" is null is an answer.
TEST_F(CallAllTest, ErrorAnswersWithStatus200AreFailures) {
  const std::string upstream =
      R"({"error":{"message":"upstream timed out","type":"upstream_error","code":504}})";
  // Distinct delays fix the order of completion.
  Start({{"models", {"ok", "upstream", "null-error"}},
         {"per_model",
          {{"upstream", {{"delay_ms", 80}, {"raw_body", upstream}}},
           {"null-error",
            {{"delay_ms", 160},
             {"raw_body", R"({"error":null,"choices":[{"message":{"content":"fine"}}]})"}}}}}});
  const e2e::RunResult report = Run({"-m", "hi", "-w", "3"});
  ASSERT_EQ(report.status, 0) << report.out << report.err;
  // The error text gives the HTTP status, here 200, and the whole body as received. The report
  // cuts it to 37 bytes plus "...", while the JSON below must hold it in full.
  const std::string error = "API错误 200: " + upstream;
  EXPECT_EQ(Mask(report.out),
            RunHeader(3, 3, 60) + Progress("✓", "ok") + Progress("✗", "upstream") +
                Progress("✓", "null-error") + "\n" + Title(kStatsTitle) +
                "总计: 3 | 成功: 2 | 失败: 1 | 平均延迟: <D>\n"
                "\n"
                "按渠道分布:\n"
                "  unknown        :  2/ 3 成功, 平均 <D>\n"
                "\n"
                "响应最快 (Top 5):\n" +
                Fastest("ok") + Fastest("null-error") +
                "\n"
                "失败的调用:\n"
                "  " +
                Pad("upstream", 40) + " " + error.substr(0, 37) + "...\n" + "\n" +
                Title(kAnswersTitle) + "\n【ok】(unknown/unknown) <D>\nHello from ok.\n" +
                "\n【null-error】(unknown/unknown) <D>\nfine\n");

  const e2e::RunResult as_json = Run({"-m", "hi", "-w", "3", "--json"});
  ASSERT_EQ(as_json.status, 0) << as_json.out << as_json.err;
  const json results = JsonPart(as_json.out);
  // Completion order again, fixed by the delays of 0, 80 and 160ms with one worker for each model.
  ASSERT_EQ(ModelsOf(results), (std::vector<std::string>{"ok", "upstream", "null-error"}));
  EXPECT_EQ(results[1]["success"], false);
  EXPECT_EQ(results[1]["error"], error);
  EXPECT_EQ(results[1]["content"], "");
  // An "error" member that is present but null does not make a failure; the choices are read as
  // usual.
  EXPECT_EQ(results[2]["success"], true);
  EXPECT_EQ(results[2]["content"], "fine");
}

TEST_F(CallAllTest, ChannelOfTwelveWithThreeSuccesses) {
  std::vector<std::string> ids;
  json per_model;
  for (int i = 1; i <= 12; ++i) {
    ids.push_back(NumberedID("x", i));
    // x1 to x3 get the gateway's normal answer and the other nine fail. Only the channel line is
    // examined, so the order in which ten workers finish twelve calls does not matter.
    if (i > 3) per_model[ids.back()] = {{"status", 503}, {"body", "busy"}};
  }
  Start({{"models", ids}, {"per_model", per_model}});
  const e2e::RunResult r = Run({"-m", "hi"});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_NE(Mask(r.out).find("按渠道分布:\n  unknown        :  3/12 成功, 平均 <D>\n\n"),
            std::string::npos)
      << r.out;
}

// Under load the gateway sees exactly --workers chats at once, and each slot
// keeps one connection for all its calls, streamed ones too, and the calls
// after a warm-up go on the warm-up's connections: the slots' connections
// (the model list rides on one of them) and the stats request itself are all
// the gateway accepts.
TEST_F(CallAllTest, WorkerBoundIsExactAtTheGatewayAndEverySlotKeepsItsConnection) {
  struct Case {
    int workers, targets, delay_ms;
    bool stream;
    int warmup;
  } cases[] = {{3, 9, 150, false, 0},
               {7, 140, 40, false, 0},
               {60, 1200, 40, false, 0},
               {7, 140, 40, true, 0},
               {7, 70, 40, true, 1},
               {5, 30, 40, false, 2}};
  for (const auto& c : cases) {
    SCOPED_TRACE("workers " + std::to_string(c.workers) + (c.stream ? " streamed" : "") +
                 " warm-up " + std::to_string(c.warmup));
    std::vector<std::string> ids;
    for (int i = 0; i < c.targets; ++i) ids.push_back(NumberedID("w", i));
    // A new gateway for each case, since the counts below are totals over its lifetime.
    Start({{"models", ids}, {"default", {{"delay_ms", c.delay_ms}}}});
    std::vector<std::string> args = {"-m", "hi", "-w", std::to_string(c.workers), "--json"};
    if (c.stream) args.push_back("--stream");
    if (c.warmup > 0) args.insert(args.end(), {"--warmup", std::to_string(c.warmup)});
    const e2e::RunResult r = Run(args);
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    // One record per model even with a warm-up, so the warm-up calls are sent but not reported.
    EXPECT_EQ(JsonPart(r.out).size(), ids.size());
    const json stats = Stats();
    // Each target is called once for its result and once per warm-up round: 30 models with two
    // rounds make 90 requests.
    EXPECT_EQ(stats["chat_requests"], c.targets * (1 + c.warmup));
    // Equality checks both sides: the limit is not exceeded, and it is reached. Each case has a
    // whole multiple of workers as targets and a delay that keeps the calls overlapping.
    EXPECT_EQ(stats["max_in_flight"], c.workers);
    // With 7 workers this is 8 connections, however many calls were made; a slot that reconnected
    // between calls would push the number up.
    EXPECT_EQ(stats["connections"], c.workers + 1);
  }
}

TEST_F(CallAllTest, OneWorkerCallsTheModelsOneAfterAnother) {
  const std::vector<std::string> ids = {"s1", "s2", "s3", "s4"};
  Start({{"models", ids}, {"default", {{"delay_ms", 50}}}});
  const e2e::RunResult r = Run({"-m", "hi", "-w", "1", "--json"});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  // Everything before the JSON array, with the last progress line's feed kept. With a single
  // worker the completion order is the list order, so the lines can be compared without sorting.
  EXPECT_EQ(Mask(r.out.substr(0, r.out.find("\n[\n") + 1)),
            RunHeader(4, 1, 60) + Progress("✓", "s1") + Progress("✓", "s2") + Progress("✓", "s3") +
                Progress("✓", "s4"));
  EXPECT_EQ(ModelsOf(JsonPart(r.out)), ids);
  EXPECT_EQ(Stats()["max_in_flight"], 1);
}

TEST_F(CallAllTest, AnIdListedTwiceIsCalledTwice) {
  Start({{"models", {"glm-5", "kimi-k2.5", "glm-5"}}});
  const e2e::RunResult r = Run({"-m", "hi", "--json"});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  std::vector<std::string> got = ModelsOf(JsonPart(r.out));
  // Three calls run side by side and may finish in any order, so the IDs are sorted before the
  // comparison.
  std::sort(got.begin(), got.end());
  EXPECT_EQ(got, (std::vector<std::string>{"glm-5", "glm-5", "kimi-k2.5"}));
  // Two progress lines for the ID listed twice.
  const std::vector<std::string> lines = Lines(Mask(r.out));
  // Progress ends with a line feed and the entries of lines do not, so it is dropped for the
  // count. std::count compares whole lines.
  const std::string progress = Progress("✓", "glm-5");
  EXPECT_EQ(std::count(lines.begin(), lines.end(), progress.substr(0, progress.size() - 1)), 2)
      << r.out;
  EXPECT_EQ(Stats()["chat_requests"], 3);
}

TEST_F(CallAllTest, FiltersThatMatchNothingPrintOneYellowLine) {
  StartDefault();
  // The third filter names a provider that has models and a channel that has none, so both
  // conditions must hold for a model to be selected.
  for (const std::vector<std::string>& filter : {std::vector<std::string>{"-p", "nosuch"},
                                                 {"-c", "nowhere"},
                                                 {"-p", "qwen", "-c", "NVIDIA_X"}}) {
    std::vector<std::string> args = {"-m", "hi"};
    args.insert(args.end(), filter.begin(), filter.end());
    const e2e::RunResult r = Run(args);
    EXPECT_EQ(r.status, 0) << filter[1];
    // The whole output is compared: not even the run header appears, and finding nothing still
    // ends with status 0.
    EXPECT_EQ(r.out, "未找到匹配的模型\n") << filter[1];
  }
  EXPECT_EQ(Stats()["chat_requests"], 0);
}

TEST_F(CallAllTest, FiltersIgnoreLetterCase) {
  StartDefault();
  struct Case {
    std::vector<std::string> lower, upper;
  } cases[] = {
      {{"--provider", "openai"}, {"--provider", "OPENAI"}},
      {{"-c", "siliconflow"}, {"-c", "SiliconFlow"}},
      {{"-p", "qwen", "-c", "ctyun"}, {"-p", "QWEN", "-c", "CTYUN"}},
  };
  for (const auto& c : cases) {
    std::vector<std::vector<std::string>> selected;
    for (const auto& filter : {c.lower, c.upper}) {
      std::vector<std::string> args = {"-m", "hi", "--json", "-w", "20"};
      args.insert(args.end(), filter.begin(), filter.end());
      const e2e::RunResult r = Run(args);
      ASSERT_EQ(r.status, 0) << r.out;
      std::vector<std::string> ids = ModelsOf(JsonPart(r.out));
      // Twenty workers finish in varying order; only the selected set matters here.
      std::sort(ids.begin(), ids.end());
      selected.push_back(ids);
    }
    // Two empty selections would be equal as well, so the comparison below proves something only
    // when models were found.
    EXPECT_FALSE(selected[0].empty()) << c.upper[1];
    EXPECT_EQ(selected[0], selected[1]) << c.upper[1];
  }
}

TEST_F(CallAllTest, JsonComesAfterTheHeaderAndTheProgressLines) {
  Start({{"models", {"j1"}},
         {"per_model", {{"j1", {{"content", "<ok> & \"q\""}, {"prompt_tokens", 4}}}}}});
  const e2e::RunResult r = Run({"-m", "hi", "--json"});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  // The array opens on a line of its own, which separates it from the header and progress lines
  // before it.
  const std::size_t at = r.out.find("\n[\n");
  ASSERT_NE(at, std::string::npos) << r.out;
  EXPECT_EQ(Mask(r.out.substr(0, at + 1)), RunHeader(1, 10, 60) + Progress("✓", "j1"));
  const std::string doc = r.out.substr(at + 1);
  ASSERT_EQ(doc.back(), '\n');
  // Together with the check before it: exactly one line feed after the closing bracket.
  EXPECT_NE(doc[doc.size() - 2], '\n');
  EXPECT_NE(doc.find("\"content\": \"\\u003cok\\u003e \\u0026 \\\"q\\\"\""), std::string::npos)
      << doc;
  // Parses all the rest of the output, so any text after the array would make this throw.
  const json results = json::parse(doc);
  ASSERT_EQ(results.size(), 1u);
  EXPECT_EQ(results[0]["tokens_in"], 4);
  EXPECT_EQ(results[0].count("error"), 0u);
  std::size_t pos = 0;
  // Each search starts where the former key was found, so a member out of order is not found.
  // "error" is missing from the list because this call succeeded.
  for (const char* key : {"\"model\"", "\"provider\"", "\"channel\"", "\"content\"", "\"latency\"",
                          "\"tokens_in\"", "\"tokens_out\"", "\"success\"", "\"response_time\""}) {
    const std::size_t next = doc.find(key, pos);
    EXPECT_NE(next, std::string::npos) << key;
    pos = next;
  }
}

TEST_F(CallAllTest, SavedFileFollowsTheReportOrderOrTheCompletionOrder) {
  Start({{"models", {"slowfirst", "fastsecond"}},
         {"per_model", {{"slowfirst", {{"delay_ms", 100}}}}}});
  // With one worker slowfirst is called and finished before fastsecond starts, although it takes
  // 100ms longer. Completion order and latency order therefore differ, which is what tells the two
  // files apart.
  const e2e::RunResult with_json = Run({"-m", "hi", "-w", "1", "--json", "--save", "a.json"});
  const e2e::RunResult report = Run({"-m", "hi", "-w", "1", "--save", "b.json"});
  ASSERT_EQ(with_json.status, 0) << with_json.out;
  ASSERT_EQ(report.status, 0) << report.out;
  const std::string a = ReadFile(home_.path() + "/a.json");
  const std::string b = ReadFile(home_.path() + "/b.json");
  EXPECT_EQ(ModelsOf(json::parse(a)), (std::vector<std::string>{"slowfirst", "fastsecond"}));
  // The report sorts the results by latency and the file is written from the sorted ones, so
  // fastsecond comes first here.
  EXPECT_EQ(ModelsOf(json::parse(b)), (std::vector<std::string>{"fastsecond", "slowfirst"}));
  EXPECT_EQ(a.back(), ']');
  EXPECT_EQ(b.back(), ']');
  // The printed JSON is the file's text plus a line feed, then the save line.
  EXPECT_NE(with_json.out.find("\n" + a + "\n\n✓ 结果已保存到: a.json\n"), std::string::npos);
  const std::string saved = "\n\n✓ 结果已保存到: b.json\n";
  ASSERT_GE(report.out.size(), saved.size());
  EXPECT_EQ(report.out.substr(report.out.size() - saved.size()), saved);
}

TEST_F(CallAllTest, SaveIntoAMissingDirectoryFailsAfterTheReport) {
  Start({{"models", {"only"}}});
  const e2e::RunResult r = Run({"-m", "hi", "--save", "nodir/out.json"});
  // A failed save does not change the exit status, and the report before it is complete.
  EXPECT_EQ(r.status, 0);
  const std::string failure = "保存结果失败: open nodir/out.json: no such file or directory\n";
  ASSERT_GE(r.out.size(), failure.size());
  EXPECT_EQ(r.out.substr(r.out.size() - failure.size()), failure);
  EXPECT_NE(r.out.find(Title(kAnswersTitle) + "\n【only】"), std::string::npos) << r.out;
}

// A save target that cannot be written is named on standard error before the first call, in
// yellow with colour on; the calls still go out and the save fails at the end as it always does.
TEST_F(CallAllTest, AnUnwritableSaveTargetIsNamedBeforeTheFirstCall) {
  Start({{"models", {"only"}}});
  // A regular file used as a directory and a directory used as a file give two further causes
  // besides a missing directory.
  home_.Write("afile", "x");
  std::filesystem::create_directory(home_.path() + "/taken");
  struct Case {
    std::string save;
    std::string cause;  // empty: the target can be written
  } cases[] = {
      {"nodir/out.json", "open nodir/out.json: no such file or directory"},
      {"afile/out.json", "open afile/out.json: not a directory"},
      {"taken", "open taken: is a directory"},
      {"ok.json", ""},
  };
  for (const Case& c : cases) {
    const e2e::RunResult r = Run({"-m", "hi", "--save", c.save});
    EXPECT_EQ(r.status, 0) << c.save;
    // Each cause appears twice in a run, here on standard error before the calls and below at the
    // end of standard output, with the same text in both. A writable target leaves standard error
    // empty.
    EXPECT_EQ(r.err, c.cause.empty() ? "" : "警告: 结果将无法保存: " + c.cause + "\n") << c.save;
    const std::string end =
        c.cause.empty() ? "\n✓ 结果已保存到: " + c.save + "\n" : "保存结果失败: " + c.cause + "\n";
    EXPECT_TRUE(r.out.ends_with(end)) << c.save << r.out;
    EXPECT_NE(r.out.find(Title(kAnswersTitle) + "\n【only】"), std::string::npos) << c.save;
  }
  // On one terminal for both streams: the warning comes first, yellow, then the run header.
  e2e::RunOptions pty;
  // With both streams on terminals their texts arrive together in r.out, which makes the order
  // between the two visible. The yellow warning is reset before its line feed, unlike the coloured
  // header lines, which are reset after theirs.
  pty.stdout_pty = true;
  pty.stderr_pty = true;
  const e2e::RunResult r = Run({"-m", "hi", "--save", "nodir/out.json"}, pty);
  EXPECT_TRUE(r.out.starts_with(
      "\x1b[33m警告: 结果将无法保存: open nodir/out.json: no such file or directory\x1b[0m\n"
      "\x1b[36m" +
      kBanner))
      << r.out;
}

TEST_F(CallAllTest, ExtraPositionalWordsAreIgnored) {
  Start({{"models", {"p1"}}});
  const e2e::RunResult plain = Run({"-m", "hi", "--json"});
  // Words stand before, between and after the options, so option parsing must go on past a
  // positional word.
  const e2e::RunResult extra = Run({"one", "-m", "hi", "two", "--json", "three"});
  ASSERT_EQ(extra.status, 0) << extra.out << extra.err;
  EXPECT_EQ(extra.err, "");
  EXPECT_EQ(ModelsOf(JsonPart(extra.out)), ModelsOf(JsonPart(plain.out)));
  // One chat from each of the two runs; the extra words add none.
  EXPECT_EQ(Stats()["chat_requests"], 2);
}

TEST_F(CallAllTest, ColourOnATerminalAndOffOtherwise) {
  Start({{"models", {"ok", "bad"}}, {"per_model", {{"bad", {{"status", 500}, {"body", "e"}}}}}});
  e2e::RunOptions pty;
  pty.stdout_pty = true;
  const e2e::RunResult on = Run({"-m", "hi", "-w", "1"}, pty);
  ASSERT_EQ(on.status, 0) << on.out;
  const std::string cyan = "\x1b[36m", reset = "\x1b[0m";
  // rfind with position 0 tests for a prefix. In the progress line only the mark is coloured, and
  // the ID is padded to 40 columns outside the escape sequences, so colour does not shift the
  // columns.
  EXPECT_EQ(
      on.out.rfind(cyan + kBanner + "\n" + reset + cyan + "                   并发调用 2 个模型\n" +
                       reset + cyan + kBanner + "\n" + reset + cyan + "并发数: 1 | 超时: 60s\n" +
                       reset + "\n" + "\x1b[32m✓\x1b[0m " + Pad("ok", 40) + " ",
                   0),
      0u)
      << on.out;
  EXPECT_NE(on.out.find("\n\x1b[31m✗\x1b[0m " + Pad("bad", 40) + " "), std::string::npos);
  EXPECT_NE(on.out.find("总计: 2 | \x1b[32m成功\x1b[0m: 1 | \x1b[31m失败\x1b[0m: 1 | 平均延迟: "),
            std::string::npos);
  EXPECT_NE(on.out.find("\x1b[31m失败的调用:\n\x1b[0m"), std::string::npos);
  EXPECT_NE(on.out.find("\x1b[32m\n【ok】(unknown/unknown) "), std::string::npos) << on.out;

  // Each variable alone must switch colour off, even though standard output is still a terminal.
  for (const auto& env :
       std::vector<std::pair<std::string, std::string>>{{"NO_COLOR", "1"}, {"TERM", "dumb"}}) {
    e2e::RunOptions opts = pty;
    opts.env.push_back(env);
    const e2e::RunResult off = Run({"-m", "hi"}, opts);
    EXPECT_EQ(off.out.find('\x1b'), std::string::npos) << env.first;
    EXPECT_NE(off.out.find("✓ " + Pad("ok", 40) + " "), std::string::npos) << env.first;
  }
  // Run without options gives no terminal, and colour is off without any variable.
  const e2e::RunResult piped = Run({"-m", "hi"});
  EXPECT_EQ(piped.out.find('\x1b'), std::string::npos);
}

TEST_F(CallAllTest, FewerThanOneWorkerIsRefusedBeforeTheGatewayIsAsked) {
  Start({{"models", {"m"}}});
  for (const char* workers : {"0", "-1"}) {
    const e2e::RunResult r = Run({"-m", "hi", "-w", workers});
    EXPECT_EQ(r.status, 1) << workers;
    EXPECT_EQ(r.out, "错误: --workers 必须大于 0\n") << workers;
  }
  // The message is checked first.
  const e2e::RunResult no_message = Run({"-w", "0"});
  EXPECT_EQ(no_message.status, 1);
  EXPECT_EQ(no_message.out, "错误: 未提供消息内容\n");
  // Not even the model list was asked for.
  EXPECT_EQ(Stats()["requests"], 0);
}

TEST_F(CallAllTest, FailuresBeforeTheFanOut) {
  Start({{"models", {"m"}}, {"models_status", 500}, {"models_body", "down"}});
  const e2e::RunResult list_fails = Run({"-m", "hi"});
  EXPECT_EQ(list_fails.status, 1);
  EXPECT_EQ(list_fails.out, "获取模型列表失败: API错误 500: down\n");

  // Without a key nothing else happens: standard input, left open, is not read.
  e2e::RunOptions open_stdin;
  // The pipe stays open without delivering an end, so a program that read it would hang until the
  // timeout and the checks on status and text would fail.
  open_stdin.stdin_kind = e2e::Stdin::kPipeOpen;
  open_stdin.args = {"call-all", "-u", gateway_->url()};
  open_stdin.timeout_seconds = 10;
  // Calls e2e::Run directly, because the fixture's Run would add the key.
  const e2e::RunResult no_key = e2e::Run(open_stdin, home_.path());
  EXPECT_EQ(no_key.status, 1);
  EXPECT_EQ(no_key.out, "错误: 未设置 API Key\n");

  struct Case {
    e2e::Stdin kind;
    std::string data;
  } no_message[] = {{e2e::Stdin::kDevNull, ""},
                    {e2e::Stdin::kData, "  \n\n"},
                    {e2e::Stdin::kData, "  "},
                    {e2e::Stdin::kPty, ""}};
  for (const auto& c : no_message) {
    e2e::RunOptions opts;
    opts.stdin_kind = c.kind;
    opts.stdin_data = c.data;
    const e2e::RunResult r = Run({}, opts);
    EXPECT_EQ(r.status, 1) << c.data;
    EXPECT_EQ(r.out, "错误: 未提供消息内容\n") << c.data;
  }
  EXPECT_EQ(Stats()["chat_requests"], 0);
}

TEST_F(CallAllTest, TheLastLineCountsWithOrWithoutItsLineFeed) {
  Start({{"models", {"m"}}});
  e2e::TempDir dir;
  const std::string file = dir.Write("prompt.txt", "first\nsecond\nthird");
  // Read by one case only: the child shares the file offset, so a second run on this descriptor
  // would start at the end.
  const int file_fd = open(file.c_str(), O_RDONLY | O_CLOEXEC);
  // The reset arrives after "thr" without a line feed. The two complete lines are sent as the
  // message and the unfinished piece is dropped, whereas a normal end of input keeps an unfinished
  // last line.
  e2e::BrokenInput broken("one\ntwo\nthr");
  const struct {
    std::string name;
    e2e::Stdin kind;
    std::string data;
    int fd;
    std::string sent;
  } cases[] = {
      {"one line, no line feed", e2e::Stdin::kData, "hello", -1, "hello"},
      {"two lines, no final line feed", e2e::Stdin::kData, "one\ntwo", -1, "one\ntwo"},
      {"regular file", e2e::Stdin::kFd, "", file_fd, "first\nsecond\nthird"},
      {"read error mid-line", e2e::Stdin::kFd, "", broken.fd(), "one\ntwo"},
  };
  for (const auto& c : cases) {
    // Empties the gateway's request log, so the chat is at index 1 in every case.
    gateway_->Post("/_reset");
    e2e::RunOptions opts;
    opts.stdin_kind = c.kind;
    opts.stdin_data = c.data;
    opts.stdin_fd = c.fd;
    const e2e::RunResult r = Run({}, opts);
    ASSERT_EQ(r.status, 0) << c.name << r.out << r.err;
    const json requests = json::parse(gateway_->Get("/_requests"));
    ASSERT_EQ(requests.size(), 2u) << c.name;  // the model list, then the chat
    const json body = json::parse(requests[1]["body"].get<std::string>());
    EXPECT_EQ(body["messages"], json::array({{{"role", "user"}, {"content", c.sent}}})) << c.name;
  }
  close(file_fd);
}

TEST_F(CallAllTest, TheMessageComesFromStandardInputTrimmed) {
  Start({{"models", {"m"}}});
  e2e::RunOptions opts;
  opts.stdin_kind = e2e::Stdin::kData;
  // Blanks and line feeds go from both ends, but the line feed between the two lines stays in the
  // message.
  opts.stdin_data = "  解释Docker\n第二行 \n";
  const e2e::RunResult r = Run({"-s", "系统"}, opts);
  ASSERT_EQ(r.status, 0) << r.out;
  const json requests = json::parse(gateway_->Get("/_requests"));
  ASSERT_EQ(requests.size(), 2u);  // the model list, then the chat
  const json body = json::parse(requests[1]["body"].get<std::string>());
  // The system prompt must come before the user's message in the array.
  EXPECT_EQ(body["messages"],
            (json::array({{{"role", "system"}, {"content", "系统"}},
                          {{"role", "user"}, {"content", "解释Docker\n第二行"}}})));
  // No option sets these, so they are the defaults sent with each chat. "stream" is left out
  // altogether when streaming is not asked for, instead of being sent as false.
  EXPECT_EQ(body["max_tokens"], 1024);
  EXPECT_EQ(body["temperature"], 0.7);
  EXPECT_EQ(body.count("stream"), 0u);
}

}  // namespace
