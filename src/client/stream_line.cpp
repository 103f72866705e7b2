#include "client/stream_line.h"

#include "client/answer_error.h"
#include "client/records.h"
#include "platform/text/unicode.h"

namespace tolvex::client {
namespace {

// The reasoning piece of a delta, whichever member the gateway fills.
std::string ReasoningOf(StreamDelta& d) {
  if (!d.ReasoningContent.empty()) return std::move(d.ReasoningContent);
  if (!d.Reasoning.empty()) return std::move(d.Reasoning);
  std::string joined;
  if (d.ReasoningDetails) {
    for (const ReasoningDetail& item : *d.ReasoningDetails) joined += item.Text;
  }
  return joined;
}

// A measured chunk: the content as in the plain reading, plus what the
// measurement needs. Any of it makes the event worth handing on.
StreamLine Measured(StreamChunk& chunk) {
  StreamLine out;
  if (chunk.Choices && !chunk.Choices->empty()) {
    StreamChoice& first = (*chunk.Choices)[0];
    out.piece = std::move(first.Delta.Content);
    out.reasoning = ReasoningOf(first.Delta);
    out.finish_reason = std::move(first.FinishReason);
  }
  out.prompt_tokens = chunk.Usage.PromptTokens;
  out.completion_tokens = chunk.Usage.CompletionTokens;
  out.reasoning_tokens = chunk.Usage.CompletionDetails.ReasoningTokens;
  if (!out.piece.empty() || !out.reasoning.empty() || !out.finish_reason.empty() ||
      out.completion_tokens || out.prompt_tokens || out.reasoning_tokens) {
    out.kind = StreamLine::Kind::kPiece;
  }
  return out;
}

StreamLine Line(StreamLine::Kind kind, std::string piece = {}) {
  StreamLine out;
  out.kind = kind;
  out.piece = std::move(piece);
  return out;
}

}  // namespace

StreamLine ParseStreamLine(std::string_view line, bool measured) {
  constexpr std::string_view kField = "data:";
  const std::string_view trimmed = text::TrimSpace(line);
  if (trimmed.substr(0, kField.size()) != kField) return {};
  std::string_view payload = trimmed.substr(kField.size());
  if (!payload.empty() && payload.front() == ' ') payload.remove_prefix(1);
  if (payload == "[DONE]") return Line(StreamLine::Kind::kDone);
  ErrorOr<StreamChunk> chunk = DecodeStreamChunk(payload, measured);
  // A reasoning member of a shape not read here (an object, say) must not
  // cost the chunk its content: read as a plain chunk then.
  if (measured && !chunk.ok()) {
    chunk = DecodeStreamChunk(payload);
    measured = false;
  }
  const bool has_choice = chunk.ok() && chunk.value().Choices && !chunk.value().Choices->empty();
  if (measured && chunk.ok()) {
    StreamLine out = Measured(chunk.value());
    if (out.kind == StreamLine::Kind::kPiece || has_choice) return out;
  } else if (has_choice) {
    std::string piece = std::move((*chunk.value().Choices)[0].Delta.Content);
    if (piece.empty()) return {};
    return Line(StreamLine::Kind::kPiece, std::move(piece));
  }
  // Only a payload without a choice can carry an error, so chunks of an
  // answer never pay for the second reading.
  if (IsErrorAnswer(payload, json::ParseMode::kWholeInput)) {
    return Line(StreamLine::Kind::kError, std::string(payload));
  }
  return {};
}

}  // namespace tolvex::client
