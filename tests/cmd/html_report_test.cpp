// The pages of --html: what each holds, that text from outside stays text,
// and that nothing in them points outside the file.

#include "cmd/html_report.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "e2e/e2e_util.h"
#include "platform/term/color.h"
#include "platform/term/output.h"

namespace tolvex::cmd {
namespace {

using std::chrono::milliseconds;

// Stands in for a model name, which reaches chart labels, titles and table cells; unescaped it
// would open a script element.
const std::string kHostileId = "<script>alert(1)</script>";
// Stands in for an answer's content. Once escaped, its "src=" and "onerror=" remain on the page as
// plain text.
const std::string kHostileAnswer = "<img src=x onerror=alert(2)><b>bold</b>";

// The search resumes one byte after the last hit, so overlapping matches would count too; the
// parts searched for here do not overlap themselves.
std::size_t Occurrences(const std::string& s, const std::string& part) {
  std::size_t n = 0;
  for (std::size_t at = s.find(part); at != std::string::npos; at = s.find(part, at + 1)) ++n;
  return n;
}

// The error text decides the outcome: an empty one makes a success with content, any other a
// failure with class "upstream" and no content.
Result Call(std::string model, int64_t ms, std::string error = "", std::string content = "ok") {
  Result r;
  r.Model = std::move(model);
  r.Provider = "p";
  r.Channel = "C";
  r.Latency = milliseconds(ms);
  r.Error = std::move(error);
  r.Success = r.Error.empty();
  if (r.Success) r.Content = std::move(content);
  if (!r.Success) r.ErrorClass = "upstream";
  return r;
}

// The tags of a page, each from "<" to ">"; text from outside, escaped, has
// no "<" of its own.
std::vector<std::string> Tags(const std::string& page) {
  std::vector<std::string> tags;
  for (std::size_t at = page.find('<'); at != std::string::npos; at = page.find('<', at + 1)) {
    // The count includes the closing ">": a "<" at 10 and a ">" at 14 give 14 + 1 - 10 = 5 bytes.
    tags.push_back(page.substr(at, page.find('>', at) + 1 - at));
  }
  return tags;
}

// Nothing in the markup that would make a browser fetch or run something.
void ExpectSelfContained(const std::string& page) {
  // Only tags are searched, because escaped answers may legitimately show words such as "src=" to
  // the reader.
  for (const std::string& tag : Tags(page)) {
    for (const char* part : {"<script", "<img", "<iframe", "<link", "<object", "<embed",
                             "src=", "href=", " on", "http://", "https://", "javascript:"}) {
      EXPECT_EQ(tag.find(part), std::string::npos) << tag;
    }
  }
  const std::string style = page.substr(page.find("<style>"), page.find("</style>"));
  // A style sheet can load resources through url( and @import, and it lies between tags, where the
  // loop above does not look.
  EXPECT_EQ(style.find("url("), std::string::npos);
  EXPECT_EQ(style.find("@import"), std::string::npos);
  // Only the opening of the policy is compared, so directives after default-src can change without
  // touching this test.
  EXPECT_NE(page.find("<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none';"),
            std::string::npos);
}

TEST(HtmlReportTest, LatencyChartHasOneBarPerCallFastestFirst) {
  // The calls are passed out of order, so the positions checked below show that the chart sorts by
  // latency itself.
  const std::string svg = LatencyChartSvg({{"slow", milliseconds(900), std::nullopt},
                                           {"fast", milliseconds(100), std::nullopt},
                                           {"mid", milliseconds(400), std::nullopt}});
  EXPECT_EQ(Occurrences(svg, "<rect class=\"bar\""), 3u);
  EXPECT_EQ(Occurrences(svg, "class=\"ttft\""), 0u);
  EXPECT_LT(svg.find(">fast<"), svg.find(">mid<"));
  EXPECT_LT(svg.find(">mid<"), svg.find(">slow<"));
  // The slowest bar takes the whole width; the others their share of it.
  EXPECT_NE(svg.find("<title>slow: 900ms</title>"), std::string::npos);
  EXPECT_NE(svg.find("width=\"520.0\" height=\"18.0\"><title>slow"), std::string::npos) << svg;
  // 520 * 100 / 900 = 57.8, the share of the full width that 100ms has against the slowest call.
  EXPECT_NE(svg.find("width=\"57.8\" height=\"18.0\"><title>fast"), std::string::npos) << svg;
  // No calls give an empty string, not an empty chart.
  EXPECT_EQ(LatencyChartSvg({}), "");
}

TEST(HtmlReportTest, TtftIsDrawnInsideItsBar) {
  const std::string svg = LatencyChartSvg(
      {{"a", milliseconds(1000), milliseconds(250)}, {"b", milliseconds(500), std::nullopt}});
  EXPECT_EQ(Occurrences(svg, "<rect class=\"bar\""), 2u);
  EXPECT_EQ(Occurrences(svg, "<rect class=\"ttft\""), 1u);
  // The part is scaled like the bar it lies in: 520 * 250 / 1000 = 130. "b" has no first-token
  // time and so adds no such rectangle.
  EXPECT_NE(svg.find("<rect class=\"ttft\" x=\"320.0\" y=\"30.0\" width=\"130.0\""),
            std::string::npos)
      << svg;
}

TEST(HtmlReportTest, ScatterHasOnePointPerStreamedCall) {
  // "b" has both the largest TTFT and the highest speed, "c" has zero for both, so these two mark
  // opposite corners of the plot.
  const std::string svg = SpeedScatterSvg({{kHostileId, milliseconds(200), 40},
                                           {"b", milliseconds(400), 80},
                                           {"c", milliseconds(0), 0}});
  EXPECT_EQ(Occurrences(svg, "<circle class=\"point\""), 3u);
  EXPECT_EQ(svg.find("<script"), std::string::npos);
  EXPECT_NE(svg.find("&lt;script&gt;alert(1)&lt;/script&gt;: TTFT 200ms, 40.0 tokens/s"),
            std::string::npos);
  // The fastest first token and the highest speed sit at the plot's corners.
  EXPECT_NE(svg.find("cx=\"616.0\" cy=\"16.0\""), std::string::npos) << svg;
  // SVG counts y downwards, so zero speed lies at the larger cy, 340, and the top speed at 16.
  EXPECT_NE(svg.find("cx=\"60.0\" cy=\"340.0\""), std::string::npos) << svg;
  EXPECT_EQ(SpeedScatterSvg({}), "");
}

TEST(HtmlReportTest, RunPageKeepsWhatTheGatewaySentAsText) {
  const std::vector<Result> results = {
      Call(kHostileId, 300, "", kHostileAnswer), Call("ok-model", 100),
      Call("broken", 5, "API错误 500: <i>down</i>"),
      Call("cut", 50, "", std::string(498, 'x') + "中文")};  // the cut falls inside 中
  const std::string page = RunHtml(results);
  ExpectSelfContained(page);
  // The failed call gets a table row but no bar, hence three bars for four calls.
  EXPECT_EQ(Occurrences(page, "<rect class=\"bar\""), 3u);
  EXPECT_EQ(Occurrences(page, "<tr class=\"failure\">"), 1u);
  EXPECT_NE(page.find("<tr class=\"failure\"><td>broken</td><td>C</td><td>upstream</td><td>"
                      "API错误 500: &lt;i&gt;down&lt;/i&gt;</td></tr>"),
            std::string::npos);
  EXPECT_NE(page.find("<pre>&lt;img src=x onerror=alert(2)&gt;&lt;b&gt;bold&lt;/b&gt;</pre>"),
            std::string::npos)
      << page;
  // The content is 498 + 6 = 504 bytes. The shortened text drops the split character whole instead
  // of leaving part of its bytes before the "…".
  EXPECT_NE(page.find("<pre>" + std::string(498, 'x') + "…</pre>"), std::string::npos);
  // All four calls share channel "C", so they fold into one channel row.
  EXPECT_EQ(Occurrences(page, "<tr class=\"channel\">"), 1u);
  // Calls that were not streamed have no first-token parts.
  EXPECT_EQ(page.find("class=\"ttft\""), std::string::npos);
  EXPECT_EQ(page.find("<circle"), std::string::npos);
}

TEST(HtmlReportTest, StreamedRepeatedCallsGetTtftBarsAndPointsNamedByRun) {
  std::vector<Result> results;
  for (int64_t run = 1; run <= 2; ++run) {
    // The two runs differ in latency, TTFT and speed, so the title expected for "m #2" can only
    // come from the second.
    Result r = Call("m", 400 * run);
    r.Ttft = milliseconds(100 * run);
    r.TokensPerS = 20.0 * run;
    r.Run = run;
    results.push_back(r);
  }
  // A failed third run shows that the run number also reaches the failure table, while bars and
  // points stay at two.
  Result failed = Call("m", 5, "reset");
  failed.Run = 3;
  results.push_back(failed);
  const std::string page = RunHtml(results);
  ExpectSelfContained(page);
  EXPECT_EQ(Occurrences(page, "<rect class=\"bar\""), 2u);
  EXPECT_EQ(Occurrences(page, "<rect class=\"ttft\""), 2u);
  EXPECT_EQ(Occurrences(page, "<circle class=\"point\""), 2u);
  EXPECT_NE(page.find("<title>m #2: TTFT 200ms, 40.0 tokens/s</title>"), std::string::npos) << page;
  EXPECT_NE(page.find("<tr class=\"failure\"><td>m #3</td>"), std::string::npos) << page;
  EXPECT_NE(page.find("<p class=\"legend\">"), std::string::npos);
}

// With nothing to draw, a sentence takes the chart's place and both failures are still listed.
TEST(HtmlReportTest, RunWithoutSuccessesSaysSo) {
  const std::string page = RunHtml({Call("a", 5, "x"), Call("b", 6, "y")});
  EXPECT_NE(page.find("<p>没有成功的调用。</p>"), std::string::npos);
  EXPECT_EQ(Occurrences(page, "<rect class=\"bar\""), 0u);
  EXPECT_EQ(Occurrences(page, "<tr class=\"failure\">"), 2u);
}

TEST(HtmlReportTest, ComparisonPageMarksRegressions) {
  // Latencies are in nanoseconds: 100'000'000 appears on the page as 100ms.
  const auto call = [](std::string model, int64_t latency) {
    RecordedCall c;
    c.Model = std::move(model);
    c.Channel = "C";
    c.Latency = latency;
    c.Success = true;
    return c;
  };
  RecordedCall slow = call(kHostileId, 100'000'000);
  RecordedCall steady = call("steady", 100'000'000);
  RecordedCall broken = call("broken", 1);
  std::vector<RecordedCall> old_run = {slow, steady, broken};
  // old_run already holds copies, so these changes affect the new run only.
  slow.Latency = 200'000'000;
  broken.Success = false;
  broken.Error = "<b>x</b>";
  broken.ErrorClass = "auth";
  // With a threshold of 10, going from 100ms to 200ms is +100% and marked, while "steady" at +0%
  // is not. "broken" succeeded before and fails now, so it lands among the new failures.
  Comparison cmp = CompareRuns(old_run, {slow, steady, broken}, 10);
  cmp.summary.OldFile = "<old>.json";
  cmp.summary.NewFile = "new.json";
  const std::string page = ComparisonHtml(cmp);
  ExpectSelfContained(page);
  EXPECT_EQ(Occurrences(page, "<tr class=\"change regressed\">"), 1u);
  // The closing quote in the searched text keeps the "change regressed" row out of this count.
  EXPECT_EQ(Occurrences(page, "<tr class=\"change\">"), 1u);
  EXPECT_NE(page.find("<tr class=\"change regressed\"><td>&lt;script&gt;alert(1)&lt;/script&gt;"
                      "</td><td class=\"num\">100ms</td><td class=\"num\">200ms</td>"
                      "<td class=\"num\">+100ms (+100.0%)</td>"),
            std::string::npos)
      << page;
  EXPECT_NE(page.find("<tr class=\"new-failure\"><td>broken</td><td>C</td><td>失败</td>"
                      "<td>auth</td><td>&lt;b&gt;x&lt;/b&gt;</td></tr>"),
            std::string::npos);
  EXPECT_NE(page.find("旧结果: &lt;old&gt;.json"), std::string::npos);
}

TEST(HtmlReportTest, SaveWritesTheFileAndSaysWhere) {
  // Colour is switched off so that the captured lines hold no escape codes.
  term::SetColorEnabled(false);
  e2e::TempDir dir;
  const std::string path = dir.path() + "/r.html";
  {
    term::ScopedOutputCapture capture;
    SaveHtml("<p>x</p>", path, /*report_on_stderr=*/false);
    EXPECT_EQ(capture.out(), "\n✓ HTML 报告已保存到: " + path + "\n");
  }
  EXPECT_EQ(e2e::ReadFile(path), "<p>x</p>");
  struct stat st;
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  // The mask can only be read by setting it: umask returns the one in force until now and leaves
  // 022 in its place. The file's mode was read before that.
  EXPECT_EQ(st.st_mode & 0777, 0644u & ~static_cast<unsigned>(umask(022)));
  {
    term::ScopedOutputCapture capture;
    // The directory does not exist, so the open fails. With report_on_stderr set the message goes
    // to standard error, and standard output stays empty for other use.
    SaveHtml("<p>x</p>", dir.path() + "/missing/r.html", /*report_on_stderr=*/true);
    EXPECT_EQ(capture.out(), "");
    EXPECT_EQ(capture.err(), "保存 HTML 报告失败: open " + dir.path() +
                                 "/missing/r.html: no such file or directory\n");
  }
  term::ResetColorDecision();
}

}  // namespace
}  // namespace tolvex::cmd
