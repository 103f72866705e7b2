// The wire records through their tables: the record reader against the tree
// reference on every shape, in one piece and cut into small pieces, and round
// trips through writing and reading.

#include "client/records.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "client/tree_reference.h"

namespace tolvex::client {
namespace {

using testing::RenderRead;

// T must be named by the caller, as no argument carries it. The record is handed to RenderRead
// even after an error, whereas ByReader passes nullptr then; the two texts can match only if an
// error's text does not depend on the record.
template <typename T>
std::string ByReference(std::string_view body, const json::Table& t, json::ParseMode mode) {
  T record;
  const Error err = testing::TreeReference::Read(body, t, &record, mode);
  return RenderRead(t, &record, err);
}

// A successful result has no error to show, so Error::Ok() stands in for it. On failure there is
// no value to point at, hence the null record.
template <typename T>
std::string ByReader(const ErrorOr<T>& got, const json::Table& t) {
  return got.ok() ? RenderRead(t, &got.value(), Error::Ok()) : RenderRead(t, nullptr, got.error());
}

// The model list read as it would arrive, `piece` bytes at a time, the entries
// going through a sink that keeps them (their permission values or not).
std::string Streamed(std::string_view body, std::size_t piece, bool keep_permission = true) {
  std::size_t pos = 0;
  // Each call appends at most one piece to the buffer and reports true; once the body is used up
  // it reports false and appends nothing. An empty body reports false on the first call.
  const json::Refill refill = [&](std::string* buf) {
    if (pos >= body.size()) return false;
    // substr shortens the last piece to what is left, while pos still moves by the full size. With
    // "null" and pieces of 3, the calls append "nul" and "l", and pos ends at 6. The check above
    // must come first, since substr throws when pos lies past the end.
    buf->append(body.substr(pos, piece));
    pos += piece;
    return true;
  };
  std::vector<ModelEntry> kept;
  // Clearing here is what lets a repeated list replace the earlier one. For "data" with entry a
  // followed by "Data" with b and c, a has to be gone or the result would hold three entries.
  const ModelListSink sink{[&] { kept.clear(); },
                           [&](ModelEntry&& e) {
                             // The entry is moved into kept, and Ok is returned for every one, so
                             // this sink never ends the read itself.
                             kept.push_back(std::move(e));
                             return Error::Ok();
                           },
                           keep_permission};
  ModelListResponse head;
  bool ran_out = false;
  const Error err = ReadModelList(refill, sink, &head, &ran_out);
  // The entries went to the sink, so head.Data serves here only to tell whether the list is
  // present. If a later "data":null wins, head.Data is empty and whatever kept still holds is left
  // out; for "data":[] it is present and receives an empty vector.
  if (head.Data) head.Data = std::move(kept);
  return RenderRead(kModelListTable, &head, err);
}

const std::string kModelLists[] = {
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
    // Unknown members of every type, at every level, as real servers send them.
    R"({"tags":[1,"two",[3]],"data":[{"id":"a"}],"more":[null]})",
    R"({"data":[{"id":"a","root":"a","parent":null,"max_model_len":32768,)"
    R"("supported_endpoint_types":["openai"],"permission":[{"id":"p","allow_view":true,)"
    R"("group":null,"created":1.5e9}]}],"has_more":false,"o":{"k":{}}})",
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
    " {\n \"object\" : \"list\" , \"data\" : [ { \"id\" : \"a\\n\\\"b\" , \"created\" : -5 } ] } ",
    R"({"data":[{"id":null,"object":null,"created":null,"owned_by":null,"permission":null}]})",
    R"({"data":[{},{"id":"模型"}],"object":null})",
    R"({"data":[{"id":"a","created":1234567890123456789}]})",
    R"({"data":[{"id":"a","created":-9223372036854775809}]})",
    R"({"data":[{"id":"a"}]}{"data":[]})",
    "{\"data\":[{\"id\":\"\xff\"}]}",
    R"({"data":[{"id":"a","owned_by":"x","id":"b"}]})",
    R"({"data":[{"id":"a","permission":5}]})",
    R"({"data":[{"id":"a","permission":[{"x":}]}]})",
};

TEST(RecordsTest, ModelListsReadAsTheTreeReferenceReadsThem) {
  for (const std::string& body : kModelLists) {
    // One reference text serves both the one-piece read and the cut reads, so errors must agree in
    // wording as well as records in content.
    const std::string want =
        ByReference<ModelListResponse>(body, kModelListTable, json::ParseMode::kFirstValue);
    EXPECT_EQ(ByReader(DecodeModelList(body), kModelListTable), want) << body;
    // Pieces of one byte put a cut at every possible place, including inside escapes, numbers,
    // keywords and multi-byte characters. The larger sizes move the cuts around, and 64 delivers
    // the shorter bodies whole.
    for (std::size_t piece : {1, 2, 3, 7, 64}) {
      EXPECT_EQ(Streamed(body, piece), want) << piece << " " << body;
    }
    // Without the permission values: the same record with those lists empty,
    // and the same errors, mismatches in them included.
    ModelListResponse ids_only;
    // The body is read again because want is already text, and the lists have to be emptied in the
    // record before it is rendered.
    const Error err = testing::TreeReference::Read(body, kModelListTable, &ids_only,
                                                   json::ParseMode::kFirstValue);
    if (ids_only.Data) {
      for (ModelEntry& e : *ids_only.Data) {
        // The list is cleared, not reset: a permission list that was sent must still show as
        // present but empty, while a null or missing one stays absent.
        if (e.Permission) e.Permission->clear();
      }
    }
    // err comes from the full read, so "permission":5 and a broken value such as {"x":} must be
    // reported even though the values themselves are not kept.
    EXPECT_EQ(Streamed(body, 5, false), RenderRead(kModelListTable, &ids_only, err)) << body;
  }
}

// Covers nested records, where a member can be unknown, null, repeated or of the wrong type at
// several depths. Repeated "usage" objects matter most: the reader has to treat what the first one
// set exactly as the reference does.
TEST(RecordsTest, ChatResponsesReadAsTheTreeReferenceReadsThem) {
  const std::string plain =
      R"({"id":"c-1","object":"chat.completion","created":1700000000,"model":"m",)"
      R"("choices":[{"index":0,"message":{"role":"assistant","content":"hi"},)"
      R"("finish_reason":"stop"}],"usage":{"prompt_tokens":1,"completion_tokens":2,)"
      R"("total_tokens":3}})";
  const std::string cases[] = {
      plain,
      plain + " and whatever follows",
      // The shape hosted services send: members the record does not have.
      R"({"id":"c","choices":[{"index":0,"message":{"role":"assistant","content":"hi",)"
      R"("refusal":null,"annotations":[]},"logprobs":null,"finish_reason":"stop"}],)"
      R"("usage":{"prompt_tokens":1,"prompt_tokens_details":{"cached_tokens":0,)"
      R"("audio_tokens":0},"completion_tokens_details":{"reasoning_tokens":0}},)"
      R"("service_tier":"default","system_fingerprint":"fp_1"})",
      R"({"choices":null,"usage":null,"id":null})",
      R"({"choices":[]})",
      R"({"choices":[{"message":null},{"message":{"content":"b\n\"c\""}}]})",
      R"({"choices":[null]})",
      R"({"Choices":[{"MESSAGE":{"Content":"x"}}]})",
      R"({"id":"a","id":"b"})",
      R"({"usage":{"total_tokens":1},"usage":{"prompt_tokens":2}})",
      R"({"created":1.5})",
      R"({"created":"1"})",
      R"({"usage":{"total_tokens":99999999999999999999}})",
      R"({"usage":[]})",
      R"({"choices":{"message":{}}})",
      R"({"choices":[{"message":"x"}]})",
      R"({"choices":[{"message":{"content":"x"}}])",
      "{\"choices\":[{\"message\":{\"content\":\"\xff\"}}]}",
      "",
      "<html>502</html>",
  };
  for (const std::string& body : cases) {
    // kFirstValue matches the row in which text follows a complete response: the reference stops
    // after the first value, so the decoder must accept that body too.
    EXPECT_EQ(ByReader(DecodeChatResponse(body), kChatResponseTable),
              ByReference<ChatResponse>(body, kChatResponseTable, json::ParseMode::kFirstValue))
        << body;
  }
}

// Unlike the responses above, a chunk has to fill the whole input. Two rows differ only in what
// follows the closing brace: a space, which is plain JSON white space, and a space with an x,
// which must give an error.
TEST(RecordsTest, StreamChunksReadAsTheTreeReferenceReadsThem) {
  const std::string cases[] = {
      R"({"id":"c","object":"chat.completion.chunk","created":1,"model":"m",)"
      R"("choices":[{"index":0,"delta":{"content":"x"}}]})",
      R"({"id":"c","choices":[{"index":0,"delta":{"role":"assistant","content":"x"},)"
      R"("logprobs":null,"finish_reason":null}],"service_tier":"default",)"
      R"("system_fingerprint":"fp","usage":null,"obfuscation":"q3"})",
      R"({"choices":[]})",
      R"({"choices":[{"delta":{"content":"x"}}]} )",
      R"({"choices":[{"delta":{"content":"x"}}]} x)",
      R"({"choices":[{"delta":{"content":7}}]})",
      R"({"created":"1","choices":[{"delta":{"content":"x"}}]})",
      R"({"choices":[{"delta":{"content":"x"}}])",
      "",
  };
  for (const std::string& body : cases) {
    EXPECT_EQ(ByReader(DecodeStreamChunk(body), kStreamChunkTable),
              ByReference<StreamChunk>(body, kStreamChunkTable, json::ParseMode::kWholeInput))
        << body;
  }
}

TEST(RecordsTest, RecordsRoundTripThroughTheirTables) {
  // Values are given by position, so they depend on the order of the struct's members. The texts
  // include a newline, quotes, <, > and & and non-ASCII characters to exercise escaping, and the
  // second choice is left at its defaults.
  ChatResponse resp{"c-1",
                    "chat.completion",
                    -5,
                    "模型<&>",
                    std::vector<ChatChoice>{{0, {"assistant", "a\n\"b\""}, "stop"}, {}},
                    {1, 2, 3}};
  const std::string text = EncodeChatResponse(resp);
  ErrorOr<ChatResponse> back = DecodeChatResponse(text);
  ASSERT_TRUE(back.ok()) << back.error().message();
  // Texts are compared instead of records: writing, reading and writing again must give the same
  // bytes.
  EXPECT_EQ(EncodeChatResponse(back.value()), text);
  // A response with nothing set still writes all its members. The absent choices become null, not
  // [], and usage is written as an object of zeros.
  EXPECT_EQ(EncodeChatResponse(ChatResponse{}),
            R"({"id":"","object":"","created":0,"model":"","choices":null,)"
            R"("usage":{"prompt_tokens":0,"completion_tokens":0,"total_tokens":0}})");

  // The last three values are all non-empty, so none of them is dropped from the text. 0.7 has no
  // exact binary form, so the number must be written in a way that reads back and prints the same.
  ChatRequest req{"m", {{"system", "s"}, {"user", "u"}}, 1024, 0.7, true};
  ErrorOr<std::string> wire = EncodeChatRequest(req);
  ASSERT_TRUE(wire.ok());
  // The request is read straight through kChatRequestTable, with nothing allowed after the object.
  ErrorOr<ChatRequest> req_back =
      json::ReadRecord<ChatRequest>(wire.value(), kChatRequestTable, json::ParseMode::kWholeInput);
  ASSERT_TRUE(req_back.ok()) << req_back.error().message();
  EXPECT_EQ(EncodeChatRequest(req_back.value()).value(), wire.value());
  // Members left out when empty: -0.0 counts as empty.
  EXPECT_EQ(EncodeChatRequest(ChatRequest{"m", {}, 0, -0.0, false}).value(),
            R"({"model":"m","messages":[]})");
}

}  // namespace
}  // namespace tolvex::client

namespace tolvex::client {
namespace {

// Text under "reasoning_content" or "reasoning", or a filled object or list under "reasoning" or
// "reasoning_details", counts; an empty string, null or an empty list does not. The key must sit
// in the first choice's message, not at the top level or in a second choice. Text after a complete
// body does no harm, but a body cut short gives false even when the reasoning string itself was
// complete.
TEST(AnswerHasReasoningTest, LooksAtTheFirstChoicesMessageOnly) {
  struct Case {
    std::string body;
    bool want;
  } cases[] = {
      {R"({"choices":[{"message":{"content":"","reasoning_content":"think"}}]})", true},
      {R"({"choices":[{"message":{"content":"","reasoning":"think"}}]})", true},
      {R"({"choices":[{"message":{"reasoning":{"text":"think"}}}]})", true},
      {R"({"choices":[{"message":{"reasoning_details":[{"type":"reasoning.text","text":"t"}]}}]})",
       true},
      {R"({"choices":[{"message":{"content":"","reasoning_content":""}}]})", false},
      {R"({"choices":[{"message":{"reasoning":null,"reasoning_details":[]}}]})", false},
      {R"({"choices":[{"message":{"content":""}}]})", false},
      {R"({"choices":[{"message":{}},{"message":{"reasoning":"second"}}]})", false},
      {R"({"choices":[]})", false},
      {R"({"reasoning":"not in a choice"})", false},
      {R"({"choices":[{"message":{"reasoning":"t"}}]} trailing)", true},
      {R"({"choices":[{"message":{"reasoning":"t")", false},  // cut short
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(AnswerHasReasoning(c.body), c.want) << c.body;
}

}  // namespace
}  // namespace tolvex::client
