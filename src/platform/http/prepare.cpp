/*
 * Decides whether an exchange may start before anything is sent, and builds the Response of one
 * that may not. Prepare runs its checks in a fixed order and stops at the first failure; Failed
 * then derives the error's kind from the outcome, so the two agree. The parsed URL goes through
 * the caller's UrlMemo, which is read and written without a lock and changes only when a parse
 * succeeds.
 */
#include "platform/http/prepare.h"

#include "platform/http/failure_text.h"
#include "platform/http/request_setup.h"
#include "platform/text/quote.h"

namespace tolvex::http {

namespace {

// There is no default label, so a compiler can warn when a new Outcome has no kind here.
ErrorKind KindOf(Outcome outcome) {
  switch (outcome) {
    case Outcome::kParseError:
      return ErrorKind::kParseUrl;
    case Outcome::kLimitBeforeHeaders:
    case Outcome::kLimitInBody:
      return ErrorKind::kClientLimit;
    case Outcome::kDeadlineBeforeHeaders:
    case Outcome::kDeadlineInBody:
      return ErrorKind::kDeadline;
    case Outcome::kCanceledBeforeHeaders:
    case Outcome::kCanceledInBody:
      return ErrorKind::kCanceled;
    case Outcome::kOk:               // not a failure: Error::Of refuses it
    case Outcome::kStoppedByCaller:  // likewise
      return ErrorKind::kNone;
    case Outcome::kSendError:
    case Outcome::kBodyBroken:
      break;
  }
  return ErrorKind::kTransport;
}

}  // namespace

Response Failed(Outcome outcome, std::string text, int status) {
  Response r;
  r.status = status;
  r.outcome = outcome;
  r.error = Error::Of(KindOf(outcome), std::move(text));
  // The kind alone can't tell the phases apart: kDeadlineBeforeHeaders and kDeadlineInBody both
  // map to kDeadline. InBody marks the later one.
  switch (outcome) {
    case Outcome::kLimitInBody:
    case Outcome::kDeadlineInBody:
    case Outcome::kCanceledInBody:
    case Outcome::kBodyBroken:
      r.error = r.error.InBody();
      break;
    default:
      break;
  }
  return r;
}

Response OutOfDescriptors(std::string text) {
  Response r;
  r.outcome = Outcome::kSendError;
  // Set directly, because Failed would turn kSendError into kTransport.
  r.error = Error::Io(std::move(text));
  return r;
}

std::optional<Response> Prepare(const Request& req, const Context& ctx,
                                std::chrono::nanoseconds overall_limit, UrlMemo* memo,
                                Prepared* out) {
  out->word = MethodWord(req.method);
  // A fresh memo's raw is empty and would match an empty req.url, so the optional is tested before
  // it is dereferenced below.
  if (!memo->url || memo->raw != req.url) {
    ErrorOr<Url> parsed = ParseUrl(req.url);
    if (!parsed.ok()) {
      return Failed(Outcome::kParseError,
                    RequestFailureText("parse", req.url, parsed.error().message()));
    }
    memo->url = std::move(parsed.value());
    memo->raw = req.url;
  }
  out->url = *memo->url;  // a copy: a callback may make a call of its own on this thread
  auto before = [&](Outcome outcome, std::string_view cause) {
    return Failed(outcome, RequestFailureText(out->word, req.url, cause));
  };
  const Url& url = out->url;
  if (url.scheme != "http" && url.scheme != "https") {
    return before(Outcome::kSendError, "unsupported protocol scheme " + text::Quote(url.scheme));
  }
  if (url.host.empty()) return before(Outcome::kSendError, "no host in request URL");
  if (Error e = CheckRequestFields(req); !e.ok()) return before(Outcome::kSendError, e.message());
  if (ctx.Canceled()) return before(Outcome::kCanceledBeforeHeaders, kCanceledText);

  // Clears limits left in *out by an earlier exchange.
  out->limits = Limits{};
  out->limits.context_deadline = ctx.deadline();
  const auto now = Context::Clock::now();
  if (out->limits.context_deadline && *out->limits.context_deadline <= now) {
    return before(Outcome::kDeadlineBeforeHeaders, kDeadlineText);
  }
  // Zero or a negative value leaves client_deadline unset. It counts from the same now that the
  // context's deadline was compared with.
  if (overall_limit > std::chrono::nanoseconds::zero()) {
    out->limits.client_deadline =
        now + std::chrono::duration_cast<Context::Clock::duration>(overall_limit);
  }
  return std::nullopt;
}

void ConfigureHandle(CURL* easy, char* errbuf) {
  // libcurl writes here only on an error, and OnAttempt takes a non-empty buffer as a sign of a
  // failed read, so old text must go.
  errbuf[0] = '\0';
  curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, errbuf);
  curl_easy_setopt(easy, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
}

}  // namespace tolvex::http
