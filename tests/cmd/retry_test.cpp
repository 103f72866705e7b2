/*
 * Checks how MergedJSON combines the records of an earlier run with new results for some of its
 * models. Source parses a JSON array into a RetrySource, Retried builds the new results, and Shape
 * parses the merged text back into a short string such as "a+ b-upstream" that the cases compare.
 * The text itself is compared only for a record that is kept.
 */
#include "cmd/retry.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/json/reader.h"

namespace tolvex::cmd {
namespace {

RetrySource Source(const std::string& array) {
  RetrySource s;
  s.path = "run.json";
  ::tolvex::ErrorOr<json::Value> doc = json::Parse(array, json::ParseMode::kWholeInput);
  // Text that does not parse leaves entries empty.
  if (doc.ok()) s.entries = std::move(doc.value().items);
  return s;
}

Result Retried(std::string model, bool success) {
  Result r;
  r.Model = std::move(model);
  r.Success = success;
  r.ResponseTime = "0s";
  if (!success) {
    r.Error = "API错误 500: x";
    r.ErrorClass = "upstream";
  }
  return r;
}

// The model and success of each record of a merged file, in order.
std::string Shape(const std::string& merged) {
  std::string out;
  const ::tolvex::ErrorOr<json::Value> doc = json::Parse(merged, json::ParseMode::kWholeInput);
  if (!doc.ok()) return doc.error().message();
  for (const json::Value& v : doc.value().items) {
    std::string model, success;
    for (const auto& [k, m] : v.members) {
      if (k == "model") model = m.text;
      if (k == "success") success = m.boolean ? "+" : "-";
      // Appends to the mark, so this relies on "error_class" coming after "success" in the record.
      if (k == "error_class") success += m.text;
    }
    out += model + success + " ";
  }
  return out;
}

TEST(MergedJSONTest, RetriedModelsTakeTheFirstPlaceOfTheirRecords) {
  const RetrySource source = Source(
      R"([{"model":"a","success":true,"kept":[1,{"x":"\u003c"}]},{"model":"b","success":false},)"
      R"({"model":"c","success":true},{"model":"b","success":false,"run":2},)"
      R"({"model":"d","success":false}])");
  // In the last case both results for b go to b's first place, in the order given; its later
  // record disappears, and d keeps its own place although it was retried first.
  struct Case {
    std::vector<Result> retried;
    std::string want;
  } cases[] = {
      {{}, "a+ b- c+ b- d- "},
      {{Retried("b", true)}, "a+ b+ c+ d- "},
      {{Retried("d", false), Retried("b", false), Retried("b", true)},
       "a+ b-upstream b+ c+ d-upstream "},
  };
  for (const auto& c : cases) EXPECT_EQ(Shape(MergedJSON(source, c.retried)), c.want);
  // A record that is kept is written as it was read, members and values alike.
  const std::string merged = MergedJSON(source, {Retried("b", true)});
  EXPECT_EQ(merged.substr(0, merged.find("\n  },")),
            "[\n  {\n    \"model\": \"a\",\n    \"success\": true,\n    \"kept\": [\n      1,\n"
            "      {\n        \"x\": \"\\u003c\"\n      }\n    ]");
}

}  // namespace
}  // namespace tolvex::cmd
