#pragma once
// A small command tree for the framework's tests: a root with persistent
// flags, a command with an exact argument count and number flags, a plain
// command, and a hidden one. Bodies and the initializer record what ran.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/cli/command.h"
#include "platform/cli/execute.h"
#include "platform/term/output.h"

namespace tolvex::cli::testing {

struct SampleTree {
  std::unique_ptr<Command> root;
  Command* call = nullptr;
  Command* list = nullptr;
  Command* secret = nullptr;

  std::string config, api_key, base_url;
  bool verbose = false;
  std::string message, format;
  std::int64_t max_tokens = 0;
  double temperature = 0;
  bool stream = false, json = false;

  // "init", then "call a b" / "list" / "secret" with the positional words.
  std::vector<std::string> events;
  // What the initializer and every body return.
  int init_status = 0;
  int body_status = 0;

  SampleTree() {
    root = std::make_unique<Command>("demo", "Demo tool",
                                     "Demo does demo things.\n\nIt has a long description. \n\t");
    FlagSet& global = root->PersistentFlags();
    global.String("config", '\0', "", "config file", &config);
    global.String("api-key", 'k', "", "API key", &api_key);
    global.String("base-url", 'u', "http://127.0.0.1:4000", "base URL", &base_url);
    global.Bool("verbose", 'v', false, "verbose output", &verbose);

    auto c = std::make_unique<Command>("call [model]", "Call one model", "");
    c->args_check = ExactArgs(1);
    c->run = Recorder("call");
    c->LocalFlags().String("message", 'm', "", "message", &message);
    c->LocalFlags().Int64("max-tokens", 't', 2048, "max tokens", &max_tokens);
    c->LocalFlags().Float64("temperature", 'T', 0.7, "temperature", &temperature);
    c->LocalFlags().Bool("stream", '\0', true, "stream output", &stream);
    c->LocalFlags().Bool("json", '\0', false, "print JSON", &json);
    call = root->AddCommand(std::move(c));

    auto l = std::make_unique<Command>("list", "List models", "List the models.");
    l->run = Recorder("list");
    l->LocalFlags().String("format", 'f', "table", "output format", &format);
    list = root->AddCommand(std::move(l));

    auto s = std::make_unique<Command>("secret", "Hidden command");
    s->hidden = true;
    s->run = Recorder("secret");
    secret = root->AddCommand(std::move(s));
  }

  RunFunc Recorder(std::string name) {
    return [this, name](Command&, const std::vector<std::string>& args) {
      std::string e = name;
      for (const std::string& a : args) e += " " + a;
      events.push_back(e);
      return body_status;
    };
  }

  // Runs the tree with output captured.
  struct Run {
    Error error = Error::Ok();
    int status = -1;  // the run's exit status when there is no error
    std::string out, err;
  };
  Run Execute(const std::vector<std::string>& args) {
    term::ScopedOutputCapture capture;
    Run r;
    ErrorOr<int> outcome = cli::Execute(*root, args, [this] {
      events.push_back("init");
      return init_status;
    });
    if (outcome.ok()) {
      r.status = outcome.value();
    } else {
      r.error = outcome.error();
    }
    r.out = capture.out();
    r.err = capture.err();
    return r;
  }
};

}  // namespace tolvex::cli::testing
