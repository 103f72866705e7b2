#pragma once
// A quick read of a whole chat answer, for the shape gateways send, without
// building a JSON tree.

#include <optional>
#include <string_view>

#include "client/records.h"

namespace tolvex::client {

// Reads body when its first value is one object whose keys are among "id",
// "object", "created", "model", "choices" and "usage" (each choice's among
// "index", "message" and "finish_reason", each message's among "role" and
// "content", the usage's among "prompt_tokens", "completion_tokens" and
// "total_tokens"), every value of its field's type or null, each key once
// and in exact case. What follows that first value is not looked at, as with
// the full decoder. Whatever it reads, DecodeChatResponse reads alike;
// anything else gives nullopt, and the full decoder decides.
std::optional<ChatResponse> ReadChatResponseQuickly(std::string_view body);

}  // namespace tolvex::client
