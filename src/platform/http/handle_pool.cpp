#include "platform/http/handle_pool.h"

namespace tolvex::http {

CurlHandle::~CurlHandle() {
  // The easy handle is never left inside the multi handle between transfers.
  if (multi) curl_multi_cleanup(multi);
  if (easy) curl_easy_cleanup(easy);
}

std::unique_ptr<CurlHandle> HandlePool::Take() {
  {
    std::lock_guard<std::mutex> lock(mu_);
    if (!free_.empty()) {
      std::unique_ptr<CurlHandle> h = std::move(free_.back());
      free_.pop_back();
      return h;
    }
  }
  auto h = std::make_unique<CurlHandle>();
  h->easy = curl_easy_init();
  h->multi = curl_multi_init();
  if (!h->easy || !h->multi) return nullptr;
  return h;
}

void HandlePool::Give(std::unique_ptr<CurlHandle> h) {
  std::lock_guard<std::mutex> lock(mu_);
  free_.push_back(std::move(h));
}

}  // namespace tolvex::http
