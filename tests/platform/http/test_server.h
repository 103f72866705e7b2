#pragma once
// A scripted HTTP server on 127.0.0.1, for the transport's tests and for the end-to-end faults the
// fake gateway cannot stage: each accepted connection runs a script, on a thread of its own, that
// reads requests and writes exact bytes (endless or huge bodies made as they are sent), pauses,
// stalls, closes or resets. The destructor wakes every waiting script and joins them all.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace tolvex::http::testing {

// A one-shot event that threads can wait for, with a bound on the wait.
class Signal {
 public:
  void Notify() {
    std::lock_guard<std::mutex> lock(mu_);
    set_ = true;
    cv_.notify_all();
  }
  // True when notified before the wait ended.
  bool WaitFor(std::chrono::milliseconds limit) {
    std::unique_lock<std::mutex> lock(mu_);
    return cv_.wait_for(lock, limit, [&] { return set_; });
  }
  bool IsSet() {
    std::lock_guard<std::mutex> lock(mu_);
    return set_;
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  bool set_ = false;
};

class TestServer;

// The server's end of one connection, handed to the script.
class Peer {
 public:
  Peer(int fd, TestServer* server) : fd_(fd), server_(server) {}
  // The next request (head and a Content-Length body), raw; empty when the client closed first.
  std::string ReadRequest();
  // Up to n bytes of what the client sent, fewer only when it closed first; not recorded.
  std::string ReadBytes(std::size_t n) {
    while (buffered_.size() < n) {
      char buf[4096];
      const ssize_t got = ::recv(fd_, buf, std::min(sizeof buf, n - buffered_.size()), 0);
      if (got <= 0) break;
      buffered_.append(buf, static_cast<size_t>(got));
    }
    std::string bytes = buffered_.substr(0, n);
    buffered_.erase(0, bytes.size());
    return bytes;
  }
  // False once the client has gone.
  bool Send(std::string_view bytes) {
    while (!bytes.empty()) {
      const ssize_t n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
      if (n <= 0) return false;
      bytes.remove_prefix(static_cast<size_t>(n));
    }
    return true;
  }
  // Sends block again and again, up to total bytes or until the client goes; true when all were
  // sent.
  bool SendRepeated(std::string_view block, std::size_t total) {
    for (std::size_t sent = 0; sent < total; sent += block.size()) {
      if (!Send(block.substr(0, std::min(block.size(), total - sent)))) return false;
    }
    return true;
  }
  // Sends bytes, waits (up to 2 s) until the client has acknowledged them all, so that they are
  // in its receive queue ahead of the reset, then resets the connection.
  void SendThenReset(std::string_view bytes) {
    Send(bytes);
    for (int i = 0; i < 2000; ++i) {
      int unacked = 0;
      if (::ioctl(fd_, TIOCOUTQ, &unacked) != 0 || unacked == 0) break;
      ::usleep(1000);
    }
    Reset();
  }
  // Waits until the client closes its end, or the server stops; true when the client closed it.
  bool AwaitClose();
  // Waits for d, less when the server stops.
  void Pause(std::chrono::milliseconds d);
  // Ends the connection with a TCP reset instead of an orderly close.
  void Reset() {
    const linger l{1, 0};
    ::setsockopt(fd_, SOL_SOCKET, SO_LINGER, &l, sizeof l);
    Close();
  }
  void Close();
  // Ends the connection in both directions from any thread: the client sees the server close,
  // and a read the script is blocked in returns at once. The script still returns as usual.
  void Hangup() { ::shutdown(fd_, SHUT_RDWR); }

 private:
  int fd_;
  TestServer* server_;
  std::string buffered_;
};

class TestServer {
 public:
  using Script = std::function<void(Peer&)>;

  // Listens on a free port of 127.0.0.1 and runs script on a thread of its own for each
  // connection; the connection is closed when the script returns.
  explicit TestServer(Script script) : script_(std::move(script)) {
    listen_fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = 0;
    ::bind(listen_fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    ::listen(listen_fd_, 256);
    socklen_t len = sizeof addr;
    ::getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    acceptor_ = std::thread([this] { AcceptLoop(); });
  }

  // Stops accepting, wakes every script waiting on its connection and joins all threads.
  ~TestServer() {
    {
      std::lock_guard<std::mutex> lock(mu_);
      stopping_ = true;
      for (int fd : open_) ::shutdown(fd, SHUT_RDWR);
      cv_.notify_all();
    }
    acceptor_.join();
    for (std::thread& t : peers_) t.join();
    ::close(listen_fd_);
  }

  int port() const { return port_; }
  std::string Url(std::string_view path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + std::string(path);
  }
  int accepts() const { return accepts_.load(); }
  // The raw bytes of every request read so far, in the order they were read.
  std::vector<std::string> requests() {
    std::lock_guard<std::mutex> lock(mu_);
    return requests_;
  }

 private:
  friend class Peer;

  void AcceptLoop() {
    for (;;) {
      {
        std::lock_guard<std::mutex> lock(mu_);
        if (stopping_) return;
      }
      pollfd p{listen_fd_, POLLIN, 0};
      if (::poll(&p, 1, 20) <= 0) continue;
      const int fd = ::accept(listen_fd_, nullptr, nullptr);
      if (fd < 0) continue;
      accepts_.fetch_add(1);
      std::lock_guard<std::mutex> lock(mu_);
      if (stopping_) {
        ::close(fd);
        return;
      }
      open_.insert(fd);
      peers_.emplace_back([this, fd] {
        Peer peer(fd, this);
        script_(peer);
        peer.Close();
      });
    }
  }

  void Record(std::string request) {
    std::lock_guard<std::mutex> lock(mu_);
    requests_.push_back(std::move(request));
  }

  // Closes fd once, under the lock that the destructor's shutdown calls take too, so that the
  // destructor never touches a descriptor number that has been reused.
  void Release(int fd) {
    std::lock_guard<std::mutex> lock(mu_);
    if (open_.erase(fd) > 0) ::close(fd);
  }

  bool Stopping() {
    std::lock_guard<std::mutex> lock(mu_);
    return stopping_;
  }

  void Pause(std::chrono::milliseconds d) {
    std::unique_lock<std::mutex> lock(mu_);
    cv_.wait_for(lock, d, [&] { return stopping_; });
  }

  Script script_;
  int listen_fd_ = -1;
  int port_ = 0;
  std::atomic<int> accepts_{0};
  std::thread acceptor_;
  std::mutex mu_;
  std::condition_variable cv_;
  bool stopping_ = false;              // guarded by mu_
  std::set<int> open_;                 // guarded by mu_
  std::vector<std::thread> peers_;     // guarded by mu_; joined by the destructor
  std::vector<std::string> requests_;  // guarded by mu_
};

inline std::string Peer::ReadRequest() {
  auto fill = [&] {
    char buf[4096];
    const ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
    if (n <= 0) return false;
    buffered_.append(buf, static_cast<size_t>(n));
    return true;
  };
  std::size_t head_end;
  while ((head_end = buffered_.find("\r\n\r\n")) == std::string::npos) {
    if (!fill()) return "";
  }
  head_end += 4;
  std::size_t body_len = 0;
  std::string lower = buffered_.substr(0, head_end);
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  const std::size_t cl = lower.find("\r\ncontent-length:");
  if (cl != std::string::npos) body_len = std::stoul(lower.substr(cl + 17));
  while (buffered_.size() < head_end + body_len) {
    if (!fill()) return "";
  }
  std::string request = buffered_.substr(0, head_end + body_len);
  buffered_.erase(0, head_end + body_len);
  server_->Record(request);
  return request;
}

inline bool Peer::AwaitClose() {
  char buf[512];
  while (::recv(fd_, buf, sizeof buf, 0) > 0) {
  }
  return !server_->Stopping();
}

inline void Peer::Pause(std::chrono::milliseconds d) { server_->Pause(d); }

inline void Peer::Close() {
  if (fd_ < 0) return;
  server_->Release(fd_);
  fd_ = -1;
}

// A whole response with a Content-Length.
inline std::string Reply(int status, std::string_view body) {
  return "HTTP/1.1 " + std::to_string(status) +
         " X\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + std::string(body);
}

// A script answering every request on the connection with status 200 and body "ok".
inline void ServeOk(Peer& peer) {
  while (!peer.ReadRequest().empty()) peer.Send(Reply(200, "ok"));
}

}  // namespace tolvex::http::testing
