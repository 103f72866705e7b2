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
//
// Each thread also keeps the last handle it gave back, outside the list, and
// takes that one first: a thread making call after call (a fan-out slot)
// keeps one handle and its connection without touching the shared list, so
// hundreds of threads do not queue on its lock. A kept handle is cleaned up
// when its thread ends, so a fan-out's connections close in parallel as its
// threads finish rather than one by one when the pool goes; the calling
// thread's handle lasts until the process exits.
class HandlePool {
 public:
  // This thread's kept handle, else a free one, else a new one; null when
  // libcurl cannot make one.
  std::unique_ptr<CurlHandle> Take();
  // Keeps h for this thread's next Take(), or puts it on the free list when
  // the thread already keeps one.
  void Give(std::unique_ptr<CurlHandle> h);
  // A handle from the free list only; null when it is empty.
  std::unique_ptr<CurlHandle> TakeFree();
  // Puts h on the free list, for any thread's next Take() or TakeFree().
  void Put(std::unique_ptr<CurlHandle> h);
  // Cleans up the free handles and the one this thread keeps, closing their connections.
  void Close();

 private:
  std::mutex mu_;
  std::vector<std::unique_ptr<CurlHandle>> free_;  // guarded by mu_
};

}  // namespace tolvex::http
