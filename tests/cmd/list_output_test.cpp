// The renderings of the model list: exact bytes of each form, the table's
// cuts, padding, sort and grouping, and colour on and off.

#include "cmd/list_output.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/term/color.h"
#include "platform/term/output.h"

namespace tolvex::cmd {
namespace {

using models::ModelInfo;
using Caps = std::optional<std::vector<std::string>>;

// Leaving out caps means that the model has no capability list at all, which the JSON and YAML
// forms treat differently from an empty list.
ModelInfo Model(std::string id, std::string provider, std::string channel, std::string company,
                std::string description = "", Caps caps = std::nullopt) {
  // The fields are filled by position, so this order has to match the declaration of ModelInfo;
  // most are strings, and a swap would still compile.
  return ModelInfo{std::move(id),      std::move(provider),    std::move(channel),
                   std::move(company), std::move(description), std::move(caps)};
}

// A CTYUN row (description, no capabilities) and a row with capabilities.
ModelInfo Ctyun() {
  return Model("06b788a9218d4a5b905e5681c2f4e721", "qwen", "CTYUN", "阿里巴巴", "Qwen3-235B-A22B");
}
// The tags are not in alphabetical order, so a form that sorted them would fail.
ModelInfo Gemini() {
  return Model("gemini-1.5-pro", "google", "Gemini", "Google", "",
               std::vector<std::string>{"chat", "vision", "long-context"});
}

// Runs fn with standard output captured and colour set as asked; returns the bytes.
class ListOutputTest : public ::testing::Test {
 protected:
  // The colour setting is global to the process; it is saved before a test and put back after it,
  // so that one test cannot change the output of the next.
  void SetUp() override { saved_ = term::ColorEnabled(); }
  void TearDown() override { term::SetColorEnabled(saved_); }

  template <typename Fn>
  std::string Capture(bool colour, Fn fn) {
    // Colour is set before fn runs, because the output functions consult the setting while they
    // print.
    term::SetColorEnabled(colour);
    term::ScopedOutputCapture cap;
    fn();
    // The text is read while the capture is still alive and returned as a string of its own.
    return cap.out();
  }

  bool saved_ = false;
};

// Names are first collected with Add and then printed in one go by Write, without sorting or
// removing duplicates.
TEST_F(ListOutputTest, NamesOnePerLineInListOrder) {
  struct Case {
    std::string name;
    std::vector<ModelInfo> models;
    std::string want;
  } cases[] = {
      {"empty list", {}, ""},
      {"gateway order kept",
       {Gemini(), Ctyun()},
       "gemini-1.5-pro\n06b788a9218d4a5b905e5681c2f4e721\n"},
      {"duplicates kept", {Gemini(), Gemini()}, "gemini-1.5-pro\ngemini-1.5-pro\n"},
  };
  for (const auto& c : cases) {
    // A new collector for each case, so that names from an earlier case cannot turn up in this
    // one.
    NameLines names;
    for (const ModelInfo& m : c.models) names.Add(m.ID);
    EXPECT_EQ(Capture(false, [&] { names.Write(); }), c.want) << c.name;
  }
}

// The form writes values as they are, without quotes or escapes, so an ID such as a: "b" #c
// appears verbatim. An empty value still leaves the space after its colon. The capabilities key is
// left out when there is no list, and "---" stands only between models, so a single model has
// none.
TEST_F(ListOutputTest, YamlWritesRawFieldsAndSeparatesModels) {
  struct Case {
    std::string name;
    std::vector<ModelInfo> models;
    std::string want;
  } cases[] = {
      {"empty list", {}, ""},
      {"CTYUN row: description, no capabilities line",
       {Ctyun()},
       "id: 06b788a9218d4a5b905e5681c2f4e721\nprovider: qwen\nchannel: CTYUN\n"
       "company: 阿里巴巴\ndescription: Qwen3-235B-A22B\n"},
      {"empty description keeps its trailing space; tags in order",
       {Gemini()},
       "id: gemini-1.5-pro\nprovider: google\nchannel: Gemini\ncompany: Google\n"
       "description: \ncapabilities:\n  - chat\n  - vision\n  - long-context\n"},
      {"separator between models only",
       {Model("a", "p", "c", "x"), Model("b", "q", "d", "y")},
       "id: a\nprovider: p\nchannel: c\ncompany: x\ndescription: \n---\n"
       "id: b\nprovider: q\nchannel: d\ncompany: y\ndescription: \n"},
      {"values neither quoted nor escaped",
       {Model("a: \"b\" #c", "", "", "")},
       "id: a: \"b\" #c\nprovider: \nchannel: \ncompany: \ndescription: \n"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Capture(false, [&] { outputYAML(c.models); }), c.want) << c.name;
  }
}

TEST_F(ListOutputTest, JsonIsAnIndentedArrayOrNull) {
  struct Case {
    std::string name;
    std::vector<ModelInfo> models;
    std::string want;
  } cases[] = {
      {"no match is null", {}, "null\n"},
      {"absent capabilities are null, empty texts written",
       {Ctyun(), Model("gpt-4o", "openai", "unknown", "unknown")},
       "[\n"
       "  {\n"
       "    \"id\": \"06b788a9218d4a5b905e5681c2f4e721\",\n"
       "    \"provider\": \"qwen\",\n"
       "    \"channel\": \"CTYUN\",\n"
       "    \"company\": \"阿里巴巴\",\n"
       "    \"description\": \"Qwen3-235B-A22B\",\n"
       "    \"capabilities\": null\n"
       "  },\n"
       "  {\n"
       "    \"id\": \"gpt-4o\",\n"
       "    \"provider\": \"openai\",\n"
       "    \"channel\": \"unknown\",\n"
       "    \"company\": \"unknown\",\n"
       "    \"description\": \"\",\n"
       "    \"capabilities\": null\n"
       "  }\n"
       "]\n"},
      {"capability tags nest one level deeper",
       {Gemini()},
       "[\n"
       "  {\n"
       "    \"id\": \"gemini-1.5-pro\",\n"
       "    \"provider\": \"google\",\n"
       "    \"channel\": \"Gemini\",\n"
       "    \"company\": \"Google\",\n"
       "    \"description\": \"\",\n"
       "    \"capabilities\": [\n"
       "      \"chat\",\n"
       "      \"vision\",\n"
       "      \"long-context\"\n"
       "    ]\n"
       "  }\n"
       "]\n"},
      {"an empty tag list",
       {[] {
         // emplace() with no arguments leaves the optional holding an empty vector, which must
         // print as [] and not as the null of an absent one.
         ModelInfo m = Gemini();
         m.Capabilities.emplace();
         return m;
       }()},
       "[\n"
       "  {\n"
       "    \"id\": \"gemini-1.5-pro\",\n"
       "    \"provider\": \"google\",\n"
       "    \"channel\": \"Gemini\",\n"
       "    \"company\": \"Google\",\n"
       "    \"description\": \"\",\n"
       "    \"capabilities\": []\n"
       "  }\n"
       "]\n"},
      // A line feed inside a value is escaped, so it cannot break the layout.
      {"escaping",
       {Model("a<b>&c\n\"/", "p", "c", "x")},
       "[\n"
       "  {\n"
       "    \"id\": \"a\\u003cb\\u003e\\u0026c\\n\\\"/\",\n"
       "    \"provider\": \"p\",\n"
       "    \"channel\": \"c\",\n"
       "    \"company\": \"x\",\n"
       "    \"description\": \"\",\n"
       "    \"capabilities\": null\n"
       "  }\n"
       "]\n"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Capture(false, [&] { outputJSON(c.models); }), c.want) << c.name;
  }
}

// The rows of the table: everything after the separator line.
std::string Rows(const std::string& table) {
  const std::string sep = std::string(95, '-') + "\n";
  const std::size_t at = table.find(sep);
  // Without a separator a marker text is returned, so the comparison fails with a readable reason
  // instead of with an empty string.
  return at == std::string::npos ? "<no separator>" : table.substr(at + sep.size());
}

// A field over its limit keeps its first bytes and gains "...": an ID over 38 bytes keeps 35, a
// channel or provider over 13 keeps 10, a company over 18 keeps 15. Padding then counts code
// points, to 40, 15, 15 and 20 columns. "阿里巴巴" is 12 bytes and so stays whole, but it is 4 code
// points and gets 16 spaces.
TEST_F(ListOutputTest, TableRowsCutByBytesAndPadByCodePoints) {
  // Lengths on both sides of the limit: 38 bytes fit, while 39 and 40 are cut to 35 + 3 = 38 and
  // padded by two.
  const std::string id38(38, 'a'), id39(39, 'b'), id40(40, 'c');
  struct Case {
    std::string name;
    ModelInfo model;
    std::string want;
  } cases[] = {
      {"plain row", Model("m", "qwen", "SCNet", "阿里巴巴"),
       "m" + std::string(39, ' ') + " SCNet" + std::string(10, ' ') + " qwen" +
           std::string(11, ' ') + " 阿里巴巴" + std::string(16, ' ') + "\n"},
      {"38-byte ID whole", Model(id38, "p", "c", "x"),
       id38 + "   c" + std::string(14, ' ') + " p" + std::string(14, ' ') + " x" +
           std::string(19, ' ') + "\n"},
      {"39-byte ID cut", Model(id39, "p", "c", "x"),
       std::string(35, 'b') + "...   c" + std::string(14, ' ') + " p" + std::string(14, ' ') +
           " x" + std::string(19, ' ') + "\n"},
      {"40-byte ID cut", Model(id40, "p", "c", "x"),
       std::string(35, 'c') + "...   c" + std::string(14, ' ') + " p" + std::string(14, ' ') +
           " x" + std::string(19, ' ') + "\n"},
      {"empty provider shown as unknown", Model("m", "", "c", "x"),
       "m" + std::string(39, ' ') + " c" + std::string(14, ' ') + " unknown" + std::string(8, ' ') +
           " x" + std::string(19, ' ') + "\n"},
      {"long channel and provider cut to 13 bytes",
       Model("m", "provider-of-15b", "channel-of-15bb", "x"),
       "m" + std::string(39, ' ') + " channel-of...  " + " provider-o...  " + " x" +
           std::string(19, ' ') + "\n"},
      // 7 Chinese characters are 21 bytes: cut to 15 bytes (5 characters) and
      // "...", which is 8 code points and padded to 20.
      {"company cut to 18 bytes", Model("m", "p", "c", "一二三四五六七"),
       "m" + std::string(39, ' ') + " c" + std::string(14, ' ') + " p" + std::string(14, ' ') +
           " 一二三四五..." + std::string(12, ' ') + "\n"},
      // 14 bytes cut to 10 inside the first Chinese character (E9 80 9A): its
      // two leading bytes stay and count one column each.
      {"cut inside a character", Model("m", "p", "abcdefgh通道", "x"),
       "m" + std::string(39, ' ') + " abcdefgh\xE9\x80...  " + " p" + std::string(14, ' ') + " x" +
           std::string(19, ' ') + "\n"},
  };
  for (const auto& c : cases) {
    // outputTable reorders the list it is given, so it gets a vector it may change.
    std::vector<ModelInfo> list = {c.model};
    EXPECT_EQ(Rows(Capture(false, [&] { outputTable(list, "channel"); })), c.want) << c.name;
  }
}

// The models are listed out of order, so the expected text also checks the sort: by channel, then
// by ID within it. The group summary above the table is sorted as well, with deepseek before qwen
// inside SCNet.
TEST_F(ListOutputTest, TableWholeLayoutWithColourOff) {
  std::vector<ModelInfo> list = {
      Model("zeta", "qwen", "SCNet", "阿里巴巴"),
      Model("gpt-4o", "openai", "unknown", "unknown"),
      Model("alpha", "deepseek", "SCNet", "DeepSeek"),
      Model("Qwen/Qwen3.5-9B", "qwen", "SiliconFlow", "阿里巴巴"),
      Model("beta", "qwen", "SCNet", "阿里巴巴"),
  };
  const std::string banner = "═══════════════════════════════════════════════════════════════\n";
  auto row = [](std::string id, std::string ch, std::string pr, std::string co) {
    // The number of code points is passed in separately, because size() counts bytes and would pad
    // Chinese text too little.
    auto pad = [](std::string s, std::size_t w, std::size_t cps) {
      return s + std::string(cps < w ? w - cps : 0, ' ');
    };
    // The only company outside ASCII here is 阿里巴巴, counted as 4 and not as its 12 bytes.
    return pad(id, 40, id.size()) + " " + pad(ch, 15, ch.size()) + " " + pad(pr, 15, pr.size()) +
           " " + pad(co, 20, co == "阿里巴巴" ? 4 : co.size()) + "\n";
  };
  // The headings are padded by code points too: "模型ID" is 4, so 36 spaces fill its 40 columns, and
  // "供应商" is 3, so 12 spaces fill its 15.
  const std::string want =
      banner + "                    Tolvex 可用模型列表\n" + banner +
      "\n总计: 5 个模型\n渠道: 3 个\n供应商: 3 个\n\n"
      "\n【SCNet】 (3 个模型)\n  • deepseek: 1 个模型\n  • qwen: 2 个模型\n"
      "\n【SiliconFlow】 (1 个模型)\n  • qwen: 1 个模型\n"
      "\n【unknown】 (1 个模型)\n  • openai: 1 个模型\n"
      "\n" +
      banner + "                        完整模型列表\n" + banner + "\n" + "模型ID" +
      std::string(36, ' ') + " 渠道" + std::string(13, ' ') + " 供应商" + std::string(12, ' ') +
      " 公司" + std::string(18, ' ') + "\n" + std::string(95, '-') + "\n" +
      row("alpha", "SCNet", "deepseek", "DeepSeek") + row("beta", "SCNet", "qwen", "阿里巴巴") +
      row("zeta", "SCNet", "qwen", "阿里巴巴") +
      row("Qwen/Qwen3.5-9B", "SiliconFlow", "qwen", "阿里巴巴") +
      row("gpt-4o", "unknown", "openai", "unknown");
  const std::string got = Capture(false, [&] { outputTable(list, "channel"); });
  EXPECT_EQ(got, want);
  // No escape byte may be left when colour is off, not even a lone reset.
  EXPECT_EQ(got.find('\x1b'), std::string::npos);
}

// Callers see the new order after the call, since the sort works on their own vector and not on a
// copy.
TEST_F(ListOutputTest, TableSortsTheCallersListInPlace) {
  std::vector<ModelInfo> list = {
      Model("b", "p", "SiliconFlow", "x"), Model("z", "p", "SCNet", "x"),
      Model("a", "p", "unknown", "x"),     Model("a", "p", "SCNet", "x"),
      Model("B", "p", "SCNet", "x"),
  };
  // The printed text is dropped; only the effect on the list matters here.
  Capture(false, [&] { outputTable(list, "channel"); });
  std::vector<std::string> got;
  for (const ModelInfo& m : list) got.push_back(m.Channel + "/" + m.ID);
  // Capitals sort before small letters, in channels and IDs alike.
  const std::vector<std::string> want = {"SCNet/B", "SCNet/a", "SCNet/z", "SiliconFlow/b",
                                         "unknown/a"};
  // The comparison goes by byte value: "SCNet" comes before "SiliconFlow" because C is below i,
  // and "B" before "a" for the same reason.
  EXPECT_EQ(got, want);
}

// Only the exact word "channel" groups by channel. Other values, among them the empty string, a
// capital letter or a trailing space, fall back to grouping by provider without an error.
TEST_F(ListOutputTest, GroupByOnlyExactChannelGroupsByChannel) {
  const std::string by_channel =
      "\n【CTYUN】 (1 个模型)\n  • qwen: 1 个模型\n"
      "\n【Gemini】 (1 个模型)\n  • google: 1 个模型\n";
  const std::string by_provider =
      "\n【google】 (1 个模型)\n  • Gemini: 1 个模型\n"
      "\n【qwen】 (1 个模型)\n  • CTYUN: 1 个模型\n";
  struct Case {
    std::string group_by;
    std::string want;
  } cases[] = {
      {"channel", by_channel},  {"provider", by_provider}, {"", by_provider},
      {"Channel", by_provider}, {"channel ", by_provider}, {"company", by_provider},
  };
  for (const auto& c : cases) {
    // Gemini comes first here but CTYUN first in the channel summary, so the groups follow their
    // key and not the list.
    std::vector<ModelInfo> list = {Gemini(), Ctyun()};
    const std::string got = Capture(false, [&] { outputTable(list, c.group_by); });
    // The summary starts at the third of three line feeds: the first two end the totals, and the
    // third opens the first group. It ends at the line feed before the blank line above the second
    // banner, which is why the length below adds one.
    const std::size_t from = got.find("\n\n\n") + 2, to = got.find("\n\n═");
    // Checked first because a smaller end would wrap the unsigned length around and make substr
    // return far too much.
    ASSERT_LT(from, to) << c.group_by;
    EXPECT_EQ(got.substr(from, to + 1 - from), c.want) << "group-by \"" << c.group_by << "\"";
  }
}

// The two printers take groups that are already built. Keys come out in sorted order, so the empty
// provider leads, and it is printed as empty here, although the table rows show such a provider as
// "unknown".
TEST_F(ListOutputTest, GroupSummariesCountPerInnerField) {
  std::vector<ModelInfo> list = {
      Model("1", "qwen", "SCNet", ""), Model("2", "deepseek", "SCNet", ""),
      Model("3", "qwen", "SCNet", ""), Model("4", "qwen", "NVIDIA", ""),
      Model("5", "", "SCNet", ""),  // an empty key is a group of its own
  };
  // The groups hold pointers into list, so list must stay alive and must not be sorted or resized
  // until both have been printed.
  ModelGroups byChannel, byProvider;
  for (const ModelInfo& m : list) {
    byChannel[m.Channel].push_back(&m);
    byProvider[m.Provider].push_back(&m);
  }
  // The four SCNet models split into one without provider, one deepseek and two qwen; the inner
  // counts add up to the number in the heading.
  EXPECT_EQ(Capture(false, [&] { printByChannel(byChannel); }),
            "\n【NVIDIA】 (1 个模型)\n  • qwen: 1 个模型\n"
            "\n【SCNet】 (4 个模型)\n  • : 1 个模型\n  • deepseek: 1 个模型\n  • qwen: 2 个模型\n");
  EXPECT_EQ(Capture(false, [&] { printByProvider(byProvider); }),
            "\n【】 (1 个模型)\n  • SCNet: 1 个模型\n"
            "\n【deepseek】 (1 个模型)\n  • SCNet: 1 个模型\n"
            "\n【qwen】 (3 个模型)\n  • NVIDIA: 1 个模型\n  • SCNet: 2 个模型\n");
}

// With colour on, a coloured line carries its line feed inside the colour, so the reset comes at
// the start of the next line. The column headings differ: they are closed by their own code before
// the line feed. Totals, inner group lines, the separator and the rows stay plain.
TEST_F(ListOutputTest, TableColourOn) {
  std::vector<ModelInfo> list = {Gemini()};
  const std::string got = Capture(true, [&] { outputTable(list, "channel"); });
  const std::string banner = "═══════════════════════════════════════════════════════════════";
  const std::string cyan = "\x1b[36m", green = "\x1b[32m", reset = "\x1b[0m";
  const std::string want =
      cyan + banner + "\n" + reset + cyan + "                    Tolvex 可用模型列表\n" + reset +
      cyan + banner + "\n" + reset + "\n总计: 1 个模型\n渠道: 1 个\n供应商: 1 个\n\n" + green +
      "\n【Gemini】 (1 个模型)\n" + reset + "  • google: 1 个模型\n" + cyan + "\n" + banner + "\n" +
      reset + cyan + "                        完整模型列表\n" + reset + cyan + banner + "\n" +
      reset + "\n\x1b[1;37m模型ID" + std::string(36, ' ') + " 渠道" + std::string(13, ' ') +
      " 供应商" + std::string(12, ' ') + " 公司" + std::string(18, ' ') + "\x1b[22;0m\n" +
      std::string(95, '-') + "\ngemini-1.5-pro" + std::string(26, ' ') + " Gemini" +
      std::string(9, ' ') + " google" + std::string(9, ' ') + " Google" + std::string(14, ' ') +
      "\n";
  EXPECT_EQ(got, want);
}

// An empty list prints neither banner nor totals, just the one message, whichever grouping is
// asked for.
TEST_F(ListOutputTest, EmptyTableIsOneYellowLine) {
  std::vector<ModelInfo> none;
  EXPECT_EQ(Capture(true, [&] { outputTable(none, "channel"); }),
            "\x1b[33m未找到匹配的模型\n\x1b[0m");
  EXPECT_EQ(Capture(false, [&] { outputTable(none, "provider"); }), "未找到匹配的模型\n");
}

TEST_F(ListOutputTest, LargeListsComeOutWhole) {
  // Larger than the output pieces, so the hand-over between pieces shows.
  std::vector<ModelInfo> list;
  // The expected text grows in the same loop as the list. It comes to 228,890 bytes: 20000 times 7
  // for "model-" and the line feed, plus 88,890 digits.
  std::string want_names;
  for (int i = 0; i < 20000; ++i) {
    list.push_back(Model("model-" + std::to_string(i), "p", "c", "x"));
    want_names += "model-" + std::to_string(i) + "\n";
  }
  NameLines names;
  for (const ModelInfo& m : list) names.Add(m.ID);
  // A lost, repeated or reordered piece at any hand-over would break this equality.
  EXPECT_EQ(Capture(false, [&] { names.Write(); }), want_names);
  std::string want_json = "[\n";
  for (int i = 0; i < 20000; ++i) {
    // The entry is spelled out by hand so that the expectation does not depend on the code under
    // test. The comma is left out after the last model, number 19999.
    want_json += "  {\n    \"id\": \"model-" + std::to_string(i) +
                 "\",\n    \"provider\": \"p\",\n    \"channel\": \"c\",\n"
                 "    \"company\": \"x\",\n    \"description\": \"\",\n"
                 "    \"capabilities\": null\n  }" +
                 (i + 1 < 20000 ? ",\n" : "\n");
  }
  want_json += "]\n";
  // The JSON is several times longer than the names, so it passes through many more pieces, with
  // breaks at other places in the text.
  EXPECT_EQ(Capture(false, [&] { outputJSON(list); }), want_json);
}

}  // namespace
}  // namespace tolvex::cmd
