/*
 * Fills a ChatResponse straight from the body in one forward pass, with nested readers sharing a
 * single scanner. A false from any of them travels up through the levels, and the partly filled
 * record is then dropped for nullopt. The field number a callback gets is the key's position in
 * the list passed to ReadObject, so the list and the branches must change together.
 */
#include "client/quick_chat_response.h"

#include <vector>

#include "client/quick_scanner.h"

namespace tolvex::client {
namespace {

bool ReadMessage(quick::Scanner& s, Message* m) {
  // A null message counts as read and leaves both members as they were.
  if (s.TakeNull()) return true;
  return quick::ReadObject(s, {"role", "content"}, [&](std::size_t field) {
    return quick::ReadStringOrNull(s, field == 0 ? &m->Role : &m->Content);
  });
}

bool ReadChoice(quick::Scanner& s, ChatChoice* c) {
  return quick::ReadObject(s, {"index", "message", "finish_reason"}, [&](std::size_t field) {
    if (field == 0) return quick::ReadIntegerOrNull(s, &c->Index);
    if (field == 1) return ReadMessage(s, &c->Message);
    return quick::ReadStringOrNull(s, &c->FinishReason);
  });
}

// Keeps null and [] apart: null leaves the optional without a value, [] gives it an empty vector.
bool ReadChoices(quick::Scanner& s, std::optional<std::vector<ChatChoice>>* out) {
  if (s.TakeNull()) {
    out->reset();
    return true;
  }
  if (!s.Take('[')) return false;
  out->emplace();
  if (s.Next(']')) return true;
  // The list is known not to be empty here, so one choice is read before a comma is looked for,
  // and each comma calls for another.
  do {
    if (s.PeekNull()) return false;  // a null choice: left to the full decoder
    // The element is added before it is read; a failure may leave it half filled, which does no
    // harm because the whole record is discarded.
    if (!ReadChoice(s, &(*out)->emplace_back())) return false;
  } while (s.Next(','));
  return s.Take(']');
}

bool ReadUsage(quick::Scanner& s, ChatUsage* u) {
  if (s.TakeNull()) return true;
  return quick::ReadObject(
      s, {"prompt_tokens", "completion_tokens", "total_tokens"}, [&](std::size_t field) {
        // Same order as the keys above: field 1, "completion_tokens", goes to CompletionTokens.
        std::int64_t* const targets[] = {&u->PromptTokens, &u->CompletionTokens, &u->TotalTokens};
        return quick::ReadIntegerOrNull(s, targets[field]);
      });
}

}  // namespace

std::optional<ChatResponse> ReadChatResponseQuickly(std::string_view body) {
  ChatResponse r;
  quick::Scanner s(body);
  const bool read = quick::ReadObject(s, {"id", "object", "created", "model", "choices", "usage"},
                                      [&](std::size_t field) {
                                        switch (field) {
                                          case 0:
                                            return quick::ReadStringOrNull(s, &r.ID);
                                          case 1:
                                            return quick::ReadStringOrNull(s, &r.Object);
                                          case 2:
                                            return quick::ReadIntegerOrNull(s, &r.Created);
                                          case 3:
                                            return quick::ReadStringOrNull(s, &r.Model);
                                          case 4:
                                            return ReadChoices(s, &r.Choices);
                                          default:
                                            return ReadUsage(s, &r.Usage);
                                        }
                                      });
  if (!read) return std::nullopt;
  return r;
}

}  // namespace tolvex::client
