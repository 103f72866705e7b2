#pragma once
// A loopback server whose answers a test writes byte by byte, for faults and
// bodies the fake gateway cannot stage on every endpoint: resets, stalls,
// endless or huge bodies made as they are sent, bodies left open after their
// value. Each connection's request is read whole and handed, with the
// connection, to the handler, on a thread of its own; all are joined when the
// server goes away, after waking those that wait.

#include <netinet/in.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace e2e {

class RawServer {
 public:
  // request: the request line, the headers and the body.
  using Handler = std::function<void(RawServer& server, int fd, const std::string& request)>;

  explicit RawServer(Handler handler) : handler_(std::move(handler)) {
    listen_fd_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (bind(listen_fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        listen(listen_fd_, 64) != 0 ||
        getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&addr), &len) != 0 ||
        pipe(stop_pipe_) != 0) {
      throw std::runtime_error("raw server: cannot listen");
    }
    port_ = ntohs(addr.sin_port);
    acceptor_ = std::thread([this] { AcceptLoop(); });
  }

  ~RawServer() {
    stopping_ = true;
    [[maybe_unused]] ssize_t w = write(stop_pipe_[1], "x", 1);  // wakes the waits
    shutdown(listen_fd_, SHUT_RDWR);                            // wakes accept
    acceptor_.join();
    std::lock_guard<std::mutex> lock(mu_);
    for (std::thread& t : connections_) t.join();
    close(listen_fd_);
    close(stop_pipe_[0]);
    close(stop_pipe_[1]);
  }

  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_); }

  // False once the client has gone.
  static bool Send(int fd, const std::string& bytes) {
    std::size_t off = 0;
    while (off < bytes.size()) {
      const ssize_t w = send(fd, bytes.data() + off, bytes.size() - off, MSG_NOSIGNAL);
      if (w <= 0) return false;
      off += static_cast<std::size_t>(w);
    }
    return true;
  }

  // Sends `block` again and again, up to `total` bytes or until the client
  // goes; true when all were sent.
  static bool SendRepeated(int fd, const std::string& block, std::size_t total) {
    for (std::size_t sent = 0; sent < total; sent += block.size()) {
      if (!Send(fd, block.substr(0, std::min(block.size(), total - sent)))) return false;
    }
    return true;
  }

  // Sends bytes, waits until the peer has acknowledged them all (so they are
  // in its receive queue, ahead of the reset), then resets the connection.
  static void SendThenReset(int fd, const std::string& bytes) {
    Send(fd, bytes);
    for (int i = 0; i < 2000; ++i) {
      int unacked = 0;
      if (ioctl(fd, TIOCOUTQ, &unacked) != 0 || unacked == 0) break;
      usleep(1000);
    }
    const linger hard{1, 0};
    setsockopt(fd, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
    close(fd);
  }

  // Keeps the connection open, sending nothing, until the client closes it or
  // the server stops; then closes it. Returns true when the client closed it.
  bool AwaitClientClose(int fd) {
    pollfd fds[2] = {{fd, POLLIN, 0}, {stop_pipe_[0], POLLIN, 0}};
    char buf[4096];
    bool by_client = false;
    while (!stopping_ && poll(fds, 2, -1) > 0) {
      if (fds[1].revents != 0) break;
      if (fds[0].revents != 0 && read(fd, buf, sizeof buf) <= 0) {
        by_client = true;
        break;
      }
    }
    close(fd);
    return by_client;
  }

 private:
  void AcceptLoop() {
    for (;;) {
      const int fd = accept(listen_fd_, nullptr, nullptr);
      if (fd < 0) return;
      if (stopping_) {
        close(fd);
        return;
      }
      std::lock_guard<std::mutex> lock(mu_);
      connections_.emplace_back([this, fd] {
        std::string request;
        if (ReadRequest(fd, &request)) {
          handler_(*this, fd, request);
        } else {
          close(fd);
        }
      });
    }
  }

  // Reads the header block and a body of the declared length.
  static bool ReadRequest(int fd, std::string* request) {
    char buf[65536];
    std::size_t end = std::string::npos;
    while ((end = request->find("\r\n\r\n")) == std::string::npos) {
      const ssize_t r = read(fd, buf, sizeof buf);
      if (r <= 0) return false;
      request->append(buf, static_cast<std::size_t>(r));
    }
    std::string lower = request->substr(0, end);
    std::transform(lower.begin(), lower.end(), lower.begin(), ::tolower);
    std::size_t length = 0;
    const std::size_t at = lower.find("content-length:");
    if (at != std::string::npos) length = std::stoul(lower.substr(at + 15));
    while (request->size() < end + 4 + length) {
      const ssize_t r = read(fd, buf, sizeof buf);
      if (r <= 0) return false;
      request->append(buf, static_cast<std::size_t>(r));
    }
    return true;
  }

  Handler handler_;
  int listen_fd_ = -1;
  int stop_pipe_[2] = {-1, -1};
  int port_ = 0;
  std::atomic<bool> stopping_{false};
  std::thread acceptor_;
  std::mutex mu_;
  std::vector<std::thread> connections_;
};

}  // namespace e2e
