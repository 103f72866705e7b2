#include "client/stream_line.h"

#include "client/records.h"
#include "platform/text/unicode.h"

namespace tolvex::client {

StreamLine ParseStreamLine(std::string_view line) {
  constexpr std::string_view kPrefix = "data: ";
  const std::string_view trimmed = text::TrimSpace(line);
  if (trimmed.substr(0, kPrefix.size()) != kPrefix) return {};
  const std::string_view payload = trimmed.substr(kPrefix.size());
  if (payload == "[DONE]") return {StreamLine::Kind::kDone, {}};
  Result<StreamChunk> chunk = DecodeStreamChunk(payload);
  if (!chunk.ok()) return {};
  auto& choices = chunk.value().Choices;
  if (!choices || choices->empty()) return {};
  std::string piece = std::move((*choices)[0].Delta.Content);
  if (piece.empty()) return {};
  return {StreamLine::Kind::kPiece, std::move(piece)};
}

}  // namespace tolvex::client
