#include "platform/http/client.h"

#include <mutex>
#include <optional>

#include "platform/http/exchange.h"
#include "platform/http/failure_text.h"
#include "platform/http/handle_pool.h"
#include "platform/http/request_setup.h"
#include "platform/http/url.h"
#include "platform/text/quote.h"

namespace tolvex::http {
namespace {

Response Failed(Outcome outcome, std::string text, int status = 0) {
  Response r;
  r.status = status;
  r.outcome = outcome;
  r.error = Error(std::move(text));
  return r;
}

// Where the failed transfer was trying to connect, as "ip:port".
std::string PeerAddress(CURL* easy, const Url& url) {
  char* ip = nullptr;
  long port = 0;
  curl_easy_getinfo(easy, CURLINFO_PRIMARY_IP, &ip);
  curl_easy_getinfo(easy, CURLINFO_PRIMARY_PORT, &port);
  std::string host = ip && *ip ? std::string(ip) : url.host;
  if (host.find(':') != std::string::npos && host.front() != '[') host = "[" + host + "]";
  if (port == 0) {
    port = !url.port.empty() ? std::stol(url.port) : (url.scheme == "https" ? 443 : 80);
  }
  return host + ":" + std::to_string(port);
}

CurlFailure DescribeFailure(const CurlHandle& h, CURLcode code, const ResendGuard& guard,
                            const Url& url) {
  CurlFailure f;
  f.code = code;
  curl_easy_getinfo(h.easy, CURLINFO_OS_ERRNO, &f.os_errno);
  if (code == CURLE_ABORTED_BY_CALLBACK && guard.refused != CURLE_OK) {
    f.code = guard.refused;  // the attempt made, not the one refused
    f.os_errno = guard.os_errno;
  }
  f.detail = h.errbuf;
  f.host = url.host;
  f.address = PeerAddress(h.easy, url);
  return f;
}

// The response for an exchange that ran; word and url form the texts of failures before the
// headers.
Response Classify(const ExchangeResult& r, const CurlHandle& h, const ResendGuard& guard,
                  const Url& url, const std::string& word, const std::string& raw_url) {
  const bool body = r.headers_done;
  auto fail = [&](Outcome before, Outcome in_body, std::string_view before_cause,
                  std::string_view body_text) {
    if (body) return Failed(in_body, std::string(body_text), r.status);
    return Failed(before, RequestFailureText(word, raw_url, before_cause));
  };
  switch (r.ending) {
    case Ending::kStoppedByCaller:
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
    return Failed(Outcome::kSendError, RequestFailureText(word, raw_url, "unexpected EOF"));
  }
  if (r.code == CURLE_OK) {
    Response ok;
    ok.status = r.status;
    return ok;
  }
  const std::string cause = TransportCause(DescribeFailure(h, r.code, guard, url));
  return fail(Outcome::kSendError, Outcome::kBodyBroken, cause, cause);
}

}  // namespace

void GlobalInit() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

Client::Client(std::chrono::nanoseconds overall_limit)
    : overall_limit_(overall_limit), pool_(std::make_unique<HandlePool>()) {
  GlobalInit();
}

Client::~Client() = default;

Response Client::Do(const Request& req, const Context& ctx, const HeadersCallback& on_headers,
                    const BodyCallback& on_body) {
  const std::string word = MethodWord(req.method);
  // The last URL this thread parsed well, kept: a fan-out slot sends call
  // after call to one address, and parsing it costs more than the rest of
  // the request's setup.
  thread_local std::string last_raw;
  thread_local std::optional<Url> last_url;
  if (!last_url || last_raw != req.url) {
    Result<Url> parsed = ParseUrl(req.url);
    if (!parsed.ok()) {
      return Failed(Outcome::kParseError,
                    RequestFailureText("parse", req.url, parsed.error().message()));
    }
    last_url = std::move(parsed.value());
    last_raw = req.url;
  }
  const Url url = *last_url;  // a copy: a callback may make a call of its own on this thread
  auto before = [&](Outcome outcome, std::string_view cause) {
    return Failed(outcome, RequestFailureText(word, req.url, cause));
  };
  if (url.scheme != "http" && url.scheme != "https") {
    return before(Outcome::kSendError, "unsupported protocol scheme " + text::Quote(url.scheme));
  }
  if (url.host.empty()) return before(Outcome::kSendError, "no host in request URL");
  if (Error e = CheckRequestFields(req); !e.ok()) return before(Outcome::kSendError, e.message());
  if (ctx.Canceled()) return before(Outcome::kCanceledBeforeHeaders, kCanceledText);

  Limits limits;
  limits.context_deadline = ctx.deadline();
  const auto now = Context::Clock::now();
  if (limits.context_deadline && *limits.context_deadline <= now) {
    return before(Outcome::kDeadlineBeforeHeaders, kDeadlineText);
  }
  if (overall_limit_ > std::chrono::nanoseconds::zero()) {
    limits.client_deadline =
        now + std::chrono::duration_cast<Context::Clock::duration>(overall_limit_);
  }

  std::unique_ptr<CurlHandle> h = pool_->Take();
  if (!h) return before(Outcome::kSendError, "out of memory");
  curl_easy_reset(h->easy);
  h->errbuf[0] = '\0';
  curl_easy_setopt(h->easy, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h->easy, CURLOPT_ERRORBUFFER, h->errbuf);
  curl_easy_setopt(h->easy, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
  Result<HeaderList> headers = ConfigureRequest(h->easy, req, url.wire);
  if (!headers.ok()) {
    pool_->Give(std::move(h));
    return before(Outcome::kSendError, headers.error().message());
  }
  ResendGuard guard;
  GuardResend(h->easy, req, h->errbuf, &guard);
  const ExchangeResult result = RunExchange(*h, ctx, limits, on_headers, on_body);
  Response response = Classify(result, *h, guard, url, word, req.url);
  pool_->Give(std::move(h));
  if (result.thrown) std::rethrow_exception(result.thrown);
  return response;
}

}  // namespace tolvex::http
