// The record reader against a plain tree-based reference on arbitrary bytes:
// for every wire record that is read, both must give the same record or the
// same error text, and the model list must read alike when its bytes arrive
// in pieces. A chat response that decodes survives a round trip through its
// table.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "client/records.h"
#include "client/tree_reference.h"
#include "fuzz_check.h"

namespace {

using tolvex::Error;
using tolvex::fuzz::Check;
using tolvex::testing::RenderRead;
namespace client = tolvex::client;
namespace json = tolvex::json;

template <typename T>
void Differential(std::string_view in, const json::Table& t, json::ParseMode mode,
                  const char* what) {
  T fast;
  json::PullReader reader(in);
  const std::string got = RenderRead(t, &fast, reader.Read(t, &fast, mode));
  T tree;
  const std::string want =
      RenderRead(t, &tree, tolvex::testing::TreeReference::Read(in, t, &tree, mode));
  Check(got == want, what, got, want);
}

// The model list in pieces whose sizes come from the input's own bytes.
void ModelListInPieces(std::string_view in) {
  std::size_t pos = 0;
  const json::Refill refill = [&](std::string* buf) {
    if (pos >= in.size()) return false;
    const std::size_t n = 1 + static_cast<unsigned char>(in[pos]) % 13;
    buf->append(in.substr(pos, n));
    pos += n;
    return true;
  };
  std::vector<client::ModelEntry> kept;
  const client::ModelListSink sink{[&] { kept.clear(); },
                                   [&](client::ModelEntry&& e) {
                                     kept.push_back(std::move(e));
                                     return Error::Ok();
                                   }};
  client::ModelListResponse head;
  bool ran_out = false;
  const Error err = client::ReadModelList(refill, sink, &head, &ran_out);
  if (head.Data) head.Data = std::move(kept);
  const std::string got = RenderRead(client::kModelListTable, &head, err);
  client::ModelListResponse tree;
  const std::string want =
      RenderRead(client::kModelListTable, &tree,
                 tolvex::testing::TreeReference::Read(in, client::kModelListTable, &tree,
                                                      json::ParseMode::kFirstValue));
  Check(got == want, "a model list read in pieces differs", got, want);
}

void ChatResponseRoundTrip(std::string_view in) {
  auto resp = client::DecodeChatResponse(in);
  if (!resp.ok()) return;
  const std::string encoded = client::EncodeChatResponse(resp.value());
  auto again = client::DecodeChatResponse(encoded);
  Check(again.ok(), "an encoded chat response does not decode", encoded,
        again.ok() ? "" : again.error().message());
  Check(client::EncodeChatResponse(again.value()) == encoded,
        "an encoded chat response decodes to another response", encoded);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view in(reinterpret_cast<const char*>(data), size);
  Differential<client::ChatResponse>(in, client::kChatResponseTable, json::ParseMode::kFirstValue,
                                     "a chat response differs from the tree reference");
  Differential<client::ModelListResponse>(in, client::kModelListTable, json::ParseMode::kFirstValue,
                                          "a model list differs from the tree reference");
  Differential<client::StreamChunk>(in, client::kStreamChunkTable, json::ParseMode::kWholeInput,
                                    "a stream chunk differs from the tree reference");
  ModelListInPieces(in);
  ChatResponseRoundTrip(in);
  return 0;
}
