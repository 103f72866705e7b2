// DecodeChatResponse reads the usual shape quickly. Whatever the input, its
// answer must be the one a plain whole-document read gives: the reference
// below is that read, written out with the public parser and decoder.

#include <gtest/gtest.h>

#include <string>

#include "client/quick_chat_response.h"
#include "client/records.h"
#include "platform/json/decode.h"
#include "platform/json/reader.h"

namespace tolvex::client {
namespace {

// Reads the first JSON value of body and ignores what follows it, so the case with text after
// kPlain is no error here. A parse error returns at once. Type errors gather in the one Decoder d,
// which is asked at the end, so a partly filled r is not returned as an answer.
Result<ChatResponse> ReferenceDecode(std::string_view body) {
  Result<json::Value> parsed = json::Parse(body, json::ParseMode::kFirstValue);
  if (!parsed.ok()) return parsed.error();
  json::Decoder d;
  ChatResponse r;
  auto message = [&](const json::Value& v, Message* m) {
    // f is the place of the matched name in the list, here 0 for role and 1 for content, so the
    // list and the choice below must change together.
    d.Fields(v, {"role", "content"}, "message", [&](std::size_t f, const json::Value& x) {
      d.String(x, f == 0 ? &m->Role : &m->Content, f == 0 ? "role" : "content");
    });
  };
  d.Fields(
      parsed.value(), {"id", "object", "created", "model", "choices", "usage"}, "response",
      [&](std::size_t field, const json::Value& x) {
        if (field == 0) d.String(x, &r.ID, "id");
        if (field == 1) d.String(x, &r.Object, "object");
        if (field == 2) d.Int64(x, &r.Created, "created");
        if (field == 3) d.String(x, &r.Model, "model");
        if (field == 4) {
          d.List(x, &r.Choices, "choices", [&](const json::Value& item, ChatChoice* c) {
            d.Fields(item, {"index", "message", "finish_reason"}, "choices",
                     [&](std::size_t f, const json::Value& y) {
                       if (f == 0) d.Int64(y, &c->Index, "index");
                       if (f == 1) message(y, &c->Message);
                       if (f == 2) d.String(y, &c->FinishReason, "finish_reason");
                     });
          });
        }
        if (field == 5) {
          d.Fields(
              x, {"prompt_tokens", "completion_tokens", "total_tokens"}, "usage",
              [&](std::size_t f, const json::Value& y) {
                // Both arrays follow the order of the name list above: f = 2 means total_tokens
                // and writes Usage.TotalTokens. Reordering one of the three alone would put counts
                // into the wrong member.
                int64_t* const to[] = {&r.Usage.PromptTokens, &r.Usage.CompletionTokens,
                                       &r.Usage.TotalTokens};
                const char* const names[] = {"prompt_tokens", "completion_tokens", "total_tokens"};
                d.Int64(y, to[f], names[f]);
              });
        }
      });
  if (!d.ok()) return d.error();
  return r;
}

// Turns a result into one string, so a single comparison covers the encoded record or the error
// text. The prefix keeps the two apart, since an encoded answer starts with a brace.
std::string Render(const Result<ChatResponse>& r) {
  return r.ok() ? EncodeChatResponse(r.value()) : "error: " + r.error().message();
}

const std::string kPlain =
    R"({"id":"chatcmpl-1","object":"chat.completion","created":1700000000,"model":"m",)"
    R"("choices":[{"index":0,"message":{"role":"assistant","content":"Hello."},)"
    R"("finish_reason":"stop"}],"usage":{"prompt_tokens":1,"completion_tokens":3,"total_tokens":4}})";

TEST(ChatResponseDecodeTest, AnswersLikeTheWholeDocumentRead) {
  const std::string cases[] = {
      kPlain,
      kPlain + " and whatever follows",
      R"({"choices":null,"usage":null,"id":null})",
      R"({"choices":[]})",
      R"({"choices":[{"message":null},{"message":{"content":"b\n\"c\""}}]})",
      R"({"choices":[{"message":{"content":"你好"}}],"usage":{"total_tokens":-3}})",
      "{}",
      // Left to the full decoder.
      R"({"choices":[null]})",
      R"({"Choices":[{"message":{"content":"x"}}]})",
      R"({"id":"a","id":"b"})",
      R"({"system_fingerprint":"fp","choices":[{"message":{"content":"x"}}]})",
      R"({"choices":[{"message":{"content":"\u00e9"}}]})",
      R"({"created":1.5})",
      R"({"created":"1"})",
      R"({"usage":{"total_tokens":99999999999999999999}})",
      R"({"choices":{"message":{}}})",
      R"({"choices":[{"message":{"content":"x"}}])",
      "{\"choices\":[{\"message\":{\"content\":\"\xff\"}}]}",
      "",
      "<html>502</html>",
  };
  for (const std::string& body : cases) {
    EXPECT_EQ(Render(DecodeChatResponse(body)), Render(ReferenceDecode(body))) << body;
  }
  // Equal answers would also come from a quick reader that refused everything and left the full
  // decoder all the work. These two checks pin the split: the usual shape is taken, and an
  // unlisted member such as logprobs is refused.
  EXPECT_TRUE(ReadChatResponseQuickly(kPlain)) << "the usual shape is read quickly";
  EXPECT_FALSE(ReadChatResponseQuickly(R"({"choices":[{"logprobs":null}]})"));
}

}  // namespace
}  // namespace tolvex::client
