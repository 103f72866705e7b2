// The command-line framework on arbitrary argument lists: a tree with flags
// of every kind, a group without a body, a hidden command with aliases, an
// exact-count check and a command that parses no flags, all with bodies that
// only record what they got. Input: the words, separated by NUL bytes.
// Output is captured so that help texts and completion scripts stay quiet.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_check.h"
#include "platform/cli/command.h"
#include "platform/cli/execute.h"
#include "platform/term/output.h"

namespace {

using tolvex::cli::Command;
using tolvex::fuzz::Check;

// Splits the input into words, runs them through a freshly built command tree and checks what came
// of it. The tree's flags write into one record and its bodies and the initializer into another,
// both owned by the entry point for a single input. The checks then compare that second record,
// the returned outcome and the captured error text with each other.
constexpr std::size_t kMaxWords = 64;

// The flags keep pointers to these fields, so the object has to outlive the tree.
struct Targets {
  std::string config, key, format, message;
  bool verbose = false, json = false, stream = true;
  std::int64_t count = 0, workers = 10, max_tokens = 2048;
  double ratio = 0, temperature = 0.7;
};

// What the bodies and the initializer saw.
struct Seen {
  int runs = 0;
  bool initialized = false;
  // Copied from initialized inside the body. Reading initialized after Execute could not tell
  // whether the initializer came first or last.
  bool initialized_before_run = false;
  std::vector<std::string> args;
};

std::unique_ptr<Command> BuildTree(Targets* t, Seen* seen) {
  // Captures the pointer, not the record, so that the copies held by the different commands all
  // count into the same Seen.
  auto record = [seen](Command&, const std::vector<std::string>& args) {
    ++seen->runs;
    seen->initialized_before_run = seen->initialized;
    seen->args = args;
    return 0;
  };
  auto root = std::make_unique<Command>("prog", "A tree for fuzzing", "Long text.");
  root->PersistentFlags().String("config", '\0', "", "config file", &t->config);
  root->PersistentFlags().String("api-key", 'k', "", "key", &t->key);
  root->PersistentFlags().Bool("verbose", 'v', false, "verbose", &t->verbose);
  root->PersistentFlags().Int64("count", 'n', 0, "count", &t->count);
  root->PersistentFlags().Float64("ratio", 'r', 0, "ratio", &t->ratio);

  auto list = std::make_unique<Command>("list", "List");
  list->run = record;
  list->LocalFlags().String("format", 'f', "table", "format", &t->format);
  list->LocalFlags().Bool("json", '\0', false, "json", &t->json);
  list->LocalFlags().Int64("workers", 'w', 10, "workers", &t->workers);
  (void)tolvex::cli::RegisterFlagCompletion(*list, "format", [](std::string_view) {
    return std::vector<std::string>{"table\tgrouped", "json", "names"};
  });
  root->AddCommand(std::move(list));

  auto call = std::make_unique<Command>("call [model]", "Call");
  call->run = record;
  call->args_check = tolvex::cli::ExactArgs(1);
  call->LocalFlags().String("message", 'm', "", "message", &t->message);
  call->LocalFlags().Int64("max-tokens", 't', 2048, "max tokens", &t->max_tokens);
  call->LocalFlags().Float64("temperature", 'T', 0.7, "temperature", &t->temperature);
  call->LocalFlags().Bool("stream", '\0', true, "stream", &t->stream);
  // Offers candidates for the first positional word only, in step with the exact count of one
  // above.
  call->complete_args = [](Command&, const std::vector<std::string>& args, std::string_view) {
    return args.empty() ? std::vector<std::string>{"gpt-4\tmodel", "qwen"}
                        : std::vector<std::string>{};
  };
  root->AddCommand(std::move(call));

  auto group = std::make_unique<Command>("group", "A group without a body");
  auto sub = std::make_unique<Command>("sub", "Sub");
  sub->run = record;
  group->AddCommand(std::move(sub));
  auto secret = std::make_unique<Command>("secret", "Hidden");
  secret->run = record;
  secret->hidden = true;
  secret->aliases = {"s3", "hush"};
  group->AddCommand(std::move(secret));
  root->AddCommand(std::move(group));

  auto raw = std::make_unique<Command>("raw", "Takes every word as it is");
  raw->run = record;
  raw->disable_flag_parsing = true;
  root->AddCommand(std::move(raw));
  return root;
}

// True when part can be had from whole by leaving words out, order and repeats kept. With whole
// {a, b, c}, part {a, c} moves i to 1 at a and to 2 at c, so it matches; {c, a} stops at 1 and
// does not. An empty part matches anything.
bool IsSubsequence(const std::vector<std::string>& part, const std::vector<std::string>& whole) {
  std::size_t i = 0;
  for (const std::string& w : whole) {
    if (i < part.size() && part[i] == w) ++i;
  }
  return i == part.size();
}

std::vector<std::string> Words(std::string_view in) {
  std::vector<std::string> words;
  // Whatever follows the 64th word is dropped. A NUL at the end still yields a last, empty word:
  // "a\0" gives "a" and "".
  while (words.size() < kMaxWords) {
    const std::size_t nul = in.find('\0');
    // Without a further NUL, nul is npos and substr takes all that is left.
    words.emplace_back(in.substr(0, nul));
    if (nul == std::string_view::npos) break;
    in.remove_prefix(nul + 1);
  }
  return words;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Words would turn empty input into one empty word, so the case of no words at all is made here.
  const std::vector<std::string> words =
      size == 0 ? std::vector<std::string>{}
                : Words(std::string_view(reinterpret_cast<const char*>(data), size));
  // Declared before the tree, so that both records are destroyed after the commands that point to
  // them.
  Targets targets;
  Seen seen;
  std::unique_ptr<Command> root = BuildTree(&targets, &seen);
  tolvex::term::ScopedOutputCapture capture;
  const tolvex::ErrorOr<int> outcome = tolvex::cli::Execute(*root, words, [&seen] {
    seen.initialized = true;
    return 0;
  });
  const tolvex::Error e = outcome.ok() ? tolvex::Error::Ok() : outcome.error();

  Check(seen.runs <= 1, "a body ran more than once");
  if (seen.runs == 1) {
    Check(e.ok(), "a body ran and the command line failed", e.message());
    Check(seen.initialized_before_run, "a body ran before the initializer");
    // Command names and flags may be taken out of the words on the way to a body, so the test is
    // for a subsequence and not for equality.
    Check(IsSubsequence(seen.args, words), "positional words that the command line lacks");
  }
  if (!e.ok()) {
    Check(!e.message().empty(), "a failure without a text");
    const std::string err = capture.err();
    // rfind from position 0 tests only the beginning: for the message "x" the error text must
    // start with "Error: x" and a line feed, and more may follow.
    Check(err.rfind("Error: " + e.message() + "\n", 0) == 0, "a failure reported otherwise", err,
          e.message());
  }
  return 0;
}
