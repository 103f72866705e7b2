#pragma once
// The fixture of the call-all end-to-end tests: a fake gateway that plays a
// scenario, a home folder of the test's own, and call-all run against them.

#include <gtest/gtest.h>

#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "e2e/e2e_util.h"

namespace e2e {

class CallAllFixture : public ::testing::Test {
 protected:
  // Starts a gateway that plays `scenario`, in place of any started before.
  void Start(const nlohmann::json& scenario) {
    gateway_ = std::make_unique<FakeGateway>(
        std::vector<std::string>{"--scenario", WriteScenario(home_, scenario.dump())});
  }
  // call-all against the gateway with its key and the message "hi", then `args`; the child is
  // killed after timeout_seconds.
  RunResult RunCallAll(const std::vector<std::string>& args, RunOptions opts = {},
                       int timeout_seconds = 20) {
    opts.args = {"call-all", "-u", gateway_->url(), "-k", "test-key", "-m", "hi"};
    opts.args.insert(opts.args.end(), args.begin(), args.end());
    opts.timeout_seconds = timeout_seconds;
    return e2e::Run(opts, home_.path());
  }
  // The gateway's counts.
  nlohmann::json Stats() const { return nlohmann::json::parse(gateway_->Get("/_stats")); }

  TempDir home_;
  std::unique_ptr<FakeGateway> gateway_;
};

}  // namespace e2e
