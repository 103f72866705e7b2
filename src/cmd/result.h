#pragma once
// The record call-all keeps of each model it called, and its one table: the
// table drives the record's JSON form (written and read back), so a member is
// listed here and nowhere else.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "platform/json/table.h"

namespace tolvex::cmd {

// One model's outcome; also the member order of its JSON form.
struct Result {
  std::string Model;                   // "model": the ID as the gateway lists it
  std::string Provider;                // "provider"
  std::string Channel;                 // "channel"
  std::string Content;                 // "content": first choice's text on success
  std::chrono::nanoseconds Latency{};  // "latency": nanoseconds as an integer
  int64_t TokensIn = 0;                // "tokens_in"
  int64_t TokensOut = 0;               // "tokens_out"
  std::string Error;                   // "error", left out when empty
  bool Success = false;                // "success"
  std::string ResponseTime;            // "response_time": Latency's text form, not rounded

  // Members added by later features follow here as std::optional<T>: they are
  // left out of every form while absent, so records without them keep their
  // bytes. Each gets its row at the end of kResultFields.

  // The failure's class (cmd/failure_class.h). Set for every failed call;
  // the command keeps it only when the record is to carry it.
  std::optional<std::string> ErrorClass;  // "error_class"
  // A success's warning, when it has one; kept likewise.
  std::optional<std::string> Warning;  // "warning"

  // The measurement of a call, with --stream, --repeat or --warmup only.
  // Times run from the slot being taken, as Latency does.
  std::optional<std::chrono::nanoseconds> Ttft;  // "ttft": first content or reasoning piece
  std::optional<std::chrono::nanoseconds> Ttfc;  // "ttfc": first content piece
  // "tokens_estimated": true when TokensOut counts the pieces, the gateway
  // having sent no usage.
  std::optional<bool> TokensEstimated;
  std::optional<std::chrono::nanoseconds> Tpot;  // "tpot": (Latency - Ttft) / (TokensOut - 1)
  std::optional<double> TokensPerS;              // "tokens_per_s": 1 s / Tpot
  std::optional<std::string> Reasoning;          // "reasoning": the reasoning text
  std::optional<int64_t> ReasoningTokens;        // "reasoning_tokens", from the usage
  std::optional<std::string> FinishReason;       // "finish_reason"
  std::optional<int64_t> Run;                    // "run": 1..N of the model's recorded calls
};

// The record's members in their written order.
inline constexpr json::Field kResultFields[] = {
    json::Member<&Result::Model>("model"),
    json::Member<&Result::Provider>("provider"),
    json::Member<&Result::Channel>("channel"),
    json::Member<&Result::Content>("content"),
    json::Member<&Result::Latency>("latency"),
    json::Member<&Result::TokensIn>("tokens_in"),
    json::Member<&Result::TokensOut>("tokens_out"),
    json::Member<&Result::Error>("error", /*omit_empty=*/true),
    json::Member<&Result::Success>("success"),
    json::Member<&Result::ResponseTime>("response_time"),
    json::Member<&Result::ErrorClass>("error_class"),
    json::Member<&Result::Warning>("warning"),
    json::Member<&Result::Ttft>("ttft"),
    json::Member<&Result::Ttfc>("ttfc"),
    json::Member<&Result::TokensEstimated>("tokens_estimated"),
    json::Member<&Result::Tpot>("tpot"),
    json::Member<&Result::TokensPerS>("tokens_per_s"),
    json::Member<&Result::Reasoning>("reasoning"),
    json::Member<&Result::ReasoningTokens>("reasoning_tokens"),
    json::Member<&Result::FinishReason>("finish_reason"),
    json::Member<&Result::Run>("run"),
};
inline constexpr json::Table kResultTable{"result", kResultFields};

// The rows of kResultFields from "ttft" on: the measured members, which only
// runs that measure fill.
inline constexpr std::size_t kFirstMeasuredField = 12;
static_assert(kResultFields[kFirstMeasuredField].key == "ttft");

}  // namespace tolvex::cmd
