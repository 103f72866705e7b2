// call-all --junit: the report file as a standard consumer reads it back
// (Python's xml.etree), hostile error texts included.

#include <gtest/gtest.h>

#include <cstdio>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "e2e/e2e_util.h"

namespace {

using nlohmann::json;

// What Python's ElementTree reads from the file: the suite, then one line
// per test case sorted by name (classname, name, type and message of the
// failure, the system-out), the time checked to be a number of seconds.
const char kReader[] = R"(
import sys, xml.etree.ElementTree as ET
root = ET.parse(sys.argv[1]).getroot()
print(root.tag, repr(root.get('name')), root.get('tests'), root.get('failures'))
for tc in sorted(root.findall('testcase'), key=lambda t: t.get('name')):
    f, o = tc.find('failure'), tc.find('system-out')
    assert float(tc.get('time')) >= 0
    print(tc.get('classname'), tc.get('name'),
          f.get('type') if f is not None else '-',
          repr(f.get('message')) if f is not None else '-',
          repr(f.text) if f is not None else '-',
          o.text if o is not None else '-')
)";

// Standard output of python3 reading path; "exit N" is appended when it fails.
std::string ReadBack(const e2e::TempDir& dir, const std::string& path) {
  const std::string script = dir.Write("read_junit.py", kReader);
  FILE* p = popen(("python3 '" + script + "' '" + path + "' 2>&1").c_str(), "r");
  if (p == nullptr) return "popen failed";
  std::string out;
  char buf[4096];
  for (std::size_t n; (n = fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
  const int status = pclose(p);
  if (status != 0) out += "exit " + std::to_string(status);
  return out;
}

TEST(JUnitFileTest, AStandardConsumerReadsEveryCallBack) {
  e2e::TempDir home;
  // A 500 whose body holds what XML 1.0 cannot: ESC, NUL, a byte that is not
  // UTF-8, and markup.
  const std::string hostile = "\x1b[31m<b>&</b>\x01 \xff end";
  const json scenario = {
      {"models", {"Qwen3-30B-A3B", "glm-5", "hostile", "empty"}},
      {"per_model",
       {{"glm-5", {{"status", 401}, {"body", "no key"}}},
        {"hostile", {{"status", 500}, {"body_base64", "G1szMW08Yj4mPC9iPgEg/yBlbmQ="}}},
        {"empty", {{"content", ""}}}}}};
  ASSERT_EQ(std::string("\x1b[31m<b>&</b>\x01 \xff end"), hostile);
  e2e::FakeGateway gw({"--scenario", e2e::WriteScenario(home, scenario.dump())});
  e2e::RunOptions opts;
  opts.args = {"call-all", "-u", gw.url(), "-k", "test-key", "-m", "hi", "--junit", "report.xml"};
  opts.timeout_seconds = 20;
  const e2e::RunResult r = e2e::Run(opts, home.path());
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_TRUE(r.out.ends_with("\n\n✓ JUnit 报告已保存到: report.xml\n")) << r.out;
  EXPECT_EQ(ReadBack(home, home.path() + "/report.xml"),
            "testsuite 'tolvex-cli call-all' 4 2\n"
            "SCNet Qwen3-30B-A3B - - - -\n"
            "unknown empty - - - warning: empty_output\n"
            "DashScope glm-5 auth 'API错误 401: no key' 'API错误 401: no key' -\n"
            "unknown hostile upstream 'API错误 500: \ufffd[31m<b>&</b>\ufffd \ufffd end' "
            "'API错误 500: \ufffd[31m<b>&</b>\ufffd \ufffd end' -\n");
}

// Repeated calls, whole or streamed, are one case each, named by their run;
// the warm-up calls are none.
TEST(JUnitFileTest, RepeatedCallsAreNamedByTheirRun) {
  e2e::TempDir home;
  const json scenario = {{"models", {"glm-5", "down"}},
                         {"per_model", {{"down", {{"status", 503}, {"body", "busy"}}}}}};
  e2e::FakeGateway gw({"--scenario", e2e::WriteScenario(home, scenario.dump())});
  for (const std::vector<std::string>& mode :
       {std::vector<std::string>{}, std::vector<std::string>{"--stream"}}) {
    e2e::RunOptions opts;
    opts.args = {"call-all", "-u",       gw.url(),   "-k", "test-key", "-m", "hi",
                 "--junit",  "runs.xml", "--repeat", "2",  "--warmup", "1"};
    opts.args.insert(opts.args.end(), mode.begin(), mode.end());
    opts.timeout_seconds = 20;
    const e2e::RunResult r = e2e::Run(opts, home.path());
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(ReadBack(home, home.path() + "/runs.xml"),
              "testsuite 'tolvex-cli call-all' 4 2\n"
              "unknown down #1 upstream 'API错误 503: busy' 'API错误 503: busy' -\n"
              "unknown down #2 upstream 'API错误 503: busy' 'API错误 503: busy' -\n"
              "DashScope glm-5 #1 - - - -\n"
              "DashScope glm-5 #2 - - - -\n")
        << mode.size();
  }
}

TEST(JUnitFileTest, AnUnwritablePathIsReportedAndTheRunGoesOn) {
  e2e::TempDir home;
  e2e::FakeGateway gw({"--models", "glm-5"});
  e2e::RunOptions opts;
  opts.args = {
      "call-all", "-u", gw.url(), "-k", "test-key", "-m", "hi", "--junit", "no/such/dir/report.xml",
      "--json"};
  opts.timeout_seconds = 20;
  const e2e::RunResult r = e2e::Run(opts, home.path());
  EXPECT_EQ(r.status, 0);
  EXPECT_TRUE(
      r.out.ends_with("\n]\n保存 JUnit 报告失败: open no/such/dir/report.xml: no such file "
                      "or directory\n"))
      << r.out;
}

}  // namespace
