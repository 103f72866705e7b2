#include "platform/http/exchange.h"

#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <string_view>

namespace tolvex::http {
namespace {

using Clock = Context::Clock;

// How often a cancelable exchange looks at its context while libcurl waits for the network.
constexpr std::chrono::milliseconds kCancelPoll{50};
// How long an exchange that nothing can cancel waits in one poll; only bounds the loop.
constexpr std::chrono::milliseconds kIdlePoll{1000};

using Progress = TransferProgress;

// How much of a stopped body's tail is read, and for how long, to keep its connection. A
// gateway ends the body right after a stream's end marker, in the same read or the next.
constexpr std::size_t kTailBytes = 4096;
constexpr std::chrono::milliseconds kTailWait{50};

// Runs a caller's callback from inside libcurl, where no exception may pass:
// false when the callback asked to stop or threw (the exception is kept for
// the caller of the exchange), and the transfer then ends.
template <typename F>
bool KeepGoing(Progress* p, F callback) {
  try {
    if (callback()) return true;
    p->result.ending = Ending::kStoppedByCaller;
  } catch (...) {
    p->result.ending = Ending::kCallbackThrew;
    p->result.thrown = std::current_exception();
  }
  p->stopped = true;
  return false;
}

size_t OnHeaderLine(char* data, size_t size, size_t count, void* user) {
  auto* p = static_cast<Progress*>(user);
  const size_t len = size * count;
  // Lines after the final block are trailers of a chunked body.
  if (p->result.headers_done) return len;
  const std::string_view line(data, len);
  if (line != "\r\n" && line != "\n") return len;
  long code = 0;
  curl_easy_getinfo(p->easy, CURLINFO_RESPONSE_CODE, &code);
  if (code >= 100 && code < 200) return len;  // an interim block; the final one follows
  p->result.headers_done = true;
  p->result.status = static_cast<int>(code);
  if (*p->on_headers && !KeepGoing(p, [&] { return (*p->on_headers)(p->result.status); })) return 0;
  return len;
}

size_t OnBody(char* data, size_t size, size_t count, void* user) {
  auto* p = static_cast<Progress*>(user);
  const size_t len = size * count;
  if (p->tailing) {
    p->tail_bytes += len;
    return p->tail_bytes <= kTailBytes ? len : 0;
  }
  if (*p->on_body && !KeepGoing(p, [&] { return (*p->on_body)(std::string_view(data, len)); })) {
    if (!p->read_tail || p->result.ending != Ending::kStoppedByCaller) return 0;
    p->tailing = true;
    p->tail_due = Clock::now() + kTailWait;
    if (p->wake) *p->wake = std::min(*p->wake, p->tail_due);
  }
  return len;
}

// Opens the sockets libcurl asks for as it would itself, keeping the reason when one cannot be
// had: libcurl then reports only that it could not connect.
curl_socket_t OnOpenSocket(void* user, curlsocktype /*purpose*/, curl_sockaddr* address) {
  auto* p = static_cast<Progress*>(user);
  const curl_socket_t fd = ::socket(address->family, address->socktype, address->protocol);
  p->result.socket_errno = fd == CURL_SOCKET_BAD ? errno : 0;
  return fd;
}

int PollMillis(const Governing& limit, bool cancelable) {
  std::chrono::milliseconds wait = cancelable ? kCancelPoll : kIdlePoll;
  if (limit.at) {
    // Rounded up, so that the loop wakes at or just after the limit, never before it.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(*limit.at - Clock::now());
    wait = std::clamp(left, std::chrono::milliseconds(0), wait);
  }
  return static_cast<int>(wait.count());
}

// The result code of the finished transfer on multi.
CURLcode FinishedCode(CURLM* multi) {
  int left = 0;
  while (CURLMsg* msg = curl_multi_info_read(multi, &left)) {
    if (msg->msg == CURLMSG_DONE) return msg->data.result;
  }
  return CURLE_FAILED_INIT;
}

}  // namespace

Governing Earlier(const Limits& l) {
  if (l.context_deadline && (!l.client_deadline || *l.context_deadline <= *l.client_deadline)) {
    return {l.context_deadline, true};
  }
  return {l.client_deadline, false};
}

void WatchTransfer(TransferProgress* p) {
  curl_easy_setopt(p->easy, CURLOPT_HEADERFUNCTION, OnHeaderLine);
  curl_easy_setopt(p->easy, CURLOPT_HEADERDATA, p);
  curl_easy_setopt(p->easy, CURLOPT_WRITEFUNCTION, OnBody);
  curl_easy_setopt(p->easy, CURLOPT_WRITEDATA, p);
  curl_easy_setopt(p->easy, CURLOPT_OPENSOCKETFUNCTION, OnOpenSocket);
  curl_easy_setopt(p->easy, CURLOPT_OPENSOCKETDATA, p);
}

ExchangeResult RunExchange(CurlHandle& h, const Context& ctx, const Limits& limits,
                           const HeadersCallback& on_headers, const BodyCallback& on_body) {
  Progress p;
  p.easy = h.easy;
  p.on_headers = &on_headers;
  p.on_body = &on_body;
  WatchTransfer(&p);
  const Governing limit = Earlier(limits);
  const bool cancelable = ctx.Cancelable();

  if (curl_multi_add_handle(h.multi, h.easy) != CURLM_OK) {
    p.result.code = CURLE_OUT_OF_MEMORY;
    return p.result;
  }
  for (;;) {
    int running = 0;
    if (curl_multi_perform(h.multi, &running) != CURLM_OK) {
      p.result.code = CURLE_OUT_OF_MEMORY;
      break;
    }
    if (running == 0) {
      p.result.code = FinishedCode(h.multi);
      break;
    }
    if (p.stopped) break;  // libcurl ends a refused write on its next step; do not wait for it
    if (ctx.Canceled()) {
      p.result.ending = Ending::kCanceled;
      break;
    }
    if (limit.at && Clock::now() >= *limit.at) {
      p.result.ending = limit.is_context ? Ending::kContextDeadline : Ending::kClientLimit;
      break;
    }
    if (curl_multi_poll(h.multi, nullptr, 0, PollMillis(limit, cancelable), nullptr) != CURLM_OK) {
      p.result.code = CURLE_OUT_OF_MEMORY;
      break;
    }
  }
  // Removing a transfer that is still running closes its connection; a finished one stays cached.
  curl_multi_remove_handle(h.multi, h.easy);
  return p.result;
}

}  // namespace tolvex::http
