#include "server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <optional>
#include <queue>

namespace fake {
namespace {

using Clock = std::chrono::steady_clock;

constexpr size_t kReadChunk = 64 * 1024;
// Input a client may queue while its previous answer is still being written.
constexpr size_t kMaxQueuedInput = 64u << 20;
// Connections accepted per wake-up before the requests of those already open are read: a burst
// of thousands of connects accepted all at once left every request waiting for the whole burst.
constexpr int kAcceptBatch = 32;
// Steps of a plan due at once that one write takes at most.
constexpr std::size_t kGatherSteps = 64;

const char kContinue[] = "HTTP/1.1 100 Continue\r\n\r\n";
// The answer to bytes that are not an HTTP request; the connection is closed after it.
const std::string& BadRequest() {
  static const std::string text = [] {
    Response r = Response::Whole(
        400, "{\"error\":{\"message\":\"bad request\",\"type\":\"invalid_request_error\"}}");
    r.keep_alive = false;
    std::string out;
    for (const Step& s : BuildPlan(r)) {
      if (s.kind == Step::Kind::kSend) out += *s.bytes;
    }
    return out;
  }();
  return text;
}

std::string Errno(const char* what) { return std::string(what) + ": " + std::strerror(errno); }

struct Conn {
  int fd = -1;
  uint64_t serial = 0;
  std::string in;
  Plan plan;
  size_t step = 0;
  size_t offset = 0;  // bytes of the current kSend step already written
  bool busy = false;  // a plan is being carried out
  bool tracked = false;
  bool close_after = false;  // the request asked not to keep the connection
  bool continue_sent = false;
  bool timer_armed = false;
  bool want_out = false;
  // The schedule of the reply's waits: each is due its length after the one before it was due,
  // counted from the moment the request was taken, so that a send that is late (a busy thread,
  // a full socket) never pushes the pieces after it later.
  Clock::time_point paced_to{};
  // When the bytes read last reached the socket (the kernel's stamp), until a
  // request read with them is taken.
  std::optional<Clock::time_point> arrived;
};

// The kernel's receive stamp of the bytes msg brought, on the steady clock;
// empty when the kernel gave none.
std::optional<Clock::time_point> ArrivalTime(msghdr& msg) {
  for (cmsghdr* cm = CMSG_FIRSTHDR(&msg); cm != nullptr; cm = CMSG_NXTHDR(&msg, cm)) {
    if (cm->cmsg_level != SOL_SOCKET || cm->cmsg_type != SCM_TIMESTAMPNS) continue;
    timespec ts;
    std::memcpy(&ts, CMSG_DATA(cm), sizeof ts);
    const auto stamped = std::chrono::system_clock::time_point(
        std::chrono::duration_cast<std::chrono::system_clock::duration>(
            std::chrono::seconds(ts.tv_sec) + std::chrono::nanoseconds(ts.tv_nsec)));
    const auto ago = std::chrono::system_clock::now() - stamped;
    return Clock::now() - std::max(ago, std::chrono::system_clock::duration::zero());
  }
  return std::nullopt;
}

struct Timer {
  Clock::time_point due;
  int fd;
  uint64_t serial;
  bool operator>(const Timer& o) const { return due > o.due; }
};

enum class Progress { kBlocked, kDone, kClosed };

}  // namespace

class Worker {
 public:
  Worker(int listen_fd, Handler* handler, bool flush_each)
      : listen_fd_(listen_fd), handler_(handler), flush_each_(flush_each) {}
  ~Worker();

  bool Init(std::string* err);
  void Run(const std::atomic<bool>* stopping);
  void Wake();

 private:
  void AcceptSome();
  void OnEvent(Conn* c, uint32_t events);
  bool ReadInput(Conn* c);
  bool ServeQueued(Conn* c);
  Progress Advance(Conn* c);
  bool FinishReply(Conn* c);
  void FireTimers();
  int NextTimeoutMs() const;
  int WaitForEvents(epoll_event* events, int max);
  void SetWantOut(Conn* c, bool on);
  void Close(Conn* c, bool reset);
  Conn* Find(int fd, uint64_t serial);

  int listen_fd_;
  int epoll_fd_ = -1;
  int wake_fd_ = -1;
  Handler* handler_;
  bool flush_each_;
  uint64_t next_serial_ = 1;
  std::vector<std::unique_ptr<Conn>> conns_;  // indexed by fd
  std::priority_queue<Timer, std::vector<Timer>, std::greater<Timer>> timers_;
};

Worker::~Worker() {
  for (auto& c : conns_) {
    if (c) Close(c.get(), false);
  }
  if (epoll_fd_ >= 0) close(epoll_fd_);
  if (wake_fd_ >= 0) close(wake_fd_);
  if (listen_fd_ >= 0) close(listen_fd_);
}

bool Worker::Init(std::string* err) {
  epoll_fd_ = epoll_create1(EPOLL_CLOEXEC);
  wake_fd_ = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  if (epoll_fd_ < 0 || wake_fd_ < 0) {
    *err = Errno("epoll");
    return false;
  }
  epoll_event ev{};
  ev.events = EPOLLIN;
  ev.data.fd = listen_fd_;
  epoll_ctl(epoll_fd_, EPOLL_CTL_ADD, listen_fd_, &ev);
  ev.data.fd = wake_fd_;
  epoll_ctl(epoll_fd_, EPOLL_CTL_ADD, wake_fd_, &ev);
  return true;
}

void Worker::Wake() {
  uint64_t one = 1;
  [[maybe_unused]] ssize_t n = write(wake_fd_, &one, sizeof one);
}

void Worker::Run(const std::atomic<bool>* stopping) {
  // Delays are meant to the microsecond; the default slack of 50 us would add to each.
  prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
  epoll_event events[256];
  while (!stopping->load()) {
    int n = WaitForEvents(events, 256);
    if (n < 0 && errno != EINTR) break;
    for (int i = 0; i < n; ++i) {
      int fd = events[i].data.fd;
      if (fd == listen_fd_) {
        AcceptSome();
      } else if (fd != wake_fd_ && fd < static_cast<int>(conns_.size()) && conns_[fd]) {
        OnEvent(conns_[fd].get(), events[i].events);
      }
    }
    FireTimers();
  }
}

// The listening socket stays ready while connections wait, so the next wake-up takes more.
void Worker::AcceptSome() {
  for (int i = 0; i < kAcceptBatch; ++i) {
    int fd = accept4(listen_fd_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0) return;  // EAGAIN, or out of descriptors: try again on the next event
    int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    setsockopt(fd, SOL_SOCKET, SO_TIMESTAMPNS, &one, sizeof one);  // for the pacing
    if (fd >= static_cast<int>(conns_.size())) conns_.resize(fd + 1024);
    auto c = std::make_unique<Conn>();
    c->fd = fd;
    c->serial = next_serial_++;
    epoll_event ev{};
    ev.events = EPOLLIN;
    ev.data.fd = fd;
    epoll_ctl(epoll_fd_, EPOLL_CTL_ADD, fd, &ev);
    Conn* added = c.get();
    conns_[fd] = std::move(c);
    handler_->ConnectionAccepted();
    // A client sends its request right after connecting, so it is often here already.
    OnEvent(added, EPOLLIN);
  }
}

void Worker::OnEvent(Conn* c, uint32_t events) {
  if (events & (EPOLLIN | EPOLLHUP | EPOLLERR)) {
    if (!ReadInput(c)) return;
  }
  if ((events & EPOLLOUT) && c->busy && !c->timer_armed) {
    Progress p = Advance(c);
    if (p == Progress::kDone && FinishReply(c)) ServeQueued(c);
    return;
  }
  if (!c->busy) ServeQueued(c);
}

// Reads what is available; returns false when the connection was closed.
bool Worker::ReadInput(Conn* c) {
  char buf[kReadChunk];
  alignas(cmsghdr) char control[CMSG_SPACE(sizeof(timespec))];
  for (;;) {
    iovec iov{buf, sizeof buf};
    msghdr msg{};
    msg.msg_iov = &iov;
    msg.msg_iovlen = 1;
    msg.msg_control = control;
    msg.msg_controllen = sizeof control;
    ssize_t n = recvmsg(c->fd, &msg, 0);
    if (n > 0) {
      c->arrived = ArrivalTime(msg);
      c->in.append(buf, static_cast<size_t>(n));
      if (c->in.size() > kMaxQueuedInput) {
        Close(c, false);
        return false;
      }
      if (static_cast<size_t>(n) < sizeof buf) return true;
      continue;
    }
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return true;
    if (n < 0 && errno == EINTR) continue;
    Close(c, false);  // end of input or a reset: the client is gone
    return false;
  }
}

// Answers the complete requests waiting in the input, one after another,
// until one blocks. Returns false when the connection was closed.
bool Worker::ServeQueued(Conn* c) {
  while (!c->busy) {
    Request req;
    size_t used = 0;
    bool wants_continue = false;
    ParseStatus s = ParseRequest(c->in, &req, &used, &wants_continue);
    if (s == ParseStatus::kIncomplete) {
      if (wants_continue && !c->continue_sent) {
        c->continue_sent = true;
        [[maybe_unused]] ssize_t n = send(c->fd, kContinue, sizeof kContinue - 1, MSG_NOSIGNAL);
      }
      return true;
    }
    if (s == ParseStatus::kBad) {
      const std::string& bad = BadRequest();
      [[maybe_unused]] ssize_t n = send(c->fd, bad.data(), bad.size(), MSG_NOSIGNAL);
      Close(c, false);
      return false;
    }
    c->in.erase(0, used);
    c->continue_sent = false;
    // Paced from when the request reached the socket, not from when this
    // thread got to it: a busy worker reading late must not delay the pieces.
    // A request that waited behind the reply before it is paced from now.
    c->paced_to = std::min(Clock::now(), c->arrived.value_or(Clock::time_point::max()));
    c->arrived.reset();
    Reply reply = handler_->Handle(req);
    c->plan = std::move(reply.plan);
    c->tracked = reply.tracked;
    c->close_after = !req.keep_alive;
    c->step = 0;
    c->offset = 0;
    c->busy = true;
    Progress p = Advance(c);
    if (p == Progress::kClosed) return false;
    if (p == Progress::kBlocked) return true;
    if (!FinishReply(c)) return false;
  }
  return true;
}

// Carries out the plan from the current step until it must wait.
Progress Worker::Advance(Conn* c) {
  while (c->step < c->plan.size()) {
    const Step& s = c->plan[c->step];
    switch (s.kind) {
      case Step::Kind::kSend: {
        // Bytes due together leave in one write, as from a server that has
        // nothing to wait for between them: the header block with the first
        // piece, the pieces of an unpaced answer, the end of a stream.
        // With --flush-each, every step is a write of its own.
        iovec iov[kGatherSteps];
        std::size_t steps = 0, total = 0;
        for (std::size_t k = c->step;
             k < c->plan.size() && steps < (flush_each_ ? 1 : kGatherSteps) &&
             c->plan[k].kind == Step::Kind::kSend;
             ++k) {
          const std::string& data = *c->plan[k].bytes;
          const std::size_t from = k == c->step ? c->offset : 0;
          iov[steps++] = {const_cast<char*>(data.data()) + from, data.size() - from};
          total += data.size() - from;
        }
        std::size_t written = 0;
        if (total > 0) {
          msghdr msg{};
          msg.msg_iov = iov;
          msg.msg_iovlen = steps;
          const ssize_t n = sendmsg(c->fd, &msg, MSG_NOSIGNAL);
          if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            SetWantOut(c, true);
            return Progress::kBlocked;
          }
          if (n < 0 && errno == EINTR) continue;
          if (n <= 0) {
            Close(c, false);
            return Progress::kClosed;
          }
          written = static_cast<std::size_t>(n);
        }
        // Past the steps written whole; a step written in part is taken up
        // again from where the write stopped.
        for (std::size_t i = 0; i < steps; ++i) {
          if (written < iov[i].iov_len) {
            c->offset += written;
            break;
          }
          written -= iov[i].iov_len;
          ++c->step;
          c->offset = 0;
        }
        continue;
      }
      case Step::Kind::kWait:
        c->timer_armed = true;
        SetWantOut(c, false);
        c->paced_to += std::chrono::milliseconds(s.wait_ms);
        timers_.push({c->paced_to, c->fd, c->serial});
        return Progress::kBlocked;
      case Step::Kind::kClose:
        Close(c, false);
        return Progress::kClosed;
      case Step::Kind::kReset:
        Close(c, true);
        return Progress::kClosed;
    }
    ++c->step;
    c->offset = 0;
  }
  SetWantOut(c, false);
  return Progress::kDone;
}

// Ends the current reply; returns false when the connection was closed.
bool Worker::FinishReply(Conn* c) {
  c->busy = false;
  c->plan.clear();
  if (c->tracked) {
    c->tracked = false;
    handler_->ReplyFinished();
  }
  if (c->close_after) {
    Close(c, false);
    return false;
  }
  return true;
}

void Worker::FireTimers() {
  auto now = Clock::now();
  while (!timers_.empty() && timers_.top().due <= now) {
    Timer t = timers_.top();
    timers_.pop();
    Conn* c = Find(t.fd, t.serial);
    if (!c || !c->timer_armed) continue;
    c->timer_armed = false;
    ++c->step;
    c->offset = 0;
    Progress p = Advance(c);
    if (p == Progress::kDone && FinishReply(c)) ServeQueued(c);
  }
}

// Waits until an event comes or the next timer is due, to the nanosecond: a
// wait in whole milliseconds, rounded up, made a delay of 200 ms last about
// 201 ms. Kernels without epoll_pwait2 get the millisecond wait.
int Worker::WaitForEvents(epoll_event* events, int max) {
  if (timers_.empty()) return epoll_wait(epoll_fd_, events, max, -1);
  const auto left = std::max(timers_.top().due - Clock::now(), Clock::duration::zero());
  const auto secs = std::chrono::duration_cast<std::chrono::seconds>(left);
  const timespec wait{static_cast<time_t>(secs.count()),
                      static_cast<long>(std::chrono::nanoseconds(left - secs).count())};
  const int n = epoll_pwait2(epoll_fd_, events, max, &wait, nullptr);
  if (n < 0 && errno == ENOSYS) return epoll_wait(epoll_fd_, events, max, NextTimeoutMs());
  return n;
}

int Worker::NextTimeoutMs() const {
  if (timers_.empty()) return -1;
  auto left = timers_.top().due - Clock::now();
  if (left <= Clock::duration::zero()) return 0;
  // Round up so that a timer is never polled for before it is due.
  return static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(left).count());
}

void Worker::SetWantOut(Conn* c, bool on) {
  if (c->want_out == on) return;
  c->want_out = on;
  epoll_event ev{};
  ev.events = EPOLLIN | (on ? EPOLLOUT : 0u);
  ev.data.fd = c->fd;
  epoll_ctl(epoll_fd_, EPOLL_CTL_MOD, c->fd, &ev);
}

void Worker::Close(Conn* c, bool reset) {
  if (c->busy && c->tracked) handler_->ReplyFinished();
  int fd = c->fd;
  if (reset) {
    linger lg{1, 0};
    setsockopt(fd, SOL_SOCKET, SO_LINGER, &lg, sizeof lg);
  }
  epoll_ctl(epoll_fd_, EPOLL_CTL_DEL, fd, nullptr);
  close(fd);
  conns_[fd].reset();
}

Conn* Worker::Find(int fd, uint64_t serial) {
  if (fd < 0 || fd >= static_cast<int>(conns_.size())) return nullptr;
  Conn* c = conns_[fd].get();
  return c && c->serial == serial ? c : nullptr;
}

Server::Server() = default;

Server::~Server() { Stop(); }

namespace {

// A socket bound to 127.0.0.1:port. With `shared` it also listens, and
// SO_REUSEPORT lets the workers' sockets share the port.
int BindLoopback(int port, bool shared, std::string* err) {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    *err = Errno("socket");
    return -1;
  }
  int one = 1;
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  if (shared) setsockopt(fd, SOL_SOCKET, SO_REUSEPORT, &one, sizeof one);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) < 0 ||
      (shared && listen(fd, 4096) < 0)) {
    *err = "cannot listen on 127.0.0.1:" + std::to_string(port) + ": " + std::strerror(errno);
    close(fd);
    return -1;
  }
  return fd;
}

int BoundPort(int fd) {
  sockaddr_in addr{};
  socklen_t len = sizeof addr;
  getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  return ntohs(addr.sin_port);
}

}  // namespace

bool Server::Listen(int port, int threads, std::string* err) {
  // A plain bind first picks the port (or proves it free): SO_REUSEPORT
  // alone would let this server share a port that another one holds.
  int probe = BindLoopback(port, false, err);
  if (probe < 0) return false;
  port_ = BoundPort(probe);
  close(probe);
  std::vector<int> fds;
  for (int i = 0; i < threads; ++i) {
    int fd = BindLoopback(port_, true, err);
    if (fd < 0) {
      for (int f : fds) close(f);
      return false;
    }
    fds.push_back(fd);
  }
  listeners_ = std::move(fds);
  return true;
}

void Server::Start(Handler* handler, bool flush_each) {
  for (int fd : listeners_) {
    auto w = std::make_unique<Worker>(fd, handler, flush_each);
    std::string err;
    if (!w->Init(&err)) continue;
    workers_.push_back(std::move(w));
  }
  listeners_.clear();
  for (auto& w : workers_) threads_.emplace_back([this, wp = w.get()] { wp->Run(&stopping_); });
}

void Server::Stop() {
  stopping_ = true;
  for (auto& w : workers_) w->Wake();
  for (auto& t : threads_) t.join();
  threads_.clear();
  workers_.clear();
  for (int fd : listeners_) close(fd);
  listeners_.clear();
}

}  // namespace fake
