// The README's commands, as a new user types them: its "Try it by hand"
// gateway command starts the fake gateway (on a free port here instead of its
// fixed one, which the test reaches through TOLVEX_BASE-URL), its export line
// gives the key, and then every line of its sh blocks that runs tolvex-cli
// (or jq on what it saved) runs in a real shell, in order, in one scratch
// folder, and must work. The examples of `call --help` run the same way.
// A README line without a case here fails the test, so a new example cannot
// go untested.

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "e2e/e2e_util.h"

namespace {

using nlohmann::json;

const std::string kRule = "────────────────────────────────────────────────────────────";
const std::string kBanner = "═══════════════════════════════════════════════════════════════";
constexpr char kExampleURL[] = "https://tolvex.example.com";
constexpr char kExampleKey[] = "sk-...";

std::string SourceFile(const std::string& name) {
  const char* root = std::getenv("TOLVEX_SOURCE_DIR");
  return std::string(root ? root : ".") + "/" + name;
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

bool StartsWith(const std::string& s, const std::string& prefix) { return s.rfind(prefix, 0) == 0; }

// The lines of the text's ```sh blocks, each without its trailing comment
// (two spaces or more, then "#") and trailing blanks.
std::vector<std::string> ShellLines(const std::string& text) {
  std::vector<std::string> out;
  bool in_block = false;
  for (std::string line : Lines(text)) {
    if (StartsWith(line, "```")) {
      in_block = !in_block && line == "```sh";
      continue;
    }
    if (!in_block) continue;
    const std::size_t comment = line.find("  #");
    if (comment != std::string::npos) line.erase(comment);
    line.erase(line.find_last_not_of(' ') + 1);
    if (!line.empty()) out.push_back(line);
  }
  return out;
}

// A line that runs tolvex-cli, or jq on a file the line before saved.
bool RunsTheProgram(const std::string& line) {
  static const std::regex program(R"((^|[\s|(])tolvex-cli(\s|\)|$))");
  return std::regex_search(line, program) || StartsWith(line, "jq ");
}

std::string ShellQuote(const std::string& s) {
  std::string out = "'";
  for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

std::string Replace(std::string s, const std::string& from, const std::string& to) {
  for (std::size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size()))
    s.replace(at, from.size(), to);
  return s;
}

std::string Dirname(const std::string& path) { return path.substr(0, path.rfind('/')); }

// The fake gateway as the README starts it, less its fixed port; the
// scenario path is taken from the source tree.
std::vector<std::string> GatewayArgs(const std::string& line, std::string* port) {
  std::vector<std::string> words;
  std::istringstream in(line);
  for (std::string w; in >> w;) words.push_back(w);
  std::vector<std::string> args;
  for (std::size_t i = 1; i < words.size(); ++i) {
    if (words[i] == "--port" && i + 1 < words.size()) {
      *port = words[++i];
    } else if (words[i] == "--scenario" && i + 1 < words.size()) {
      args.push_back(words[i]);
      args.push_back(SourceFile(words[++i]));
    } else {
      args.push_back(words[i]);
    }
  }
  return args;
}

// The whole plain-mode answer of `call` to a model of the fake gateway.
std::string CallOutput(const std::string& model) {
  const std::string answer = "Hello from " + model + ".";
  return "模型: " + model + "\n温度: 0.7 | 最大Token: 2048\n" + kRule + "\n" + answer + "\n" +
         kRule + "\n✓ 完成 (共 " + std::to_string(answer.size()) + " 字符)\n";
}

std::string RunHeader(std::size_t targets, int workers, int timeout) {
  return kBanner + "\n                   并发调用 " + std::to_string(targets) + " 个模型\n" +
         kBanner + "\n并发数: " + std::to_string(workers) + " | 超时: " + std::to_string(timeout) +
         "s\n\n";
}

class ReadmeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    readme_ = e2e::ReadFile(SourceFile("README.md"));
    ASSERT_FALSE(readme_.empty()) << "README.md not found";
    std::string gateway_line, export_line;
    for (const std::string& line : ShellLines(readme_)) {
      if (StartsWith(line, "build/fake-gateway ")) gateway_line = line;
      if (StartsWith(line, "export ")) export_line = line;
    }
    ASSERT_FALSE(gateway_line.empty()) << "no fake gateway command in the README";
    std::string port;
    gateway_ = std::make_unique<e2e::FakeGateway>(GatewayArgs(gateway_line, &port));
    // Its fixed port is the one of the default base URL, so that the
    // commands reach it without -u.
    EXPECT_NE(e2e::Golden("root_help.txt").find("(default \"http://127.0.0.1:" + port + "\")"),
              std::string::npos)
        << gateway_line;
    std::smatch key;
    ASSERT_TRUE(std::regex_search(export_line, key, std::regex(R"(TOLVEX_API_KEY=(\S+))")))
        << "no key exported in the README: " << export_line;
    key_ = key[1];
  }

  // Runs line in shell (`bash -c` unless given) in the scratch folder, with
  // only the README's environment and the gateway's URL.
  e2e::RunResult Sh(const std::string& line, const std::string& shell = "bash -c",
                    const std::string& stdin_text = "") const {
    const std::string in = work_.Write(".stdin", stdin_text);
    const std::string bindir = Dirname(e2e::TolvexBin());
    const std::string command =
        "cd " + ShellQuote(work_.path()) + " && exec timeout 60 env -i " +
        ShellQuote("PATH=" + bindir + ":/usr/bin:/bin") + " " + ShellQuote("HOME=" + home_.path()) +
        " " + ShellQuote("TOLVEX_API_KEY=" + key_) + " " +
        ShellQuote("TOLVEX_BASE-URL=" + gateway_->url()) + " " + shell + " " + ShellQuote(line) +
        " <" + ShellQuote(in) + " >" + ShellQuote(work_.path() + "/.out") + " 2>" +
        ShellQuote(work_.path() + "/.err");
    const int raw = std::system(command.c_str());
    e2e::RunResult r;
    r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    r.out = e2e::ReadFile(work_.path() + "/.out");
    r.err = e2e::ReadFile(work_.path() + "/.err");
    return r;
  }

  // The IDs that `list -f names` prints, with a filter flag or none.
  std::vector<std::string> Names(const std::string& filter = "") const {
    return Lines(Sh("tolvex-cli list -f names " + filter).out);
  }

  std::string readme_;
  std::string key_;
  std::unique_ptr<e2e::FakeGateway> gateway_;
  e2e::TempDir home_;
  e2e::TempDir work_;
};

TEST_F(ReadmeTest, EveryCommandWorksAgainstTheTryItGateway) {
  using Check = std::function<void(const e2e::RunResult&)>;
  const auto exactly = [](std::string out) {
    return [out](const e2e::RunResult& r) { EXPECT_EQ(r.out, out); };
  };
  const auto starts = [](std::string prefix) {
    return [prefix](const e2e::RunResult& r) { EXPECT_TRUE(StartsWith(r.out, prefix)) << r.out; };
  };
  const std::vector<std::string> all = Names();
  const std::size_t silicon = Names("-c SiliconFlow").size();
  ASSERT_GT(silicon, 0u);
  const std::string list_table = e2e::Golden("try_it_list.txt");

  struct Case {
    std::string shell;       // how the line is run
    Check check;             // of standard output; status 0 and an empty stderr always
    std::string setup = "";  // run before the line, in the same folder
  };
  const auto ends = [](std::string suffix) {
    return [suffix](const e2e::RunResult& r) {
      EXPECT_TRUE(r.out.size() >= suffix.size() &&
                  r.out.compare(r.out.size() - suffix.size(), suffix.size(), suffix) == 0)
          << r.out;
    };
  };
  const std::map<std::string, Case> cases = {
      {"tolvex-cli list", {"bash -c", exactly(list_table)}},
      {"printf 'Explain DNS' | tolvex-cli call qwen-max",
       {"bash -c", exactly(CallOutput("qwen-max"))}},
      {"tolvex-cli list -p qwen -f json",
       {"bash -c", exactly(e2e::Golden("try_it_list_qwen.json"))}},
      {"tolvex-cli call qwen-max -m 'What is HTTP?'", {"bash -c", exactly(CallOutput("qwen-max"))}},
      {"tolvex-cli call-all -c SiliconFlow -m 'Hello' -w 5 -t 30",
       {"bash -c", starts(RunHeader(silicon, 5, 30))}},
      // Two saved runs, the same run twice here, so that nothing differs.
      {"tolvex-cli compare old.json new.json",
       {"bash -c", ends("\n总结: 新失败 0 | 恢复 0 | 仍然失败 0 | 退化 0 | 新增 0 | 消失 0\n"),
        "tolvex-cli call-all -c SiliconFlow -m Hello --save old.json >/dev/null && "
        "cp old.json new.json"}},
      {std::string("env 'TOLVEX_BASE-URL=") + kExampleURL + "' TOLVEX_API_KEY=" + kExampleKey +
           " tolvex-cli list",
       {"bash -c", exactly(list_table)}},
      {"tolvex-cli call-all -m 'Hello' --save results.json",
       {"bash -c",
        [&](const e2e::RunResult& r) {
          EXPECT_TRUE(StartsWith(r.out, RunHeader(all.size(), 10, 60))) << r.out;
          // Every listed model has its record in the file.
          const json saved = json::parse(e2e::ReadFile(work_.path() + "/results.json"), nullptr,
                                         /*allow_exceptions=*/false);
          ASSERT_TRUE(saved.is_array()) << "results.json";
          std::set<std::string> models;
          for (const json& rec : saved) models.insert(rec.value("model", ""));
          EXPECT_EQ(models, std::set<std::string>(all.begin(), all.end()));
        }}},
      {R"(jq -r '.[] | select(.success) | "\(.model) \(.latency / 1e6) ms"' results.json)",
       {"bash -c",
        [&](const e2e::RunResult& r) {
          const json saved = json::parse(e2e::ReadFile(work_.path() + "/results.json"), nullptr,
                                         /*allow_exceptions=*/false);
          std::vector<std::string> want;
          for (const json& rec : saved)
            if (rec.value("success", false)) want.push_back(rec.value("model", ""));
          std::vector<std::string> got;
          for (const std::string& line : Lines(r.out)) {
            EXPECT_TRUE(std::regex_match(line, std::regex(R"(\S+ [0-9.e+-]+ ms)"))) << line;
            got.push_back(line.substr(0, line.find(' ')));
          }
          EXPECT_FALSE(want.empty());
          EXPECT_EQ(got, want);
        }}},
      // The records alone reach jq: the IDs of the failed calls, one per line.
      {"tolvex-cli call-all -m 'Hello' --format ndjson 2>/dev/null | jq -r 'select(.success | "
       "not) | .model'",
       {"bash -c",
        [&](const e2e::RunResult& r) {
          for (const std::string& id : Lines(r.out)) {
            EXPECT_NE(std::find(all.begin(), all.end(), id), all.end()) << id;
          }
        }}},
      // The measured run ends with a section per model, each of its five calls counted.
      {"tolvex-cli call-all -m 'Hello' --stream --repeat 5 --warmup 1 --sort tps",
       {"bash -c",
        [&](const e2e::RunResult& r) {
          const std::size_t section = r.out.find("性能指标\n");
          ASSERT_NE(section, std::string::npos) << r.out;
          for (const std::string& id : all) {
            const std::string head = "\n【" + id + "】 成功 ";
            const std::size_t at = r.out.find(head, section);
            ASSERT_NE(at, std::string::npos) << id;
            const std::size_t end = r.out.find('\n', at + 1);
            EXPECT_TRUE(r.out.compare(end - 2, 2, "/5") == 0) << r.out.substr(at + 1, end - at - 1);
          }
        }}},
      // A gate line ends the report, and the JUnit file is one suite.
      {"tolvex-cli call-all -m 'Hello' --match '^Qwen3-' --min-success 1 --junit report.xml",
       {"bash -c",
        [&](const e2e::RunResult& r) {
          EXPECT_NE(r.out.find("\n✓ JUnit 报告已保存到: report.xml\n✓ --min-success 通过: 成功 "),
                    std::string::npos)
              << r.out;
          EXPECT_TRUE(StartsWith(e2e::ReadFile(work_.path() + "/report.xml"),
                                 "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                                 "<testsuite name=\"tolvex-cli call-all\" "))
              << "report.xml";
        }}},
      // The retried run keeps a record for every model in the file.
      {"tolvex-cli call-all -m 'Hello' --retry-failed results.json --save results.json",
       {"bash -c",
        [&](const e2e::RunResult& r) {
          EXPECT_TRUE(StartsWith(r.out, "未找到匹配的模型\n") ||
                      r.out.find("\n✓ 结果已保存到: results.json\n") != std::string::npos)
              << r.out;
          const json saved = json::parse(e2e::ReadFile(work_.path() + "/results.json"), nullptr,
                                         /*allow_exceptions=*/false);
          ASSERT_TRUE(saved.is_array()) << "results.json";
          std::multiset<std::string> models;
          for (const json& rec : saved) models.insert(rec.value("model", ""));
          EXPECT_EQ(models, std::multiset<std::string>(all.begin(), all.end()));
        },
        "tolvex-cli call-all -m Hello --save results.json >/dev/null"}},
      {"tolvex-cli call-all -m 'Hello' --format csv > run.csv 2>/dev/null",
       {"bash -c",
        [&](const e2e::RunResult& r) {
          EXPECT_EQ(r.out, "");
          const std::vector<std::string> rows = Lines(e2e::ReadFile(work_.path() + "/run.csv"));
          ASSERT_EQ(rows.size(), all.size() + 1);
          EXPECT_TRUE(StartsWith(rows[0], "model,provider,channel,content,latency,")) << rows[0];
        }}},
      {"source <(tolvex-cli completion bash)",
       {"bash -c", [](const e2e::RunResult& r) { EXPECT_EQ(r.out, ""); }}},
      {"source <(tolvex-cli completion zsh)",
       {"zsh -fc 'autoload -U compinit && compinit -u && eval \"$1\"' zsh",
        [](const e2e::RunResult& r) { EXPECT_EQ(r.out, ""); }}},
      {"tolvex-cli completion fish | source",
       {"fish --no-config -c", [](const e2e::RunResult& r) { EXPECT_EQ(r.out, ""); }}},
  };

  std::set<std::string> seen;
  for (std::string line : ShellLines(readme_)) {
    if (!RunsTheProgram(line)) continue;
    const auto it = cases.find(line);
    if (it == cases.end()) {
      ADD_FAILURE() << "the README shows a command this test does not run: " << line;
      continue;
    }
    seen.insert(line);
    if (!it->second.setup.empty()) {
      const e2e::RunResult s = Sh(it->second.setup);
      ASSERT_EQ(s.status, 0) << it->second.setup << "\n" << s.out << s.err;
    }
    line = Replace(Replace(line, kExampleURL, gateway_->url()), kExampleKey, key_);
    const e2e::RunResult r = Sh(line, it->second.shell);
    SCOPED_TRACE(line);
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(r.err, "");
    it->second.check(r);
  }
  for (const auto& [line, c] : cases)
    EXPECT_TRUE(seen.count(line)) << "not in the README: " << line;
}

// The examples of `call --help` name models the Try-it gateway answers.
TEST_F(ReadmeTest, CallHelpExamplesAnswer) {
  const std::string help = Sh("tolvex-cli call --help").out;
  const std::size_t from = help.find("示例:\n");
  ASSERT_NE(from, std::string::npos) << help;
  std::vector<std::string> examples;
  for (const std::string& line : Lines(help.substr(from))) {
    if (line.empty()) break;
    if (StartsWith(line, "  ")) examples.push_back(line.substr(2));
  }
  ASSERT_FALSE(examples.empty()) << help;
  static const std::regex model(R"(tolvex-cli call (\S+))");
  for (const std::string& line : examples) {
    std::smatch m;
    ASSERT_TRUE(std::regex_search(line, m, model)) << line;
    // A prompt waits on standard input for the example without -m.
    const e2e::RunResult r = Sh(line, "bash -c", "你好\n");
    EXPECT_EQ(r.status, 0) << line << "\n" << r.out << r.err;
    EXPECT_EQ(r.out, CallOutput(m[1])) << line;
    EXPECT_EQ(r.err, "") << line;
  }
}

}  // namespace
