#include "client/records.h"

#include <optional>
#include <utility>
#include <vector>

#include "client/quick_chat_response.h"
#include "client/quick_model_list.h"
#include "platform/json/decode.h"
#include "platform/json/reader.h"
#include "platform/json/writer.h"

namespace tolvex::client {
namespace {

using json::Decoder;
using json::Writer;

void WriteMessage(Writer& w, const Message& m) {
  w.BeginObject();
  w.Key("role");
  w.String(m.Role);
  w.Key("content");
  w.String(m.Content);
  w.EndObject();
}

void ReadMessage(Decoder& d, const json::Value& v, Message* m, std::string_view what) {
  d.Fields(v, {"role", "content"}, what, [&](std::size_t field, const json::Value& x) {
    if (field == 0) d.String(x, &m->Role, "role");
    if (field == 1) d.String(x, &m->Content, "content");
  });
}

void ReadUsage(Decoder& d, const json::Value& v, ChatUsage* u) {
  d.Fields(v, {"prompt_tokens", "completion_tokens", "total_tokens"}, "usage",
           [&](std::size_t field, const json::Value& x) {
             if (field == 0) d.Int64(x, &u->PromptTokens, "prompt_tokens");
             if (field == 1) d.Int64(x, &u->CompletionTokens, "completion_tokens");
             if (field == 2) d.Int64(x, &u->TotalTokens, "total_tokens");
           });
}

void ReadChatChoice(Decoder& d, const json::Value& v, ChatChoice* c) {
  d.Fields(v, {"index", "message", "finish_reason"}, "choices",
           [&](std::size_t field, const json::Value& x) {
             if (field == 0) d.Int64(x, &c->Index, "index");
             if (field == 1) ReadMessage(d, x, &c->Message, "message");
             if (field == 2) d.String(x, &c->FinishReason, "finish_reason");
           });
}

void ReadStreamChoice(Decoder& d, const json::Value& v, StreamChoice* c) {
  d.Fields(v, {"index", "delta", "finish_reason"}, "choices",
           [&](std::size_t field, const json::Value& x) {
             if (field == 0) d.Int64(x, &c->Index, "index");
             if (field == 1) {
               d.Fields(x, {"role", "content"}, "delta", [&](std::size_t f, const json::Value& y) {
                 if (f == 0) d.String(y, &c->Delta.Role, "role");
                 if (f == 1) d.String(y, &c->Delta.Content, "content");
               });
             }
             if (field == 2) d.String(x, &c->FinishReason, "finish_reason");
           });
}

void ReadModelEntry(Decoder& d, const json::Value& v, ModelEntry* e) {
  d.Fields(v, {"id", "object", "created", "owned_by", "permission"}, "data",
           [&](std::size_t field, const json::Value& x) {
             switch (field) {
               case 0:
                 d.String(x, &e->ID, "id");
                 break;
               case 1:
                 d.String(x, &e->Object, "object");
                 break;
               case 2:
                 d.Int64(x, &e->Created, "created");
                 break;
               case 3:
                 d.String(x, &e->OwnedBy, "owned_by");
                 break;
               case 4:
                 d.List(x, &e->Permission, "permission",
                        [](const json::Value& item, json::Value* out) { *out = item; });
                 break;
             }
           });
}

// Parses `text` and fills a record with `read`; the first mismatch fails the read.
template <typename T, typename F>
Result<T> DecodeWith(std::string_view text, json::ParseMode mode, F read) {
  Result<json::Value> parsed = json::Parse(text, mode);
  if (!parsed.ok()) return parsed.error();
  Decoder d;
  T record;
  read(d, parsed.value(), &record);
  if (!d.ok()) return d.error();
  return record;
}

// The position of `value` among the member values of the object `obj`.
std::size_t MemberIndex(const json::Value& obj, const json::Value& value) {
  std::size_t i = 0;
  while (&obj.members[i].second != &value) ++i;
  return i;
}

// The model list read element by element, so that a long list is never held as parsed
// values all at once. Gives nullopt on any failure, of syntax or of type, so that the
// whole-document read can report it exactly; on success the result equals that read's.
std::optional<ModelListResponse> DecodeModelListStreamed(std::string_view body) {
  // Entries per array-valued top-level member, by member position. Arrays under keys
  // other than "data" are decoded too and never used: a mismatch among them only sends
  // the read down the exact path.
  Decoder elements;
  std::vector<std::pair<std::size_t, std::vector<ModelEntry>>> lists;
  const json::MemberElementSink sink = [&](std::size_t member, std::string_view,
                                           json::Value&& item) {
    if (lists.empty() || lists.back().first != member) {
      lists.push_back({member, {}});
      // Room for one entry per kEntryBytesHint bytes of body spares a long list its
      // regrowth; room never used costs no memory pages, and shorter entries regrow.
      lists.back().second.reserve(body.size() / kEntryBytesHint);
    }
    ReadModelEntry(elements, item, &lists.back().second.emplace_back());
  };
  Result<json::Value> parsed = json::Parse(body, json::ParseMode::kFirstValue, sink);
  if (!parsed.ok() || !elements.ok()) return std::nullopt;

  const json::Value& top = parsed.value();
  Decoder d;
  ModelListResponse r;
  d.Fields(top, {"object", "data"}, "model list", [&](std::size_t field, const json::Value& x) {
    if (field == 0) d.String(x, &r.Object, "object");
    if (field != 1) return;
    if (x.kind != json::Value::Kind::kArray) {  // null, or a mismatch
      d.List(x, &r.Data, "data", [](const json::Value&, ModelEntry*) {});
      return;
    }
    r.Data.emplace();  // an array whose elements never reached the sink is empty
    const std::size_t member = MemberIndex(top, x);
    for (auto& [index, entries] : lists) {
      if (index == member) r.Data = std::move(entries);
    }
  });
  if (!d.ok()) return std::nullopt;
  return r;
}

}  // namespace

Result<std::string> EncodeChatRequest(const ChatRequest& req) {
  Writer w(Writer::Style::kCompact);
  w.BeginObject();
  w.Key("model");
  w.String(req.Model);
  w.Key("messages");
  w.BeginArray();
  for (const Message& m : req.Messages) WriteMessage(w, m);
  w.EndArray();
  if (req.MaxTokens != 0) {
    w.Key("max_tokens");
    w.Int64(req.MaxTokens);
  }
  if (req.Temperature != 0) {  // also leaves out -0.0
    w.Key("temperature");
    w.Double(req.Temperature);
  }
  if (req.Stream) {
    w.Key("stream");
    w.Bool(true);
  }
  w.EndObject();
  if (!w.error().ok()) return w.error();
  return w.str();
}

std::string EncodeChatResponse(const ChatResponse& resp) {
  Writer w(Writer::Style::kCompact);
  w.BeginObject();
  w.Key("id");
  w.String(resp.ID);
  w.Key("object");
  w.String(resp.Object);
  w.Key("created");
  w.Int64(resp.Created);
  w.Key("model");
  w.String(resp.Model);
  w.Key("choices");
  if (!resp.Choices) {
    w.Null();
  } else {
    w.BeginArray();
    for (const ChatChoice& c : *resp.Choices) {
      w.BeginObject();
      w.Key("index");
      w.Int64(c.Index);
      w.Key("message");
      WriteMessage(w, c.Message);
      w.Key("finish_reason");
      w.String(c.FinishReason);
      w.EndObject();
    }
    w.EndArray();
  }
  w.Key("usage");
  w.BeginObject();
  w.Key("prompt_tokens");
  w.Int64(resp.Usage.PromptTokens);
  w.Key("completion_tokens");
  w.Int64(resp.Usage.CompletionTokens);
  w.Key("total_tokens");
  w.Int64(resp.Usage.TotalTokens);
  w.EndObject();
  w.EndObject();
  return w.str();
}

Result<ChatResponse> DecodeChatResponse(std::string_view body) {
  if (std::optional<ChatResponse> quick = ReadChatResponseQuickly(body)) return std::move(*quick);
  return DecodeWith<ChatResponse>(
      body, json::ParseMode::kFirstValue, [](Decoder& d, const json::Value& v, ChatResponse* r) {
        d.Fields(v, {"id", "object", "created", "model", "choices", "usage"}, "response",
                 [&](std::size_t field, const json::Value& x) {
                   switch (field) {
                     case 0:
                       d.String(x, &r->ID, "id");
                       break;
                     case 1:
                       d.String(x, &r->Object, "object");
                       break;
                     case 2:
                       d.Int64(x, &r->Created, "created");
                       break;
                     case 3:
                       d.String(x, &r->Model, "model");
                       break;
                     case 4:
                       d.List(x, &r->Choices, "choices",
                              [&](const json::Value& item, ChatChoice* c) {
                                ReadChatChoice(d, item, c);
                              });
                       break;
                     case 5:
                       ReadUsage(d, x, &r->Usage);
                       break;
                   }
                 });
      });
}

Result<ModelListResponse> DecodeModelList(std::string_view body) {
  // The plain shape is read without trees; then a read that decodes entry by
  // entry; the whole-document read only when both give up.
  if (std::optional<ModelListResponse> quick = ReadModelListQuickly(body)) return std::move(*quick);
  if (std::optional<ModelListResponse> streamed = DecodeModelListStreamed(body)) {
    return std::move(*streamed);
  }
  return DecodeWith<ModelListResponse>(
      body, json::ParseMode::kFirstValue,
      [](Decoder& d, const json::Value& v, ModelListResponse* r) {
        d.Fields(v, {"object", "data"}, "model list", [&](std::size_t field, const json::Value& x) {
          if (field == 0) d.String(x, &r->Object, "object");
          if (field == 1) {
            d.List(x, &r->Data, "data",
                   [&](const json::Value& item, ModelEntry* e) { ReadModelEntry(d, item, e); });
          }
        });
      });
}

Result<StreamChunk> DecodeStreamChunk(std::string_view payload) {
  return DecodeWith<StreamChunk>(
      payload, json::ParseMode::kWholeInput, [](Decoder& d, const json::Value& v, StreamChunk* c) {
        d.Fields(v, {"id", "object", "created", "model", "choices"}, "chunk",
                 [&](std::size_t field, const json::Value& x) {
                   switch (field) {
                     case 0:
                       d.String(x, &c->ID, "id");
                       break;
                     case 1:
                       d.String(x, &c->Object, "object");
                       break;
                     case 2:
                       d.Int64(x, &c->Created, "created");
                       break;
                     case 3:
                       d.String(x, &c->Model, "model");
                       break;
                     case 4:
                       d.List(x, &c->Choices, "choices",
                              [&](const json::Value& item, StreamChoice* s) {
                                ReadStreamChoice(d, item, s);
                              });
                       break;
                   }
                 });
      });
}

}  // namespace tolvex::client
