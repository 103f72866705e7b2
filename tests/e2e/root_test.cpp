// The root command as the user meets it: help texts, the help and
// completion commands, and the reports of unknown commands, flag errors and
// a wrong argument count. Every case runs the real binary.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "e2e/e2e_util.h"

namespace {

using e2e::Golden;

// The usage text inside a help text: everything from "Usage:" on.
std::string UsageOf(const std::string& help) {
  // A help text without "Usage:" fails the check but does not throw: `substr` with npos would
  // raise an exception, so an empty string is returned and the caller's own comparison then fails
  // with its label. What is returned runs to the end of the text, so callers add only the newline
  // that separates it from the next line.
  const auto at = help.find("Usage:");
  EXPECT_NE(at, std::string::npos) << help;
  return at == std::string::npos ? "" : help.substr(at);
}

// Builds the label that names a case in failure messages: {"list", "-h"} becomes "list -h", and no
// words give an empty label.
std::string Join(const std::vector<std::string>& words) {
  std::string out;
  for (const auto& w : words) out += (out.empty() ? "" : " ") + w;
  return out;
}

// GoogleTest builds a new fixture for each test, so a file written to the home directory by one
// test is not there for the next. Runs within one test share that directory, which is how a
// configuration file written first is found by the command that follows.
class RootTest : public ::testing::Test {
 protected:
  // Replaces the arguments and the timeout in `opts` and passes the other settings through, so a
  // test can choose its standard input, terminal or environment and still share the ten-second
  // limit. Values a caller puts in those two fields are lost.
  e2e::RunResult Run(std::vector<std::string> args, e2e::RunOptions opts = {}) {
    opts.args = std::move(args);
    opts.timeout_seconds = 10;
    return e2e::Run(opts, home_.path());
  }
  // HOME is removed from the child's environment, which makes any command that runs the
  // initializer end with "$HOME is not defined". Tests use this to tell whether a command got as
  // far as its body.
  e2e::RunResult RunWithoutHome(std::vector<std::string> args) {
    e2e::RunOptions opts;
    opts.unset = {"HOME"};
    return Run(std::move(args), opts);
  }

  e2e::TempDir home_;
};

// Help goes to standard output with status 0 and nothing on standard error.
struct HelpCase {
  std::vector<std::string> args;
  // Name of the expected text, which `Golden` loads; rows that reach the same help by different
  // routes share one name.
  std::string golden;
  bool runs_initializer;  // the `help` command has a body, so initConfig runs
};

// Two tests walk this table, one with a home directory and one without, so a new row has to hold
// in both. The last field decides only what happens without a home: `list --help` still prints its
// help, while `help list` fails. Flag values are taken out before the command is looked up, which
// is why `-k lst` leaves no command word and shows the root help.
const HelpCase kHelpCases[] = {
    {{}, "root_help.txt", false},
    {{"--help"}, "root_help.txt", false},
    {{"-h"}, "root_help.txt", false},
    {{"-v", "--help"}, "root_help.txt", false},
    {{"list", "--help"}, "list_help.txt", false},
    {{"list", "-h"}, "list_help.txt", false},
    {{"--help", "list"}, "list_help.txt", false},
    {{"list", "-p", "qwen", "-h", "extra"}, "list_help.txt", false},
    {{"-k", "list", "list", "--help"}, "list_help.txt", false},  // the first "list" is -k's value
    {{"call", "--help"}, "call_help.txt", false},
    {{"call", "-h", "a", "b"}, "call_help.txt", false},  // no argument check under --help
    {{"call", "--max-tokens", "5", "--help"}, "call_help.txt", false},
    {{"call-all", "--help"}, "call_all_help.txt", false},
    {{"call-all", "-w", "3", "-h"}, "call_all_help.txt", false},
    {{"compare", "--help"}, "compare_help.txt", false},
    {{"compare", "a.json", "-h"}, "compare_help.txt", false},  // before the argument check
    {{"help", "--help"}, "help_help.txt", false},
    {{"help"}, "root_help.txt", true},
    {{"help", "list"}, "list_help.txt", true},
    {{"help", "call"}, "call_help.txt", true},
    {{"help", "call-all"}, "call_all_help.txt", true},
    {{"help", "help"}, "help_help.txt", true},
    {{"help", "list", "extra"}, "list_help.txt", true},  // list has no children to walk into
    {{"-k", "lst"}, "root_help.txt", false},             // "lst" is the key, not a command
};

// The initializer field is not consulted here: with a home directory present, both kinds of row
// must give the same output.
TEST_F(RootTest, HelpTextsGoToStandardOutput) {
  for (const auto& c : kHelpCases) {
    const auto r = Run(c.args);
    EXPECT_EQ(r.out, Golden(c.golden)) << Join(c.args);
    EXPECT_EQ(r.err, "") << Join(c.args);
    EXPECT_EQ(r.status, 0) << Join(c.args);
  }
}

TEST_F(RootTest, HelpNeedsNoHomeUnlessTheHelpCommandRuns) {
  for (const auto& c : kHelpCases) {
    const auto r = RunWithoutHome(c.args);
    if (c.runs_initializer) {
      EXPECT_EQ(r.out, "") << Join(c.args);
      // This failure is a single line, with no usage text and no repeat of the message, unlike a
      // flag error.
      EXPECT_EQ(r.err, "Error: $HOME is not defined\n") << Join(c.args);
      EXPECT_EQ(r.status, 1) << Join(c.args);
    } else {
      EXPECT_EQ(r.out, Golden(c.golden)) << Join(c.args);
      EXPECT_EQ(r.err, "") << Join(c.args);
      EXPECT_EQ(r.status, 0) << Join(c.args);
    }
  }
}

// The configuration is built to expose a run that goes too far. Had it been read, `verbose: true`
// would put a line on standard error, and its key and address would let the command reach the
// gateway, where the request would be counted. The gateway is started first because the file needs
// its address.
TEST_F(RootTest, HelpReadsNoConfigurationAndCallsNoGateway) {
  e2e::FakeGateway gateway;
  home_.Write(".tolvex-cli.yaml",
              "verbose: true\napi-key: test-key\nbase-url: " + gateway.url() + "\n");
  for (const auto& args : std::vector<std::vector<std::string>>{
           {"list", "--help"}, {"call", "m", "-m", "hi", "-h"}, {"call-all", "--help"}}) {
    const auto r = Run(args);
    EXPECT_EQ(r.err, "") << Join(args);  // no configuration line
    EXPECT_EQ(r.status, 0) << Join(args);
  }
  // The colon before and the comma after pin the whole number: a count of 10 would read `:10,` and
  // not match. The search is textual, so it depends on the statistics being written without spaces
  // and on another member following this one.
  EXPECT_NE(gateway.Get("/_stats").find("\"requests\":0,"), std::string::npos)
      << gateway.Get("/_stats");
}

TEST_F(RootTest, VersionIsTheProjectVersionAndNeedsNoHome) {
  // The expected version comes from the environment, so raising the project version needs no edit
  // here. The check must be the fatal kind, because building a string from a null pointer on the
  // next lines would be undefined behaviour.
  const char* project = std::getenv("TOLVEX_PROJECT_VERSION");
  ASSERT_NE(project, nullptr) << "CTest sets TOLVEX_PROJECT_VERSION";
  const std::string line = "tolvex-cli version " + std::string(project) + "\n";
  const std::string list_error = "unknown flag: --version";
  struct Case {
    std::vector<std::string> args;
    std::string out, err;
    int status;
  } cases[] = {
      {{"--version"}, line, "", 0},
      {{"-v", "--version"}, line, "", 0},
      {{"--version", "-k", "key", "--config", "/nonexistent.yaml"}, line, "", 0},
      {{"--version=true"}, line, "", 0},
      {{"--version=false"}, Golden("root_help.txt"), "", 0},
      // Help wins over the version, as it wins over everything else.
      {{"--version", "--help"}, Golden("root_help.txt"), "", 0},
      // The flag is the root's own: commands do not inherit it.
      {{"list", "--version"},
       "",
       "Error: " + list_error + "\n" + UsageOf(Golden("list_help.txt")) + "\n" + list_error + "\n",
       1},
  };
  // All rows run without HOME, including `--version=false`, which acts as if the flag were absent
  // and shows the root help.
  for (const auto& c : cases) {
    const auto r = RunWithoutHome(c.args);
    EXPECT_EQ(r.out, c.out) << Join(c.args);
    EXPECT_EQ(r.err, c.err) << Join(c.args);
    EXPECT_EQ(r.status, c.status) << Join(c.args);
  }
}

// Only the first output is compared with the stored text; the other two are compared with the
// first. The third run has no HOME, so a missing shell name has to be answered before the
// initializer.
TEST_F(RootTest, CompletionWithoutShellShowsItsHelp) {
  const auto a = Run({"completion"});
  const auto b = Run({"completion", "--help"});
  const auto c = RunWithoutHome({"completion", "-h"});
  EXPECT_EQ(a.out, Golden("completion_help.txt"));
  EXPECT_EQ(b.out, a.out);
  EXPECT_EQ(c.out, a.out);
  for (const auto* r : {&a, &b, &c}) {
    EXPECT_EQ(r->err, "");
    EXPECT_EQ(r->status, 0);
  }
}

struct TopicCase {
  std::vector<std::string> words;
  std::string shown;  // the words as the report lists them
};

// The report goes to standard error although the status is 0, and the usage text ends it, with no
// repeated message. In `help foo list` the known word after the unknown one does not rescue the
// lookup, and both words are listed. A near miss such as "lst" gets no suggestion here, unlike the
// same word given as a command.
TEST_F(RootTest, UnknownHelpTopicIsReportedWithStatusZero) {
  const TopicCase cases[] = {
      {{"foo"}, "[`foo`]"},
      {{"foo", "bar"}, "[`foo` `bar`]"},
      {{"lst"}, "[`lst`]"},
      {{"foo", "list"}, "[`foo` `list`]"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args = {"help"};
    args.insert(args.end(), c.words.begin(), c.words.end());
    const auto r = Run(args);
    EXPECT_EQ(r.out, "") << Join(args);
    EXPECT_EQ(r.err, "Unknown help topic " + c.shown + "\n" + UsageOf(Golden("root_help.txt")))
        << Join(args);
    EXPECT_EQ(r.status, 0) << Join(args);
  }
}

struct UnknownCommandCase {
  std::vector<std::string> args;
  std::string quoted;  // the word as the error text quotes it
  // In the order they are printed; when empty, the "Did you mean this?" block is left out
  // entirely.
  std::vector<std::string> suggestions;
};

// The error appears twice around a hint to run `--help`, and no usage text is shown, unlike for
// flag errors. The quoted word has its quotes and tabs escaped, while Chinese characters stay as
// typed.
TEST_F(RootTest, UnknownCommandIsReportedTwiceWithSuggestions) {
  const UnknownCommandCase cases[] = {
      {{"lst"}, "\"lst\"", {"list"}},
      {{"xyz"}, "\"xyz\"", {}},
      {{"LIST"}, "\"LIST\"", {"list"}},            // names match exactly; suggestions ignore case
      {{"lists"}, "\"lists\"", {"list"}},          // one insertion
      {{"calll"}, "\"calll\"", {"call"}},          // call-all is three edits away
      {{"cal"}, "\"cal\"", {"call", "call-all"}},  // a prefix of both
      {{"c"}, "\"c\"", {"call", "call-all", "compare", "completion"}},  // in the order added
      {{"compair"}, "\"compair\"", {"compare"}},                        // two edits
      {{"hepl"}, "\"hepl\"", {}},                                       // help is never suggested
      {{"-v", "lst", "-p", "x"}, "\"lst\"", {"list"}},
      {{"lsit", "list"}, "\"lsit\"", {"list"}},  // the first miss ends the walk
      {{"a\"b"}, "\"a\\\"b\"", {}},
      {{"a\tb"}, "\"a\\tb\"", {}},
      {{"列表"}, "\"列表\"", {}},
  };
  for (const auto& c : cases) {
    // With suggestions the text already ends in a newline, so the one added after it leaves a
    // blank line. For "cal" the report reads "Did you mean this?", a tab and "call", a tab and
    // "call-all", a blank line, then the "Run" hint. For "xyz" the hint follows the first line
    // directly.
    std::string text = "unknown command " + c.quoted + " for \"tolvex-cli\"";
    if (!c.suggestions.empty()) {
      text += "\n\nDid you mean this?\n";
      for (const auto& s : c.suggestions) text += "\t" + s + "\n";
    }
    const auto r = Run(c.args);
    EXPECT_EQ(r.out, "") << Join(c.args);
    EXPECT_EQ(r.err, "Error: " + text + "\nRun 'tolvex-cli --help' for usage.\n" + text + "\n")
        << Join(c.args);
    EXPECT_EQ(r.status, 1) << Join(c.args);
  }
}

struct FlagErrorCase {
  std::vector<std::string> args;
  // Named by the command word even when the bad flag comes before it, as in `-v=maybe list`.
  std::string help_golden;  // the help of the command found
  std::string text;
};

// Short flags are read letter by letter: in `-vxz` the switch `v` is accepted and the error shows
// what remains, `-xz`, while in `-vf` the `f` comes last and has no value. In `-T1` the 1 is the
// value, so parsing goes on to fail at `-q`. An unknown long flag is reported without its value.
// The same letter can differ by command: `-t` is `--max-tokens` for call and `--timeout` for
// call-all. The twenty-digit number is well formed but exceeds 64 bits, hence "value out of range"
// and not "invalid syntax".
const FlagErrorCase kFlagErrors[] = {
    {{"list", "--bogus"}, "list_help.txt", "unknown flag: --bogus"},
    {{"--bogus"}, "root_help.txt", "unknown flag: --bogus"},
    {{"call-all", "--bogus=1", "-w", "2"}, "call_all_help.txt", "unknown flag: --bogus"},
    {{"list", "-x"}, "list_help.txt", "unknown shorthand flag: 'x' in -x"},
    {{"list", "-vxz"}, "list_help.txt", "unknown shorthand flag: 'x' in -xz"},
    {{"call", "m", "-T1", "-q"}, "call_help.txt", "unknown shorthand flag: 'q' in -q"},
    {{"list", "--format"}, "list_help.txt", "flag needs an argument: --format"},
    {{"list", "-p", "qwen", "--group-by"}, "list_help.txt", "flag needs an argument: --group-by"},
    {{"list", "-f"}, "list_help.txt", "flag needs an argument: 'f' in -f"},
    {{"list", "-vf"}, "list_help.txt", "flag needs an argument: 'f' in -f"},
    {{"call", "m", "--config"}, "call_help.txt", "flag needs an argument: --config"},
    {{"call", "m", "--max-tokens", "abc"},
     "call_help.txt",
     "invalid argument \"abc\" for \"-t, --max-tokens\" flag: strconv.ParseInt: parsing \"abc\": "
     "invalid syntax"},
    {{"call", "m", "-t", "1.5"},
     "call_help.txt",
     "invalid argument \"1.5\" for \"-t, --max-tokens\" flag: strconv.ParseInt: parsing \"1.5\": "
     "invalid syntax"},
    {{"call", "m", "-T", "x"},
     "call_help.txt",
     "invalid argument \"x\" for \"-T, --temperature\" flag: strconv.ParseFloat: parsing \"x\": "
     "invalid syntax"},
    {{"call", "m", "--stream=yes"},
     "call_help.txt",
     "invalid argument \"yes\" for \"--stream\" flag: strconv.ParseBool: parsing \"yes\": "
     "invalid syntax"},
    {{"-v=maybe", "list"},
     "list_help.txt",
     "invalid argument \"maybe\" for \"-v, --verbose\" flag: strconv.ParseBool: parsing "
     "\"maybe\": invalid syntax"},
    {{"call-all", "-w", "99999999999999999999"},
     "call_all_help.txt",
     "invalid argument \"99999999999999999999\" for \"-w, --workers\" flag: strconv.ParseInt: "
     "parsing \"99999999999999999999\": value out of range"},
    {{"call-all", "--timeout="},
     "call_all_help.txt",
     "invalid argument \"\" for \"-t, --timeout\" flag: strconv.ParseInt: parsing \"\": invalid "
     "syntax"},
    {{"list", "---x"}, "list_help.txt", "bad flag syntax: ---x"},
    {{"list", "--=x"}, "list_help.txt", "bad flag syntax: --=x"},
    {{"---x"}, "root_help.txt", "bad flag syntax: ---x"},
};

// The message is expected in full on both sides of the usage text, once after "Error: " and once
// on its own.
TEST_F(RootTest, FlagErrorsShowTheUsageOfTheCommandFound) {
  for (const auto& c : kFlagErrors) {
    const auto r = Run(c.args);
    EXPECT_EQ(r.out, "") << Join(c.args);
    EXPECT_EQ(r.err,
              "Error: " + c.text + "\n" + UsageOf(Golden(c.help_golden)) + "\n" + c.text + "\n")
        << Join(c.args);
    EXPECT_EQ(r.status, 1) << Join(c.args);
  }
}

TEST_F(RootTest, FlagErrorsComeBeforeTheHomeCheck) {
  for (const auto& c : kFlagErrors) {
    const auto r = RunWithoutHome(c.args);
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    // The first line is enough: the full report is compared in the test above, and a home check
    // that came first would begin with "Error: $HOME" instead.
    EXPECT_EQ(r.err.rfind("Error: " + c.text + "\n", 0), 0u) << Join(c.args) << "\n" << r.err;
    EXPECT_EQ(r.status, 1) << Join(c.args);
  }
}

// Address and key are supplied so that nothing but the argument count can stop the run, and the
// gateway shows that no request went out. Flags and their values are not counted, so `call -m hi`
// received 0, but after `--` the word `-b` is positional, so `call a -- -b` received 2.
TEST_F(RootTest, CallChecksItsArgumentCountWithoutReadingInput) {
  e2e::FakeGateway gateway;
  struct CountCase {
    std::vector<std::string> words;
    int received;
  };
  const CountCase cases[] = {
      {{"call"}, 0},
      {{"call", "a", "b"}, 2},
      {{"call", "-m", "hi"}, 0},
      {{"call", "a", "--", "-b"}, 2},
      {{"call", "a", "b", "c", "--json"}, 3},
  };
  for (const auto& c : cases) {
    const auto& words = c.words;
    // Global flags first: after "--" they would be positional words.
    std::vector<std::string> args = {"-u", gateway.url(), "-k", "test-key"};
    args.insert(args.end(), words.begin(), words.end());
    const std::string text = "accepts 1 arg(s), received " + std::to_string(c.received);
    e2e::RunOptions opts;
    opts.stdin_kind = e2e::Stdin::kPipeOpen;  // a read would wait until the run is killed
    const auto r = Run(args, opts);
    EXPECT_EQ(r.out, "") << Join(words);
    EXPECT_EQ(r.err,
              "Error: " + text + "\n" + UsageOf(Golden("call_help.txt")) + "\n" + text + "\n")
        << Join(words);
    EXPECT_EQ(r.status, 1) << Join(words);
  }
  EXPECT_NE(gateway.Get("/_stats").find("\"requests\":0,"), std::string::npos)
      << gateway.Get("/_stats");
}

// The order shows in the output: the line naming the configuration file comes before the count
// error. Without HOME the initializer fails first, so the two surplus words of the last run are
// never reported.
TEST_F(RootTest, ArgumentCountIsCheckedAfterTheConfiguration) {
  const std::string path = home_.Write(".tolvex-cli.yaml", "verbose: true\n");
  const std::string text = "accepts 1 arg(s), received 0";
  const auto r = Run({"call"});
  EXPECT_EQ(r.err, "使用配置文件: " + path + "\nError: " + text + "\n" +
                       UsageOf(Golden("call_help.txt")) + "\n" + text + "\n");
  EXPECT_EQ(r.status, 1);

  const auto no_home = RunWithoutHome({"call", "a", "b"});
  EXPECT_EQ(no_home.err, "Error: $HOME is not defined\n");
  EXPECT_EQ(no_home.status, 1);
}

struct MissingKeyCase {
  std::vector<std::string> args;
  std::string message;
};

// The wording depends on the command: list and call add how to set the key, call-all does not. The
// call rows name one model because a wrong argument count is reported before a missing key.
// Surplus words after list and call-all change nothing.
const MissingKeyCase kMissingKey[] = {
    {{"list"}, "错误: 未设置 API Key，请使用 --api-key 或环境变量 TOLVEX_API_KEY"},
    {{"list", "-f", "json", "extra", "words"},
     "错误: 未设置 API Key，请使用 --api-key 或环境变量 TOLVEX_API_KEY"},
    {{"call", "gpt-4o"}, "错误: 未设置 API Key，请使用 --api-key 或环境变量 TOLVEX_API_KEY"},
    {{"call", "gpt-4o", "--json", "-m", "hi"},
     "错误: 未设置 API Key，请使用 --api-key 或环境变量 TOLVEX_API_KEY"},
    {{"call-all"}, "错误: 未设置 API Key"},
    {{"call-all", "-w", "2", "ignored"}, "错误: 未设置 API Key"},
};

// This message goes to standard output, not standard error. The input pipe stays open without
// data, so a command that read its message before checking the key would hang until the timeout.
TEST_F(RootTest, MissingKeyEndsTheCommandBeforeInputIsRead) {
  for (const auto& c : kMissingKey) {
    e2e::RunOptions opts;
    opts.stdin_kind = e2e::Stdin::kPipeOpen;
    const auto r = Run(c.args, opts);
    EXPECT_EQ(r.out, c.message + "\n") << Join(c.args);
    EXPECT_EQ(r.err, "") << Join(c.args);
    EXPECT_EQ(r.status, 1) << Join(c.args);
  }
}

TEST_F(RootTest, MissingKeyIsRedOnATerminalUnlessColourIsSwitchedOff) {
  // Each environment is tried with all the missing-key commands, as the colour must not depend on
  // which command reports the error.
  struct ColourCase {
    std::vector<std::pair<std::string, std::string>> env;
    bool red;
  };
  const ColourCase colours[] = {
      {{}, true},
      {{{"TERM", "xterm"}}, true},
      {{{"NO_COLOR", ""}}, true},  // set but empty switches nothing off
      {{{"NO_COLOR", "1"}}, false},
      {{{"TERM", "dumb"}}, false},
  };
  for (const auto& colour : colours) {
    for (const auto& c : kMissingKey) {
      e2e::RunOptions opts;
      opts.stdout_pty = true;
      opts.env = colour.env;
      const auto r = Run(c.args, opts);
      // The newline lies inside the coloured part: the reset code comes after it, at the start of
      // the next line. Without colour no escape code may remain, not even the reset.
      const std::string want = colour.red ? "\x1b[31m" + c.message + "\n\x1b[0m" : c.message + "\n";
      EXPECT_EQ(r.out, want) << Join(c.args) << " env " << colour.env.size();
      EXPECT_EQ(r.status, 1) << Join(c.args);
    }
  }
}

// The candidates of a completion request: its lines before the directive line.
std::set<std::string> Candidates(const std::string& out) {
  std::set<std::string> lines;
  std::istringstream in(out);
  for (std::string line; std::getline(in, line);) {
    if (line.rfind(":", 0) == 0) break;
    lines.insert(line);
  }
  return lines;
}

// The word being typed filters the values by prefix: "n" leaves "names", "p" leaves "provider" and
// "x" leaves nothing. Flags ahead of the command, as in `-v list -g p`, must not hide which
// command is being completed.
TEST_F(RootTest, ListCompletesItsFormatAndGroupingValues) {
  struct CompletionCase {
    std::vector<std::string> words;  // the last one is the word being typed
    std::set<std::string> want;
  };
  const CompletionCase cases[] = {
      {{"list", "--format", ""}, {"table", "json", "yaml", "names"}},
      {{"list", "-f", "n"}, {"names"}},
      {{"list", "--format", "x"}, {}},
      {{"list", "--group-by", ""}, {"channel", "provider"}},
      {{"-v", "list", "-g", "p"}, {"provider"}},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args = {"__complete"};
    args.insert(args.end(), c.words.begin(), c.words.end());
    const auto r = Run(args);
    EXPECT_EQ(Candidates(r.out), c.want) << Join(c.words) << "\n" << r.out;
    // The directive line opens the output when there are no candidates and follows a newline
    // otherwise, so both places are accepted. It is checked separately because `Candidates` would
    // also return an empty set for a run that printed nothing.
    EXPECT_TRUE(r.out.rfind(":", 0) == 0 || r.out.find("\n:") != std::string::npos)
        << Join(c.words) << "\n"
        << r.out;  // the directive line closes the answer
    EXPECT_EQ(r.status, 0) << Join(c.words);
  }
}

// Naming a shell runs a command body, so the initializer and its need for HOME apply, while
// `completion` alone only shows help. The scripts are checked just for the program's name, not
// compared with a stored text.
TEST_F(RootTest, CompletionScriptsNeedHomeLikeEveryBody) {
  for (const std::string shell : {"bash", "zsh", "fish", "powershell"}) {
    const auto ok = Run({"completion", shell});
    EXPECT_EQ(ok.status, 0) << shell;
    EXPECT_NE(ok.out.find("tolvex-cli"), std::string::npos) << shell;
    const auto r = RunWithoutHome({"completion", shell});
    EXPECT_EQ(r.out, "") << shell;
    EXPECT_EQ(r.err, "Error: $HOME is not defined\n") << shell;
    EXPECT_EQ(r.status, 1) << shell;
  }
}

}  // namespace
