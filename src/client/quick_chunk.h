#pragma once
// A quick read of one streamed chat chunk, for the shape gateways send on
// every event, without building a JSON tree.

#include <string>
#include <string_view>

namespace tolvex::client {

struct QuickChunk {
  // kUnsure: the payload is not of the plain shape this reader knows (an
  // unknown or repeated key, a key in other letter case, a \u escape, a
  // number that is not a plain integer, bytes that are not UTF-8, anything
  // malformed); the full decoder must decide. kRead: the full decoder would
  // accept the payload, and the fields below say what it would find.
  enum class Verdict { kUnsure, kRead };
  Verdict verdict = Verdict::kUnsure;
  bool has_choice = false;  // "choices" holds at least one element
  std::string content;      // the first choice's delta content, decoded
};

// Reads payload (the text after "data: ") when it is one object whose keys
// are among "id", "object", "created", "model" and "choices", each choice's
// among "index", "delta" and "finish_reason", and each delta's among "role"
// and "content", every value of its field's type or null. Whatever it
// reads, DecodeStreamChunk reads alike; everything else is kUnsure.
QuickChunk ReadChunkQuickly(std::string_view payload);

}  // namespace tolvex::client
