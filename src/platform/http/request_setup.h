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
// Every transfer so configured needs GuardResend as well.
ErrorOr<HeaderList> ConfigureRequest(CURL* easy, const Request& req, const std::string& wire_url);

// True when a handle set up by ConfigureRequest for `done` serves `next` once RefreshBody has
// pointed it at next's body: the same method, URL and headers, and a body on both or neither.
bool SameShape(const Request& done, const Request& next);
// Points easy, set up for a request of the same shape as req, at req's body (which must outlive
// the transfer, as for ConfigureRequest).
void RefreshBody(CURL* easy, const Request& req);

// libcurl sends a request again, on a fresh connection, when a reused connection ended without a
// byte of an answer. The guard lets it do so only when that is no resend: for a request of which
// no byte was written yet, and once for a GET or HEAD without a body. Any other request could
// have reached the server already (a gateway bills every chat), so the transfer fails instead,
// with the failure of the one attempt made. Set up by GuardResend; lives as long as the transfer.
struct ResendGuard {
  CURL* easy = nullptr;
  const char* errbuf = nullptr;  // the transfer's error buffer
  bool idempotent = false;
  int attempts = 0;
  // Once a resend was refused: how the attempt made ended, CURLE_GOT_NOTHING (closed before any
  // byte of an answer) or CURLE_RECV_ERROR with os_errno; CURLE_OK otherwise.
  CURLcode refused = CURLE_OK;
  long os_errno = 0;
};

// Installs guard on easy for req's transfer; errbuf is the buffer given as CURLOPT_ERRORBUFFER.
void GuardResend(CURL* easy, const Request& req, const char* errbuf, ResendGuard* guard);

}  // namespace tolvex::http
