// Stop signals during call-all, sent by the test once some output has
// appeared. The first one (SIGINT, SIGTERM or SIGHUP) keeps what has finished:
// the calls in flight are canceled, the targets not yet started are not
// called, every target still has one result ("context canceled" for the two
// kinds), the report or JSON and the save cover them all, and the status is
// 128 + the signal's number. A second SIGINT or SIGTERM ends the process at
// once; a terminal that goes away (its SIGHUP, sent twice as by the kernel
// and the shell, and writes that fail) still leaves the results saved. call
// and list end at once. The slow models take 30 s, far beyond each run's time
// limit, so a run that waited for them would be killed (status 137).

#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "e2e/call_all_fixture.h"
#include "e2e/e2e_util.h"
#include "e2e/json_part.h"

namespace {

using e2e::JsonPart;
using e2e::ReadFile;

using nlohmann::json;

constexpr int kSlowMs = 30000;

int CountLines(const std::string& out, const std::string& prefix) {
  int n = 0;
  std::istringstream in(out);
  for (std::string line; std::getline(in, line);) n += line.rfind(prefix, 0) == 0;
  return n;
}

// Steps that wait for `count` occurrences of text without sending anything
// (signal 0 only checks that the child lives), then send sig after delay_ms.
std::vector<e2e::SignalStep> InterruptAfter(const std::string& text, int count, int delay_ms,
                                            int sig = SIGINT) {
  std::vector<e2e::SignalStep> steps(count, e2e::SignalStep{text, 0, 0});
  steps.back().signal = sig;
  steps.back().delay_ms = delay_ms;
  return steps;
}

std::string SignalName(int sig) {
  return sig == SIGINT ? "SIGINT" : sig == SIGTERM ? "SIGTERM" : "SIGHUP";
}

class InterruptTest : public e2e::CallAllFixture {
 protected:
  e2e::RunResult Run(const std::vector<std::string>& args, e2e::RunOptions opts) {
    return RunCallAll(args, std::move(opts), 15);
  }

  // The models named in the chat requests the gateway received.
  std::multiset<std::string> Called() const {
    std::multiset<std::string> models;
    for (const json& r : json::parse(gateway_->Get("/_requests"))) {
      if (r["path"] != "/v1/chat/completions") continue;
      models.insert(json::parse(r["body"].get<std::string>())["model"].get<std::string>());
    }
    return models;
  }
};

// Three slots: four quick models finish, then the slots hang on the slow
// ones, and the later ones wait for a slot that never comes free.
TEST_F(InterruptTest, FirstStopSignalKeepsWhatFinishedAndRecordsEveryTarget) {
  const std::vector<std::string> fast = {"fast-1", "fast-2", "fast-3", "fast-4"};
  const std::vector<std::string> slow = {"slow-1", "slow-2", "slow-3"};
  const std::vector<std::string> later = {"later-1", "later-2", "later-3", "later-4", "later-5"};
  json models = json::array();
  json per_model = json::object();
  for (const auto* group : {&fast, &slow, &later}) {
    for (const std::string& m : *group) {
      models.push_back(m);
      if (group != &fast) per_model[m] = {{"delay_ms", kSlowMs}};
    }
  }
  Start({{"models", models}, {"per_model", per_model}});
  const std::size_t targets = models.size();

  struct Case {
    std::string name;
    bool json_output;
  } outputs[] = {{"--json", true}, {"report", false}};
  for (const int sig : {SIGINT, SIGTERM, SIGHUP}) {
    for (const Case& output : outputs) {
      const Case c{output.name + " " + SignalName(sig), output.json_output};
      gateway_->Post("/_reset");
      const std::string save =
          home_.path() + "/results-" + std::to_string(sig) + output.name + ".json";
      std::vector<std::string> args = {"-w", "3", "--save", save};
      if (c.json_output) args.push_back("--json");
      e2e::RunOptions opts;
      // After the fourth success, time for its slot to take the next target.
      opts.signals = InterruptAfter("✓ fast-", 4, 500, sig);
      const e2e::RunResult r = Run(args, opts);
      EXPECT_EQ(r.signals_sent, 4) << c.name;
      EXPECT_EQ(r.status, 128 + sig) << c.name << ": " << r.out;
      EXPECT_EQ(r.err, "") << c.name;

      const json saved = json::parse(ReadFile(save), nullptr, false);
      ASSERT_TRUE(saved.is_array()) << c.name;
      ASSERT_EQ(saved.size(), targets) << c.name;
      std::map<std::string, json> by_model;
      for (const json& result : saved) by_model[result["model"]] = result;
      EXPECT_EQ(by_model.size(), targets) << c.name << ": every target once";
      for (const std::string& m : fast) {
        EXPECT_EQ(by_model[m]["success"], true) << c.name << " " << m;
        EXPECT_EQ(by_model[m]["content"], "Hello from " + m + ".") << c.name << " " << m;
      }
      for (const auto* group : {&slow, &later}) {
        for (const std::string& m : *group) {
          EXPECT_EQ(by_model[m]["success"], false) << c.name << " " << m;
          EXPECT_EQ(by_model[m]["error"], "context canceled") << c.name << " " << m;
        }
      }
      for (const std::string& m : later) {
        EXPECT_EQ(by_model[m]["latency"], 0) << c.name << " " << m << " was never started";
      }

      // No later model was called; the slow ones that were are the calls canceled in flight,
      // each with its progress line; the targets never started have none.
      const std::multiset<std::string> called = Called();
      int slow_called = 0;
      for (const std::string& m : later) EXPECT_EQ(called.count(m), 0u) << c.name << " " << m;
      for (const std::string& m : slow) slow_called += static_cast<int>(called.count(m));
      EXPECT_GE(slow_called, 1) << c.name << ": no call was in flight";
      EXPECT_EQ(CountLines(r.out, "✓ fast-"), 4) << c.name;
      // A call canceled before its request reached the gateway still has its line.
      EXPECT_GE(CountLines(r.out, "✗ slow-"), slow_called) << c.name;
      EXPECT_LE(CountLines(r.out, "✗ slow-"), 3) << c.name;
      EXPECT_EQ(CountLines(r.out, "✗ later-"), 0) << c.name;

      if (c.json_output) {
        EXPECT_TRUE(JsonPart(r.out) == saved) << c.name << ": output and file alike";
      } else {
        EXPECT_NE(r.out.find("总计: 12 | 成功: 4 | 失败: 8 | 平均延迟: "), std::string::npos)
            << r.out;
      }
      EXPECT_NE(r.out.find("✓ 结果已保存到: " + save + "\n"), std::string::npos) << c.name;
    }
  }
}

// An interrupt before any call has finished: nothing succeeded, and still
// every target has its result.
TEST_F(InterruptTest, InterruptBeforeAnyResultStillGivesOnePerTarget) {
  json models = json::array();
  json per_model = json::object();
  for (int i = 1; i <= 6; ++i) {
    const std::string m = "slow-" + std::to_string(i);
    models.push_back(m);
    per_model[m] = {{"delay_ms", kSlowMs}};
  }
  Start({{"models", models}, {"per_model", per_model}});
  e2e::RunOptions opts;
  opts.signals = InterruptAfter("并发数: 2 | 超时: 60s\n\n", 1, 300);
  const e2e::RunResult r = Run({"-w", "2", "--json"}, opts);
  EXPECT_EQ(r.status, 130) << r.out;
  const json results = JsonPart(r.out);
  ASSERT_EQ(results.size(), 6u) << r.out;
  std::set<std::string> seen;
  for (const json& result : results) {
    seen.insert(result["model"].get<std::string>());
    EXPECT_EQ(result["error"], "context canceled") << result.dump();
  }
  EXPECT_EQ(seen.size(), 6u);
  EXPECT_LE(Called().size(), 2u) << "only the two slots ever called";
}

// A second SIGINT or SIGTERM while the output cannot get out: the first stop
// signal (any of the three) is sent while the slow model is still in flight;
// once the JSON of 20 answers of 100 kB has begun (so the first was taken
// in), standard output is no longer read until the process has ended, the
// pipe fills and the write blocks, and the second one then ends the process
// at once with its own status, the output cut short. Waiting for the JSON
// rather than for a time keeps the two signals apart however slowly the
// machine runs.
TEST_F(InterruptTest, SecondSignalEndsTheProcessAtOnce) {
  json models = json::array();
  json per_model = json::object();
  for (int i = 1; i <= 20; ++i) {
    const std::string m = "big-" + std::to_string(i);
    models.push_back(m);
    per_model[m] = {{"content", std::string(1000, 'x')}, {"content_repeat", 100}};
  }
  models.push_back("slow");
  per_model["slow"] = {{"delay_ms", kSlowMs}};
  Start({{"models", models}, {"per_model", per_model}});
  const std::pair<int, int> pairs[] = {
      {SIGINT, SIGINT}, {SIGTERM, SIGINT}, {SIGHUP, SIGTERM}, {SIGINT, SIGTERM}};
  for (const auto& [first, second] : pairs) {
    const std::string name = SignalName(first) + " then " + SignalName(second);
    e2e::RunOptions opts;
    opts.signals = InterruptAfter("✓ big-", 20, 100, first);
    opts.signals.push_back({"\n[\n", second, 300});
    opts.pause_stdout_from_last_signal = true;
    const e2e::RunResult r = Run({"-w", "25", "--json"}, opts);
    EXPECT_EQ(r.signals_sent, 21) << name;
    EXPECT_EQ(r.status, 128 + second) << name;
    EXPECT_EQ(r.err, "") << name;
    const std::size_t begun = r.out.find("\n[\n");
    ASSERT_NE(begun, std::string::npos) << name << ": the JSON had begun";
    EXPECT_EQ(CountLines(r.out.substr(0, begun), "✗ slow"), 1)
        << name << ": the slow call was canceled by the first signal";
    EXPECT_EQ(r.out.find("\n]\n"), std::string::npos) << name << ": the JSON was not finished";
    EXPECT_LT(r.out.size(), 1000000u) << name << ": most of the 2 MB never got out";
  }
}

// The terminal goes away while call-all stops: SIGHUP comes twice, as from
// the kernel and from the shell, and in between the terminal's end of
// standard output closes (a pseudo-terminal hung up, or the pipe to a pager
// that died with it), so that the writes that follow fail. None of that
// stops the run, which cancels the slow calls and still saves every target's
// result.
TEST_F(InterruptTest, TheResultsAreSavedWhenTheTerminalGoes) {
  json models = json::array();
  json per_model = json::object();
  for (const std::string m : {"fast-1", "fast-2", "slow-1", "slow-2", "slow-3"}) {
    models.push_back(m);
    if (m.rfind("slow", 0) == 0) per_model[m] = {{"delay_ms", kSlowMs}};
  }
  Start({{"models", models}, {"per_model", per_model}});
  std::string banner;
  for (int i = 0; i < 63; ++i) banner += "═";
  const std::string header =
      banner + "\n                   并发调用 5 个模型\n" + banner + "\n并发数: 5 | 超时: 60s\n\n";
  // Every progress line of these IDs has the same length: the mark (3 bytes),
  // a space, the ID padded to 40, a space, the latency padded to 10, a line feed.
  constexpr std::size_t kLine = 3 + 1 + 40 + 1 + 10 + 1;
  for (const bool pty : {true, false}) {
    const std::string name = pty ? "terminal hung up" : "pipe closed";
    const std::string save = home_.path() + "/results-" + (pty ? "pty" : "pipe") + ".json";
    e2e::RunOptions opts;
    opts.env = {{"NO_COLOR", "1"}};  // the same bytes on both
    opts.stdout_pty = pty;
    // The two quick lines, then the first canceled one; then the reading end closes.
    opts.stdout_keep = header.size() + 3 * kLine;
    opts.signals = {{"✓ fast-", 0, 0}, {"✓ fast-", SIGHUP, 300}, {"✗ slow-", SIGHUP, 0}};
    const e2e::RunResult r = Run({"-w", "5", "--save", save}, opts);
    EXPECT_EQ(r.signals_sent, 3) << name;
    EXPECT_EQ(r.status, 128 + SIGHUP) << name;
    EXPECT_EQ(r.out.substr(0, header.size()), header) << name;
    EXPECT_EQ(r.out.size(), opts.stdout_keep) << name;
    EXPECT_EQ(r.err, "") << name;
    const json saved = json::parse(ReadFile(save), nullptr, false);
    ASSERT_TRUE(saved.is_array()) << name;
    ASSERT_EQ(saved.size(), models.size()) << name;
    for (const json& result : saved) {
      const std::string m = result["model"].get<std::string>();
      if (m.rfind("fast", 0) == 0) {
        EXPECT_EQ(result["success"], true) << name << " " << m;
      } else {
        EXPECT_EQ(result["error"], "context canceled") << name << " " << m;
      }
    }
  }
}

// call and list hold no results worth keeping: any stop signal ends them at
// once, with 128 + its number, while their request is still unanswered.
TEST_F(InterruptTest, CallAndListEndAtOnce) {
  Start({{"models", {"slow"}},
         {"models_delay_ms", kSlowMs},
         {"per_model", {{"slow", {{"delay_ms", kSlowMs}}}}}});
  const std::string rule = "────────────────────────────────────────────────────────────\n";
  struct Case {
    std::string name;
    std::vector<std::string> args;
    std::string out;  // what shows before the signal
  } cases[] = {
      {"call", {"call", "slow", "-m", "hi"}, "模型: slow\n温度: 0.7 | 最大Token: 2048\n" + rule},
      {"call --json", {"call", "slow", "-m", "hi", "--json"}, ""},
      {"list", {"list"}, ""},
  };
  for (const Case& c : cases) {
    for (const int sig : {SIGINT, SIGTERM, SIGHUP}) {
      const std::string name = c.name + " " + SignalName(sig);
      e2e::RunOptions opts;
      opts.args = c.args;
      opts.args.insert(opts.args.end(), {"-u", gateway_->url(), "-k", "test-key"});
      opts.timeout_seconds = 15;
      opts.signals = {{c.out, sig, 300}};
      const e2e::RunResult r = e2e::Run(opts, home_.path());
      EXPECT_EQ(r.signals_sent, 1) << name;
      EXPECT_EQ(r.status, 128 + sig) << name;
      EXPECT_EQ(r.out, c.out) << name;
      EXPECT_EQ(r.err, "") << name;
    }
  }
}

}  // namespace
