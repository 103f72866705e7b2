// call-all --retry-failed: only the models a saved file records as failed are
// called again, the filters still apply, and --save to the same file keeps
// every other record and replaces only the retried ones. A damaged or foreign
// file stops the run before any request.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "e2e/call_all_fixture.h"
#include "e2e/e2e_util.h"
#include "e2e/json_part.h"

namespace {

using nlohmann::json;

// One record as --save writes it (the original members), indented as in the file.
std::string Record(const std::string& model, bool success, const std::string& error = "") {
  return "  {\n    \"model\": \"" + model +
         "\",\n    \"provider\": \"unknown\",\n    \"channel\": \"unknown\",\n"
         "    \"content\": \"" +
         (success ? "old answer of " + model : "") +
         "\",\n    \"latency\": 1000000,\n    \"tokens_in\": 0,\n    \"tokens_out\": 0,\n" +
         (error.empty() ? "" : "    \"error\": \"" + error + "\",\n") +
         "    \"success\": " + (success ? "true" : "false") +
         ",\n    \"response_time\": \"1ms\"\n  }";
}

// a and d succeeded, b, c and e failed.
const std::vector<std::string> kSaved = {Record("a", true), Record("b", false, "API错误 500: down"),
                                         Record("c", false, "API错误 500: down"), Record("d", true),
                                         Record("e", false, "API错误 503: busy")};

std::string Array(const std::vector<std::string>& records) {
  std::string out = "[\n";
  for (std::size_t i = 0; i < records.size(); ++i) out += (i ? ",\n" : "") + records[i];
  return out + "\n]";
}

class RetryFailedTest : public e2e::CallAllFixture {
 protected:
  RetryFailedTest() {
    // c has recovered; b and e still fail.
    const json scenario = {{"models", {"a", "b", "c", "d", "e"}},
                           {"per_model",
                            {{"b", {{"status", 500}, {"body", "still down"}}},
                             {"e", {{"status", 429}, {"body", "slow down"}}}}}};
    Start(scenario);
  }

  e2e::RunResult Run(const std::vector<std::string>& args) { return RunCallAll(args); }
  std::vector<std::string> ChatModels() const {
    std::vector<std::string> models;
    for (const json& req : json::parse(gateway_->Get("/_requests"))) {
      if (req["path"] == "/v1/chat/completions") {
        models.push_back(json::parse(req["body"].get<std::string>())["model"]);
      }
    }
    std::sort(models.begin(), models.end());
    return models;
  }
};

TEST_F(RetryFailedTest, CallsOnlyTheFailedAndMergesIntoTheSameFile) {
  const std::string path = home_.Write("run.json", Array(kSaved));
  const e2e::RunResult r = Run({"--retry-failed", "run.json", "--save", "run.json", "-w", "1"});
  ASSERT_EQ(r.status, 0) << r.out;
  // Exactly three requests: no model list, one chat per failed model.
  EXPECT_EQ(Stats()["requests"], 3);
  EXPECT_EQ(ChatModels(), (std::vector<std::string>{"b", "c", "e"}));
  EXPECT_NE(r.out.find("并发调用 3 个模型"), std::string::npos) << r.out;
  EXPECT_TRUE(r.out.ends_with("\n✓ 结果已保存到: run.json\n")) << r.out;

  // The records of a and d are kept as they were, in their places; those of
  // b, c and e are replaced where they stood, with their class.
  const std::string merged = e2e::ReadFile(path);
  ASSERT_TRUE(merged.starts_with("[\n" + kSaved[0] + ",\n  {\n    \"model\": \"b\",")) << merged;
  EXPECT_NE(merged.find("\n  },\n" + kSaved[3] + ",\n  {\n    \"model\": \"e\","),
            std::string::npos)
      << merged;
  EXPECT_FALSE(merged.ends_with("\n"));
  const json doc = json::parse(merged);
  ASSERT_EQ(doc.size(), 5u);
  const std::vector<std::string> order = {"a", "b", "c", "d", "e"};
  for (std::size_t i = 0; i < order.size(); ++i) EXPECT_EQ(doc[i]["model"], order[i]) << merged;
  EXPECT_EQ(doc[1]["error"], "API错误 500: still down");
  EXPECT_EQ(doc[1]["error_class"], "upstream");
  EXPECT_EQ(doc[2]["success"], true);
  EXPECT_EQ(doc[2]["content"], "Hello from c.");
  EXPECT_FALSE(doc[2].contains("error_class"));
  EXPECT_EQ(doc[4]["error"], "API错误 429: slow down");
  EXPECT_EQ(doc[4]["error_class"], "rate_limited");

  // A second retry calls the two that still fail, and keeps c's new record.
  const e2e::RunResult again = Run({"--retry-failed", "run.json", "--save", "run.json"});
  ASSERT_EQ(again.status, 0) << again.out;
  EXPECT_EQ(Stats()["requests"], 5);
  const json twice = json::parse(e2e::ReadFile(path));
  EXPECT_EQ(twice[2], doc[2]);
  EXPECT_EQ(twice.size(), 5u);
}

TEST_F(RetryFailedTest, FiltersStillApplyAndAnotherSaveFileGetsOnlyTheNewRecords) {
  const std::string path = home_.Write("run.json", Array(kSaved));
  const e2e::RunResult r =
      Run({"--retry-failed", "run.json", "--exclude", "^b$", "--save", "new.json", "--json"});
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(ChatModels(), (std::vector<std::string>{"c", "e"}));
  EXPECT_EQ(e2e::ReadFile(path), Array(kSaved));  // the file read is left alone
  const json saved = json::parse(e2e::ReadFile(home_.path() + "/new.json"));
  ASSERT_EQ(saved.size(), 2u);
  EXPECT_EQ(saved, e2e::JsonPart(r.out));
}

TEST_F(RetryFailedTest, JsonLinesAndDuplicatesAreRetriedOncePerModel) {
  home_.Write("run.ndjson",
              "{\"model\":\"b\",\"success\":false}\n\n{\"model\":\"a\",\"success\":true}\n"
              "{\"model\":\"b\",\"success\":false,\"run\":2}\n");
  const e2e::RunResult r = Run({"--retry-failed", "run.ndjson"});
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(ChatModels(), (std::vector<std::string>{"b"}));
}

TEST_F(RetryFailedTest, NothingFailedIsNoMatch) {
  home_.Write("ok.json", Array({kSaved[0], kSaved[3]}));
  const e2e::RunResult r = Run({"--retry-failed", "ok.json"});
  EXPECT_EQ(r.out, "未找到匹配的模型\n");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(Stats()["requests"], 0);
}

TEST_F(RetryFailedTest, DamagedOrForeignFilesStopTheRunBeforeAnyRequest) {
  struct Case {
    std::string name, content, out;
  } cases[] = {
      {"missing.json", "",
       "错误: 无法读取结果文件 missing.json: open missing.json: No such file or directory\n"},
      {"empty.json", " \n", "错误: empty.json 不是 call-all 保存的结果文件: empty file\n"},
      {"cut.json", Array(kSaved).substr(0, 200),
       "错误: cut.json 不是 call-all 保存的结果文件: unexpected EOF\n"},
      {"config.yaml", "api-key: x\n",
       "错误: config.yaml 不是 call-all 保存的结果文件: neither a JSON array nor JSON lines\n"},
      {"numbers.json", "[1, 2]",
       "错误: numbers.json 不是 call-all 保存的结果文件: json: cannot unmarshal number 1 into "
       "field \"results\" of type object\n"},
      {"nomodel.json", "[{\"success\": false}]",
       "错误: nomodel.json 不是 call-all 保存的结果文件: record 1 has no model\n"},
      {"nosuccess.json", "[{\"model\": \"b\"}]",
       "错误: nosuccess.json 不是 call-all 保存的结果文件: record 1: record has no success\n"},
      {"models.json", "{\"object\":\"list\",\"data\":[]}",
       "错误: models.json 不是 call-all 保存的结果文件: line 1: record has no model\n"},
  };
  for (const auto& c : cases) {
    if (c.name != "missing.json") home_.Write(c.name, c.content);
    const e2e::RunResult r = Run({"--retry-failed", c.name, "--save", c.name});
    EXPECT_EQ(r.out, c.out) << c.name;
    EXPECT_EQ(r.status, 1) << c.name;
    if (c.name != "missing.json") {
      EXPECT_EQ(e2e::ReadFile(home_.path() + "/" + c.name), c.content) << c.name;
    }
  }
  EXPECT_EQ(Stats()["requests"], 0);
}

}  // namespace
