#pragma once
// Reusable libcurl transfer handles, each keeping its own connections open between transfers.
// libcurl's connection cache cannot be shared between threads safely, so instead each transfer
// borrows a whole handle, and a handle is used by one thread at a time.

#include <curl/curl.h>

#include <memory>
#include <mutex>
#include <vector>

namespace tolvex::http {

// An easy handle driven through a private multi handle. The multi handle owns the connection
// cache, so connections outlive each transfer and serve the next one made with this handle.
struct CurlHandle {
  CURL* easy = nullptr;
  CURLM* multi = nullptr;
  char errbuf[CURL_ERROR_SIZE] = {};

  CurlHandle() = default;
  CurlHandle(const CurlHandle&) = delete;
  CurlHandle& operator=(const CurlHandle&) = delete;
  ~CurlHandle();
};

// A free list of handles. Thread-safe.
class HandlePool {
 public:
  // A free handle, or a new one when none is free; null when libcurl cannot make one.
  std::unique_ptr<CurlHandle> Take();
  // Puts h back for the next Take().
  void Give(std::unique_ptr<CurlHandle> h);

 private:
  std::mutex mu_;
  std::vector<std::unique_ptr<CurlHandle>> free_;  // guarded by mu_
};

}  // namespace tolvex::http
