#include "cmd/call.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "client/client.h"
#include "cmd/commands.h"
#include "cmd/message.h"
#include "cmd/settings.h"
#include "platform/term/color.h"
#include "platform/term/output.h"
#include "platform/term/visible.h"
#include "platform/text/unicode.h"

namespace tolvex::cmd {
namespace {

constexpr char kCallLong[] =
    "调用指定的AI模型进行对话。\n"
    "\n"
    "示例:\n"
    "  tolvex-cli call gpt-4\n"
    "  tolvex-cli call claude-3-opus -m \"你好\"\n"
    "  echo \"解释Go语言\" | tolvex-cli call deepseek-coder";

constexpr char kCallMissingKey[] =
    "错误: 未设置 API Key，请使用 --api-key 或环境变量 TOLVEX_API_KEY";

constexpr char kNoMessage[] = "错误: 未提供消息内容，请使用 --message 或从stdin输入";

// U+2500 (BOX DRAWINGS LIGHT HORIZONTAL) 60 times, then a line feed.
constexpr std::string_view kRuleLine =
    "────────────────────────────────────────────────────────────\n";

// Prints the red failure line for err (which may quote the gateway) and
// gives the status that ends the run.
int FailCall(const Error& err) {
  term::ColorPrintf(term::Color::kRed, "调用失败: %v", term::Visible(err.message()));
  return 1;
}

client::ChatRequest BuildRequest(const CallFlags& flags, const std::string& model,
                                 const std::string& message) {
  return {.Model = model,
          .Messages = ChatMessages(flags.callSystem, message),
          .MaxTokens = flags.callMaxTokens,
          .Temperature = flags.callTemperature,
          .Stream = flags.callStream};
}

// Faint text (SGR 2) and its end (SGR 22), for reasoning pieces.
constexpr char kDimOn[] = "\x1b[2m";
constexpr char kDimOff[] = "\x1b[22m";

// The chunk printer: queues the piece for standard output, which is flushed
// after each read of the answer. A character split between two pieces is
// shown once both have come.
class ChunkPrinter {
 public:
  void operator()(std::string_view piece) {
    if (!term::VisibleEnabled()) {
      term::Out(piece);
      return;
    }
    shown_.clear();
    stream_.Append(&shown_, piece);
    term::Out(shown_);
  }
  // Writes what the last piece left open.
  void Finish() {
    shown_.clear();
    stream_.Finish(&shown_);
    term::Out(shown_);
  }

 private:
  term::VisibleStream stream_;
  std::string shown_;
};

// One whole exchange, written as one compact JSON line; returns the status.
int CallJSON(const client::Client& c, client::ChatRequest req) {
  req.Stream = false;
  ErrorOr<client::ChatResponse> resp = c.Chat(req);
  if (!resp.ok()) return FailCall(resp.error());
  term::OutVisible(client::EncodeChatResponse(resp.value()));
  term::Out("\n");
  return 0;
}

// The streamed answer between two rules, then its length or the failure;
// returns the status.
int CallStreamed(const client::Client& c, client::ChatRequest req) {
  term::ColorPrintf(term::Color::kCyan, "模型: %s", term::Visible(req.Model));
  term::ColorPrintf(term::Color::kCyan, "温度: %.1f | 最大Token: %d", req.Temperature,
                    req.MaxTokens);
  term::Out(kRuleLine);
  term::Flush();  // the header shows while the gateway is still thinking
  // The pieces of one read leave in one write, and none waits for bytes
  // that have not arrived yet.
  ChunkPrinter print;
  // On a terminal the reasoning shows dim as it comes, set apart from the
  // answer by a line feed; elsewhere it is not read at all.
  ChunkPrinter think;
  bool thinking = false;
  const auto end_thinking = [&] {
    if (!thinking) return;
    think.Finish();
    term::Out(kDimOff);
    thinking = false;
  };
  client::StreamHandler show;
  show.piece = [&](const client::StreamPiece& p) {
    if (thinking) {
      end_thinking();
      term::Out("\n");
    }
    print(p.text);
  };
  if (term::ColorEnabled()) {
    show.reasoning = [&](const client::StreamPiece& p) {
      if (!thinking) term::Out(kDimOn);
      thinking = true;
      think(p.text);
    };
  }
  show.read_done = [] { term::Flush(); };
  const client::StreamResult result = c.ChatStream(req, show);
  end_thinking();
  print.Finish();
  term::Out("\n");
  term::Out(kRuleLine);
  if (!result.error.ok()) return FailCall(result.error);
  term::ColorPrintf(term::Color::kGreen, "✓ 完成 (共 %d 字符)", text::CountCodePoints(result.text));
  return 0;
}

}  // namespace

int runCall(const CallFlags& flags, const std::string& model) {
  // The key is checked before standard input is touched.
  std::optional<client::Config> cfg = GatewaySettings(kCallMissingKey);
  if (!cfg) return 1;
  ErrorOr<std::string> read = ReadMessage(flags.callMessage);
  if (!read.ok() || read.value().empty()) {
    term::ColorPrintf(term::Color::kRed, read.ok() ? kNoMessage : read.error().message());
    return 1;
  }
  const std::string message = std::move(read).value();
  client::ChatRequest req = BuildRequest(flags, model, message);
  const client::Client c = client::NewClient(*cfg);
  if (flags.callJSON) return CallJSON(c, std::move(req));
  return CallStreamed(c, std::move(req));
}

std::unique_ptr<cli::Command> NewCallCmd() {
  auto callCmd = std::make_unique<cli::Command>("call [model]", "调用单个模型", kCallLong);
  callCmd->args_check = cli::ExactArgs(1);
  // Owned by the command through its body; args holds exactly one word, the
  // model ID (checked by the framework).
  auto flags = std::make_shared<CallFlags>();
  callCmd->run = [flags](cli::Command&, const std::vector<std::string>& args) {
    return runCall(*flags, args[0]);
  };
  cli::FlagSet& f = callCmd->LocalFlags();
  CallFlags& v = *flags;
  f.String("message", 'm', v.callMessage, "用户消息 (默认从stdin读取)", &v.callMessage);
  f.String("system", 's', v.callSystem, "系统提示词", &v.callSystem);
  f.Int64("max-tokens", 't', v.callMaxTokens, "最大生成token数", &v.callMaxTokens);
  f.Float64("temperature", 'T', v.callTemperature, "温度参数 (0-2)", &v.callTemperature);
  f.Bool("stream", '\0', v.callStream, "使用流式输出", &v.callStream);
  f.Bool("json", '\0', v.callJSON, "以JSON格式输出", &v.callJSON);
  return callCmd;
}

}  // namespace tolvex::cmd
