#pragma once
// Gateways that meet an upstream failure often still answer with status 200
// and put the failure where the answer would be: a stream event or a whole
// body {"error":{...}} without choices. Such an answer is a failed call.

#include <string_view>

#include "platform/error.h"
#include "platform/json/reader.h"

namespace tolvex::client {

// True when the JSON value of text (read under mode) is an object with a
// non-null "error" member and no choice: "choices" absent, null, empty or not
// a list. Keys match as the record readers match them, exactly or under case
// folding, the last match counting. Text that is not JSON is no error answer.
bool IsErrorAnswer(std::string_view text, json::ParseMode mode);

// The gateway error "API错误 %d: %s", of kind ErrorKind::kHttpStatus: for an
// error status with its body, and for an error answer with status 200 and the
// answer as the gateway sent it. Put together without a formatting pass: the
// body may be as long as kErrorBodyMaxBytes.
Error GatewayError(int status, std::string_view body);

}  // namespace tolvex::client
