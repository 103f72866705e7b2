/*
 * Compares whole help screens and flag tables with literal text, so blanks, row order and empty
 * lines all count. The first tests go through SampleTree::Execute, which also brings in the help
 * and completion commands that the tree itself does not define. The later ones call HelpText or
 * FlagUsages on small hand-built commands and flag sets. Where HelpText is called directly,
 * InitHelpFlag has to come first, or the expected -h row would have no flag behind it.
 */
#include "platform/cli/help.h"

#include <gtest/gtest.h>

#include "sample_tree.h"

namespace tolvex::cli {
namespace {

using testing::SampleTree;

// The root's persistent flags as its subcommands show them, sorted by long name. This block has a
// column width of its own, set by "-u, --base-url string", whatever the width of the command's own
// flags above it. Only the base URL has a default that is not empty or false, so only it shows
// one.
constexpr char kGlobalFlags[] = R"(Global Flags:
  -k, --api-key string    API key
  -u, --base-url string   base URL (default "http://127.0.0.1:4000")
      --config string     config file
  -v, --verbose           verbose output
)";

// Running the root without arguments prints its help and is no error. The tree's long description
// ends in blanks, a newline and a tab, which are trimmed, and the hidden `secret` command is not
// listed.
TEST(HelpTextTest, RootListsCommandsAndItsOwnGlobalFlags) {
  SampleTree t;
  SampleTree::Run r = t.Execute({});
  EXPECT_TRUE(r.error.ok());
  EXPECT_EQ(r.out, R"(Demo does demo things.

It has a long description.

Usage:
  demo [command]

Available Commands:
  call        Call one model
  completion  Generate the autocompletion script for the specified shell
  help        Help about any command
  list        List models

Flags:
  -k, --api-key string    API key
  -u, --base-url string   base URL (default "http://127.0.0.1:4000")
      --config string     config file
  -h, --help              help for demo
  -v, --verbose           verbose output

Use "demo [command] --help" for more information about a command.
)");
  EXPECT_EQ(r.err, "");
}

// The call succeeds without the one argument that ExactArgs(1) demands, so a request for help is
// answered ahead of that check. The long description is empty here and the short one stands in for
// it.
TEST(HelpTextTest, LeafShowsUseLineSortedFlagsDefaultsAndGlobalFlags) {
  SampleTree t;
  SampleTree::Run r = t.Execute({"call", "--help"});
  EXPECT_TRUE(r.error.ok());
  EXPECT_EQ(r.out, std::string(R"(Call one model

Usage:
  demo call [model] [flags]

Flags:
  -h, --help                help for call
      --json                print JSON
  -t, --max-tokens int      max tokens (default 2048)
  -m, --message string      message
      --stream              stream output (default true)
  -T, --temperature float   temperature (default 0.7)

)") + kGlobalFlags);
}

// The literals hold real tab characters, as before "source", so an editor that turns tabs into
// spaces breaks the comparison. For a command with children, the closing hint comes after the
// global flags.
TEST(HelpTextTest, FrameworkCommandsHaveTheirFixedTexts) {
  struct Case {
    std::vector<std::string> args;
    std::string want;
  } cases[] = {
      {{"completion"}, std::string(R"(Generate the autocompletion script for the specified shell

Usage:
  demo completion [command]

Available Commands:
  bash        Generate the autocompletion script for bash
  fish        Generate the autocompletion script for fish
  powershell  Generate the autocompletion script for powershell
  zsh         Generate the autocompletion script for zsh

Flags:
  -h, --help   help for completion

)") + kGlobalFlags + R"(
Use "demo completion [command] --help" for more information about a command.
)"},
      {{"help", "--help"}, std::string(R"(Help provides help for any command in the application.
Simply type demo help [path to command] for full details.

Usage:
  demo help [command] [flags]

Flags:
  -h, --help   help for help

)") + kGlobalFlags},
      {{"completion", "zsh", "-h"}, std::string(R"(Generate the autocompletion script for zsh.

Completion must be enabled in the shell (autoload -U compinit; compinit). To load the
completions in the current shell session:

	source <(demo completion zsh)

To load them in every new session, save the output once as a file named _demo in a
directory of $fpath.

Usage:
  demo completion zsh [flags]

Flags:
  -h, --help              help for zsh
      --no-descriptions   disable completion descriptions

)") + kGlobalFlags},
  };
  for (const auto& c : cases) {
    SampleTree t;
    SampleTree::Run r = t.Execute(c.args);
    EXPECT_TRUE(r.error.ok()) << c.args[0];
    EXPECT_EQ(r.out, c.want) << c.args[0];
  }
}

// A tree without persistent flags, a long child name and children that must
// not be listed.
TEST(HelpTextTest, NameColumnGrowsWithTheLongestChildAndSkipsUnavailableOnes) {
  Command root("p", "P tool");
  // Returns the plain pointer from AddCommand, so that a child can still be given children after
  // the root has taken ownership of it.
  auto add = [&](std::string use, std::string short_desc, bool runnable) {
    auto c = std::make_unique<Command>(use, short_desc);
    if (runnable) c->run = [](Command&, const std::vector<std::string>&) { return 0; };
    return root.AddCommand(std::move(c));
  };
  // Added out of order to show that the listing is sorted by name. The longest name has 16
  // characters, so "b-command" with 9 is followed by 7 blanks of padding and one separating blank.
  add("b-command", "Second", true);
  add("a-very-long-name", "First", true);
  add("empty", "No body, no children", false);
  // Has no body of its own and is still listed, because the leaf added below can run; "empty" has
  // neither and is left out.
  Command* group = add("group", "Children only", false);
  auto leaf = std::make_unique<Command>("leaf", "Leaf");
  leaf->run = [](Command&, const std::vector<std::string>&) { return 0; };
  group->AddCommand(std::move(leaf));
  root.InitHelpFlag();
  EXPECT_EQ(HelpText(root), R"(P tool

Usage:
  p [command]

Available Commands:
  a-very-long-name First
  b-command        Second
  group            Children only

Flags:
  -h, --help   help for p

Use "p [command] --help" for more information about a command.
)");
}

// The text column starts at 22: 19 characters for "  -n, --name string" plus three blanks, and the
// second line of a usage text is indented to it. The hidden flag would need 21 characters but does
// not widen the column. Defaults of 0 and false are not shown, and a string default is quoted and
// escaped so that its newline cannot break the layout.
TEST(FlagUsagesTest, HidesHiddenFlagsQuotesDefaultsAndIndentsContinuations) {
  std::string name, hidden;
  std::int64_t zero = 0;
  double ratio = 0;
  bool off = false;
  FlagSet set;
  set.String("name", 'n', "a \"b\"\n", "the name\nsecond line", &name);
  set.String("hidden", '\0', "", "never shown", &hidden).hidden = true;
  set.Int64("zero", 'z', 0, "zero shows no default", &zero);
  set.Float64("ratio", '\0', 1e-7, "tiny default", &ratio);
  set.Bool("off", '\0', false, "false shows no default", &off);
  EXPECT_EQ(FlagUsages(set.All()),
            "  -n, --name string   the name\n"
            "                      second line (default \"a \\\"b\\\"\\n\")\n"
            "      --off           false shows no default\n"
            "      --ratio float   tiny default (default 1e-07)\n"
            "  -z, --zero int      zero shows no default\n");
}

// Both names are two bytes long, so counting bytes would pad the two rows alike; the expected text
// gives the shorter-looking name one blank more.
TEST(FlagUsagesTest, AlignsByCodePointsNotBytes) {
  std::string a, b;
  FlagSet set;
  set.String("ü", '\0', "", "x", &a);  // two bytes, one column
  set.String("ab", '\0', "", "y", &b);
  EXPECT_EQ(FlagUsages(set.All()),
            "      --ab string   y\n"
            "      --ü string    x\n");
}

// The use line already contains "[flags]", so no second one is appended. Only the end of the
// description is trimmed; its leading blanks stay.
TEST(HelpTextTest, KeepsAnExplicitFlagsMarkerAndTrimsTheDescription) {
  Command cmd("run [flags] FILE", "  Short with spaces \n\n");
  cmd.run = [](Command&, const std::vector<std::string>&) { return 0; };
  cmd.InitHelpFlag();
  EXPECT_EQ(HelpText(cmd),
            "  Short with spaces\n\n"
            "Usage:\n"
            "  run [flags] FILE\n\n"
            "Flags:\n"
            "  -h, --help   help for run\n");
}

}  // namespace
}  // namespace tolvex::cli
