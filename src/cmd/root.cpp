#include "cmd/root.h"

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "cmd/commands.h"
#include "cmd/completion.h"
#include "cmd/settings.h"
#include "platform/cli/command.h"
#include "platform/cli/execute.h"
#include "platform/config/store.h"
#include "platform/error.h"
#include "platform/io/sys_error.h"
#include "platform/term/color.h"
#include "platform/term/output.h"

namespace tolvex::cmd {
namespace {

constexpr char kRootLong[] =
    "Tolvex CLI 是一个支持多渠道、多模型并发调用的命令行工具。\n"
    "\n"
    "支持渠道: SCNet, SiliconFlow, NVIDIA, CTYUN, DashScope, Gemini\n"
    "支持功能:\n"
    "  • 列出所有可用模型\n"
    "  • 调用单个模型\n"
    "  • 并发调用多个模型\n"
    "  • 按供应商/渠道过滤模型";

// A gateway on the local machine, the usual place of a development gateway.
constexpr char kDefaultBaseURL[] = "http://127.0.0.1:4000";

// Set by the framework from --config before initConfig runs.
std::string cfgFile;
// Targets of the flags bound to settings; read through the store only.
std::string apiKeyFlag;
std::string baseURLFlag;
bool verboseFlag = false;
std::int64_t httpTimeoutFlag = 0;

// Lets the store ask a flag, each time a setting is resolved, whether the
// command line gave it and what it holds.
void BindSetting(const std::string& key, const cli::Flag& flag) {
  Settings().BindFlag(key, [&flag] {
    return config::FlagState{flag.changed(), flag.ValueText(), flag.DefaultText()};
  });
}

// Joins words with ", ".
std::string JoinKeys(const std::vector<std::string>& keys) {
  std::string out;
  for (const std::string& k : keys) out += (out.empty() ? "" : ", ") + k;
  return out;
}

// The --verbose report on standard error: the file read and the keys in it
// that no setting reads, or the file found and why it was not used
// (read.message() names the file). Nothing when no file was found.
void ReportConfigFile(const config::Store& store, const Error& read) {
  if (!read.ok()) {
    if (!store.ConfigFileUsed().empty()) term::Err("未使用配置文件: " + read.message() + "\n");
    return;
  }
  term::Err("使用配置文件: " + store.ConfigFileUsed() + "\n");
  const std::vector<std::string> unknown = store.UnboundFileKeys();
  if (!unknown.empty()) {
    term::Err("配置文件中未识别的键: " + JoinKeys(unknown) +
              " (可用的键: " + JoinKeys(store.BoundKeys()) + ")\n");
  }
}

// Loads the configuration: the --config file or the ".tolvex-cli" file in
// $HOME, then environment lookup under TOLVEX. Returns 0, or 1 once it has
// printed that neither --config nor HOME is given. A configuration file that
// is missing, not a regular file, too large, or cannot be read or parsed is
// no error; --verbose says why it was not used.
int initConfig() {
  config::Store& store = Settings();
  if (!cfgFile.empty()) {
    store.SetConfigFile(cfgFile);
  } else {
    const char* home = std::getenv("HOME");
    if (home == nullptr || *home == '\0') {
      term::Err("Error: $HOME is not defined\n");
      return 1;
    }
    store.AddConfigPath(home);
    store.SetConfigName(".tolvex-cli");
    store.SetConfigType("yaml");
  }
  store.SetEnvPrefix("TOLVEX");
  store.AutomaticEnv();
  const Error read = store.ReadInConfig();
  if (store.GetBool("verbose")) ReportConfigFile(store, read);
  return 0;
}

// True once it has said on standard error that output was lost: a write to standard output
// failed for another reason than a reader that went away (a closed pipe, as under `| head`, is
// the reader's choice and stays quiet). A full disk or an I/O error leaves the redirected file
// cut short, so the run must not end as if it had succeeded.
bool LostOutput() {
  const int err = term::OutLostError();
  if (err == 0) return false;
  term::Err("错误: 写入标准输出失败: " + io::ErrnoText(err) + "\n");
  return true;
}

std::unique_ptr<cli::Command> NewRootCmd() {
  auto rootCmd =
      std::make_unique<cli::Command>("tolvex-cli", "Tolvex CLI - 多模型AI调用工具", kRootLong);
  rootCmd->version = TOLVEX_VERSION;
  rootCmd->AddCommand(NewCallCmd());
  rootCmd->AddCommand(NewCallAllCmd());
  rootCmd->AddCommand(NewListCmd());
  rootCmd->AddCommand(NewCompareCmd());

  cli::FlagSet& f = rootCmd->PersistentFlags();
  f.String("config", '\0', "", "配置文件路径 (默认: ~/.tolvex-cli.yaml)", &cfgFile);
  BindSetting("api-key", f.String("api-key", 'k', "", "Tolvex 密钥", &apiKeyFlag));
  BindSetting("base-url",
              f.String("base-url", 'u', kDefaultBaseURL, "Tolvex 基础URL", &baseURLFlag));
  BindSetting("verbose", f.Bool("verbose", 'v', false, "显示详细输出", &verboseFlag));
  BindSetting("http-timeout", f.Int64("http-timeout", '\0', kDefaultHttpTimeoutSeconds,
                                      "HTTP 请求总超时时间(秒)", &httpTimeoutFlag));
  // Automatic lookup would read TOLVEX_API-KEY and TOLVEX_HTTP-TIMEOUT; these
  // variables are spelt with an underscore. "base-url" keeps its hyphen
  // (TOLVEX_BASE-URL).
  Settings().BindEnv("api-key", "TOLVEX_API_KEY");
  Settings().BindEnv("http-timeout", "TOLVEX_HTTP_TIMEOUT");
  RegisterCompletions(*rootCmd);
  return rootCmd;
}

}  // namespace

int Execute(int argc, char** argv) {
  term::InitColor();
  // The settings' flag bindings refer into the tree: no setting is read once
  // the run is over and the tree gone.
  const std::unique_ptr<cli::Command> rootCmd = NewRootCmd();
  const std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  const ErrorOr<int> status = cli::Execute(*rootCmd, args, initConfig);
  if (!status.ok()) term::Err(status.error().message() + "\n");
  term::Flush();
  const int code = status.ok() ? status.value() : 1;
  // A run that fails already (a stop signal's status included) keeps its status.
  if (LostOutput() && code == 0) return 1;
  return code;
}

}  // namespace tolvex::cmd
