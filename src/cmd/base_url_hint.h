#pragma once
// A hint for the usual mistake in the base URL: giving it with the API's
// "/v1" (or a trailing slash), to which the client appends "/v1/models".

#include <string>
#include <string_view>

#include "platform/error.h"

namespace tolvex::cmd {

// base_url without its trailing slashes and then one trailing "/v1" and the
// slashes before it; "" when base_url ends in neither "/" nor "/v1", or
// nothing would be left.
std::string TrimmedBaseURL(std::string_view base_url);

// After a failed model list: when the gateway answered 404 and the base URL
// has such an ending, one yellow line naming the URL requested and the base
// URL to use instead. Nothing otherwise.
void HintBaseURL(const Error& err, std::string_view base_url, std::string_view requested);

}  // namespace tolvex::cmd
