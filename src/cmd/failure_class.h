#pragma once
// The name of what went wrong with a call: one class per failed call and a
// warning for a success that deserves one. Both are decided from the error's
// kind, its status and its stage, and from the answer's fields; never from
// the words of a text.

#include <string_view>

#include "client/records.h"
#include "platform/error.h"

namespace tolvex::cmd {

// The class of a failed call:
//   auth (401, 403), not_found (404), rate_limited (429), bad_request (400,
//   422), upstream (5xx, and an error inside a 200 answer), other_status (any
//   other status); connect (refused, reset, DNS, TLS, a connection closed or
//   broken, while sending or while reading); timeout_headers and timeout_body
//   (the call's deadline or the client's limit passed before the response
//   headers, or while the body was being read); bad_reply (an answer that
//   does not decode or is too large); canceled (interrupted).
std::string_view FailureClass(const Error& error);

// The warning of a successful call, or empty: empty_output when the first
// choice (or the absence of any) gives no content and no reasoning;
// truncated when its finish reason is "length".
std::string_view SuccessWarning(const client::ChatResponse& answer);

// Every class and warning above, in that order: for help texts and checks.
inline constexpr std::string_view kFailureClasses[] = {
    "auth",    "not_found",       "rate_limited", "bad_request", "upstream", "other_status",
    "connect", "timeout_headers", "timeout_body", "bad_reply",   "canceled"};
inline constexpr std::string_view kWarnings[] = {"empty_output", "truncated"};

}  // namespace tolvex::cmd
