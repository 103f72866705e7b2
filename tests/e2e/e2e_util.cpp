/*
 * Starts the programs of an end-to-end test as child processes and talks to them over pipes,
 * pseudo-terminals and loopback HTTP. Run opens the descriptors that its options ask for and
 * forks; the child wires them to 0, 1 and 2, sets its limits and calls execve, while the parent
 * hands its own ends to Pump. Pump collects output until end of input or the deadline and lets a
 * Signaller act on the text so far; waitpid comes after that, so the pid stays valid for every
 * kill. FakeGateway forks in the same way, but learns its port from the first line the gateway
 * prints and then serves requests through Exchange.
 */
#include "e2e/e2e_util.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

extern char** environ;

namespace e2e {
namespace {

// A variable that is set but empty counts as unset, so an empty TOLVEX_BIN still gives the
// fallback.
std::string EnvOr(const char* name, const char* fallback) {
  const char* v = std::getenv(name);
  return v != nullptr && *v != '\0' ? v : fallback;
}

std::vector<std::string> BaseEnvironment(const std::string& home, const RunOptions& opts) {
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e) {
    std::string kv = *e;
    const std::string name = kv.substr(0, kv.find('='));
    if (name.rfind("TOLVEX_", 0) == 0 || name == "NO_COLOR" || name == "TERM" || name == "HOME") {
      continue;
    }
    env.push_back(kv);
  }
  env.push_back("HOME=" + home);
  for (const auto& u : opts.unset) {
    // The "=" in the prefix keeps the match to whole names: unsetting HOME leaves a variable such
    // as HOME_DIR alone.
    std::erase_if(env, [&](const std::string& kv) { return kv.rfind(u + "=", 0) == 0; });
  }
  for (const auto& [k, v] : opts.env) {
    // Dropping the old entry first keeps each name single in the result; if opts.env repeats a
    // name, its last value wins.
    std::erase_if(env, [&](const std::string& kv) { return kv.rfind(k + "=", 0) == 0; });
    env.push_back(k + "=" + v);
  }
  return env;
}

// Raw mode turns off the terminal's output processing, so a "\n" from the child arrives as it is
// and not as "\r\n", and tests can compare exact text.
void SetRaw(int fd) {
  termios t{};
  if (tcgetattr(fd, &t) == 0) {
    cfmakeraw(&t);
    tcsetattr(fd, TCSANOW, &t);
  }
}

// Fires the steps of RunOptions::signals in order as the output they wait
// for appears.
class Signaller {
 public:
  Signaller(const std::vector<SignalStep>& steps, int pid) : steps_(steps), pid_(pid) {}

  // Looks at the output so far; sends every step that is due.
  void Poll(const std::string& out) {
    // The time is read once for the whole loop. A step with delay 0 is therefore due in the pass
    // that finds its text, and several such steps can fire in one call.
    const auto now = std::chrono::steady_clock::now();
    while (next_ < steps_.size()) {
      const SignalStep& step = steps_[next_];
      if (!found_) {
        const std::size_t at = out.find(step.after_output, from_);
        if (at == std::string::npos) return;
        found_ = true;
        // The next search starts after this match, so two steps that both wait for "x" need two
        // separate occurrences of it.
        from_ = at + step.after_output.size();
        due_ = now + std::chrono::milliseconds(step.delay_ms);
      }
      if (now < due_) return;
      kill(pid_, step.signal);
      ++sent_;
      ++next_;
      found_ = false;
    }
  }
  // Milliseconds until the pending step is due (0 when it is); -1 when none waits on time.
  long WaitMillis() const {
    // -1 also covers a step whose text has not come yet: only more output can move it on, so there
    // is no time to wait for.
    if (next_ >= steps_.size() || !found_) return -1;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        due_ - std::chrono::steady_clock::now());
    // An overdue step gives 0, since a negative count would read as "nothing waits on time".
    return std::max<long>(left.count(), 0);
  }
  int sent() const { return sent_; }
  // True once the last step's text has been seen, and from then on.
  bool LastSeen() const {
    return !steps_.empty() && (next_ == steps_.size() || (found_ && next_ + 1 == steps_.size()));
  }

 private:
  // A reference, not a copy: the vector must outlive this object. In Run it belongs to opts.
  const std::vector<SignalStep>& steps_;
  int pid_;
  std::size_t next_ = 0;
  std::size_t from_ = 0;
  bool found_ = false;
  // Holds a meaningful time only while found_ is true.
  std::chrono::steady_clock::time_point due_{};
  int sent_ = 0;
};

// True once the child has ended; it stays a zombie for the final waitpid.
bool Ended(int pid) {
  // Must start zeroed: when the child still runs, waitid with WNOHANG also returns 0, and only
  // si_pid staying 0 tells the two cases apart.
  siginfo_t info{};
  return waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
         info.si_pid == pid;
}

// Reads every open descriptor until all reach end of input (or EIO on a pty
// master whose slave has closed), feeding stdin_data to in_fd meanwhile. With
// stdout_keep, standard output is closed once that many bytes have come; the
// signaller sees the output as it grows.
void Pump(int out_fd, int err_fd, int in_fd, const std::string& stdin_data, std::string* out,
          std::string* err, std::chrono::steady_clock::time_point deadline, int pid,
          std::size_t stdout_keep = 0, Signaller* signaller = nullptr,
          bool pause_from_last = false) {
  std::size_t written = 0;
  // With nothing to send, closing at once gives the child end of input instead of a read that
  // blocks.
  if (in_fd >= 0 && stdin_data.empty()) {
    close(in_fd);
    in_fd = -1;
  }
  char buf[65536];
  while (out_fd >= 0 || err_fd >= 0) {
    pollfd fds[3];
    int n = 0;
    bool paused = pause_from_last && signaller != nullptr && signaller->LastSeen();
    // While the last step's delay runs, the pause holds regardless. Once that step has fired,
    // WaitMillis is -1 and the pause lasts until the child has ended; then the output left in the
    // pipe is read.
    if (paused && signaller->WaitMillis() < 0) paused = !Ended(pid);
    if (out_fd >= 0 && !paused) fds[n++] = {out_fd, POLLIN, 0};
    if (err_fd >= 0) fds[n++] = {err_fd, POLLIN, 0};
    if (in_fd >= 0) fds[n++] = {in_fd, POLLOUT, 0};
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      // The output read so far is kept. A child that is still running now is reported by Run as
      // 137, which is 128 + SIGKILL (9).
      kill(pid, SIGKILL);
      break;
    }
    long wait = std::min<long>(left.count(), 1000);
    if (signaller != nullptr && signaller->WaitMillis() >= 0) {
      // Without this a step due in 50 ms could wait for the full second when the child prints
      // nothing.
      wait = std::min(wait, signaller->WaitMillis());
    }
    if (paused) wait = std::min(wait, 10L);  // looks again whether the child has ended
    if (poll(fds, n, static_cast<int>(wait)) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    for (int i = 0; i < n; ++i) {
      // Hang-up and error events count too: the read or write below then returns 0 or fails, and
      // that is what closes the descriptor.
      if (fds[i].revents == 0) continue;
      if (fds[i].fd == in_fd) {
        const ssize_t w = write(in_fd, stdin_data.data() + written, stdin_data.size() - written);
        if (w > 0) written += static_cast<std::size_t>(w);
        // A failed write ends the feeding but not the run: with SIGPIPE ignored, a child that
        // stops reading gives EPIPE here and its output is still collected. After the last byte,
        // the close is the child's end of input.
        if (w < 0 || written == stdin_data.size()) {
          close(in_fd);
          in_fd = -1;
        }
        continue;
      }
      const ssize_t r = read(fds[i].fd, buf, sizeof buf);
      std::string* dst = fds[i].fd == out_fd ? out : err;
      if (r > 0) {
        dst->append(buf, static_cast<std::size_t>(r));
        // One read can bring up to 65536 bytes, so the text may overshoot and is cut back: with a
        // limit of 10 and a first chunk of 64 bytes, 10 remain.
        if (dst == out && stdout_keep > 0 && out->size() >= stdout_keep) {
          out->resize(stdout_keep);
          close(out_fd);
          out_fd = -1;
        }
      } else if (r == 0 || (r < 0 && errno != EINTR && errno != EAGAIN)) {
        // EINTR and EAGAIN do not get here; the descriptor then stays in the set for the next
        // round.
        close(fds[i].fd);
        (fds[i].fd == out_fd ? out_fd : err_fd) = -1;
      }
    }
    // Runs after the reads, so text from this round counts, and also after a poll that merely
    // timed out, which is how a delayed step fires on a silent child.
    if (signaller != nullptr) signaller->Poll(*out);
  }
  // Pump owns the descriptors it is given, so whatever a break or an early end of output left open
  // is closed here.
  if (in_fd >= 0) close(in_fd);
  if (out_fd >= 0) close(out_fd);
  if (err_fd >= 0) close(err_fd);
}

}  // namespace

TempDir::TempDir() {
  std::string tmpl = std::filesystem::temp_directory_path().string() + "/tolvex-e2e-XXXXXX";
  // mkdtemp writes the unique name over the X's in place, so tmpl holds the real path afterwards.
  if (mkdtemp(tmpl.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = tmpl;
}

TempDir::~TempDir() {
  // With an error code remove_all reports a failed removal here instead of throwing out of a
  // destructor.
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

std::string TempDir::Write(const std::string& name, const std::string& content) const {
  const std::string p = path_ + "/" + name;
  // Lets name contain subdirectories, as in "a/b.json".
  std::filesystem::create_directories(std::filesystem::path(p).parent_path());
  FILE* f = std::fopen(p.c_str(), "wb");
  if (f == nullptr) throw std::runtime_error("cannot write " + p);
  std::fwrite(content.data(), 1, content.size(), f);
  std::fclose(f);
  return p;
}

std::string TolvexBin() { return EnvOr("TOLVEX_BIN", "build/tolvex-cli"); }
std::string FakeGatewayBin() { return EnvOr("FAKE_GATEWAY_BIN", "build/fake-gateway"); }

RunResult Run(const RunOptions& opts, const std::string& home) {
  const std::vector<std::string> env = BaseEnvironment(home, opts);
  std::vector<std::string> argv_s = {TolvexBin()};
  argv_s.insert(argv_s.end(), opts.args.begin(), opts.args.end());

  // -1 marks an end that is not in use; the parent's checks for >= 0 after the fork depend on it.
  int out_pipe[2] = {-1, -1};
  int err_pipe[2] = {-1, -1};  // standard error: a pipe, or a pty's master and slave
  int in_pipe[2] = {-1, -1};
  int out_master = -1, out_slave = -1, in_master = -1, in_slave = -1;
  if (opts.stdout_pty) {
    if (openpty(&out_master, &out_slave, nullptr, nullptr, nullptr) != 0) {
      throw std::runtime_error("openpty failed");
    }
    SetRaw(out_slave);
  } else if (opts.stdout_closed || !opts.stdout_file.empty()) {
    // no pipe: no descriptor 1 at all, or the named file
  } else if (pipe(out_pipe) != 0) {
    throw std::runtime_error("pipe failed");
  }
  // With one terminal for both streams err_pipe stays at -1, so Pump has no second descriptor to
  // read and everything lands in out.
  const bool shared_pty = opts.stderr_pty && opts.stdout_pty;
  if (opts.stderr_pty && !shared_pty) {
    if (openpty(&err_pipe[0], &err_pipe[1], nullptr, nullptr, nullptr) != 0) {
      throw std::runtime_error("openpty failed");
    }
    SetRaw(err_pipe[1]);
  } else if (!shared_pty && pipe(err_pipe) != 0) {
    throw std::runtime_error("pipe failed");
  }
  if (opts.stdin_kind == Stdin::kPty) {
    if (openpty(&in_master, &in_slave, nullptr, nullptr, nullptr) != 0) {
      throw std::runtime_error("openpty failed");
    }
  } else if (opts.stdin_kind == Stdin::kData || opts.stdin_kind == Stdin::kPipeOpen) {
    if (pipe(in_pipe) != 0) throw std::runtime_error("pipe failed");
  }

  const pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    // A session of its own detaches the child from the terminal the tests run on, so a Ctrl-C
    // typed there does not reach it.
    setsid();
    int in_fd = -1;
    switch (opts.stdin_kind) {
      case Stdin::kDevNull:
        in_fd = open("/dev/null", O_RDONLY);
        break;
      case Stdin::kPty:
        in_fd = in_slave;
        break;
      case Stdin::kData:
      case Stdin::kPipeOpen:
        in_fd = in_pipe[0];
        break;
      case Stdin::kFd:
        in_fd = opts.stdin_fd;
        break;
    }
    dup2(in_fd, 0);
    if (opts.stdout_closed) {
      close(1);
    } else if (!opts.stdout_file.empty()) {
      // Opened before the chdir below, so a relative name counts from the test's directory and not
      // from the child's.
      const int fd = open(opts.stdout_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      if (fd < 0) _exit(126);
      dup2(fd, 1);
    } else {
      dup2(opts.stdout_pty ? out_slave : out_pipe[1], 1);
    }
    dup2(shared_pty ? out_slave : err_pipe[1], 2);
    // Comes after the dup2 calls, which still need the originals. It also drops the child's copy
    // of its own stdin pipe's write end; with that open, the child would never see end of input.
    for (int fd = 3; fd < 1024; ++fd) close(fd);
    if (opts.file_size_limit >= 0) {
      // An ignored signal stays ignored across execve, so the setting reaches the program.
      signal(SIGXFSZ, SIG_IGN);
      const rlimit limit{static_cast<rlim_t>(opts.file_size_limit),
                         static_cast<rlim_t>(opts.file_size_limit)};
      setrlimit(RLIMIT_FSIZE, &limit);
    }
    if (opts.open_files_limit > 0) {
      // A limit of 64 alone gives 64 soft and hard; with a hard limit of 256 it gives 64 and 256,
      // and the program may raise its own soft limit up to 256.
      const long long hard =
          opts.open_files_hard_limit > 0 ? opts.open_files_hard_limit : opts.open_files_limit;
      const rlimit limit{static_cast<rlim_t>(opts.open_files_limit), static_cast<rlim_t>(hard)};
      setrlimit(RLIMIT_NOFILE, &limit);
    }
    if (opts.address_space_limit > 0) {
      const rlimit limit{static_cast<rlim_t>(opts.address_space_limit),
                         static_cast<rlim_t>(opts.address_space_limit)};
      setrlimit(RLIMIT_AS, &limit);
    }
    // A test that ignores SIGPIPE (to outlive a child that stops reading
    // its input) does not hand that on.
    signal(SIGPIPE, SIG_DFL);
    // The signals the test sends act as on a terminal, however the test was started.
    for (const SignalStep& step : opts.signals) signal(step.signal, SIG_DFL);
    if (chdir(opts.cwd.empty() ? home.c_str() : opts.cwd.c_str()) != 0) _exit(126);
    std::vector<char*> argv;
    for (auto& a : argv_s) argv.push_back(a.data());
    argv.push_back(nullptr);
    // env is const, while execve takes pointers to non-const char, hence the copy.
    std::vector<std::string> env_copy = env;
    std::vector<char*> envp;
    for (auto& e : env_copy) envp.push_back(e.data());
    envp.push_back(nullptr);
    execve(argv[0], argv.data(), envp.data());
    // _exit, not exit: the forked copy of the test process must not run its exit handlers or flush
    // its buffered output a second time. 127 means execve failed, 126 a failed step before it.
    _exit(127);
  }

  int out_fd = opts.stdout_pty ? out_master : out_pipe[0];
  // The parent has to let go of the child's ends, or its own copy would keep the output from ever
  // reaching end of input.
  if (opts.stdout_pty)
    close(out_slave);
  else if (out_pipe[1] >= 0)
    close(out_pipe[1]);
  if (!shared_pty) close(err_pipe[1]);
  int in_fd = -1;
  if (opts.stdin_kind == Stdin::kPty) {
    close(in_slave);
    in_fd = -1;  // keep the master open (no input) until the child is done
  } else if (in_pipe[1] >= 0) {
    close(in_pipe[0]);
    in_fd = in_pipe[1];
  }
  RunResult res;
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::seconds(opts.timeout_seconds);
  Signaller signaller(opts.signals, pid);
  if (opts.stdin_kind == Stdin::kPipeOpen) {
    // Keep the write end open, unwritten, until the child has finished.
    Pump(out_fd, err_pipe[0], -1, "", &res.out, &res.err, deadline, pid, opts.stdout_keep,
         &signaller, opts.pause_stdout_from_last_signal);
    close(in_fd);
  } else {
    Pump(out_fd, err_pipe[0], in_fd, opts.stdin_data, &res.out, &res.err, deadline, pid,
         opts.stdout_keep, &signaller, opts.pause_stdout_from_last_signal);
  }
  res.signals_sent = signaller.sent();
  int wstatus = 0;
  waitpid(pid, &wstatus, 0);
  // Closed after waitpid, because closing the master hangs up the child's terminal input.
  if (in_master >= 0) close(in_master);
  // A child ended by SIGINT (2) gives 130, the same value as a child that exits with 130 itself.
  res.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
  return res;
}

// Returns once the gateway has printed its port line. The extra arguments follow "--port 0", and
// the child keeps the test's environment, directory and standard error.
FakeGateway::FakeGateway(std::vector<std::string> args) {
  int out[2];
  if (pipe(out) != 0) throw std::runtime_error("pipe failed");
  std::vector<std::string> argv_s = {FakeGatewayBin(), "--port", "0"};
  argv_s.insert(argv_s.end(), args.begin(), args.end());
  pid_ = fork();
  if (pid_ < 0) throw std::runtime_error("fork failed");
  if (pid_ == 0) {
    dup2(out[1], 1);
    close(out[0]);
    close(out[1]);
    std::vector<char*> argv;
    for (auto& a : argv_s) argv.push_back(a.data());
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    _exit(127);
  }
  close(out[1]);
  std::string line;
  char c;
  pollfd p{out[0], POLLIN, 0};
  // Reads byte by byte up to the first newline. Each byte may take up to 10 seconds; a timeout or
  // end of input leaves the line short.
  while (line.find('\n') == std::string::npos && poll(&p, 1, 10000) > 0 &&
         read(out[0], &c, 1) == 1) {
    line.push_back(c);
  }
  close(out[0]);
  // The line has to begin with the number: "43127\n" gives 43127, while an empty line or other
  // text gives 0 and is taken as a failed start.
  port_ = std::atoi(line.c_str());
  if (port_ <= 0) {
    // The destructor does not run when a constructor throws, so the child is stopped and reaped
    // here.
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
    throw std::runtime_error("fake gateway did not report its port: " + line);
  }
}

FakeGateway::~FakeGateway() {
  if (pid_ > 0) {
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
  }
}

std::string FakeGateway::url() const { return "http://127.0.0.1:" + std::to_string(port_); }

namespace {

// Sends the request, reads until the peer closes and returns what follows the first blank line.
// The status line is not looked at, so an error reply's body comes back like any other, and an
// empty body looks the same as a failure.
std::string Exchange(int port, const std::string& request) {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) return "";
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  std::string resp;
  if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
    std::size_t off = 0;
    while (off < request.size()) {
      const ssize_t w = write(fd, request.data() + off, request.size() - off);
      if (w <= 0) break;
      off += static_cast<std::size_t>(w);
    }
    char buf[65536];
    ssize_t r;
    while ((r = read(fd, buf, sizeof buf)) > 0) resp.append(buf, static_cast<std::size_t>(r));
  }
  close(fd);
  const auto split = resp.find("\r\n\r\n");
  return split == std::string::npos ? "" : resp.substr(split + 4);
}

}  // namespace

std::string FakeGateway::Get(const std::string& path) const {
  return Exchange(port_,
                  "GET " + path + " HTTP/1.0\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n");
}

std::string FakeGateway::Post(const std::string& path, const std::string& body) const {
  // Content-Length counts bytes, which is what size() gives for UTF-8 text too.
  return Exchange(port_, "POST " + path + " HTTP/1.0\r\nHost: 127.0.0.1\r\nConnection: close\r\n" +
                             "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body);
}

// The name is fixed, so a second call with the same directory replaces the first scenario.
std::string WriteScenario(const TempDir& dir, const std::string& json) {
  return dir.Write("scenario.json", json);
}

int ClosedPort() {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  // Port 0 in the zeroed address lets the system choose a free port, which getsockname then reads
  // back. After the close nothing reserves that number.
  bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  close(fd);
  return ntohs(addr.sin_port);
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

std::string Golden(const std::string& name) {
  const char* src = std::getenv("TOLVEX_SOURCE_DIR");
  const std::string path = std::string(src != nullptr ? src : ".") + "/tests/e2e/golden/" + name;
  // EXPECT and not ASSERT, which cannot be used in a function that returns a value; the test is
  // marked as failed and goes on with an empty text.
  EXPECT_TRUE(std::ifstream(path, std::ios::binary).good()) << "missing golden file " << path;
  return ReadFile(path);
}

}  // namespace e2e
