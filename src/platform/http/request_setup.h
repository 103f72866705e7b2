#pragma once
// Turning a Request into libcurl options, sending exactly the headers the caller set plus the
// few the protocol needs (Host, Content-Length, User-Agent).

#include <curl/curl.h>

#include <memory>
#include <string>

#include "platform/error.h"
#include "platform/http/transport.h"

namespace tolvex::http {

// Sent when the request sets no User-Agent of its own.
inline constexpr const char* kUserAgent = "tolvex-cli";

// Fails, with the bare cause as the message, when the method or a header of req would corrupt
// the request head: a method that is not a token, a header name that is not a token, a header
// value holding a control character other than tab.
Error CheckRequestFields(const Request& req);

struct SlistFree {
  void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};
using HeaderList = std::unique_ptr<curl_slist, SlistFree>;

// Sets the URL, method, body and headers of req on easy, a handle just reset. The returned list
// and req (its body is not copied) must outlive the transfer. Fails only when out of memory.
Result<HeaderList> ConfigureRequest(CURL* easy, const Request& req, const std::string& wire_url);

}  // namespace tolvex::http
