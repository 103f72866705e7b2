#pragma once
// The meaning of one line of a server-sent event stream of chat chunks.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tolvex::client {

struct StreamLine {
  enum class Kind { kSkip, kPiece, kDone, kError };
  Kind kind = Kind::kSkip;
  std::string
      piece;  // kPiece: the content piece (never empty unless measured); kError: the payload
  // Measured lines only (kPiece then also stands for an event that carries
  // nothing but these): the reasoning piece, the first choice's finish
  // reason, and the usage counts when the event has them.
  std::string reasoning{};
  std::string finish_reason{};
  std::optional<int64_t> prompt_tokens{};
  std::optional<int64_t> completion_tokens{};
  std::optional<int64_t> reasoning_tokens{};
};

// Reads one line (with or without its line feed): trimmed of Unicode white
// space; a data line is "data:" and its payload, one space after the colon
// taken away. The payload "[DONE]" ends the stream; one that is exactly one
// JSON chunk with at least one choice and a non-empty content in the first
// choice's delta gives that piece; one that is an error answer (IsErrorAnswer)
// fails the call. Every other line is skipped.
// `measured` also reads the reasoning piece of the first choice (its
// "reasoning_content", "reasoning" or the texts of its "reasoning_details"
// items, the first of these that is not empty), its finish reason and the
// chunk's usage, which may come in a chunk without choices.
StreamLine ParseStreamLine(std::string_view line, bool measured = false);

}  // namespace tolvex::client
