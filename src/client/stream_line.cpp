#include "client/stream_line.h"

#include "client/answer_error.h"
#include "client/records.h"
#include "platform/text/unicode.h"

namespace tolvex::client {

StreamLine ParseStreamLine(std::string_view line) {
  constexpr std::string_view kField = "data:";
  const std::string_view trimmed = text::TrimSpace(line);
  if (trimmed.substr(0, kField.size()) != kField) return {};
  std::string_view payload = trimmed.substr(kField.size());
  if (!payload.empty() && payload.front() == ' ') payload.remove_prefix(1);
  if (payload == "[DONE]") return {StreamLine::Kind::kDone, {}};
  Result<StreamChunk> chunk = DecodeStreamChunk(payload);
  if (chunk.ok() && chunk.value().Choices && !chunk.value().Choices->empty()) {
    std::string piece = std::move((*chunk.value().Choices)[0].Delta.Content);
    if (piece.empty()) return {};
    return {StreamLine::Kind::kPiece, std::move(piece)};
  }
  // Only a payload without a choice can carry an error, so chunks of an
  // answer never pay for the second reading.
  if (IsErrorAnswer(payload, json::ParseMode::kWholeInput)) {
    return {StreamLine::Kind::kError, std::string(payload)};
  }
  return {};
}

}  // namespace tolvex::client
