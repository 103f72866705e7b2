/*
 * Feeds argument words to ParseFlags and FlagAwaitingValue and compares the outcome as text: the
 * positional words left over, the bound variables, or the exact error message. Flags write
 * straight into the members of a SampleTree, so the parse tables build a new tree for each row;
 * with a shared one, a value set by one row would show up in the next. The lookup table at the end
 * parses nothing and shares a single tree.
 */
#include "platform/cli/flag_parser.h"

#include <gtest/gtest.h>

#include "sample_tree.h"

namespace tolvex::cli {
namespace {

using testing::SampleTree;

// The brackets keep word borders visible: {"a", "b"} gives "[a][b]" but {"a b"} gives "[a b]", and
// one empty word gives "[]" where an empty list gives "".
std::string Join(const std::vector<std::string>& words) {
  std::string out;
  for (const std::string& w : words) out += "[" + w + "]";
  return out;
}

// The flags of `call` (local and inherited) after one parse, as text.
std::string CallState(const SampleTree& t) {
  // std::to_string prints a double with six decimals, so 0.7 reads "0.700000" and 1e-3 reads
  // "0.001000" in the tables.
  return "m=" + t.message + " t=" + std::to_string(t.max_tokens) +
         " T=" + std::to_string(t.temperature) + " stream=" + (t.stream ? "1" : "0") +
         " json=" + (t.json ? "1" : "0") + " k=" + t.api_key + " v=" + (t.verbose ? "1" : "0");
}

// The row without arguments shows that defining a flag already stores its default, since
// SampleTree starts max_tokens at 0 and the state says 2048. A flag that needs a value takes the
// next word whatever it looks like, so "-m --json" sets the message and leaves json off. In
// "-vkkey" the bool v takes nothing and k takes the rest, "key". The first "--" is dropped and
// ends the flags; a lone "-" is positional and parsing goes on after it.
TEST(ParseFlagsTest, AcceptsEveryWrittenFormAndMixesPositionals) {
  struct Case {
    std::vector<std::string> args;
    std::string positional;
    std::string state;
  } cases[] = {
      {{}, "", "m= t=2048 T=0.700000 stream=1 json=0 k= v=0"},
      {{"a", "-m", "hi", "b"}, "[a][b]", "m=hi t=2048 T=0.700000 stream=1 json=0 k= v=0"},
      {{"--message=hi"}, "", "m=hi t=2048 T=0.700000 stream=1 json=0 k= v=0"},
      {{"--message", "hi"}, "", "m=hi t=2048 T=0.700000 stream=1 json=0 k= v=0"},
      {{"-mhi"}, "", "m=hi t=2048 T=0.700000 stream=1 json=0 k= v=0"},
      {{"-m=hi"}, "", "m=hi t=2048 T=0.700000 stream=1 json=0 k= v=0"},
      {{"--message=a=b"}, "", "m=a=b t=2048 T=0.700000 stream=1 json=0 k= v=0"},
      {{"-m", "--json"}, "", "m=--json t=2048 T=0.700000 stream=1 json=0 k= v=0"},
      {{"-t", "-5"}, "", "m= t=-5 T=0.700000 stream=1 json=0 k= v=0"},
      {{"-t0x10", "-T", "1e-3"}, "", "m= t=16 T=0.001000 stream=1 json=0 k= v=0"},
      {{"--stream=false", "--json"}, "", "m= t=2048 T=0.700000 stream=0 json=1 k= v=0"},
      {{"--json=0", "--stream=T"}, "", "m= t=2048 T=0.700000 stream=1 json=0 k= v=0"},
      {{"-vk", "key"}, "", "m= t=2048 T=0.700000 stream=1 json=0 k=key v=1"},
      {{"-vkkey"}, "", "m= t=2048 T=0.700000 stream=1 json=0 k=key v=1"},
      {{"-v=false", "-k="}, "", "m= t=2048 T=0.700000 stream=1 json=0 k= v=0"},
      {{"--api-key", "k1", "x"}, "[x]", "m= t=2048 T=0.700000 stream=1 json=0 k=k1 v=0"},
      {{"x", "--", "-m", "y", "--"},
       "[x][-m][y][--]",
       "m= t=2048 T=0.700000 stream=1 json=0 k= v=0"},
      {{"-", "-v"}, "[-]", "m= t=2048 T=0.700000 stream=1 json=0 k= v=1"},
  };
  for (const auto& c : cases) {
    SampleTree t;
    t.call->InitHelpFlag();
    ErrorOr<std::vector<std::string>> r = ParseFlags(*t.call, c.args);
    // An assertion rather than an expectation, because value() is read next and needs a successful
    // parse.
    ASSERT_TRUE(r.ok()) << Join(c.args) << ": " << r.error().message();
    EXPECT_EQ(Join(r.value()), c.positional) << Join(c.args);
    EXPECT_EQ(CallState(t), c.state) << Join(c.args);
  }
}

TEST(ParseFlagsTest, EmptyValueCountsAsGiven) {
  SampleTree t;
  // Written after the flag was bound, so the final check for "" can hold only if the parse really
  // stores the empty value. Writing the variable directly does not count as giving the flag.
  t.api_key = "from before";
  // The flag is defined on the root, so this lookup through `call` also relies on inherited flags
  // being found.
  Flag* key = t.call->LookupFlag("api-key");
  ASSERT_NE(key, nullptr);
  EXPECT_FALSE(key->changed());
  ASSERT_TRUE(ParseFlags(*t.call, {"--api-key="}).ok());
  EXPECT_TRUE(key->changed());
  EXPECT_EQ(t.api_key, "");
  EXPECT_FALSE(t.call->LookupFlag("message")->changed());
}

// In a group the message quotes only what is left from the failing letter on: "-vxq" accepts v and
// then reports 'x' in -xq. A two-byte letter is reported whole, not as its first byte. Value
// errors name the shorthand too when the flag has one.
TEST(ParseFlagsTest, ReportsEachErrorWithItsText) {
  struct Case {
    std::vector<std::string> args;
    std::string want;
  } cases[] = {
      {{"--bogus"}, "unknown flag: --bogus"},
      {{"x", "--bogus=1"}, "unknown flag: --bogus"},
      {{"-x"}, "unknown shorthand flag: 'x' in -x"},
      {{"-vxq"}, "unknown shorthand flag: 'x' in -xq"},
      {{"-\xc3\xa9"}, "unknown shorthand flag: '\xc3\xa9' in -\xc3\xa9"},
      {{"-'"}, "unknown shorthand flag: '\\'' in -'"},
      {{"--message"}, "flag needs an argument: --message"},
      {{"-m"}, "flag needs an argument: 'm' in -m"},
      {{"-vm"}, "flag needs an argument: 'm' in -m"},
      {{"--max-tokens=abc"},
       "invalid argument \"abc\" for \"-t, --max-tokens\" flag: strconv.ParseInt: parsing "
       "\"abc\": invalid syntax"},
      {{"-t", "99999999999999999999"},
       "invalid argument \"99999999999999999999\" for \"-t, --max-tokens\" flag: "
       "strconv.ParseInt: parsing \"99999999999999999999\": value out of range"},
      {{"-Twarm"},
       "invalid argument \"warm\" for \"-T, --temperature\" flag: strconv.ParseFloat: parsing "
       "\"warm\": invalid syntax"},
      {{"--stream=maybe"},
       "invalid argument \"maybe\" for \"--stream\" flag: strconv.ParseBool: parsing \"maybe\": "
       "invalid syntax"},
      {{"--json="},
       "invalid argument \"\" for \"--json\" flag: strconv.ParseBool: parsing \"\": invalid "
       "syntax"},
      {{"-v=yes"},
       "invalid argument \"yes\" for \"-v, --verbose\" flag: strconv.ParseBool: parsing "
       "\"yes\": invalid syntax"},
      {{"---x"}, "bad flag syntax: ---x"},
      {{"--=x"}, "bad flag syntax: --=x"},
  };
  for (const auto& c : cases) {
    SampleTree t;
    ErrorOr<std::vector<std::string>> r = ParseFlags(*t.call, c.args);
    ASSERT_FALSE(r.ok()) << Join(c.args);
    EXPECT_EQ(r.error().message(), c.want) << Join(c.args);
  }
}

// "1x" begins with a valid digit, so storing a partly read number would leave 1 here instead of
// the default 2048.
TEST(ParseFlagsTest, FailedValueLeavesTargetAndGivenStateAlone) {
  SampleTree t;
  ASSERT_FALSE(ParseFlags(*t.call, {"--max-tokens=1x"}).ok());
  EXPECT_EQ(t.max_tokens, 2048);
  EXPECT_FALSE(t.call->LookupFlag("max-tokens")->changed());
}

// Values add up over repeated flags, empty pieces are dropped and duplicates stay: "a,b" followed
// by ",,c," gives a, b, c.
TEST(ParseFlagsTest, ListFlagCollectsEveryGivenValueSplitAtCommas) {
  struct Case {
    std::vector<std::string> args;
    std::string want;  // the items, each in brackets
    std::string text;  // ValueText
  } cases[] = {
      {{}, "", ""},
      {{"--tag", "a"}, "[a]", "a"},
      {{"--tag", "a", "--tag=b", "-Tc"}, "[a][b][c]", "a,b,c"},
      {{"--tag", "a,b", "--tag", ",,c,"}, "[a][b][c]", "a,b,c"},
      {{"--tag", ""}, "", ""},
      {{"--tag", "a", "--tag", "a"}, "[a][a]", "a,a"},
  };
  for (const auto& c : cases) {
    Command cmd("x", "", "");
    // The old content must be gone as soon as the flag is defined, before any parsing; otherwise
    // it would lead the list in each row.
    std::vector<std::string> tags{"left over"};
    Flag& f = cmd.LocalFlags().StringList("tag", 'T', "tags", &tags);
    EXPECT_TRUE(tags.empty());
    EXPECT_EQ(f.TypeWord(), "strings");
    EXPECT_TRUE(f.DefaultIsZero());
    ErrorOr<std::vector<std::string>> r = ParseFlags(cmd, c.args);
    ASSERT_TRUE(r.ok()) << Join(c.args) << ": " << r.error().message();
    EXPECT_EQ(Join(tags), c.want) << Join(c.args);
    EXPECT_EQ(f.ValueText(), c.text) << Join(c.args);
    // The row with an empty value adds no item and still counts as given.
    EXPECT_EQ(f.changed(), !c.args.empty()) << Join(c.args);
  }
}

// A flag is returned only when its value must come from the next word. In "-vm" the bool v is
// passed over and m is left waiting, while in "-vkm" k has already taken "m" as its value. The
// unknown x in "-xm" ends the search.
TEST(FlagAwaitingValueTest, NamesTheFlagThatTakesTheNextWord) {
  struct Case {
    std::string word;
    const char* want;  // long name, or nullptr
  } cases[] = {
      {"--message", "message"}, {"--message=x", nullptr}, {"-m", "message"},   {"-vm", "message"},
      {"-mx", nullptr},         {"-m=x", nullptr},        {"--json", nullptr}, {"-v", nullptr},
      {"--api-key", "api-key"}, {"--bogus", nullptr},     {"-xm", nullptr},    {"--", nullptr},
      {"-", nullptr},           {"word", nullptr},        {"-vkm", nullptr},
  };
  SampleTree t;
  for (const auto& c : cases) {
    const Flag* f = FlagAwaitingValue(*t.call, c.word);
    if (c.want == nullptr) {
      EXPECT_EQ(f, nullptr) << c.word;
    } else {
      ASSERT_NE(f, nullptr) << c.word;
      EXPECT_EQ(f->name(), c.want) << c.word;
    }
  }
}

}  // namespace
}  // namespace tolvex::cli
