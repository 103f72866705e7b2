/*
 * Checks how a command tree resolves flags, names and availability, without executing a command
 * line. Two tests share a three-level tree that defines the same flag names again further down,
 * and look them up from different levels to see which definition is found. The others build small
 * commands or a bare flag set for availability, the help flag and repeated definitions. Flags
 * write into variables that the test owns, so those variables have to outlive the flags.
 */
#include "platform/cli/command.h"

#include <gtest/gtest.h>

namespace tolvex::cli {
namespace {

// Ends each name with a semicolon, so the result shows order as well as content; an empty list
// gives an empty string.
std::string Names(const std::vector<Flag*>& flags) {
  std::string out;
  for (const Flag* f : flags) out += f->name() + ";";
  return out;
}

// root (persistent a, b) > mid (persistent b again, local m) > leaf (local a).
struct ThreeLevels {
  // Declared before root, so these strings are destroyed after the flags that hold their
  // addresses.
  std::string root_a, root_b, mid_b, mid_m, leaf_a;
  Command root{"root", "r"};
  Command* mid;
  Command* leaf;
  ThreeLevels() {
    root.PersistentFlags().String("a", 'a', "", "root a", &root_a);
    root.PersistentFlags().String("b", 'b', "", "root b", &root_b);
    // The tree owns its commands; mid and leaf are plain pointers into it.
    mid = root.AddCommand(std::make_unique<Command>("mid [x]", "m"));
    mid->PersistentFlags().String("b", 'B', "", "mid b", &mid_b);
    mid->LocalFlags().String("m", 'm', "", "mid m", &mid_m);
    leaf = mid->AddCommand(std::make_unique<Command>("leaf", "l"));
    leaf->LocalFlags().String("a", 'x', "", "leaf a", &leaf_a);
  }
};

TEST(CommandTest, NearerDefinitionsShadowInheritedFlags) {
  ThreeLevels t;
  EXPECT_EQ(t.leaf->LookupFlag("a")->usage(), "leaf a");
  EXPECT_EQ(t.leaf->LookupFlag("b")->usage(), "mid b");
  EXPECT_EQ(t.leaf->LookupFlag("m"), nullptr);  // local flags are not inherited
  EXPECT_EQ(t.mid->LookupFlag("m")->usage(), "mid m");
  EXPECT_EQ(t.leaf->LookupShorthand('B')->usage(), "mid b");
  EXPECT_EQ(t.leaf->LookupShorthand('x')->usage(), "leaf a");
  EXPECT_EQ(t.leaf->LookupShorthand('a'), nullptr);  // root's a is shadowed by name
  EXPECT_EQ(t.mid->LookupShorthand('a')->usage(), "root a");
  EXPECT_EQ(t.leaf->LookupShorthand('b'), nullptr);  // so is root's b, by mid's b
  EXPECT_EQ(t.leaf->LookupShorthand('m'), nullptr);

  EXPECT_EQ(Names(t.root.NonInheritedFlags()), "a;b;");
  EXPECT_EQ(Names(t.root.InheritedFlags()), "");
  // Local flags are listed before persistent ones, although b was defined before m.
  EXPECT_EQ(Names(t.mid->NonInheritedFlags()), "m;b;");
  EXPECT_EQ(Names(t.mid->InheritedFlags()), "a;");
  EXPECT_EQ(Names(t.leaf->NonInheritedFlags()), "a;");
  EXPECT_EQ(Names(t.leaf->InheritedFlags()), "b;");
  EXPECT_EQ(t.leaf->InheritedFlags()[0]->usage(), "mid b");
}

TEST(CommandTest, PathsNamesAndChildren) {
  ThreeLevels t;
  t.leaf->aliases = {"lf"};
  EXPECT_EQ(t.leaf->CommandPath(), "root mid leaf");
  EXPECT_EQ(t.mid->Name(), "mid");
  EXPECT_EQ(&t.leaf->Root(), &t.root);
  EXPECT_EQ(t.mid->FindChild("lf"), t.leaf);
  // A child matches by its exact name or alias: neither another letter case nor a prefix will do.
  EXPECT_EQ(t.mid->FindChild("Leaf"), nullptr);
  EXPECT_EQ(t.mid->FindChild("lea"), nullptr);

  // Removal hands ownership back, so t.leaf stays valid while taken lives. A second removal finds
  // no such child and returns null.
  std::unique_ptr<Command> taken = t.mid->RemoveCommand(t.leaf);
  ASSERT_EQ(taken.get(), t.leaf);
  EXPECT_EQ(taken->Parent(), nullptr);
  EXPECT_EQ(taken->CommandPath(), "leaf");
  EXPECT_FALSE(t.mid->HasSubCommands());
  EXPECT_EQ(t.mid->RemoveCommand(t.leaf), nullptr);
}

TEST(CommandTest, AvailabilityNeedsABodyOrAnAvailableChild) {
  Command root("root", "r");
  Command* group = root.AddCommand(std::make_unique<Command>("group", "g"));
  Command* hidden = group->AddCommand(std::make_unique<Command>("hidden", "h"));
  hidden->run = [](Command&, const std::vector<std::string>&) { return 0; };
  hidden->hidden = true;
  EXPECT_FALSE(group->IsAvailable());
  EXPECT_FALSE(root.HasAvailableSubCommands());
  hidden->hidden = false;
  EXPECT_TRUE(group->IsAvailable());
  EXPECT_TRUE(root.HasAvailableSubCommands());
}

TEST(CommandTest, HelpFlagTakesTheShorthandOnlyWhenFree) {
  std::string host;
  Command with_h("serve", "s");
  with_h.LocalFlags().String("host", 'h', "", "host", &host);
  // The second call must add nothing, as the list host;help; below confirms. Since host already
  // has h, help is left without a shorthand.
  with_h.InitHelpFlag();
  with_h.InitHelpFlag();
  const Flag* help = with_h.LookupFlag("help");
  ASSERT_NE(help, nullptr);
  EXPECT_EQ(help->shorthand(), '\0');
  EXPECT_EQ(help->usage(), "help for serve");
  EXPECT_EQ(Names(with_h.NonInheritedFlags()), "host;help;");
  EXPECT_FALSE(with_h.HelpRequested());
}

TEST(FlagSetTest, FirstDefinitionWinsAndDefaultsAreRecorded) {
  std::string first, second;
  std::int64_t n = 0;
  FlagSet set;
  Flag& a = set.String("name", 'n', "one", "first", &first);
  // Repeating a name returns the existing flag and ignores the new definition, so second keeps its
  // empty value instead of receiving "two".
  Flag& b = set.String("name", 'x', "two", "second", &second);
  EXPECT_EQ(&a, &b);
  EXPECT_EQ(first, "one");
  EXPECT_EQ(second, "");
  // The name is new but n belongs to --name, so the flag is kept and only its shorthand is
  // dropped.
  Flag& count = set.Int64("count", 'n', -3, "count", &n);
  EXPECT_EQ(count.shorthand(), '\0');
  EXPECT_EQ(count.DisplayName(), "--count");
  EXPECT_EQ(a.DisplayName(), "-n, --name");
  EXPECT_EQ(count.DefaultText(), "-3");
  EXPECT_FALSE(count.DefaultIsZero());
  // The 0x prefix selects base 16, so 0x10 gives 16. The recorded default stays -3 after the
  // change.
  ASSERT_TRUE(count.Set("0x10").ok());
  EXPECT_EQ(n, 16);
  EXPECT_EQ(count.ValueText(), "16");
  EXPECT_EQ(count.DefaultText(), "-3");
  EXPECT_EQ(Names(set.All()), "name;count;");
}

}  // namespace
}  // namespace tolvex::cli
