/*
 * Builds call results by hand and compares the XML that JUnitXML makes of them, mostly as whole
 * documents. Call gives a successful result, and a test then turns single entries into failures,
 * warned calls or numbered runs before rendering. The cases pin down the escaping in attributes
 * and in text, the rounding of times, the totals of the suite and the naming of repeated calls.
 */
#include "cmd/junit.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tolvex::cmd {
namespace {

using std::chrono::nanoseconds;

// Latency is taken in nanoseconds so that a case can lie below the millisecond the report rounds
// to.
Result Call(std::string model, std::string channel, int64_t ns) {
  Result r;
  r.Model = std::move(model);
  r.Channel = std::move(channel);
  r.Latency = nanoseconds(ns);
  r.Success = true;
  return r;
}

TEST(JUnitTest, OneCasePerCallWithFailuresAndWarnings) {
  std::vector<Result> results = {Call("glm-5", "DashScope", 1'234'500'000),
                                 Call("a<b>&\"c\"", "unknown", 400'000),
                                 Call("cut", "SCNet", 12'000'000'000)};
  results[1].Success = false;
  results[1].Error = "API错误 401: {\"error\":\"bad <key>\"}\nline two\ttab";
  results[1].ErrorClass = "auth";
  results[2].Warning = "truncated";
  // The total is 1.2345 + 0.0004 + 12 = 13.2349s, written as 13.235, while 0.0004s alone shows as
  // 0.000. In the attribute, line feed and tab become &#10; and &#9;, since an XML parser would
  // otherwise turn them into spaces; in the element's text they stay as they are. A warned call is
  // no failure and only gains a system-out.
  EXPECT_EQ(JUnitXML(results),
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
            "<testsuite name=\"tolvex-cli call-all\" tests=\"3\" failures=\"1\" errors=\"0\" "
            "skipped=\"0\" time=\"13.235\">\n"
            "  <testcase classname=\"DashScope\" name=\"glm-5\" time=\"1.235\"/>\n"
            "  <testcase classname=\"unknown\" name=\"a&lt;b&gt;&amp;&quot;c&quot;\" "
            "time=\"0.000\">\n"
            "    <failure type=\"auth\" message=\"API错误 401: {&quot;error&quot;:&quot;bad "
            "&lt;key&gt;&quot;}&#10;line two&#9;tab\">API错误 401: {\"error\":\"bad "
            "&lt;key&gt;\"}\nline two\ttab</failure>\n"
            "  </testcase>\n"
            "  <testcase classname=\"SCNet\" name=\"cut\" time=\"12.000\">\n"
            "    <system-out>warning: truncated</system-out>\n"
            "  </testcase>\n"
            "</testsuite>\n");
}

TEST(JUnitTest, TextXmlCannotCarryBecomesTheReplacementCharacter) {
  struct Case {
    // The NUL is appended as a separate string because a literal converted to std::string would
    // end at it. A carriage return is legal but written as &#13;, since parsers turn a bare one
    // into a line feed.
    std::string error, want;
  } cases[] = {
      {"bell\a esc\x1b nul" + std::string(1, '\0'), "bell\uFFFD esc\uFFFD nul\uFFFD"},
      {"cr\r", "cr&#13;"},
      {"bad \xff\xfe bytes", "bad \uFFFD\uFFFD bytes"},
      {"cut \xe4\xb8", "cut \uFFFD\uFFFD"},        // each byte of a broken sequence
      {"nonchar \xef\xbf\xbe", "nonchar \uFFFD"},  // U+FFFE
      {"中文 and emoji \xf0\x9f\x98\x80", "中文 and emoji \xf0\x9f\x98\x80"},
  };
  for (const auto& c : cases) {
    Result r = Call("m", "c", 0);
    r.Success = false;
    r.Error = c.error;
    r.ErrorClass = "upstream";
    const std::string xml = JUnitXML({r});
    // The leading ">" and the closing tag tie the match to the element's text, leaving out the
    // message attribute.
    EXPECT_NE(xml.find(">" + c.want + "</failure>"), std::string::npos) << xml;
  }
}

// Repeated calls of one model are cases of their own, named by their run.
TEST(JUnitTest, RepeatedCallsAreNamedByTheirRun) {
  std::vector<Result> results = {Call("glm-5", "DashScope", 1'000'000'000),
                                 Call("glm-5", "DashScope", 2'000'000'000),
                                 Call("a<b", "unknown", 3'000'000'000)};
  // Run is set on all three results, and the number follows the escaped name: "a&lt;b #12".
  results[0].Run = 1;
  results[1].Run = 2;
  results[1].Success = false;
  results[1].Error = "API错误 429: slow down";
  results[1].ErrorClass = "rate_limited";
  results[2].Run = 12;
  // Failures count calls, not models: "glm-5" passes once and fails once, which gives 1. The time
  // is 1 + 2 + 3 = 6s.
  EXPECT_EQ(
      JUnitXML(results),
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<testsuite name=\"tolvex-cli call-all\" tests=\"3\" failures=\"1\" errors=\"0\" "
      "skipped=\"0\" time=\"6.000\">\n"
      "  <testcase classname=\"DashScope\" name=\"glm-5 #1\" time=\"1.000\"/>\n"
      "  <testcase classname=\"DashScope\" name=\"glm-5 #2\" time=\"2.000\">\n"
      "    <failure type=\"rate_limited\" message=\"API错误 429: slow down\">API错误 429: slow "
      "down</failure>\n"
      "  </testcase>\n"
      "  <testcase classname=\"unknown\" name=\"a&lt;b #12\" time=\"3.000\"/>\n"
      "</testsuite>\n");
}

// A suite without calls keeps its separate closing tag and reports zero for the counts and the
// time.
TEST(JUnitTest, NoCallsIsAnEmptySuite) {
  EXPECT_EQ(JUnitXML({}),
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
            "<testsuite name=\"tolvex-cli call-all\" tests=\"0\" failures=\"0\" errors=\"0\" "
            "skipped=\"0\" time=\"0.000\">\n"
            "</testsuite>\n");
}

}  // namespace
}  // namespace tolvex::cmd
