#include "platform/http/client.h"

#include <mutex>

#include "platform/http/exchange.h"
#include "platform/http/failure_text.h"
#include "platform/http/handle_pool.h"
#include "platform/http/multi_engine.h"
#include "platform/http/outcome.h"
#include "platform/http/prepare.h"
#include "platform/http/request_setup.h"
#include "platform/io/descriptor_table.h"

namespace tolvex::http {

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
  thread_local UrlMemo memo;
  Prepared prepared;
  if (std::optional<Response> failed = Prepare(req, ctx, overall_limit_, &memo, &prepared)) {
    return std::move(*failed);
  }
  auto before = [&](std::string_view cause) {
    return Failed(Outcome::kSendError, RequestFailureText(prepared.word, req.url, cause));
  };
  std::unique_ptr<CurlHandle> h = pool_->Take();
  if (!h) return before("out of memory");
  curl_easy_reset(h->easy);
  ConfigureHandle(h->easy, h->errbuf);
  ErrorOr<HeaderList> headers = ConfigureRequest(h->easy, req, prepared.url.wire);
  if (!headers.ok()) {
    pool_->Give(std::move(h));
    return before(headers.error().message());
  }
  ResendGuard guard;
  GuardResend(h->easy, req, h->errbuf, &guard);
  const ExchangeResult result = RunExchange(*h, ctx, prepared.limits, on_headers, on_body);
  Response response = Classify(result, h->easy, h->errbuf, guard, prepared, req.url);
  pool_->Give(std::move(h));
  if (result.thrown) std::rethrow_exception(result.thrown);
  return response;
}

void Client::DoMany(std::size_t slots, ExchangeFeed& feed) {
  // Each slot holds a connection. Under a low limit on open files the slots past it would fail
  // to connect, so the batch runs as many at once as the descriptors allow.
  const std::uint64_t limit = io::RaiseOpenFileLimit();
  std::size_t fit = SlotsThatFit(slots, io::FreeDescriptors());
  if (fit < slots) {
    // Connections a batch before kept open hold descriptors that this batch's own would need.
    pool_->Close();
    fit = SlotsThatFit(slots, io::FreeDescriptors());
  }
  if (fit < slots) {
    feed.Bounded(fit, slots, limit);
    slots = fit;
  }
  // The descriptor table is sized for them before the engine's threads start opening sockets.
  io::MakeRoomForConnections(slots);
  const bool keep = feed.KeepsConnections();
  RunExchanges(overall_limit_, slots, feed, pool_.get(), keep);
  // The batch's connections close now, giving their descriptors back for what the run does next
  // (writing its results) instead of at the end of the process.
  if (!keep) pool_->Close();
}

}  // namespace tolvex::http
