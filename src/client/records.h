#pragma once
// The JSON records of the gateway's chat-completions API, with their JSON
// forms. Keys are lower case with underscores; members are written in the
// order they are declared here.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/error.h"
#include "platform/json/pull_reader.h"
#include "platform/json/table.h"
#include "platform/json/value.h"

namespace tolvex::client {

struct Message {
  std::string Role;     // "role"
  std::string Content;  // "content"
};

// What a streamed request asks of the stream itself.
struct ChatStreamOptions {
  bool IncludeUsage = false;  // "include_usage": the token counts in a final event
};

// The body of every chat-completions request.
struct ChatRequest {
  std::string Model;                  // "model"
  std::vector<Message> Messages;      // "messages"
  int64_t MaxTokens = 0;              // "max_tokens", left out when 0
  double Temperature = 0;             // "temperature", left out when 0
  bool Stream = false;                // "stream", left out when false
  ChatStreamOptions StreamOptions{};  // "stream_options", left out while none is asked for
};

struct ChatChoice {
  int64_t Index = 0;                  // "index"
  client::Message Message;            // "message"
  std::string FinishReason;           // "finish_reason"
};

struct ChatUsage {
  int64_t PromptTokens = 0;      // "prompt_tokens"
  int64_t CompletionTokens = 0;  // "completion_tokens"
  int64_t TotalTokens = 0;       // "total_tokens"
};

// The answer to a call that is not streamed.
struct ChatResponse {
  std::string ID;                                  // "id"
  std::string Object;                              // "object"
  int64_t Created = 0;                             // "created"
  std::string Model;                               // "model"
  std::optional<std::vector<ChatChoice>> Choices;  // "choices"; absent is written as null
  ChatUsage Usage;                                 // "usage"

  // Not a member of the JSON form: whether the first choice's message carries reasoning
  // (a non-empty "reasoning_content", "reasoning" or "reasoning_details"). Only looked for
  // when its content is empty, the one case that asks (see AnswerHasReasoning).
  bool Reasoned = false;
};

struct ReasoningDetail {
  std::string Text;  // "text"
};

struct StreamDelta {
  std::string Role;     // "role"
  std::string Content;  // "content"
  // Read by the measuring tables only: a reasoning piece, under whichever
  // name the gateway uses.
  std::string ReasoningContent;                                  // "reasoning_content"
  std::string Reasoning;                                         // "reasoning"
  std::optional<std::vector<ReasoningDetail>> ReasoningDetails;  // "reasoning_details"
};

struct StreamChoice {
  int64_t Index = 0;         // "index"
  StreamDelta Delta;         // "delta"
  std::string FinishReason;  // "finish_reason"
};

struct CompletionTokensDetails {
  std::optional<int64_t> ReasoningTokens;  // "reasoning_tokens"
};

// The token counts a stream's final event may carry; absent counts stay absent.
struct StreamUsage {
  std::optional<int64_t> PromptTokens;        // "prompt_tokens"
  std::optional<int64_t> CompletionTokens;    // "completion_tokens"
  CompletionTokensDetails CompletionDetails;  // "completion_tokens_details"
};

// One event of a streamed answer.
struct StreamChunk {
  std::string ID;
  std::string Object;
  int64_t Created = 0;
  std::string Model;
  std::optional<std::vector<StreamChoice>> Choices;
  StreamUsage Usage;  // "usage": read by the measuring tables only
};

// One model offered by the gateway.
struct ModelEntry {
  std::string ID;                                      // "id"
  std::string Object;                                  // "object"
  int64_t Created = 0;                                 // "created"
  std::string OwnedBy;                                 // "owned_by"
  std::optional<std::vector<json::Value>> Permission;  // "permission", kept as read
};

// The gateway's list of models.
struct ModelListResponse {
  std::string Object;                           // "object"
  std::optional<std::vector<ModelEntry>> Data;  // "data"
};

// The tables of the records: one list of members per record drives both
// writing and reading.
extern const json::Table kMessageTable;
extern const json::Table kChatRequestTable;
extern const json::Table kChatChoiceTable;
extern const json::Table kChatUsageTable;
extern const json::Table kChatResponseTable;
extern const json::Table kStreamDeltaTable;
extern const json::Table kStreamChoiceTable;
extern const json::Table kStreamChunkTable;
// The same event with its reasoning pieces and usage read as well; a
// measured stream pays for them, a plain one does not.
extern const json::Table kMeasuredChunkTable;
extern const json::Table kModelEntryTable;
extern const json::Table kModelListTable;

// The request in the compact JSON form; fails for a temperature that is not
// a finite number ("json: unsupported value: NaN").
ErrorOr<std::string> EncodeChatRequest(const ChatRequest& req);

// The response in the compact JSON form (every member written).
std::string EncodeChatResponse(const ChatResponse& resp);

// Readers: the first JSON value of `body` (anything after it is ignored),
// decoded under the reading rules; a syntax error or a type mismatch fails.
ErrorOr<ChatResponse> DecodeChatResponse(std::string_view body);
ErrorOr<ModelListResponse> DecodeModelList(std::string_view body);

// Whether the first choice of the whole answer in body has reasoning beside its content: a
// non-empty text in "reasoning_content" or "reasoning", or a non-empty "reasoning_details"
// (also a "reasoning" object or list that is not empty). False when body does not read.
bool AnswerHasReasoning(std::string_view body);

// A stream payload: the whole text must be one JSON value. `measured` reads
// the reasoning members and the usage as well (kMeasuredChunkTable).
ErrorOr<StreamChunk> DecodeStreamChunk(std::string_view payload, bool measured = false);

// Where the entries of a model list go as they are read.
struct ModelListSink {
  // A "data" member begins (or is null): the entries handed over so far are void.
  std::function<void()> restart;
  // One complete entry; a failed Error stops the read with that error.
  std::function<Error(ModelEntry&&)> add;
  // False: each entry's Permission comes as an empty list when present (its
  // values are still checked), for consumers that only want the IDs.
  bool keep_permission = true;
};

// Reads the first value of a model list from the bytes `refill` supplies as
// they arrive, handing each entry to `sink` as soon as it is complete, so the
// list is never held whole; *head gets the other members, its Data present
// and empty when the list was. Stops reading once the value is complete. *ran_out tells whether a
// failure came from the input ending before the value did.
Error ReadModelList(json::Refill refill, const ModelListSink& sink, ModelListResponse* head,
                    bool* ran_out);

}  // namespace tolvex::client
