#pragma once
// The record call-all keeps of each model it called, and its one table: the
// table drives the record's JSON form (written and read back), so a member is
// listed here and nowhere else.

#include <chrono>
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
};
inline constexpr json::Table kResultTable{"result", kResultFields};

}  // namespace tolvex::cmd
