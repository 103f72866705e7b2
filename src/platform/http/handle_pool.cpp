#include "platform/http/handle_pool.h"

namespace tolvex::http {

CurlHandle::~CurlHandle() {
  // The easy handle is never left inside the multi handle between transfers.
  if (multi) curl_multi_cleanup(multi);
  if (easy) curl_easy_cleanup(easy);
}

namespace {

// The handle this thread gave back last. Handles are interchangeable (every
// transfer resets its options first), so it may serve any pool's next Take()
// on this thread.
thread_local std::unique_ptr<CurlHandle> t_kept;

}  // namespace

std::unique_ptr<CurlHandle> HandlePool::Take() {
  if (t_kept) return std::move(t_kept);
  if (std::unique_ptr<CurlHandle> h = TakeFree()) return h;
  auto h = std::make_unique<CurlHandle>();
  h->easy = curl_easy_init();
  h->multi = curl_multi_init();
  if (!h->easy || !h->multi) return nullptr;
  return h;
}

void HandlePool::Give(std::unique_ptr<CurlHandle> h) {
  if (!t_kept) {
    t_kept = std::move(h);
    return;
  }
  Put(std::move(h));
}

std::unique_ptr<CurlHandle> HandlePool::TakeFree() {
  std::lock_guard<std::mutex> lock(mu_);
  if (free_.empty()) return nullptr;
  std::unique_ptr<CurlHandle> h = std::move(free_.back());
  free_.pop_back();
  return h;
}

void HandlePool::Put(std::unique_ptr<CurlHandle> h) {
  std::lock_guard<std::mutex> lock(mu_);
  free_.push_back(std::move(h));
}

void HandlePool::Close() {
  t_kept.reset();
  std::vector<std::unique_ptr<CurlHandle>> free;
  {
    std::lock_guard<std::mutex> lock(mu_);
    free.swap(free_);
  }
}

}  // namespace tolvex::http
