#pragma once
// Getting an exchange ready for libcurl: the checks made before anything is sent, the limits it
// runs under, and the options every transfer handle carries.

#include <curl/curl.h>

#include <chrono>
#include <optional>
#include <string>

#include "platform/http/exchange.h"
#include "platform/http/transport.h"
#include "platform/http/url.h"

namespace tolvex::http {

// An exchange that passed the checks.
struct Prepared {
  Url url;
  std::string word;  // the method as failure texts name it ("Get", "Post")
  Limits limits;
};

// The last URL parsed well, kept by a thread that sends call after call to one address: parsing
// it costs more than the rest of the request's setup.
struct UrlMemo {
  std::string raw;
  std::optional<Url> url;
};

// Checks req and ctx before anything is sent: on success fills *out (the client's limit, when
// positive, counted from now) and returns nothing; otherwise the failed response the exchange
// ends with at once (bad URL or field, canceled, deadline already passed).
std::optional<Response> Prepare(const Request& req, const Context& ctx,
                                std::chrono::nanoseconds overall_limit, UrlMemo* memo,
                                Prepared* out);

// Sets the options every transfer of ours carries on easy, a handle just reset: no signals,
// errbuf (CURL_ERROR_SIZE bytes, emptied here) for libcurl's messages, and no proxy CONNECT
// headers among the response's.
void ConfigureHandle(CURL* easy, char* errbuf);

// A failed response: outcome, the user's text and the status seen (0 before the headers).
Response Failed(Outcome outcome, std::string text, int status = 0);

// The failed response of an exchange that could not have a descriptor (a socket, an epoll set)
// under the limit on open files: nothing was sent (kSendError), and the error is of kind kIo, a
// local system call's failure, not the road to the server.
Response OutOfDescriptors(std::string text);

}  // namespace tolvex::http
