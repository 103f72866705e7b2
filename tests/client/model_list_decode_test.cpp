// DecodeModelList reads a long list element by element. Whatever the input,
// its answer must be the one a plain whole-document read gives: the reference
// below is that read, written out with the public parser and decoder.

#include <gtest/gtest.h>

#include <string>

#include "client/quick_model_list.h"
#include "client/records.h"
#include "platform/json/decode.h"
#include "platform/json/reader.h"
#include "platform/json/writer.h"

namespace tolvex::client {
namespace {

Result<ModelListResponse> ReferenceDecode(std::string_view body) {
  Result<json::Value> parsed = json::Parse(body, json::ParseMode::kFirstValue);
  if (!parsed.ok()) return parsed.error();
  json::Decoder d;
  ModelListResponse r;
  d.Fields(parsed.value(), {"object", "data"}, "model list",
           [&](std::size_t field, const json::Value& x) {
             if (field == 0) d.String(x, &r.Object, "object");
             if (field != 1) return;
             d.List(x, &r.Data, "data", [&](const json::Value& item, ModelEntry* e) {
               d.Fields(item, {"id", "object", "created", "owned_by", "permission"}, "data",
                        [&](std::size_t f, const json::Value& y) {
                          if (f == 0) d.String(y, &e->ID, "id");
                          if (f == 1) d.String(y, &e->Object, "object");
                          if (f == 2) d.Int64(y, &e->Created, "created");
                          if (f == 3) d.String(y, &e->OwnedBy, "owned_by");
                          if (f == 4) {
                            d.List(y, &e->Permission, "permission",
                                   [](const json::Value& p, json::Value* out) { *out = p; });
                          }
                        });
             });
           });
  if (!d.ok()) return d.error();
  return r;
}

// Every field of the answer, or its error, as one text.
std::string Render(const Result<ModelListResponse>& r) {
  if (!r.ok()) return "error: " + r.error().message();
  const ModelListResponse& m = r.value();
  std::string out = "object=" + m.Object + " data=";
  if (!m.Data) return out + "absent";
  for (const ModelEntry& e : *m.Data) {
    out +=
        "\n  [" + e.ID + "|" + e.Object + "|" + std::to_string(e.Created) + "|" + e.OwnedBy + "|";
    if (!e.Permission) {
      out += "absent";
    } else {
      json::Writer w;
      w.BeginArray();
      for (const json::Value& p : *e.Permission) w.Value(p);
      w.EndArray();
      out += w.str();
    }
    out += "]";
  }
  return out;
}

TEST(ModelListDecodeTest, AnswersLikeTheWholeDocumentRead) {
  const std::string cases[] = {
      R"({"object":"list","data":[{"id":"a","object":"model","created":1,"owned_by":"o"},{"id":"b"}]})",
      R"({"data":[{"id":"a","permission":[{"x":[1,2]},null,"p"]},{"ID":"b","Owned_By":"c"}]})",
      R"({"data":[]})",
      R"({"data":null})",
      R"({"object":"list"})",
      "null",
      R"({})",
      // Keys under case folding, repeated keys: the last one decides.
      R"({"DATA":[{"id":"a"}]})",
      R"({"data":[{"id":"a"}],"Data":[{"id":"b"},{"id":"c"}]})",
      R"({"data":[{"id":"a"}],"data":null})",
      R"({"data":null,"data":[{"id":"b"}]})",
      R"({"data":[{"id":"a"}],"data":[]})",
      R"({"data":[{"id":"a","id":"b"}]})",
      // Other arrays whose elements are no entries at all.
      R"({"tags":[1,"two",[3]],"data":[{"id":"a"}],"more":[null]})",
      R"({"data":[{"id":"a"}],"object":["x"]})",
      R"({"data":[null,{}]})",
      // Type mismatches, the first one named.
      R"({"data":[{"id":"a"},{"id":1}]})",
      R"({"object":5,"data":[{"id":true}]})",
      R"({"data":[{"id":true}],"object":5})",
      R"({"data":[{"created":"x"}]})",
      R"({"data":[{"created":1.5}]})",
      R"({"data":5})",
      R"({"data":{"id":"a"}})",
      R"({"data":[5]})",
      R"([{"id":"a"}])",
      R"("list")",
      // Syntax errors, also after a mismatch, and what follows the first value.
      R"({"data":[{"id":1},{"id":}]})",
      R"({"data":[{"id":"a"})",
      R"({"data":[{"id":"a"}]} and more)",
      R"({"data":[{"id":"a\u00e9\ud83d\ude00"}]})",
      "",
      "<html>502</html>",
      // The plain shape, read without trees.
      " {\n \"object\" : \"list\" , \"data\" : [ { \"id\" : \"a\\n\\\"b\" , \"created\" : -5 } ] "
      "} ",
      R"({"data":[{"id":null,"object":null,"created":null,"owned_by":null,"permission":null}]})",
      R"({"data":[{},{"id":"模型"}],"object":null})",
      R"({"data":[{"id":"a","created":123456789012345678}]})",
      R"({"data":[{"id":"a","created":1234567890123456789}]})",
      R"({"data":[{"id":"a","created":-9223372036854775808}]})",
      R"({"data":[{"id":"a"},{"id":"b"}] trailing)",
      R"({"data":[{"id":"a"}]}{"data":[]})",
      "{\"data\":[{\"id\":\"\xff\"}]}",
      R"({"data":[{"id":"a","owned_by":"x","id":"b"}]})",
  };
  for (const std::string& body : cases) {
    EXPECT_EQ(Render(DecodeModelList(body)), Render(ReferenceDecode(body))) << body;
  }
}

// The common shape must take the quick read (the table above shows it reads
// alike); a permission list or an unknown key must not.
TEST(ModelListDecodeTest, PlainListsAreReadQuickly) {
  EXPECT_TRUE(ReadModelListQuickly(
      R"({"object":"list","data":[{"id":"a","object":"model","created":1,"owned_by":"o"}]})"));
  EXPECT_TRUE(ReadModelListQuickly(R"({"data":null})"));
  EXPECT_FALSE(ReadModelListQuickly(R"({"data":[{"id":"a","permission":[]}]})"));
  EXPECT_FALSE(ReadModelListQuickly(R"({"data":[{"id":"a","root":"b"}]})"));
  EXPECT_FALSE(ReadModelListQuickly(R"({"Data":[{"id":"a"}]})"));
}

TEST(ModelListDecodeTest, LongListKeepsEveryEntryInOrder) {
  std::string body = R"({"object":"list","data":[)";
  for (int i = 0; i < 20000; ++i) {
    body += (i ? "," : "") + std::string(R"({"id":"gen-model-)") + std::to_string(i) +
            R"(","object":"model","created":)" + std::to_string(i) + "}";
  }
  body += "]}";
  const Result<ModelListResponse> got = DecodeModelList(body);
  ASSERT_TRUE(got.ok()) << got.error().message();
  EXPECT_EQ(Render(got), Render(ReferenceDecode(body)));
}

}  // namespace
}  // namespace tolvex::client
