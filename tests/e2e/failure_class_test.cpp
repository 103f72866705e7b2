// Failed calls by name: every class and warning from a scripted gateway, as
// the JSON records carry them and the report's failure lines show them once
// a flag of the CI features is given; without one, the records stay as they
// were.

#include <gtest/gtest.h>

#include <csignal>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "e2e/call_all_fixture.h"
#include "e2e/e2e_util.h"
#include "e2e/json_part.h"

namespace {

using nlohmann::json;

// A success with text that stopped at the length limit: the source of the "truncated" warning.
const std::string kTruncated =
    R"({"choices":[{"index":0,"message":{"role":"assistant","content":"cut"},)"
    R"("finish_reason":"length"}],"usage":{"prompt_tokens":1,"completion_tokens":1}})";
// Empty content next to reasoning text, which must not count as empty output: its row expects no
// warning.
const std::string kReasonedOnly =
    R"({"choices":[{"index":0,"message":{"role":"assistant","content":"",)"
    R"("reasoning_content":"thinking"},"finish_reason":"stop"}]})";

// One model per class and warning: what the gateway does to it, and the
// class (or warning) its record must carry.
struct Row {
  // Doubles as the key of the scenario's per_model object and of the by_model maps, so it must be
  // unique within a table.
  std::string model;
  json behaviour;
  std::string error_class;  // empty for a success
  std::string warning;      // empty when none
};

// One table feeds both the gateway's script and the expectations, so a new row is scripted and
// checked without further code. The 2500 ms delays have to stay above the 1 second timeout that
// the fixture's Run passes, or the two timeout rows would succeed.
const std::vector<Row>& Rows() {
  static const std::vector<Row> rows = {
      {"m-401", {{"status", 401}, {"body", "no key"}}, "auth", ""},
      {"m-403", {{"status", 403}, {"body", "forbidden"}}, "auth", ""},
      {"m-404", {{"status", 404}, {"body", "no model"}}, "not_found", ""},
      {"m-429", {{"status", 429}, {"body", "slow down"}}, "rate_limited", ""},
      {"m-400", {{"status", 400}, {"body", "bad"}}, "bad_request", ""},
      {"m-422", {{"status", 422}, {"body", "unprocessable"}}, "bad_request", ""},
      {"m-500", {{"status", 500}, {"body", "boom"}}, "upstream", ""},
      {"m-503", {{"status", 503}, {"body", "busy"}}, "upstream", ""},
      {"m-200-error", {{"raw_body", R"({"error":{"message":"upstream failed"}})"}}, "upstream", ""},
      {"m-418", {{"status", 418}, {"body", "teapot"}}, "other_status", ""},
      {"m-reset", {{"reset_before_headers", true}}, "connect", ""},
      {"m-cut", {{"close_after_bytes", 5}, {"content", "a longer answer"}}, "connect", ""},
      {"m-slow-headers", {{"delay_ms", 2500}}, "timeout_headers", ""},
      {"m-slow-body", {{"stall_after_headers_ms", 2500}}, "timeout_body", ""},
      {"m-garbled", {{"raw_body", "<html>no json</html>"}}, "bad_reply", ""},
      {"m-empty", {{"content", ""}}, "", "empty_output"},
      {"m-truncated", {{"raw_body", kTruncated}}, "", "truncated"},
      {"m-reasoned", {{"raw_body", kReasonedOnly}}, "", ""},
      {"m-fine", {{"content", "fine"}}, "", ""},
  };
  return rows;
}

// Hands the whole Rows table to the gateway for each test; the tests then narrow the models with
// --match where they need fewer.
class FailureClassTest : public e2e::CallAllFixture {
 protected:
  FailureClassTest() {
    json models = json::array();
    json per_model = json::object();
    for (const Row& r : Rows()) {
      models.push_back(r.model);
      per_model[r.model] = r.behaviour;
    }
    Start({{"models", models}, {"per_model", per_model}});
  }

  e2e::RunResult Run(const std::vector<std::string>& args, e2e::RunOptions opts = {}) {
    // The defaults come first and the test's arguments after them, so a later -w or -t is meant to
    // win; InterruptedCallsAreCanceled waits for a header that shows its own values of 1 and 5s.
    // With 20 at a time the 19 rows can all run at once, so the slow ones do not add up.
    std::vector<std::string> all = {"-t", "1", "-w", "20"};
    all.insert(all.end(), args.begin(), args.end());
    return RunCallAll(all, std::move(opts));
  }
};

TEST_F(FailureClassTest, EachScriptedFailureGetsItsClass) {
  const e2e::RunResult r = Run({"--match", "^m-", "--json", "--save", "saved.json"});
  // Failed calls do not change the exit status here: 0 is expected although most rows fail.
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  const json printed = e2e::JsonPart(r.out);
  const json saved = json::parse(e2e::ReadFile(home_.path() + "/saved.json"));
  ASSERT_EQ(printed, saved);
  std::map<std::string, json> by_model;
  // Keyed by model, so the checks do not depend on the order of the records. The size check below
  // then catches a missing or an unexpected model.
  for (const json& rec : printed) by_model[rec["model"]] = rec;
  ASSERT_EQ(by_model.size(), Rows().size());
  for (const Row& row : Rows()) {
    const json& rec = by_model[row.model];
    EXPECT_EQ(rec["success"], row.error_class.empty()) << row.model << rec;
    if (row.error_class.empty()) {
      // Checks that the member is absent; an empty string in its place would fail too.
      EXPECT_FALSE(rec.contains("error_class")) << row.model << rec;
    } else {
      // value() gives "" for a missing member, so a record without a class shows up as a plain
      // mismatch.
      EXPECT_EQ(rec.value("error_class", ""), row.error_class) << row.model << rec;
    }
    if (row.warning.empty()) {
      EXPECT_FALSE(rec.contains("warning")) << row.model << rec;
    } else {
      EXPECT_EQ(rec.value("warning", ""), row.warning) << row.model << rec;
    }
  }
}

// nlohmann's object keeps keys sorted; the order on the wire is checked here.
TEST_F(FailureClassTest, NewMembersFollowTheOriginalOnesInTheText) {
  // One failure and one success with a warning are enough to show where each new member goes.
  const e2e::RunResult r = Run({"--match", "^m-(401|empty)$", "--json", "-w", "1"});
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_NE(r.out.find("    \"error\": \"API错误 401: no key\",\n    \"success\": false,\n"
                       "    \"response_time\": \""),
            std::string::npos)
      << r.out;
  const std::size_t at = r.out.find("\"model\": \"m-401\"");
  ASSERT_NE(at, std::string::npos);
  // The first closing brace after the model name ends this record, as none of the values between
  // contains one. The slice stops before it, so the text looked for below ends with the
  // indentation, which proves that error_class is the last member.
  const std::size_t end = r.out.find('}', at);
  EXPECT_NE(r.out.substr(at, end - at).find("\",\n    \"error_class\": \"auth\"\n  "),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("\",\n    \"warning\": \"empty_output\"\n  }"), std::string::npos) << r.out;
}

TEST_F(FailureClassTest, ReportFailureLinesCarryTheClass) {
  const e2e::RunResult r = Run({"--match", "^m-(401|429|reset|garbled|fine)$"});
  ASSERT_EQ(r.status, 0) << r.out;
  // Builds a whole report line: two spaces, the model padded to 40 columns, a space and the rest.
  // For "m-401" that is 5 characters and 35 spaces of padding.
  const auto line = [](const std::string& model, const std::string& rest) {
    return "\n  " + model + std::string(40 - model.size(), ' ') + " " + rest + "\n";
  };
  EXPECT_NE(r.out.find(line("m-401", "[auth] API错误 401: no key")), std::string::npos) << r.out;
  EXPECT_NE(r.out.find(line("m-429", "[rate_limited] API错误 429: slow down")), std::string::npos)
      << r.out;
  // The report shortens long messages: this one is expected as 37 characters and three dots, with
  // the class tag not counted.
  EXPECT_NE(r.out.find(line("m-garbled", "[bad_reply] invalid character '<' looking for beg...")),
            std::string::npos)
      << r.out;
  // The port differs from run to run, so only the start of the line is compared; the newline that
  // line() appends is cut off again below.
  const std::string reset = line("m-reset", "[connect] Post \"http://127.0.0.1:");
  EXPECT_NE(r.out.find(reset.substr(0, reset.size() - 1)), std::string::npos) << r.out;
}

// Without any flag of the CI features, records and report are the original ones.
TEST_F(FailureClassTest, WithoutTheFlagsNothingChanges) {
  // Leaves out --match, which is the flag that brings the classes into the tests above.
  const e2e::RunResult r = Run({"--json", "--save", "plain.json"});
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(r.out.find("error_class"), std::string::npos);
  EXPECT_EQ(r.out.find("\"warning\""), std::string::npos);
  EXPECT_EQ(e2e::ReadFile(home_.path() + "/plain.json").find("error_class"), std::string::npos);
  const e2e::RunResult report = Run({});
  EXPECT_EQ(report.out.find("[auth]"), std::string::npos);
  // The 36 spaces are the 35 of padding and the separating one, so the message starts in the
  // column where the class tag stands otherwise.
  EXPECT_NE(report.out.find("  m-401" + std::string(36, ' ') + "API错误 401: no key\n"),
            std::string::npos)
      << report.out;
}

// One scripted stream event with the given delta (a JSON object's members)
// and finish reason.
std::string Delta(const std::string& members, const std::string& finish = "null") {
  // finish is pasted in as raw JSON, so a string needs its own quotes: R"("stop")" gives
  // "finish_reason":"stop", and the default gives a bare null. The blank line at the end closes
  // the event.
  return R"(data: {"choices":[{"index":0,"delta":{)" + members + R"(},"finish_reason":)" + finish +
         "}]}\n\n";
}

// Streamed calls: the warning from what the pieces carried, the reasoning
// read from any of its three members. --stream alone makes the records carry
// the class and the warning.
TEST(StreamedFailureClassTest, EachScriptedStreamGetsItsWarning) {
  const std::string done = "data: [DONE]\n\n";
  // s-blank sends no text member at all and s-empty-pieces sends each kind with an empty string;
  // both must count as empty output. In s-error-event a piece of text arrives before the error,
  // and the call must still be a failure.
  const std::vector<Row> rows = {
      {"s-blank", {{"raw_stream", {Delta("", R"("stop")"), done}}}, "", "empty_output"},
      {"s-empty-pieces",
       {{"raw_stream",
         {Delta(R"("content":"")"), Delta(R"("reasoning_content":"")"),
          Delta(R"("reasoning_details":[{"type":"reasoning.text","text":""}])"),
          Delta("", R"("stop")"), done}}},
       "",
       "empty_output"},
      {"s-reasoning-content",
       {{"raw_stream", {Delta(R"("reasoning_content":"hm")"), Delta("", R"("stop")"), done}}},
       "",
       ""},
      {"s-reasoning",
       {{"raw_stream", {Delta(R"("reasoning":"hm")"), Delta("", R"("stop")"), done}}},
       "",
       ""},
      {"s-reasoning-details",
       {{"raw_stream",
         {Delta(R"("reasoning_details":[{"type":"reasoning.text","text":"hm"}])"),
          Delta("", R"("stop")"), done}}},
       "",
       ""},
      {"s-truncated",
       {{"raw_stream", {Delta(R"("content":"cut")"), Delta("", R"("length")"), done}}},
       "",
       "truncated"},
      {"s-fine",
       {{"raw_stream", {Delta(R"("content":"fine")"), Delta("", R"("stop")"), done}}},
       "",
       ""},
      {"s-503", {{"status", 503}, {"body", "busy"}}, "upstream", ""},
      {"s-error-event",
       {{"raw_stream",
         {Delta(R"("content":"a")"), R"(data: {"error":{"message":"overloaded"}})"
                                     "\n\n"}}},
       "upstream",
       ""},
  };
  e2e::TempDir home;
  json models = json::array(), per_model = json::object();
  for (const Row& r : rows) {
    models.push_back(r.model);
    per_model[r.model] = r.behaviour;
  }
  // This test has no fixture, so it starts its own gateway. The scenario file lies in the
  // directory that also serves as the program's home.
  e2e::FakeGateway gw(
      {"--scenario",
       e2e::WriteScenario(home, json{{"models", models}, {"per_model", per_model}}.dump())});
  e2e::RunOptions opts;
  opts.args = {"call-all", "-u", gw.url(), "-k", "test-key", "-m", "hi", "--stream", "--json"};
  opts.timeout_seconds = 20;
  const e2e::RunResult r = e2e::Run(opts, home.path());
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  const json printed = e2e::JsonPart(r.out);
  std::map<std::string, json> by_model;
  for (const json& rec : printed) by_model[rec["model"]] = rec;
  ASSERT_EQ(by_model.size(), rows.size()) << r.out;
  for (const Row& row : rows) {
    const json& rec = by_model[row.model];
    EXPECT_EQ(rec["success"], row.error_class.empty()) << row.model << rec;
    // Two checks, because value() alone cannot tell a missing member from an empty one; the
    // contains() check below settles which it is. The warning is checked in the same way.
    EXPECT_EQ(rec.value("error_class", ""), row.error_class) << row.model << rec;
    EXPECT_EQ(rec.contains("error_class"), !row.error_class.empty()) << row.model << rec;
    EXPECT_EQ(rec.value("warning", ""), row.warning) << row.model << rec;
    EXPECT_EQ(rec.contains("warning"), !row.warning.empty()) << row.model << rec;
  }
}

// --repeat or --warmup alone (no flag of the CI features) make the records
// carry them too, and the report's failure lines the class.
TEST_F(FailureClassTest, RepeatsAndWarmUpsCarryTheClasses) {
  // Each mode runs twice, once for the JSON records and once for the report, and without --match,
  // so that the mode itself is what brings in the classes.
  for (const std::vector<std::string>& mode :
       {std::vector<std::string>{"--repeat", "2"}, std::vector<std::string>{"--warmup", "1"}}) {
    std::vector<std::string> json_args = mode;
    json_args.push_back("--json");
    const e2e::RunResult r = Run(json_args);
    ASSERT_EQ(r.status, 0) << r.out;
    std::map<std::string, std::vector<json>> by_model;
    for (const json& rec : e2e::JsonPart(r.out)) by_model[rec["model"]].push_back(rec);
    // --repeat 2 leaves two records for each model, while a warm-up call leaves none of its own,
    // so --warmup 1 gives one.
    const std::size_t runs = mode[0] == "--repeat" ? 2 : 1;
    // A model without records gives an empty list here and fails the assertion; otherwise the
    // loops below would pass without checking anything.
    ASSERT_EQ(by_model["m-401"].size(), runs) << r.out;
    ASSERT_EQ(by_model["m-empty"].size(), runs) << r.out;
    for (const json& rec : by_model["m-401"])
      EXPECT_EQ(rec.value("error_class", ""), "auth") << rec;
    for (const json& rec : by_model["m-empty"]) {
      EXPECT_EQ(rec.value("warning", ""), "empty_output") << rec;
    }
    const e2e::RunResult report = Run(mode);
    EXPECT_NE(report.out.find("\n  m-401" + std::string(35, ' ') + " [auth] API错误 401: no key\n"),
              std::string::npos)
        << report.out;
  }
}

// A call that a stop signal ends is canceled, whether it was under way or
// never started.
TEST_F(FailureClassTest, InterruptedCallsAreCanceled) {
  e2e::RunOptions opts;
  // The text ends the header that is printed before the calls, and 300 ms later one call is
  // waiting on its 2500 ms delay. With one call at a time the other has not started, and the 5
  // second timeout is too long to end either of them first.
  opts.signals = {{"并发数: 1 | 超时: 5s\n\n", SIGINT, 300}};
  const e2e::RunResult r =
      Run({"--match", "^m-slow-(headers|body)$", "-w", "1", "-t", "5", "--json"}, opts);
  // 130 is 128 + SIGINT (2).
  EXPECT_EQ(r.status, 130) << r.out;
  const json printed = e2e::JsonPart(r.out);
  // The call that never started must leave a record as well, hence two.
  ASSERT_EQ(printed.size(), 2u) << r.out;
  for (const json& rec : printed) {
    EXPECT_EQ(rec.value("error_class", ""), "canceled") << rec;
    EXPECT_EQ(rec["error"], "context canceled") << rec;
  }
}

}  // namespace
