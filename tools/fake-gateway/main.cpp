// fake-gateway: a loopback HTTP server that answers like a chat-model
// gateway, with per-model fault injection for end-to-end tests and
// benchmarks. Prints its port on stdout once listening; stops on SIGTERM or
// SIGINT with status 0.
#include <signal.h>
#include <sys/resource.h>

#include <cstdio>

#include "catalogue.h"
#include "gateway.h"
#include "options.h"
#include "scenario.h"
#include "server.h"

namespace {

// Thousands of keep-alive connections need more descriptors than the usual
// soft limit of 1024.
void RaiseFileLimit() {
  rlimit lim{};
  if (getrlimit(RLIMIT_NOFILE, &lim) == 0 && lim.rlim_cur < lim.rlim_max) {
    lim.rlim_cur = lim.rlim_max;
    setrlimit(RLIMIT_NOFILE, &lim);
  }
}

// The scenario from the file, then the command-line shortcuts on top.
bool BuildScenario(const fake::Options& opts, fake::Scenario* s, std::string* err) {
  s->models = fake::DefaultModelIds();
  if (opts.models) s->models = *opts.models;
  if (opts.models_count) s->models = fake::GeneratedModelIds(*opts.models_count);
  if (!opts.scenario_path.empty() && !fake::LoadScenario(opts.scenario_path, s, err)) return false;
  if (opts.delay_ms) s->defaults.delay_ms = opts.delay_ms;
  if (opts.chunks) s->defaults.chunk_count = opts.chunks;
  if (opts.chunk_delay_ms) s->defaults.chunk_delay_ms = opts.chunk_delay_ms;
  s->Finish();
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  fake::Options opts;
  std::string err;
  if (!fake::ParseOptions(argc, argv, &opts, &err)) {
    std::fprintf(stderr, "fake-gateway: %s\n%s", err.c_str(), fake::kUsage);
    return 2;
  }
  if (opts.help) {
    std::fputs(fake::kUsage, stdout);
    return 0;
  }
  fake::Scenario scenario;
  if (!BuildScenario(opts, &scenario, &err)) {
    std::fprintf(stderr, "fake-gateway: %s\n", err.c_str());
    return 2;
  }
  RaiseFileLimit();

  // Block the stop signals in every thread; the main thread waits for them.
  sigset_t stop_signals;
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGTERM);
  sigaddset(&stop_signals, SIGINT);
  pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);
  signal(SIGPIPE, SIG_IGN);

  fake::Server server;
  if (!server.Listen(opts.port, opts.threads, &err)) {
    std::fprintf(stderr, "fake-gateway: %s\n", err.c_str());
    return 1;
  }
  scenario.real_shapes = opts.real_shapes;
  fake::Gateway gateway(std::move(scenario), opts.key);
  server.Start(&gateway, opts.flush_each);
  std::printf("%d\n", server.port());
  std::fflush(stdout);

  int sig = 0;
  sigwait(&stop_signals, &sig);
  server.Stop();
  return 0;
}
