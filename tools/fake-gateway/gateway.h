// The fake gateway's endpoints: /v1/models and /v1/chat/completions behind
// a bearer key, plus the unauthenticated control endpoints /_stats,
// /_reset, /_requests and /_faults.
#pragma once

#include <atomic>
#include <string>

#include "scenario.h"
#include "server.h"
#include "stats.h"

namespace fake {

class Gateway : public Handler {
 public:
  // `scenario` must have been finished (Scenario::Finish).
  Gateway(Scenario scenario, std::string key);

  void ConnectionAccepted() override { stats_.CountConnection(); }
  Reply Handle(const Request& request) override;
  void ReplyFinished() override { stats_.ChatFinished(); }

 private:
  Reply Models(const Request& request);
  Reply Chat(const Request& request);
  Reply Control(const Request& request);
  bool Authorized(const Request& request) const;
  std::string FaultsJson() const;

  const Scenario scenario_;
  const std::string expected_auth_;  // "Bearer " + key
  const Bytes models_body_;          // the list, built once
  Stats stats_;
  std::atomic<long long> next_chat_id_{1};
};

}  // namespace fake
