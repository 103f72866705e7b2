/*
 * Turns the way a transfer ended into the one Response its caller gets. The recorded ending is
 * judged first, and libcurl's result code counts only when libcurl itself finished the transfer.
 * Failure causes are built from what the easy handle still knows about its last transfer, so
 * classification has to happen before that handle is reset or given another request, as
 * Worker::End does before the slot is filled again.
 */
#include "platform/http/outcome.h"

#include "platform/http/failure_text.h"
#include "platform/http/prepare.h"

namespace tolvex::http {
namespace {

// Where the failed transfer was trying to connect, as "ip:port".
std::string PeerAddress(CURL* easy, const Url& url) {
  char* ip = nullptr;
  long port = 0;
  curl_easy_getinfo(easy, CURLINFO_PRIMARY_IP, &ip);
  curl_easy_getinfo(easy, CURLINFO_PRIMARY_PORT, &port);
  std::string host = ip && *ip ? std::string(ip) : url.host;
  // Brackets keep an IPv6 address apart from the port: "::1" with port 443 gives "[::1]:443". A
  // host already bracketed in the URL stays as it is.
  if (host.find(':') != std::string::npos && host.front() != '[') host = "[" + host + "]";
  // With no port reported by libcurl, the URL's own port is used, else the scheme's default.
  if (port == 0) {
    port = !url.port.empty() ? std::stol(url.port) : (url.scheme == "https" ? 443 : 80);
  }
  return host + ":" + std::to_string(port);
}

CurlFailure DescribeFailure(CURL* easy, const char* errbuf, CURLcode code, const ResendGuard& guard,
                            const Url& url) {
  CurlFailure f;
  f.code = code;
  curl_easy_getinfo(easy, CURLINFO_OS_ERRNO, &f.os_errno);
  if (code == CURLE_ABORTED_BY_CALLBACK && guard.refused != CURLE_OK) {
    f.code = guard.refused;  // the attempt made, not the one refused
    f.os_errno = guard.os_errno;
  }
  f.detail = errbuf;
  f.host = url.host;
  f.address = PeerAddress(easy, url);
  return f;
}

}  // namespace

Response Classify(const ExchangeResult& r, CURL* easy, const char* errbuf, const ResendGuard& guard,
                  const Prepared& p, const std::string& raw_url) {
  // Once the headers are in, a failure keeps the received status and its text carries no method or
  // URL.
  const bool body = r.headers_done;
  auto fail = [&](Outcome before, Outcome in_body, std::string_view before_cause,
                  std::string_view body_text) {
    if (body) return Failed(in_body, std::string(body_text), r.status);
    return Failed(before, RequestFailureText(p.word, raw_url, before_cause));
  };
  switch (r.ending) {
    case Ending::kStoppedByCaller:
    // The exception itself travels separately in the result's thrown field, which Worker::End
    // hands on to be rethrown after the batch.
    case Ending::kCallbackThrew: {
      Response ok;
      ok.status = r.status;
      ok.outcome = Outcome::kStoppedByCaller;
      return ok;
    }
    case Ending::kCanceled:
      return fail(Outcome::kCanceledBeforeHeaders, Outcome::kCanceledInBody, kCanceledText,
                  kCanceledText);
    case Ending::kContextDeadline:
      return fail(Outcome::kDeadlineBeforeHeaders, Outcome::kDeadlineInBody, kDeadlineText,
                  kDeadlineText);
    case Ending::kClientLimit:
      return fail(Outcome::kLimitBeforeHeaders, Outcome::kLimitInBody, kLimitAwaitingHeadersText,
                  kLimitReadingBodyText);
    case Ending::kFinished:
      break;
  }
  // libcurl takes a connection closed inside the header block for the end of the response.
  if (r.code == CURLE_OK && !r.headers_done) {
    return Failed(Outcome::kSendError, RequestFailureText(p.word, raw_url, "unexpected EOF"));
  }
  if (r.code == CURLE_OK) {
    Response ok;
    ok.status = r.status;
    return ok;
  }
  if (!body && IsOutOfDescriptors(r.socket_errno)) {
    return OutOfDescriptors(RequestFailureText(
        p.word, raw_url,
        "dial tcp " + PeerAddress(easy, p.url) + ": socket: " + ErrnoText(r.socket_errno)));
  }
  const std::string cause = TransportCause(DescribeFailure(easy, errbuf, r.code, guard, p.url));
  return fail(Outcome::kSendError, Outcome::kBodyBroken, cause, cause);
}

}  // namespace tolvex::http
