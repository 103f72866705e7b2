// Completion of model IDs, provider keys and channel names, driven through
// the program's own bash script in a real bash with bash-completion loaded,
// against the fake gateway and without one.

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "e2e/e2e_util.h"

namespace {

using e2e::ClosedPort;

constexpr char kBashCompletion[] = "/usr/share/bash-completion/bash_completion";

std::string Join(const std::vector<std::string>& words, const std::string& sep = " ") {
  std::string out;
  for (std::size_t i = 0; i < words.size(); ++i) out += (i ? sep : "") + words[i];
  return out;
}

// word in single quotes for /bin/sh.
std::string ShellQuote(const std::string& word) {
  std::string out = "'";
  for (char c : word) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> out;
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t end = text.find('\n', start);
    out.push_back(text.substr(start, end - start));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return out;
}

// A candidate as bash lists it among several: the value padded to `width`,
// two spaces and the description in parentheses.
std::string Described(const std::string& value, std::size_t width, const std::string& desc) {
  return value + std::string(width - value.size(), ' ') + "  (" + desc + ")";
}

// What the user has typed: the words as bash split them (the last one is
// the word under the cursor, which may be empty) and the line they came from.
struct Typed {
  Typed(std::vector<std::string> w, std::string l = "") : words(std::move(w)), line(std::move(l)) {}
  std::vector<std::string> words;  // after "tolvex-cli"
  std::string line;                // empty: the words joined by spaces
};

class CompletionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (access(kBashCompletion, R_OK) != 0) GTEST_SKIP() << "bash-completion is not installed";
    const std::string bin = e2e::TolvexBin();
    bin_dir_ = bin.substr(0, bin.rfind('/'));
  }

  // COMPREPLY after the completion function of the loaded script ran on
  // `typed`, one entry per element, in a clean environment plus `env`.
  std::vector<std::string> Complete(
      const Typed& typed, const std::vector<std::pair<std::string, std::string>>& env = {},
      bool descriptions = true) {
    const std::string script = std::string("source ") + kBashCompletion +
                               "\n"
                               "source <(tolvex-cli completion bash" +
                               (descriptions ? "" : " --no-descriptions") +
                               ")\n"
                               "COMP_WORDS=(\"$@\")\n"
                               "COMP_CWORD=$(( $# - 1 ))\n"
                               "COMP_LINE=$LINE\n"
                               "COMP_POINT=${#COMP_LINE}\n"
                               "registration=$(complete -p tolvex-cli)\n"
                               "fn=${registration##*-F }; fn=${fn%% *}\n"
                               "\"$fn\" tolvex-cli \"${COMP_WORDS[COMP_CWORD]}\" "
                               "\"${COMP_WORDS[COMP_CWORD-1]}\"\n"
                               "printf '%s\\n' \"${COMPREPLY[@]}\"\n";
    const std::string script_path = home_.Write("complete.sh", script);
    std::vector<std::string> words = {"tolvex-cli"};
    words.insert(words.end(), typed.words.begin(), typed.words.end());
    const std::string line = typed.line.empty() ? Join(words) : "tolvex-cli " + typed.line;

    std::string cmd = "timeout 10 env -i " + ShellQuote("HOME=" + home_.path()) + " " +
                      ShellQuote("PATH=" + bin_dir_ + ":/usr/bin:/bin") + " LANG=C.UTF-8 " +
                      ShellQuote("LINE=" + line);
    for (const auto& [name, value] : env) cmd += " " + ShellQuote(name + "=" + value);
    cmd += " /bin/bash --noprofile --norc " + ShellQuote(script_path) + " ";
    for (const std::string& w : words) cmd += " " + ShellQuote(w);
    cmd += " 2>&1";
    std::string out;
    if (FILE* p = popen(cmd.c_str(), "r")) {
      char buf[4096];
      std::size_t n;
      while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
      EXPECT_EQ(pclose(p), 0) << cmd << "\n" << out;
    }
    std::vector<std::string> reply = Lines(out);
    if (reply.size() == 1 && reply[0].empty()) reply.clear();  // printf of an empty array
    return reply;
  }

  e2e::TempDir home_;
  std::string bin_dir_;
};

TEST_F(CompletionTest, CallCompletesTheGatewaysModelIds) {
  e2e::FakeGateway gw(
      {"--models", "alpha-1,alpha-2,beta,alpha-1,Qwen3-30B-A3B,Qwen3-30B-A3B-Instruct-2507"});
  const std::vector<std::string> via = {"-u", gw.url(), "-k", "test-key"};
  auto typed = [&](std::vector<std::string> words) {
    std::vector<std::string> all = via;
    all.insert(all.end(), words.begin(), words.end());
    return Typed{all, ""};
  };
  struct Case {
    std::string name;
    Typed typed;
    std::vector<std::string> want;
  } cases[] = {
      // A repeated ID is offered once. With several candidates bash shows
      // "value  (description)", values padded to the longest; IDs the
      // catalogue lacks have no description and stay bare.
      {"all of them",
       typed({"call", ""}),
       {"alpha-1", "alpha-2", "beta", Described("Qwen3-30B-A3B", 27, "SCNet · 阿里巴巴"),
        Described("Qwen3-30B-A3B-Instruct-2507", 27, "SCNet · 阿里巴巴")}},
      {"a prefix", typed({"call", "al"}), {"alpha-1", "alpha-2"}},
      {"one match is inserted bare", typed({"call", "b"}), {"beta"}},
      {"prefix matching is case-sensitive", typed({"call", "qwen"}), {}},
      {"catalogue IDs are described",
       typed({"call", "Qwen3"}),
       {Described("Qwen3-30B-A3B", 27, "SCNet · 阿里巴巴"),
        Described("Qwen3-30B-A3B-Instruct-2507", 27, "SCNet · 阿里巴巴")}},
      {"one described match is inserted bare",
       typed({"call", "Qwen3-30B-A3B-"}),
       {"Qwen3-30B-A3B-Instruct-2507"}},
      {"flags between the words", typed({"call", "-m", "hi", "al"}), {"alpha-1", "alpha-2"}},
      {"no second model", typed({"call", "beta", ""}), {}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Complete(c.typed), c.want) << c.name;
  }
  EXPECT_EQ(Complete(typed({"call", "Qwen3"}), {}, /*descriptions=*/false),
            (std::vector<std::string>{"Qwen3-30B-A3B", "Qwen3-30B-A3B-Instruct-2507"}));
}

TEST_F(CompletionTest, CallTakesTheGatewayFromTheSettings) {
  e2e::FakeGateway gw({"--models", "from-gateway-1,from-gateway-2"});
  const std::vector<std::string> want = {"from-gateway-1", "from-gateway-2"};
  // The environment, with the variable names the commands read.
  EXPECT_EQ(
      Complete({{"call", "from"}}, {{"TOLVEX_API_KEY", "test-key"}, {"TOLVEX_BASE-URL", gw.url()}}),
      want);
  // The configuration file in the home directory.
  home_.Write(".tolvex-cli.yaml", "base-url: " + gw.url() + "\napi-key: test-key\n");
  EXPECT_EQ(Complete({{"call", "from"}}), want);
  // A flag on the line beats the file.
  EXPECT_EQ(Complete({{"--api-key", "wrong", "call", "from"}}), std::vector<std::string>{});
}

TEST_F(CompletionTest, CallFallsBackToTheCatalogue) {
  e2e::FakeGateway gw({"--models", "gemini-from-gateway"});
  e2e::TempDir dir;
  e2e::FakeGateway slow(
      {"--scenario",
       e2e::WriteScenario(dir, R"({"models": ["gemini-slow"], "models_delay_ms": 4000})")});
  const std::string closed = "http://127.0.0.1:" + std::to_string(ClosedPort());
  const std::vector<std::string> catalogue = {Described("gemini-2.5-flash", 16, "Gemini · Google"),
                                              Described("gemini-2.0-flash", 16, "Gemini · Google"),
                                              Described("gemini-1.5-pro", 16, "Gemini · Google")};
  struct Case {
    std::string name;
    std::vector<std::string> settings;
  } cases[] = {
      {"nothing listens", {"-u", closed, "-k", "test-key"}},
      {"no API key", {"-u", gw.url()}},
      {"wrong API key", {"-u", gw.url(), "-k", "wrong"}},
      {"no scheme", {"-u", "", "-k", "test-key"}},
      // Slower than the completion's time limit.
      {"gateway too slow", {"-u", slow.url(), "-k", "test-key"}},
  };
  for (const auto& c : cases) {
    std::vector<std::string> words = c.settings;
    words.insert(words.end(), {"call", "gemini-"});
    EXPECT_EQ(Complete({words, ""}), catalogue) << c.name;
  }
  // Every catalogue ID is offered when nothing was typed.
  const std::vector<std::string> all = Complete({{"-u", closed, "call", ""}}, {}, false);
  ASSERT_EQ(all.size(), 67u);
  EXPECT_EQ(all.front(), "Qwen3-235B-A22B");
  EXPECT_EQ(all.back(), "gemini-1.5-pro");
}

TEST_F(CompletionTest, FilterFlagsCompleteProvidersAndChannels) {
  const std::vector<std::string> providers = {
      "openai",   "anthropic", "google", "qwen",    "deepseek", "meta",   "mistral", "zhipu",
      "moonshot", "minimax",   "baidu",  "stepfun", "yi",       "doubao", "paddle",  "unknown"};
  const std::vector<std::string> channels = {"SCNet",     "SiliconFlow", "NVIDIA", "CTYUN",
                                             "DashScope", "Gemini",      "unknown"};
  struct Case {
    Typed typed;
    std::vector<std::string> want;
  } cases[] = {
      {{{"list", "--provider", ""}}, providers},
      {{{"list", "-p", "q"}}, {"qwen"}},
      {{{"list", "-p", "m"}}, {"meta", "mistral", "moonshot", "minimax"}},
      {{{"call-all", "-p", "d"}}, {"deepseek", "doubao"}},
      {{{"call-all", "--provider", "x"}}, {}},
      {{{"list", "--channel", ""}}, channels},
      {{{"list", "-c", "S"}}, {"SCNet", "SiliconFlow"}},
      {{{"call-all", "-c", "u"}}, {"unknown"}},
      {{{"-k", "k", "call-all", "-w", "3", "--channel", "D"}}, {"DashScope"}},
      // bash splits "--channel=Si" at the "=".
      {{{"list", "--channel", "=", "Si"}, "list --channel=Si"}, {"SiliconFlow"}},
      {{{"list", "-p", "qwen", "-c", "G"}}, {"Gemini"}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Complete(c.typed, {}, false), c.want) << Join(c.typed.words);
  }
}

TEST_F(CompletionTest, FormatFlagsCompleteTheirWords) {
  struct Case {
    Typed typed;
    std::vector<std::string> want;
  } cases[] = {
      {{{"call-all", "--format", ""}}, {"ndjson", "csv", "markdown"}},
      {{{"call-all", "--format", "c"}}, {"csv"}},
      {{{"compare", "a.json", "--format", ""}}, {"markdown"}},
      {{{"compare", "--format", "x"}}, {}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Complete(c.typed, {}, false), c.want) << Join(c.typed.words);
  }
}

}  // namespace
