/*
 * Maps the chat and model-list records to their JSON keys and runs reads and writes over those
 * maps. A field array ties struct members to keys, and a table gives the array a name. Nested
 * records refer to another table by address, so an array may use a table defined further down. The
 * decoders hand a table and a parse mode to the shared reader. Reasoning in a whole answer is
 * instead looked up in a generic JSON tree, and a model list can also be streamed entry by entry.
 */
#include "client/records.h"

#include <utility>

#include "platform/json/reader.h"
#include "platform/json/writer.h"

namespace tolvex::client {
namespace {

using json::List;
using json::Member;
using json::Record;

constexpr json::Field kMessageFields[] = {
    Member<&Message::Role>("role"),
    Member<&Message::Content>("content"),
};

constexpr json::Field kChatStreamOptionsFields[] = {
    Member<&ChatStreamOptions::IncludeUsage>("include_usage", true),
};
constexpr json::Table kChatStreamOptionsTable{"stream_options", kChatStreamOptionsFields};

// The trailing true lets a member be left out when it is empty: a request with MaxTokens 0 has no
// "max_tokens" key. Model and messages lack it and are written even when empty.
constexpr json::Field kChatRequestFields[] = {
    Member<&ChatRequest::Model>("model"),
    List<&ChatRequest::Messages>("messages", &kMessageTable),
    Member<&ChatRequest::MaxTokens>("max_tokens", true),
    Member<&ChatRequest::Temperature>("temperature", true),
    Member<&ChatRequest::Stream>("stream", true),
    Record<&ChatRequest::StreamOptions>("stream_options", kChatStreamOptionsTable, true),
};

constexpr json::Field kChatChoiceFields[] = {
    Member<&ChatChoice::Index>("index"),
    Record<&ChatChoice::Message>("message", kMessageTable),
    Member<&ChatChoice::FinishReason>("finish_reason"),
};

constexpr json::Field kChatUsageFields[] = {
    Member<&ChatUsage::PromptTokens>("prompt_tokens"),
    Member<&ChatUsage::CompletionTokens>("completion_tokens"),
    Member<&ChatUsage::TotalTokens>("total_tokens"),
};

constexpr json::Field kChatResponseFields[] = {
    Member<&ChatResponse::ID>("id"),
    Member<&ChatResponse::Object>("object"),
    Member<&ChatResponse::Created>("created"),
    Member<&ChatResponse::Model>("model"),
    List<&ChatResponse::Choices>("choices", &kChatChoiceTable),
    Record<&ChatResponse::Usage>("usage", kChatUsageTable),
};

// Reasoning members are not listed here, so their shape cannot fail a plain read. ParseStreamLine
// relies on this when the measured read of a chunk fails.
constexpr json::Field kStreamDeltaFields[] = {
    Member<&StreamDelta::Role>("role", true),
    Member<&StreamDelta::Content>("content", true),
};

constexpr json::Field kStreamChoiceFields[] = {
    Member<&StreamChoice::Index>("index"),
    Record<&StreamChoice::Delta>("delta", kStreamDeltaTable),
    Member<&StreamChoice::FinishReason>("finish_reason", true),
};

constexpr json::Field kStreamChunkFields[] = {
    Member<&StreamChunk::ID>("id"),
    Member<&StreamChunk::Object>("object"),
    Member<&StreamChunk::Created>("created"),
    Member<&StreamChunk::Model>("model"),
    List<&StreamChunk::Choices>("choices", &kStreamChoiceTable),
};

constexpr json::Field kReasoningDetailFields[] = {
    Member<&ReasoningDetail::Text>("text"),
};
constexpr json::Table kReasoningDetailTable{"reasoning_details", kReasoningDetailFields};

// Fills the same StreamDelta as the plain table. "reasoning" must be a string here, so an object
// under that key fails the whole measured read and the caller has to fall back to the plain table.
constexpr json::Field kMeasuredDeltaFields[] = {
    Member<&StreamDelta::Role>("role", true),
    Member<&StreamDelta::Content>("content", true),
    Member<&StreamDelta::ReasoningContent>("reasoning_content", true),
    Member<&StreamDelta::Reasoning>("reasoning", true),
    List<&StreamDelta::ReasoningDetails>("reasoning_details", &kReasoningDetailTable, true),
};
constexpr json::Table kMeasuredDeltaTable{"delta", kMeasuredDeltaFields};

constexpr json::Field kMeasuredChoiceFields[] = {
    Member<&StreamChoice::Index>("index"),
    Record<&StreamChoice::Delta>("delta", kMeasuredDeltaTable),
    Member<&StreamChoice::FinishReason>("finish_reason", true),
};
constexpr json::Table kMeasuredChoiceTable{"choices", kMeasuredChoiceFields};

constexpr json::Field kCompletionTokensDetailsFields[] = {
    Member<&CompletionTokensDetails::ReasoningTokens>("reasoning_tokens"),
};
constexpr json::Table kCompletionTokensDetailsTable{"completion_tokens_details",
                                                    kCompletionTokensDetailsFields};

// The counts are optionals, so a reported 0 stays distinct from a count the event did not carry.
constexpr json::Field kStreamUsageFields[] = {
    Member<&StreamUsage::PromptTokens>("prompt_tokens"),
    Member<&StreamUsage::CompletionTokens>("completion_tokens"),
    Record<&StreamUsage::CompletionDetails>("completion_tokens_details",
                                            kCompletionTokensDetailsTable),
};
constexpr json::Table kStreamUsageTable{"usage", kStreamUsageFields};

constexpr json::Field kMeasuredChunkFields[] = {
    Member<&StreamChunk::ID>("id"),
    Member<&StreamChunk::Object>("object"),
    Member<&StreamChunk::Created>("created"),
    Member<&StreamChunk::Model>("model"),
    List<&StreamChunk::Choices>("choices", &kMeasuredChoiceTable),
    Record<&StreamChunk::Usage>("usage", kStreamUsageTable),
};

// The permission list names no element table, so its items stay generic JSON values.
constexpr json::Field kModelEntryFields[] = {
    Member<&ModelEntry::ID>("id"),
    Member<&ModelEntry::Object>("object"),
    Member<&ModelEntry::Created>("created"),
    Member<&ModelEntry::OwnedBy>("owned_by"),
    List<&ModelEntry::Permission>("permission"),
};

// ReadModelList picks "data" by its position, index 1. Adding or moving a member ahead of it means
// changing that index too.
constexpr json::Field kModelListFields[] = {
    Member<&ModelListResponse::Object>("object"),
    List<&ModelListResponse::Data>("data", &kModelEntryTable),
};

}  // namespace

// Names in a mismatch of a top-level value: "response", "model list", "chunk".
const json::Table kMessageTable{"message", kMessageFields};
const json::Table kChatRequestTable{"request", kChatRequestFields};
const json::Table kChatChoiceTable{"choices", kChatChoiceFields};
const json::Table kChatUsageTable{"usage", kChatUsageFields};
const json::Table kChatResponseTable{"response", kChatResponseFields};
const json::Table kStreamDeltaTable{"delta", kStreamDeltaFields};
const json::Table kStreamChoiceTable{"choices", kStreamChoiceFields};
const json::Table kStreamChunkTable{"chunk", kStreamChunkFields};
const json::Table kMeasuredChunkTable{"chunk", kMeasuredChunkFields};
const json::Table kModelEntryTable{"data", kModelEntryFields};
const json::Table kModelListTable{"model list", kModelListFields};

ErrorOr<std::string> EncodeChatRequest(const ChatRequest& req) {
  json::Writer w(json::Writer::Style::kCompact);
  json::WriteRecord(w, kChatRequestTable, &req);
  // The writer holds on to an error instead of stopping the call, so it is checked once before the
  // text is taken, and a failed request yields no partial text.
  if (!w.error().ok()) return w.error();
  return w.TakeText();
}

// Has no error to report: the record holds only strings and integers, so the non-finite number
// that can fail a request cannot occur. Reasoned is in no table and is not written.
std::string EncodeChatResponse(const ChatResponse& resp) {
  json::Writer w(json::Writer::Style::kCompact);
  json::WriteRecord(w, kChatResponseTable, &resp);
  return w.TakeText();
}

// Reasoned stays false after this, since the table does not list it; AnswerHasReasoning finds that
// out from the same body.
ErrorOr<ChatResponse> DecodeChatResponse(std::string_view body) {
  return json::ReadRecord<ChatResponse>(body, kChatResponseTable, json::ParseMode::kFirstValue);
}

ErrorOr<ModelListResponse> DecodeModelList(std::string_view body) {
  return json::ReadRecord<ModelListResponse>(body, kModelListTable, json::ParseMode::kFirstValue);
}

namespace {

// The member of object v named key, or nullptr.
const json::Value* MemberOf(const json::Value& v, std::string_view key) {
  // A value that is not an object gives nullptr as well, so callers can look inside a null or a
  // number without checking its kind first. Keys match in exact case, and the first match wins.
  if (v.kind != json::Value::Kind::kObject) return nullptr;
  for (const auto& [k, m] : v.members) {
    if (k == key) return &m;
  }
  return nullptr;
}

// Absent members, null, numbers and booleans all count as empty. Text is not trimmed, so a single
// space counts as content.
bool NotEmpty(const json::Value* v) {
  if (v == nullptr) return false;
  switch (v->kind) {
    case json::Value::Kind::kString:
      return !v->text.empty();
    case json::Value::Kind::kArray:
      return !v->items.empty();
    case json::Value::Kind::kObject:
      return !v->members.empty();
    default:
      return false;
  }
}

}  // namespace

// Parses to a tree because a reasoning member may be text, a list or an object, which no single
// field type covers. For example, "reasoning": {"a": 1} gives true, while "reasoning": "" beside
// "reasoning_details": [] gives false.
bool AnswerHasReasoning(std::string_view body) {
  ErrorOr<json::Value> doc = json::Parse(body, json::ParseMode::kFirstValue);
  if (!doc.ok()) return false;
  const json::Value* choices = MemberOf(doc.value(), "choices");
  if (choices == nullptr || choices->kind != json::Value::Kind::kArray || choices->items.empty()) {
    return false;
  }
  const json::Value* message = MemberOf(choices->items.front(), "message");
  if (message == nullptr) return false;
  return NotEmpty(MemberOf(*message, "reasoning_content")) ||
         NotEmpty(MemberOf(*message, "reasoning")) ||
         NotEmpty(MemberOf(*message, "reasoning_details"));
}

// Unlike the body readers, this takes the whole input, so text after the chunk's closing brace
// fails the read.
ErrorOr<StreamChunk> DecodeStreamChunk(std::string_view payload, bool measured) {
  return json::ReadRecord<StreamChunk>(payload, measured ? kMeasuredChunkTable : kStreamChunkTable,
                                       json::ParseMode::kWholeInput);
}

Error ReadModelList(json::Refill refill, const ModelListSink& sink, ModelListResponse* head,
                    bool* ran_out) {
  json::PullReader reader(std::move(refill));
  // The callback runs as each entry is completed, with that entry at the back of the list. Moving
  // it out and popping it keeps the vector from growing with the length of the model list.
  reader.StreamList(
      &kModelListFields[1],
      [&](void* list) {
        // The pointer arrives untyped, so this cast must match the declared type of
        // ModelListResponse::Data exactly; the compiler cannot catch a difference.
        auto& data = *static_cast<std::optional<std::vector<ModelEntry>>*>(list);
        Error err = sink.add(std::move(data->back()));
        // Popped before the sink's error is returned, so a refused entry does not stay behind in
        // head as a moved-from shell.
        data->pop_back();
        return err;
      },
      sink.restart);
  // Has to be set before Read, which does all the parsing and calls the sink from within.
  if (!sink.keep_permission) reader.DropArbitraryValues();
  Error err = reader.Read(kModelListTable, head, json::ParseMode::kFirstValue);
  *ran_out = reader.ran_out();
  return err;
}

}  // namespace tolvex::client
