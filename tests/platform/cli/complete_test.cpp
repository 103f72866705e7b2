/*
 * Drives shell completion in two ways: through whole command lines that begin with a hidden
 * request word, and through direct calls that return candidates and a directive. A request prints
 * one candidate to a line, with a tab before any description, and ends with a colon and the
 * directive number. The extended sample tree supplies candidates for one flag and one argument,
 * and records what its argument hook saw. The last test covers the text formatting alone.
 */
#include "platform/cli/complete.h"

#include <gtest/gtest.h>

#include "sample_tree.h"

namespace tolvex::cli {
namespace {

using testing::SampleTree;

// Brackets keep word boundaries and empty words visible: two words a and b give [a][b], and no
// words give an empty string.
std::string Join(const std::vector<std::string>& words) {
  std::string out;
  for (const std::string& w : words) out += "[" + w + "]";
  return out;
}

// The sample tree with value candidates for list --format and for the model
// word of call.
struct CompletingTree : SampleTree {
  CompletingTree() {
    EXPECT_TRUE(RegisterFlagCompletion(*list, "format", [](std::string_view) {
                  return std::vector<std::string>{"table\tgrouped table", "json", "yaml", "names"};
                }).ok());
    // The hook captures this, so the tree has to stay where it was built. It notes the parsed key
    // and the earlier words before it answers, and offers models for the first argument only.
    call->complete_args = [this](Command&, const std::vector<std::string>& args, std::string_view) {
      seen_by_hook = "k=" + api_key + " args=" + Join(args);
      if (!args.empty()) return std::vector<std::string>{};
      return std::vector<std::string>{"gpt-4\tOpenAI", "gpt-3.5", "claude"};
    };
  }
  std::string seen_by_hook;
};

// Expected for an empty word at the root. The sample tree's secret command is not among the
// candidates, and the framework's own two follow the user's.
constexpr char kRootChildren[] =
    "call\tCall one model\n"
    "list\tList models\n"
    "help\tHelp about any command\n"
    "completion\tGenerate the autocompletion script for the specified shell\n"
    ":2\n";

TEST(CompleteRequestTest, PrintsCandidatesAndTheDirective) {
  // The last word is the one being completed; those before it are context. In "--config call li"
  // the word call is the value of --config, so li is still matched against the root's children and
  // gives list. In "list -vf j" the v takes no value, so j completes --format and gives json. With
  // "--format=y" the candidate repeats the flag part, giving --format=yaml.
  struct Case {
    std::vector<std::string> args;
    std::string want;
  } cases[] = {
      {{"__complete"}, kRootChildren},
      {{"__complete", ""}, kRootChildren},
      {{"__complete", "c"},
       "call\tCall one model\n"
       "completion\tGenerate the autocompletion script for the specified shell\n:2\n"},
      {{"__completeNoDesc", "c"}, "call\ncompletion\n:2\n"},
      {{"__complete", "-k", "x", "li"}, "list\tList models\n:2\n"},
      {{"__complete", "--config", "call", "li"}, "list\tList models\n:2\n"},
      {{"__complete", "list", "--f"}, "--format\toutput format\n:2\n"},
      {{"__completeNoDesc", "list", "-"},
       "--format\n-f\n--help\n-h\n--config\n--api-key\n-k\n--base-url\n-u\n--verbose\n-v\n:2\n"},
      {{"__completeNoDesc", "list", "-v", "--api-key=x", "--"},
       "--format\n--help\n--config\n--base-url\n:2\n"},
      {{"__complete", "list", "-u", "-"},  // the value of -u, which has no candidates
       ":0\n"},
      {{"__complete", "list", "--format", ""}, "table\tgrouped table\njson\nyaml\nnames\n:2\n"},
      {{"__complete", "list", "-vf", "j"}, "json\n:2\n"},
      {{"__complete", "list", "--format=y"}, "--format=yaml\n:2\n"},
      {{"__complete", "list", "--config="}, ":0\n"},
      {{"__complete", "list", "--", "-"}, ":0\n"},
      {{"__complete", "list", "x", ""}, ":0\n"},
      {{"__complete", "call", ""}, "gpt-4\tOpenAI\ngpt-3.5\nclaude\n:2\n"},
      {{"__complete", "call", "-m", "hi", "gpt"}, "gpt-4\tOpenAI\ngpt-3.5\n:2\n"},
      {{"__complete", "call", "gpt-4", ""}, ":2\n"},
      {{"__complete", "call", "-m", ""}, ":0\n"},
      {{"__complete", "--config", ""}, ":0\n"},
      {{"__complete", "xyz", ""}, ":2\n"},
      {{"__complete", "help", "l"}, "list\tList models\n:2\n"},
      {{"__complete", "help", "completion", "b"},
       "bash\tGenerate the autocompletion script for bash\n:2\n"},
      {{"__completeNoDesc", "completion", ""}, "bash\nzsh\nfish\npowershell\n:2\n"},
      {{"__complete", "completion", "fish", ""}, ":2\n"},
      {{"__completeNoDesc", "completion", "fish", "--n"}, "--no-descriptions\n:2\n"},
  };
  for (const auto& c : cases) {
    // A new tree for each case, because parsing leaves flag values and events behind in it.
    CompletingTree t;
    SampleTree::Run r = t.Execute(c.args);
    EXPECT_TRUE(r.error.ok()) << Join(c.args);
    EXPECT_EQ(r.out, c.want) << Join(c.args);
    EXPECT_EQ(r.err, "") << Join(c.args);
    // A completion request runs the initializer once and no recorded command body.
    EXPECT_EQ(Join(t.events), "[init]") << Join(c.args);
  }
}

TEST(CompleteRequestTest, HooksSeeTheFlagsAlreadyTyped) {
  CompletingTree t;
  // Completion puts up with input that a run would reject: the unknown --bogus and the non-numeric
  // value of -t neither stop the hook nor show up among its arguments.
  t.Execute({"__complete", "-k", "key", "call", "--bogus", "-t", "x", ""});
  EXPECT_EQ(t.seen_by_hook, "k=key args=");
  CompletingTree u;
  // After the bare -- the word -v is an argument, so verbose is not set by it and the separator
  // itself is not passed on.
  u.Execute({"__complete", "call", "m1", "--", "-v", ""});
  EXPECT_EQ(u.seen_by_hook, "k= args=[m1][-v]");
}

TEST(CompleteRequestTest, ExistsOnlyWhenTheWordsSelectIt) {
  CompletingTree t;
  // In second place the request word is an ordinary argument of list, and no command of that name
  // is left in the root.
  SampleTree::Run r = t.Execute({"list", "__complete", "x"});
  EXPECT_EQ(Join(t.events), "[init][list __complete x]");
  EXPECT_EQ(t.root->FindChild("__complete"), nullptr);
  EXPECT_EQ(r.out, "");
}

TEST(CompleteTest, MarksNoSpaceWhenEveryCandidateEndsInAnEqualsSign) {
  SampleTree t;
  ASSERT_TRUE(RegisterFlagCompletion(*t.call, "message", [](std::string_view) {
                return std::vector<std::string>{"role=", "text="};
              }).ok());
  Completions c = Complete(*t.root, {"call", "-m"}, "");
  EXPECT_EQ(Join(c.candidates), "[role=][text=]");
  // Both candidates end in an equals sign, so the shell is told to add no space and the value can
  // follow directly.
  EXPECT_EQ(c.directive, kDirectiveNoSpace | kDirectiveNoFileComp);
  EXPECT_FALSE(RegisterFlagCompletion(*t.call, "no-such-flag", nullptr).ok());
}

TEST(CompleteTest, SkipsHiddenFlagsAndFlagsAlreadyGiven) {
  SampleTree t;
  t.list->LocalFlags().Lookup("format")->hidden = true;
  // The hidden --format and the already given --config are left out. The tree is used here without
  // Execute, and --help is not among the candidates, unlike in the requests above.
  Completions c = Complete(*t.root, {"list", "--config", "c"}, "--");
  EXPECT_EQ(Join(c.candidates),
            "[--api-key\tAPI key][--base-url\tbase URL][--verbose\tverbose output]");
}

TEST(FormatCompletionsTest, KeepsTheFirstLineOfADescription) {
  Completions c;
  // The first description is cut at its line break, since a second line would read as another
  // candidate; the empty one loses its tab as well.
  c.candidates = {"a\tfirst line\nsecond", "b\t", "c"};
  c.directive = 3;
  EXPECT_EQ(FormatCompletions(c, true), "a\tfirst line\nb\nc\n:3\n");
  EXPECT_EQ(FormatCompletions(c, false), "a\nb\nc\n:3\n");
}

}  // namespace
}  // namespace tolvex::cli
