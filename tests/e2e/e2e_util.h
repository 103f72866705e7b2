#pragma once
// Helpers for end-to-end tests: run the real tolvex-cli binary with a chosen
// environment and standard input, capture its exact output and status, and
// start the fake gateway on a free loopback port for the length of a test.

#include <cstddef>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace e2e {

enum class Stdin { kDevNull, kData, kPty, kPipeOpen, kFd };

// A signal sent to the child once its standard output holds `after_output`
// (searched from where the previous step's text was found) and, after that,
// delay_ms have passed. Steps fire in order, each once; signal 0 sends
// nothing, so such steps only wait for more output.
struct SignalStep {
  std::string after_output;
  int signal = 0;
  int delay_ms = 0;
};

struct RunOptions {
  std::vector<std::string> args;                         // without the program name
  std::vector<std::pair<std::string, std::string>> env;  // set on top of the clean base
  std::vector<std::string> unset;  // removed from the clean base (e.g. "HOME")
  Stdin stdin_kind = Stdin::kDevNull;
  std::string stdin_data;      // for Stdin::kData
  int stdin_fd = -1;           // for Stdin::kFd: the caller's descriptor, left open
  bool stdout_pty = false;     // stdout on a pseudo-terminal (colour on)
  std::string cwd;             // empty: the test's temporary HOME
  int timeout_seconds = 120;   // the child is killed after this
  bool stdout_closed = false;  // descriptor 1 closed in the child (not a pipe at all)
  // When not empty, standard output is this file opened for writing (as `> FILE` does), not a
  // pipe; `out` then stays empty.
  std::string stdout_file;
  // When > 0, the reading end of standard output is closed once this many
  // bytes have come, as `| head -c N` does; later writes meet a broken pipe.
  std::size_t stdout_keep = 0;
  // When >= 0, the child's file-size limit (RLIMIT_FSIZE) in bytes, with
  // SIGXFSZ ignored, so that a write past it fails with EFBIG.
  long long file_size_limit = -1;
  // When > 0, the child's address-space limit (RLIMIT_AS) in bytes, so that
  // allocations past it fail.
  long long address_space_limit = -1;
  // When > 0, the child's limit on open files (RLIMIT_NOFILE): the soft one,
  // and the hard one (the soft one when not set), as `ulimit -n` sets them.
  long long open_files_limit = -1;
  long long open_files_hard_limit = -1;
  std::vector<SignalStep> signals;  // sent to the child in order
  // Standard output is not read from the moment the last step's text has
  // been seen until the child has ended: its writes fill the pipe and block
  // while that step's delay runs, and stay blocked while the signal is on its
  // way, so what got out shows where the signal stopped the child.
  bool pause_stdout_from_last_signal = false;
  // Standard error on a pseudo-terminal: one of its own, or with stdout_pty
  // the one standard output is on, so that `out` holds both streams in the
  // order they reached the screen and `err` stays empty.
  bool stderr_pty = false;
};

struct RunResult {
  std::string out;
  std::string err;
  int status = -1;       // exit status, or 128 + signal
  int signals_sent = 0;  // how many steps of RunOptions::signals fired
};

// A temporary directory removed (recursively) when the object goes away.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  // Writes a file below the directory and returns its full path.
  std::string Write(const std::string& name, const std::string& content) const;

 private:
  std::string path_;
};

// Path of the binary under test (TOLVEX_BIN), and of the fake gateway.
std::string TolvexBin();
std::string FakeGatewayBin();

// Runs tolvex-cli. The base environment is this process's environment minus
// every TOLVEX_* variable, NO_COLOR and TERM, with HOME set to `home`.
RunResult Run(const RunOptions& opts, const std::string& home);

// The fake gateway, started on a free port with the given extra arguments and
// stopped (SIGTERM, then waited for) when the object goes away.
class FakeGateway {
 public:
  explicit FakeGateway(std::vector<std::string> args = {});
  ~FakeGateway();
  FakeGateway(const FakeGateway&) = delete;
  FakeGateway& operator=(const FakeGateway&) = delete;

  int port() const { return port_; }
  std::string url() const;  // "http://127.0.0.1:PORT"
  // A plain HTTP/1.0 exchange with the gateway; returns the body (empty on failure).
  std::string Get(const std::string& path) const;
  std::string Post(const std::string& path, const std::string& body = "") const;

 private:
  int pid_ = -1;
  int port_ = 0;
};

// A loopback port with nothing listening on it: bound, read, released.
int ClosedPort();

// The whole content of a file; empty when it cannot be read.
std::string ReadFile(const std::string& path);

// A golden text of tests/e2e/golden (under TOLVEX_SOURCE_DIR); a missing one
// fails the test that asks for it.
std::string Golden(const std::string& name);

// Writes a scenario file for the fake gateway into dir and returns its path.
std::string WriteScenario(const TempDir& dir, const std::string& json);

}  // namespace e2e
