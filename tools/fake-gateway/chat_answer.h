// Turns a model's Behaviour into the answer to one chat request.
#pragma once

#include <string>

#include "response.h"
#include "scenario.h"

namespace fake {

// What the answer depends on from the request itself.
struct ChatCall {
  std::string model;
  bool stream = false;
  long long prompt_words = 0;   // default prompt token count
  long long id = 0;             // the N of "chatcmpl-N"
  bool real_shapes = false;     // with the members hosted services add
  bool stream_options = false;  // the request has "stream_options"
  bool include_usage = false;   // ... asking for "include_usage": true
};

// The answer to `call` under `b`, random faults applied. The caller sets
// keep_alive.
Response BuildChatResponse(const Behaviour& b, const ChatCall& call);

}  // namespace fake
