#pragma once
// Naming how a transfer ended: the outcome and the user's text of an exchange that libcurl ran.

#include <curl/curl.h>

#include <string>

#include "platform/http/exchange.h"
#include "platform/http/prepare.h"
#include "platform/http/request_setup.h"
#include "platform/http/transport.h"

namespace tolvex::http {

// The response for the exchange prepared as p that ran on easy (errbuf its error buffer, guard
// its resend guard) and ended as r; raw_url is the request's URL as the caller wrote it.
// Failures before the headers name the method and the URL, failures in the body do not.
Response Classify(const ExchangeResult& r, CURL* easy, const char* errbuf, const ResendGuard& guard,
                  const Prepared& p, const std::string& raw_url);

}  // namespace tolvex::http
