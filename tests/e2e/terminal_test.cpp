// Bytes from the gateway that a terminal would obey (escape sequences that
// set the title, write the clipboard, clear the screen; BEL, NUL, DEL; their
// one-character C1 forms such as U+009B; bidirectional overrides that
// reorder the line) are shown visibly when standard output is a terminal,
// and pass unchanged to a pipe. Our own colour sequences stay as they are.

#include <gtest/gtest.h>

#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "e2e/e2e_util.h"
#include "e2e/screen.h"

namespace {

using nlohmann::json;

// What a hostile gateway may put in an ID, an answer or an error body, and
// how it must show on a terminal.
const std::string kRaw =
    "a\x1b]0;pwned\x07"
    "b\x1b[2J"
    "c\x1b]52;c;aGk=\x1b\\"
    "d\x7f"
    "e\xc2\x9b"
    "2J"
    "f\xc2\x9d"
    "0;pwned\xc2\x9c"
    "g\xe2\x80\xaeh\xe2\x81\xa7i\xe2\x81\xa9"
    "j";
const std::string kShown =
    "a^[]0;pwned^G"
    "b^[[2J"
    "c^[]52;c;aGk=^[\\"
    "d^?"
    "e^[[2J"
    "f^[]0;pwned^[\\"
    "g<U+202E>h<U+2067>i<U+2069>"
    "j";
const std::string kEvilId =
    "evil\x1b[8m-\xc2\x9b"
    "7m\xe2\x80\xaeid";
const std::string kEvilIdShown = "evil^[[8m-^[[7m<U+202E>id";

// Whether s holds a C0 control other than tab, line feed and carriage
// return, DEL, a C1 control or a bidirectional control.
bool HasRawControl(const std::string& s) {
  for (std::size_t i = 0; i < s.size(); ++i) {
    const auto c = static_cast<unsigned char>(s[i]);
    if ((c < 0x20 && c != '\t' && c != '\n' && c != '\r') || c == 0x7f) return true;
    if (i + 1 >= s.size()) continue;
    const auto b1 = static_cast<unsigned char>(s[i + 1]);
    if (c == 0xc2 && b1 >= 0x80 && b1 <= 0x9f) return true;
    if (c != 0xe2 || i + 2 >= s.size()) continue;
    const auto b2 = static_cast<unsigned char>(s[i + 2]);
    if ((b1 == 0x80 && b2 >= 0xaa && b2 <= 0xae) || (b1 == 0x81 && b2 >= 0xa6 && b2 <= 0xa9)) {
      return true;
    }
  }
  return false;
}

class TerminalTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The pieces of the streamed answer end inside an escape sequence and
    // right before a bidirectional override.
    const std::size_t rtl = kRaw.find("\xe2\x80\xae");
    const json scenario = {
        {"models", {kEvilId, "good-model", "bad-model"}},
        {"per_model",
         {{kEvilId,
           {{"content", kRaw},
            {"chunks", {kRaw.substr(0, 5), kRaw.substr(5, rtl - 5), kRaw.substr(rtl)}}}},
          {"good-model", {{"content", "fine"}}},
          {"bad-model", {{"status", 500}, {"body", kRaw}}}}}};
    gateway_ = std::make_unique<e2e::FakeGateway>(
        std::vector<std::string>{"--scenario", e2e::WriteScenario(home_, scenario.dump())});
  }
  e2e::RunResult Run(std::vector<std::string> args, bool pty) {
    e2e::RunOptions opts;
    opts.args = std::move(args);
    opts.args.insert(opts.args.begin() + 1, {"-u", gateway_->url()});
    opts.env.push_back({"TOLVEX_API_KEY", "test-key"});
    opts.stdout_pty = pty;
    opts.timeout_seconds = 20;
    return e2e::Run(opts, home_.path());
  }
  // The run on a terminal shows every hostile text escaped and obeys none,
  // keeps its colours, and on a pipe writes the same texts byte for byte.
  void Check(const std::vector<std::string>& args, const std::vector<std::string>& shown,
             const std::vector<std::string>& raw, int status, bool coloured = true) {
    const e2e::RunResult tty = Run(args, true);
    EXPECT_EQ(tty.status, status) << args[0] << tty.out;
    if (coloured) {
      EXPECT_NE(tty.out.find("\x1b["), std::string::npos) << args[0] << ": colours are on";
    }
    const std::string plain = e2e::WithoutColour(tty.out);
    EXPECT_FALSE(HasRawControl(plain)) << args[0] << tty.out;
    for (const std::string& s : shown) EXPECT_NE(plain.find(s), std::string::npos) << s;
    const e2e::RunResult pipe = Run(args, false);
    EXPECT_EQ(pipe.status, status) << args[0] << pipe.out;
    for (const std::string& s : raw) EXPECT_NE(pipe.out.find(s), std::string::npos) << s;
  }

  e2e::TempDir home_;
  std::unique_ptr<e2e::FakeGateway> gateway_;
};

TEST_F(TerminalTest, ListShowsIdsEscapedInEveryPlainFormat) {
  for (const std::string format : {"table", "yaml", "names"}) {
    Check({"list", "-f", format}, {kEvilIdShown}, {kEvilId}, 0, format == "table");
  }
  // JSON escapes the C0 controls itself; the others are shown.
  Check({"list", "-f", "json"}, {"-^[[7m<U+202E>id"},
        {"-\xc2\x9b"
         "7m\xe2\x80\xaeid"},
        0, false);
}

TEST_F(TerminalTest, CallShowsTheStreamedAnswerAndTheErrorBodyEscaped) {
  // The model word echoed in the header, and the answer.
  Check({"call", kEvilId, "-m", "hi"}, {"模型: " + kEvilIdShown + "\n", kShown},
        {"模型: " + kEvilId + "\n", kRaw}, 0);
  Check({"call", kEvilId, "-m", "hi", "--json"},
        {"e^[[2Jf^[]0;pwned^[\\g<U+202E>h<U+2067>i<U+2069>j"},
        {"e\xc2\x9b"
         "2Jf\xc2\x9d"
         "0;pwned\xc2\x9cg\xe2\x80\xae"},
        0, false);
  Check({"call", "bad-model", "-m", "hi"}, {"调用失败: API错误 500: " + kShown},
        {"调用失败: API错误 500: " + kRaw}, 1);
}

TEST_F(TerminalTest, CallAllShowsIdsAnswersAndErrorsEscaped) {
  // Progress line and fastest list (IDs), the failures block (the error cut
  // to 40 bytes), the answers block (title and excerpt).
  Check({"call-all", "-m", "hi"},
        {"✓ " + kEvilIdShown + " ", "  " + kEvilIdShown + " ", "【" + kEvilIdShown + "】",
         "\n" + kShown + "\n", "API错误 500: a^[]0;pwned^Gb^[[2J"},
        {"【" + kEvilId + "】", "\n" + kRaw + "\n"}, 0);
}

TEST_F(TerminalTest, AFailedModelListShowsTheBodyEscaped) {
  const json scenario = {{"models_status", 502}, {"models_body", kRaw}};
  gateway_ = std::make_unique<e2e::FakeGateway>(
      std::vector<std::string>{"--scenario", e2e::WriteScenario(home_, scenario.dump())});
  for (const std::string command : {"list", "call-all"}) {
    std::vector<std::string> args = {command};
    if (command == "call-all") args.insert(args.end(), {"-m", "hi"});
    Check(args, {"获取模型列表失败: API错误 502: " + kShown},
          {"获取模型列表失败: API错误 502: " + kRaw}, 1);
  }
}

}  // namespace
