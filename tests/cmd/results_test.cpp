// The call-all outputs: the report's exact text, its order and cuts, the JSON
// form on standard output and in the saved file.

#include "cmd/results.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "e2e/e2e_util.h"
#include "platform/term/color.h"
#include "platform/term/output.h"

namespace tolvex::cmd {
namespace {

using std::chrono::nanoseconds;

const std::string kBanner = "═══════════════════════════════════════════════════════════════";

// Error keeps its default, since the JSON form writes an "error" member for any non-empty text.
// Token counts and ResponseTime also stay unset, so a test of the JSON form fills them in itself.
Result Ok(std::string model, std::string provider, std::string channel, std::string content,
          int64_t latency_ns) {
  Result r;
  r.Model = std::move(model);
  r.Provider = std::move(provider);
  r.Channel = std::move(channel);
  r.Content = std::move(content);
  r.Latency = nanoseconds(latency_ns);
  r.Success = true;
  return r;
}

// Success is left at its default, false, and the provider is fixed to "unknown", so callers pass
// only the model, channel, error text and latency. The report reads the channel from here as well:
// a failure counts in its channel's line next to the successes.
Result Failed(std::string model, std::string channel, std::string error, int64_t latency_ns) {
  Result r;
  r.Model = std::move(model);
  r.Provider = "unknown";
  r.Channel = std::move(channel);
  r.Error = std::move(error);
  r.Latency = nanoseconds(latency_ns);
  return r;
}

// Captures standard output with colour decided by the test.
class ReportTest : public ::testing::Test {
 protected:
  // The expected texts are compared byte for byte, so colour must not depend on where the tests
  // run. A test that wants colour switches it on itself, and TearDown drops the decision so that
  // it does not reach later tests in the same process.
  void SetUp() override { term::SetColorEnabled(false); }
  void TearDown() override { term::ResetColorDecision(); }

  // Takes the vector by reference because outputResultsTable sorts it in place. Tests that look at
  // the order read it from their own vector after this call, and a test that needs the input order
  // must copy it before.
  std::string Report(std::vector<Result>& results) {
    term::ScopedOutputCapture capture;
    outputResultsTable(results);
    return capture.out();
  }
};

// The lines of `out` after the line `heading`, up to the next empty line.
std::vector<std::string> LinesUnder(const std::string& out, const std::string& heading) {
  std::vector<std::string> lines;
  std::size_t pos = out.find(heading + "\n");
  // A missing heading gives one marker line instead of an empty list, so a comparison fails with a
  // readable text and callers that take front() still have an element.
  if (pos == std::string::npos) return {"<no heading " + heading + ">"};
  std::istringstream in(out.substr(pos + heading.size() + 1));
  // An empty line ends the block and is not returned; a block at the very end of the output ends
  // with the stream instead.
  for (std::string line; std::getline(in, line) && !line.empty();) lines.push_back(line);
  return lines;
}

// Fixes the layout and the rounding together. The overall mean is exact: (1234.5 + 3 + 850 + 0.4)
// / 4 = 521.975ms. Channel means are rounded to whole milliseconds, so SiliconFlow's (1234.5 +
// 0.4) / 2 = 617.45 prints as 617ms. Single latencies are rounded too: 0.4ms becomes 0s and
// 1234.5ms becomes 1.235s. An empty answer still prints its own empty line.
TEST_F(ReportTest, WholeReportWithoutColour) {
  std::vector<Result> results = {
      Ok("deepseek-v3", "deepseek", "SiliconFlow", "答案一", 1'234'500'000),
      Failed("mystery", "unknown", "API错误 500: boom", 3'000'000),
      Ok("glm-4", "zhipu", "CTYUN", "hi", 850'000'000),
      Ok("qwen-plus", "qwen", "SiliconFlow", "", 400'000),
  };
  const std::string want = "\n" + kBanner + "\n" + "                        统计信息\n" + kBanner +
                           "\n" +
                           "总计: 4 | 成功: 3 | 失败: 1 | 平均延迟: 521.975ms\n"
                           "\n"
                           "按渠道分布:\n"
                           "  CTYUN          :  1/ 1 成功, 平均 850ms\n"
                           "  SiliconFlow    :  2/ 2 成功, 平均 617ms\n"
                           "  unknown        :  0/ 1 成功, 平均 3ms\n"
                           "\n"
                           "响应最快 (Top 5):\n"
                           "  qwen-plus                                        0s\n"
                           "  glm-4                                         850ms\n"
                           "  deepseek-v3                                  1.235s\n"
                           "\n"
                           "失败的调用:\n"
                           "  mystery                                  API错误 500: boom\n"
                           "\n" +
                           kBanner + "\n" + "                        详细响应\n" + kBanner + "\n" +
                           "\n【qwen-plus】(qwen/SiliconFlow) 0s\n"
                           "\n"
                           "\n【glm-4】(zhipu/CTYUN) 850ms\n"
                           "hi\n"
                           "\n【deepseek-v3】(deepseek/SiliconFlow) 1.235s\n"
                           "答案一\n";
  EXPECT_EQ(Report(results), want);
}

TEST_F(ReportTest, ColourWrapsLinesAndOnlyTheTwoWordsOfTheTotals) {
  term::SetColorEnabled(true);
  std::vector<Result> results = {Ok("m", "p", "c", "text", 1'234'400'000)};
  const std::string cyan = "\x1b[36m", green = "\x1b[32m", reset = "\x1b[0m";
  // The reset follows the line feed, so the colour covers the whole line including its end. In the
  // totals line only the two words are wrapped and the numbers stay plain.
  auto line = [&](const std::string& colour, const std::string& text) {
    return colour + text + "\n" + reset;
  };
  // The same 1234.4ms appears in two forms: unrounded as 1.2344s in the overall mean, rounded as
  // 1.234s in the channel line, the fastest list and the answer title. The line feed before an
  // answer title lies inside the green part.
  const std::string want =
      "\n" + line(cyan, kBanner) + line(cyan, "                        统计信息") +
      line(cyan, kBanner) +
      "总计: 1 | \x1b[32m成功\x1b[0m: 1 | \x1b[31m失败\x1b[0m: 0 | 平均延迟: 1.2344s\n" + "\n" +
      line(green, "按渠道分布:") + "  c              :  1/ 1 成功, 平均 1.234s\n" + "\n" +
      line(green, "响应最快 (Top 5):") + "  m                                            1.234s\n" +
      "\n" + line(cyan, kBanner) + line(cyan, "                        详细响应") +
      line(cyan, kBanner) + line(green, "\n【m】(p/c) 1.234s") + "text\n";
  EXPECT_EQ(Report(results), want);
}

// f-fast, at 100ns, is quicker than every success and still comes after s-slow at 800ns: success
// is compared first, and latency only orders results within each group.
TEST_F(ReportTest, SortsSuccessesFirstEachByLatency) {
  std::vector<Result> results = {
      Failed("f-slow", "x", "e", 900), Ok("s-slow", "p", "x", "", 800),
      Failed("f-fast", "x", "e", 100), Ok("s-fast", "p", "x", "", 200),
      Ok("s-mid", "p", "x", "", 500),
  };
  Report(results);
  std::vector<std::string> order;
  for (const Result& r : results) order.push_back(r.Model);
  EXPECT_EQ(order, (std::vector<std::string>{"s-fast", "s-mid", "s-slow", "f-fast", "f-slow"}));
}

// With many equal latencies the order among ties is the sort's own (not
// stable); it must be the order that sorting the records themselves gives.
TEST_F(ReportTest, TiesEndInTheOrderASortOfTheRecordsGives) {
  std::vector<Result> results;
  for (int i = 0; i < 2000; ++i) {
    const std::string id = "m-" + std::to_string(i);
    // 7919 leaves remainder 2 when divided by 13, so the latencies run 0, 2, 4 and so on, wrapping
    // at i = 7 to 1. Only 13 values are spread over 2000 records, which puts long runs of ties in
    // both groups.
    const int64_t latency = (i * 7919) % 13;  // many ties
    results.push_back(i % 3 == 0 ? Failed(id, "x", "e", latency) : Ok(id, "p", "x", "", latency));
  }
  // Must be copied before Report runs, since that call reorders results. Both sorts have to start
  // from the same sequence, or their ties could end differently.
  std::vector<Result> expected = results;
  // std::sort promises nothing about equal elements, but the same algorithm given the same input
  // and the same answers makes the same moves. This comparison therefore has to agree with the
  // report's for every pair, ties included.
  std::sort(expected.begin(), expected.end(), [](const Result& a, const Result& b) {
    if (a.Success != b.Success) return a.Success;
    return a.Latency < b.Latency;
  });
  Report(results);
  ASSERT_EQ(results.size(), expected.size());
  for (std::size_t i = 0; i < results.size(); ++i) {
    // Stops at the first difference; one displaced record would otherwise report nearly every
    // position after it.
    ASSERT_EQ(results[i].Model, expected[i].Model) << "position " << i;
  }
}

TEST_F(ReportTest, FastestListHasAtMostFiveSuccesses) {
  std::vector<Result> results;
  // Latencies are 1 to 7ms in mixed order, each model named after its own, so the expected list is
  // m1 to m5 while m6 and m7 drop out.
  for (int ms : {6, 2, 7, 1, 5, 3, 4}) {
    results.push_back(Ok("m" + std::to_string(ms), "p", "c", "", ms * 1'000'000LL));
  }
  // With latency 0 this would head the list if failures were admitted to it.
  results.push_back(Failed("fails-fastest", "c", "e", 0));
  std::vector<std::string> fastest = LinesUnder(Report(results), "响应最快 (Top 5):");
  ASSERT_EQ(fastest.size(), 5u);
  for (int i = 0; i < 5; ++i) {
    // The single-digit names keep both checks simple: the first four bytes are the indent and the
    // ID, for instance "  m1", and the last three are the latency, "1ms".
    EXPECT_EQ(fastest[i].substr(0, 4), "  m" + std::to_string(i + 1)) << fastest[i];
    EXPECT_EQ(fastest[i].substr(fastest[i].size() - 3), std::to_string(i + 1) + "ms");
  }
}

// With no success the headings of the fastest list and of the answers are still printed with
// nothing below them. The failures are ordered by latency as well, so "a" at 10ns comes before "b"
// at 20ns although it was given second.
TEST_F(ReportTest, AllFailedLeavesTheFastestListAndTheAnswersEmpty) {
  std::vector<Result> results = {Failed("b", "c", "second", 20), Failed("a", "c", "first", 10)};
  const std::string out = Report(results);
  EXPECT_NE(out.find("总计: 2 | 成功: 0 | 失败: 2 | "), std::string::npos) << out;
  EXPECT_NE(out.find("响应最快 (Top 5):\n\n失败的调用:\n"), std::string::npos) << out;
  EXPECT_EQ(LinesUnder(out, "失败的调用:"),
            (std::vector<std::string>{"  a                                        first",
                                      "  b                                        second"}));
  const std::string answers =
      kBanner + "\n" + "                        详细响应\n" + kBanner + "\n";
  // Compares the end of the output, so anything printed after the answers' banner would fail here.
  EXPECT_EQ(out.substr(out.size() - answers.size()), answers);
}

TEST_F(ReportTest, NoFailureBlockWhenEverythingSucceeded) {
  std::vector<Result> results = {Ok("a", "p", "c", "x", 1'000'000)};
  const std::string out = Report(results);
  EXPECT_EQ(out.find("失败的调用"), std::string::npos);
  // The 47 spaces are 39 that fill the 40-column ID, one separator and 7 that right-align "1ms" in
  // ten columns. The banner follows after one empty line, which leaves no room for a failure
  // block.
  EXPECT_NE(out.find("  a" + std::string(47, ' ') + "1ms\n\n" + kBanner + "\n"), std::string::npos)
      << out;
}

TEST_F(ReportTest, ChannelLinesPadCountsAndAverageAllResults) {
  std::vector<Result> results;
  // 3 successes of 12 results; the mean covers the failures too:
  // (3 * 10ms + 9 * 1ms) / 12 = 3.25ms, rounded 3ms.
  for (int i = 0; i < 3; ++i) results.push_back(Ok("s", "p", "SiliconFlow", "", 10'000'000));
  for (int i = 0; i < 9; ++i) results.push_back(Failed("f", "SiliconFlow", "e", 1'000'000));
  results.push_back(Ok("a", "p", "unknown", "", 2'500'000));  // 2.5ms rounds away from zero
  // An empty channel name gets a line of its own, filled with 15 spaces, and sorts before the
  // others. Names are in byte order, so the capitals of CTYUN and SiliconFlow come before
  // "unknown". The mean of 1ns rounds to 0s.
  results.push_back(Ok("b", "p", "", "", 1));
  results.push_back(Ok("c", "p", "CTYUN", "", 0));
  EXPECT_EQ(LinesUnder(Report(results), "按渠道分布:"),
            (std::vector<std::string>{
                "  " + std::string(15, ' ') + ":  1/ 1 成功, 平均 0s",
                "  CTYUN          :  1/ 1 成功, 平均 0s",
                "  SiliconFlow    :  3/12 成功, 平均 3ms",
                "  unknown        :  1/ 1 成功, 平均 3ms",
            }));
}

// The whole-number division 5 / 3 gives 1ns, where rounding would give 2ns.
TEST_F(ReportTest, MeanLatencyIsTruncatedNotRounded) {
  std::vector<Result> results = {Ok("a", "p", "c", "", 1), Ok("b", "p", "c", "", 2),
                                 Ok("c", "p", "c", "", 2)};  // 5ns / 3
  EXPECT_NE(Report(results).find("平均延迟: 1ns\n"), std::string::npos);
}

TEST_F(ReportTest, AnswerExcerptKeepsFiveHundredBytes) {
  const std::string chinese = "你好世界";  // 12 bytes: a cut at 500 falls inside a character
  // Fifty repeats make exactly 600 bytes. The cut at 500 lies 8 bytes into the 42nd repeat, after
  // two whole three-byte characters and two bytes of the third, so the excerpt ends in a broken
  // character. The limit counts bytes, and the expected text keeps that partial character.
  std::string long_chinese;
  while (long_chinese.size() < 600) long_chinese += chinese;
  struct Case {
    std::string content;
    std::string want;
  } cases[] = {
      {std::string(500, 'a'), std::string(500, 'a')},
      {std::string(501, 'b'), std::string(500, 'b') + "..."},
      {long_chinese, long_chinese.substr(0, 500) + "..."},
      {"line one\nline two", "line one\nline two"},
  };
  for (const auto& c : cases) {
    std::vector<Result> results = {Ok("m", "p", "c", c.content, 0)};
    const std::string out = Report(results);
    const std::string title = "\n【m】(p/c) 0s\n";
    // With a single result its answer is the last thing printed, so everything after the title is
    // the excerpt and its closing line feed. Line feeds inside the answer pass through unchanged.
    EXPECT_EQ(out.substr(out.find(title) + title.size()), c.want + "\n")
        << c.content.size() << " bytes";
  }
}

TEST_F(ReportTest, ErrorTextsAndModelIdsAreCutToTheirColumns) {
  // An ID of 38 bytes stays whole and one of 39 becomes 35 bytes plus "...", again 38. Both are
  // then followed by three spaces: two that fill the 40 columns and one separator. Errors have
  // their own limit: 40 bytes stay whole, 41 become 37 plus "...".
  const std::string id38(38, 'i'), id39(39, 'j');
  struct Case {
    std::string model, error, want_line;
  } cases[] = {
      {"m", std::string(40, 'e'), "  m" + std::string(40, ' ') + std::string(40, 'e')},
      {"m", std::string(41, 'e'), "  m" + std::string(40, ' ') + std::string(37, 'e') + "..."},
      {"m", "first\nsecond", "  m" + std::string(40, ' ') + "first"},  // line feed kept
      {id38, "x", "  " + id38 + "   x"},
      {id39, "x", "  " + std::string(35, 'j') + "...   x"},
  };
  for (const auto& c : cases) {
    std::vector<Result> results = {Failed(c.model, "c", c.error, 0)};
    // LinesUnder splits at line feeds, so for "first\nsecond" the front line holds only "first";
    // the rest stands on a line of its own.
    EXPECT_EQ(LinesUnder(Report(results), "失败的调用:").front(), c.want_line) << c.error;
  }
}

TEST_F(ReportTest, LongIdIsCutInTheFastestListButWholeAmongTheAnswers) {
  const std::string id39 = "vendor/a-model-name-of-39-bytes-exactly";
  ASSERT_EQ(id39.size(), 39u);
  std::vector<Result> results = {Ok(id39, "p", "c", "x", 0)};
  const std::string out = Report(results);
  // Eleven spaces follow the cut ID: two to fill 40 columns, one separator and eight that
  // right-align "0s" in ten.
  EXPECT_EQ(
      LinesUnder(out, "响应最快 (Top 5):"),
      (std::vector<std::string>{"  " + id39.substr(0, 35) + "..." + std::string(11, ' ') + "0s"}));
  EXPECT_NE(out.find("\n【" + id39 + "】(p/c) 0s\nx\n"), std::string::npos) << out;
}

TEST_F(ReportTest, TextsAreNeverTakenAsFormats) {
  // Each text field carries something a printf-style call would read as a conversion. They must
  // come out literally, with column widths still counted from the plain text. The two results
  // share a channel, so its line reads 1/2.
  std::vector<Result> results = {Ok("m%d", "p%s", "c%v", "100%", 0),
                                 Failed("f%q", "c%v", "50%s off", 1)};
  const std::string out = Report(results);
  for (const char* text : {"  c%v            :  1/ 2 成功", "  m%d  ", "  f%q  ", "50%s off\n",
                           "【m%d】(p%s/c%v) 0s\n100%\n"}) {
    EXPECT_NE(out.find(text), std::string::npos) << text;
  }
}

// Two results that exercise every member rule of the JSON form.
std::vector<Result> JsonSample() {
  Result a = Ok("a<b>&c", "p", "渠道", "línea\n\"x\"\t\x01\xff/", 1'500'000'001);
  a.TokensIn = 12;
  a.TokensOut = 34;
  a.ResponseTime = "1.500000001s";
  Result b = Failed("b", "unknown", "API错误 500: {\"e\":1}", 7);
  b.ResponseTime = "7ns";
  return {a, b};
}

// Latency is a whole number of nanoseconds, and response_time is a separate text taken from the
// record. An "error" member stands between tokens_out and success in the failed record and is
// absent from the other, whereas empty content and zero token counts are still written.
const char kJsonSample[] = R"([
  {
    "model": "a\u003cb\u003e\u0026c",
    "provider": "p",
    "channel": "渠道",
    "content": "línea\n\"x\"\t\u0001\ufffd/",
    "latency": 1500000001,
    "tokens_in": 12,
    "tokens_out": 34,
    "success": true,
    "response_time": "1.500000001s"
  },
  {
    "model": "b",
    "provider": "unknown",
    "channel": "unknown",
    "content": "",
    "latency": 7,
    "tokens_in": 0,
    "tokens_out": 0,
    "error": "API错误 500: {\"e\":1}",
    "success": false,
    "response_time": "7ns"
  }
])";

TEST(ResultsJsonTest, MembersInFieldOrderErrorOnlyWhenSet) {
  EXPECT_EQ(ResultsJSON(JsonSample()), kJsonSample);
  term::ScopedOutputCapture capture;
  outputResultsJSON(JsonSample());
  // The string form ends at the closing bracket; printing adds the one line feed.
  EXPECT_EQ(capture.out(), std::string(kJsonSample) + "\n");
}

// A file that cannot be opened reads as an empty string, so a missing file shows up as a failed
// comparison and not as an error of its own.
std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Runs the test inside a fresh directory, with colour off and umask 022.
class SaveTest : public ::testing::Test {
 protected:
  void SetUp() override {
    term::SetColorEnabled(false);
    // umask returns the former mask, which TearDown puts back. Mask and working directory belong
    // to the whole process, so leaving either changed would affect the tests that run next.
    old_umask_ = umask(022);
    // Given a null buffer, getcwd allocates one itself; it is freed once the path has been copied.
    char* cwd = getcwd(nullptr, 0);
    old_cwd_ = cwd;
    free(cwd);
    ASSERT_EQ(chdir(dir_.path().c_str()), 0);
  }
  // Runs before the members are destroyed, so the process has left the directory while dir_ still
  // exists.
  void TearDown() override {
    EXPECT_EQ(chdir(old_cwd_.c_str()), 0);
    umask(old_umask_);
    term::ResetColorDecision();
  }
  std::string Save(const std::string& name) {
    term::ScopedOutputCapture capture;
    saveResults(JsonSample(), name);
    return capture.out();
  }

  e2e::TempDir dir_;
  std::string old_cwd_;
  mode_t old_umask_ = 0;
};

TEST_F(SaveTest, WritesTheJsonWithoutLineFeedAndNamesTheFileAsGiven) {
  EXPECT_EQ(Save("out.json"), "\n✓ 结果已保存到: out.json\n");
  // Read through the absolute path, which shows that the relative name was resolved against the
  // working directory.
  EXPECT_EQ(ReadAll(dir_.path() + "/out.json"), kJsonSample);
  struct stat st {};
  ASSERT_EQ(stat("out.json", &st), 0);
  // The write bits for group and others are absent; the umask set in SetUp makes this independent
  // of the mask the tests were started with.
  EXPECT_EQ(st.st_mode & 0777, 0644u);

  // An existing file is replaced whole, a longer old content included.
  dir_.Write("old.json", std::string(5000, 'z'));
  // The old content is longer than the new JSON, so writing over it without truncating would leave
  // a tail of z's. The message repeats "./" as typed.
  EXPECT_EQ(Save("./old.json"), "\n✓ 结果已保存到: ./old.json\n");
  EXPECT_EQ(ReadAll("old.json"), kJsonSample);
}

TEST_F(SaveTest, ReportsAFailureInRedAndLeavesNothingBehind) {
  EXPECT_EQ(Save("missing/dir/out.json"),
            "保存结果失败: open missing/dir/out.json: no such file or directory\n");
  // A directory of that name cannot be opened for writing. It must still be a directory
  // afterwards, not replaced by a file.
  ASSERT_EQ(mkdir("taken", 0755), 0);
  EXPECT_EQ(Save("taken"), "保存结果失败: open taken: is a directory\n");
  struct stat st {};
  ASSERT_EQ(stat("taken", &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));

  term::SetColorEnabled(true);
  // As in the report, the reset comes after the line feed.
  EXPECT_EQ(Save("missing/x"),
            "\x1b[31m保存结果失败: open missing/x: no such file or directory\n\x1b[0m");
  EXPECT_EQ(Save("ok.json"), "\x1b[32m\n✓ 结果已保存到: ok.json\n\x1b[0m");
}

}  // namespace
}  // namespace tolvex::cmd
