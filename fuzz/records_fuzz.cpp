// The decoders of the wire records on arbitrary bytes. A decoded chat
// response must survive a round trip through its encoder, and a decoder may
// only accept what the JSON reader accepts in the same mode.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "client/records.h"
#include "fuzz_check.h"
#include "platform/json/reader.h"

namespace {

using tolvex::fuzz::Check;
namespace client = tolvex::client;
namespace json = tolvex::json;

void ChatResponseRoundTrip(std::string_view in) {
  auto resp = client::DecodeChatResponse(in);
  if (!resp.ok()) return;
  Check(json::Parse(in, json::ParseMode::kFirstValue).ok(),
        "a chat response decodes from text the reader rejects");
  const std::string encoded = client::EncodeChatResponse(resp.value());
  auto again = client::DecodeChatResponse(encoded);
  Check(again.ok(), "an encoded chat response does not decode", encoded,
        again.ok() ? "" : again.error().message());
  Check(client::EncodeChatResponse(again.value()) == encoded,
        "an encoded chat response decodes to another response", encoded);
}

void ModelList(std::string_view in) {
  auto list = client::DecodeModelList(in);
  if (!list.ok()) return;
  Check(json::Parse(in, json::ParseMode::kFirstValue).ok(),
        "a model list decodes from text the reader rejects");
}

void StreamChunk(std::string_view in) {
  auto chunk = client::DecodeStreamChunk(in);
  if (!chunk.ok()) return;
  Check(json::Parse(in, json::ParseMode::kWholeInput).ok(),
        "a stream chunk decodes from text that is not one whole value");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view in(reinterpret_cast<const char*>(data), size);
  ChatResponseRoundTrip(in);
  ModelList(in);
  StreamChunk(in);
  return 0;
}
