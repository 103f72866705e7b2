// The list command against the fake gateway: the four forms byte for byte,
// the filters, the grouping switch, colour, and every way the listing fails.

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "e2e/e2e_util.h"

namespace {

using e2e::Golden;

using e2e::ClosedPort;

// Stands above and beneath both titles of the table form. The expected texts are compared byte for
// byte, so a change in its length fails the small-list and colour tests.
const std::string kBanner = "═══════════════════════════════════════════════════════════════";
// Holds its own line feed, because on a terminal the colour codes wrap the whole text: the reset
// comes after the line feed, not before it.
const std::string kMissingKey =
    "错误: 未设置 API Key，请使用 --api-key 或环境变量 TOLVEX_API_KEY\n";

// Labels failed checks with the arguments of the case. The separator goes before each word but the
// first, so none trails; an empty list gives an empty label, as in the case that runs list with no
// extra arguments.
std::string Join(const std::vector<std::string>& words, const std::string& sep = " ") {
  std::string out;
  for (std::size_t i = 0; i < words.size(); ++i) out += (i ? sep : "") + words[i];
  return out;
}

// The lines of text, without their line feeds.
std::vector<std::string> Lines(const std::string& text) {
  // A final line feed adds no empty last entry, and an empty text gives an empty vector, so a
  // caller that takes front() needs output with at least one line.
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

// The table's header line and separator, colour off.
std::string Header() {
  // Columns are 40, 15, 15 and 20 wide with one space between. Padding counts characters, not
  // bytes or screen columns: the first heading has 4 characters and gets 36 spaces, the third has
  // 3 and gets 12. The rows written out in the tests follow the same widths, so "OCR" is followed
  // by 37 spaces.
  return "模型ID" + std::string(36, ' ') + " 渠道" + std::string(13, ' ') + " 供应商" +
         std::string(12, ' ') + " 公司" + std::string(18, ' ') + "\n" + std::string(95, '-') + "\n";
}

// GoogleTest builds a new fixture for each TEST_F, so each test starts with its own home
// directory, while the runs inside one test share it.
class ListTest : public ::testing::Test {
 protected:
  // tolvex-cli list ARGS against `url` with the gateway's key.
  e2e::RunResult List(const std::string& url, std::vector<std::string> args,
                      e2e::RunOptions opts = {}) {
    // Replaces whatever args the caller put in opts; the other settings, such as env and
    // stdout_pty, pass through. Tests that need a missing key, a wrong key or an environment
    // setting therefore can't go through here.
    opts.args = {"list", "-u", url, "-k", "test-key"};
    opts.args.insert(opts.args.end(), args.begin(), args.end());
    opts.timeout_seconds = 20;
    return e2e::Run(opts, home_.path());
  }
  // Adds neither address nor key, so a test can supply both by other means.
  e2e::RunResult Run(std::vector<std::string> args, e2e::RunOptions opts = {}) {
    opts.args = std::move(args);
    opts.timeout_seconds = 20;
    return e2e::Run(opts, home_.path());
  }

  // Outlives each run of the test, since it goes away with the fixture.
  e2e::TempDir home_;
};

// The default gateway list: the 67 catalogue IDs and three the catalogue lacks.
TEST_F(ListTest, WholeCatalogueInEachForm) {
  e2e::FakeGateway gw;
  // Cases that share a golden file show that an argument changes nothing. Just the exact words
  // json, yaml and names leave the table form; an empty, unknown or differently cased value falls
  // back to it without an error.
  struct Case {
    std::vector<std::string> args;
    std::string golden;
  } cases[] = {
      {{}, "list_table_catalogue.txt"},
      {{"--format", "table"}, "list_table_catalogue.txt"},
      {{"-f", "JSON"}, "list_table_catalogue.txt"},  // forms are chosen case-sensitively
      {{"-f", ""}, "list_table_catalogue.txt"},
      {{"-f", "csv"}, "list_table_catalogue.txt"},
      {{"-g", "channel"}, "list_table_catalogue.txt"},
      {{"extra", "words"}, "list_table_catalogue.txt"},  // positional words are ignored
      {{"-g", "provider"}, "list_table_catalogue_by_provider.txt"},
      {{"-f", "json"}, "list_json_catalogue.txt"},
      {{"--format=yaml"}, "list_yaml_catalogue.txt"},
      {{"-f", "names"}, "list_names_catalogue.txt"},
  };
  for (const auto& c : cases) {
    // Standard error must be empty and the status 0 even for the unknown format and the stray
    // words, so neither draws a warning.
    const e2e::RunResult r = List(gw.url(), c.args);
    EXPECT_EQ(r.out, Golden(c.golden)) << Join(c.args);
    EXPECT_EQ(r.err, "") << Join(c.args);
    EXPECT_EQ(r.status, 0) << Join(c.args);
  }
}

// Takes the headings from the printed table instead of a golden file, so a failure shows the group
// order alone.
TEST_F(ListTest, GroupHeadingsInByteOrderWithUnknownLast) {
  e2e::FakeGateway gw;
  const e2e::RunResult r = List(gw.url(), {});
  std::vector<std::string> headings;
  for (const std::string& line : Lines(r.out)) {
    // Lines inside a group start with two spaces and a bullet, so the bracket picks out headings.
    // Cutting at the first space drops the count: "【SCNet】 (1 个模型)" becomes "【SCNet】".
    if (line.starts_with("【")) headings.push_back(line.substr(0, line.find(' ')));
  }
  // SCNet stands before SiliconFlow because their second letters compare as bytes, C (0x43) before
  // i (0x69).
  const std::vector<std::string> want = {"【CTYUN】", "【DashScope】",   "【Gemini】", "【NVIDIA】",
                                         "【SCNet】", "【SiliconFlow】", "【unknown】"};
  EXPECT_EQ(headings, want) << r.out;
}

TEST_F(ListTest, GroupByAnythingButExactlyChannelGroupsByProvider) {
  e2e::FakeGateway gw;
  const std::string by_provider = Golden("list_table_catalogue_by_provider.txt");
  // An empty value counts as given and groups by provider, whereas leaving the flag out groups by
  // channel. The last value ends in a space, which shows that the text is not trimmed before it is
  // compared.
  for (const std::string value : {"provider", "", "Channel", "CHANNEL", "company", "channel "}) {
    const e2e::RunResult r = List(gw.url(), {"--group-by", value});
    EXPECT_EQ(r.out, by_provider) << "--group-by \"" << value << "\"";
    EXPECT_EQ(r.status, 0) << value;
  }
}

TEST_F(ListTest, SmallListInEachForm) {
  // Two IDs found in the catalogue, in different channels, and one it lacks. The last still gets a
  // provider, openai, while its channel and company become unknown.
  e2e::FakeGateway gw({"--models", "gemini-2.5-flash,Qwen3-235B-A22B,gpt-4o"});
  // The unknown channel is counted in the totals like a real one: Gemini, SCNet and unknown make
  // 3. The second column of the Qwen row shows the padding rule, as its company has 4 characters
  // and 16 spaces, 20 in all, though it takes 12 bytes.
  const std::string table =
      kBanner + "\n                    Tolvex 可用模型列表\n" + kBanner + "\n" +
      "\n总计: 3 个模型\n渠道: 3 个\n供应商: 3 个\n\n"
      "\n【Gemini】 (1 个模型)\n  • google: 1 个模型\n"
      "\n【SCNet】 (1 个模型)\n  • qwen: 1 个模型\n"
      "\n【unknown】 (1 个模型)\n  • openai: 1 个模型\n"
      "\n" +
      kBanner + "\n                        完整模型列表\n" + kBanner + "\n\n" + Header() +
      "gemini-2.5-flash" + std::string(24, ' ') + " Gemini" + std::string(9, ' ') + " google" +
      std::string(9, ' ') + " Google" + std::string(14, ' ') + "\n" + "Qwen3-235B-A22B" +
      std::string(25, ' ') + " SCNet" + std::string(10, ' ') + " qwen" + std::string(11, ' ') +
      " 阿里巴巴" + std::string(16, ' ') + "\n" + "gpt-4o" + std::string(34, ' ') + " unknown" +
      std::string(8, ' ') + " openai" + std::string(9, ' ') + " unknown" + std::string(13, ' ') +
      "\n";
  // The "---" line stands between records, with none after the last. An empty description keeps
  // its key and a trailing space, but a record without capabilities has no capabilities key at
  // all.
  const std::string yaml =
      "id: gemini-2.5-flash\nprovider: google\nchannel: Gemini\ncompany: Google\ndescription: \n"
      "capabilities:\n  - chat\n  - vision\n---\n"
      "id: Qwen3-235B-A22B\nprovider: qwen\nchannel: SCNet\ncompany: 阿里巴巴\ndescription: \n"
      "capabilities:\n  - chat\n  - long-context\n---\n"
      "id: gpt-4o\nprovider: openai\nchannel: unknown\ncompany: unknown\ndescription: \n";
  // Unlike YAML, a record without capabilities keeps the key here, with null rather than an empty
  // array.
  const std::string json =
      "[\n"
      "  {\n    \"id\": \"gemini-2.5-flash\",\n    \"provider\": \"google\",\n"
      "    \"channel\": \"Gemini\",\n    \"company\": \"Google\",\n    \"description\": \"\",\n"
      "    \"capabilities\": [\n      \"chat\",\n      \"vision\"\n    ]\n  },\n"
      "  {\n    \"id\": \"Qwen3-235B-A22B\",\n    \"provider\": \"qwen\",\n"
      "    \"channel\": \"SCNet\",\n    \"company\": \"阿里巴巴\",\n    \"description\": \"\",\n"
      "    \"capabilities\": [\n      \"chat\",\n      \"long-context\"\n    ]\n  },\n"
      "  {\n    \"id\": \"gpt-4o\",\n    \"provider\": \"openai\",\n"
      "    \"channel\": \"unknown\",\n    \"company\": \"unknown\",\n    \"description\": \"\",\n"
      "    \"capabilities\": null\n  }\n"
      "]\n";
  struct Case {
    std::string format;
    std::string want;
  } cases[] = {
      {"table", table},
      {"yaml", yaml},
      {"json", json},
      {"names", "gemini-2.5-flash\nQwen3-235B-A22B\ngpt-4o\n"},
  };
  for (const auto& c : cases) {
    const e2e::RunResult r = List(gw.url(), {"-f", c.format});
    EXPECT_EQ(r.out, c.want) << c.format;
    EXPECT_EQ(r.err, "") << c.format;
    EXPECT_EQ(r.status, 0) << c.format;
  }
}

// The opposite of the small list's records: here the catalogue gives a description, which holds
// the readable model name behind an opaque ID.
TEST_F(ListTest, CtyunRowHasDescriptionAndNoCapabilities) {
  e2e::FakeGateway gw({"--models", "06b788a9218d4a5b905e5681c2f4e721"});
  EXPECT_EQ(List(gw.url(), {"-f", "yaml"}).out,
            "id: 06b788a9218d4a5b905e5681c2f4e721\nprovider: qwen\nchannel: CTYUN\n"
            "company: 阿里巴巴\ndescription: Qwen3-235B-A22B\n");
  EXPECT_EQ(List(gw.url(), {"-f", "json"}).out,
            "[\n  {\n    \"id\": \"06b788a9218d4a5b905e5681c2f4e721\",\n"
            "    \"provider\": \"qwen\",\n    \"channel\": \"CTYUN\",\n"
            "    \"company\": \"阿里巴巴\",\n    \"description\": \"Qwen3-235B-A22B\",\n"
            "    \"capabilities\": null\n  }\n]\n");
}

TEST_F(ListTest, UnknownIdsCountLikeAnyOther) {
  // Two IDs the catalogue lacks, one of them with a detected provider.
  e2e::FakeGateway gw({"--models", "Qwen3-235B-A22B,mystery-model,QwQ-Plus"});
  // The channels are SCNet and unknown, 2 in all. The providers are also 2, because QwQ-Plus is
  // detected as qwen and joins the catalogued Qwen model, leaving mystery-model as unknown.
  const e2e::RunResult r = List(gw.url(), {});
  EXPECT_NE(r.out.find("\n总计: 3 个模型\n渠道: 2 个\n供应商: 2 个\n\n"), std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("\n【unknown】 (2 个模型)\n  • qwen: 1 个模型\n  • unknown: 1 个模型\n"),
            std::string::npos)
      << r.out;
  // The ID has 13 characters, so 27 spaces fill its column of 40; "unknown" takes 8 in the columns
  // of 15 and 13 in the column of 20.
  EXPECT_NE(r.out.find("\nmystery-model" + std::string(27, ' ') + " unknown" + std::string(8, ' ') +
                       " unknown" + std::string(8, ' ') + " unknown" + std::string(13, ' ') + "\n"),
            std::string::npos)
      << r.out;
  // By provider, the unknown provider is a group of its own.
  const e2e::RunResult p = List(gw.url(), {"-g", "provider"});
  // With the grouping turned round, the bullets name channels instead of providers. The blank line
  // at the end of the expected text pins the unknown group as the last one.
  EXPECT_NE(p.out.find("\n【qwen】 (2 个模型)\n  • SCNet: 1 个模型\n  • unknown: 1 个模型\n"
                       "\n【unknown】 (1 个模型)\n  • unknown: 1 个模型\n\n"),
            std::string::npos)
      << p.out;
}

TEST_F(ListTest, LongIdsAreCutToThirtyEightBytes) {
  // "org/model-" is 10 bytes and the filler 28, which makes exactly 38, the longest ID printed
  // whole. One more byte in id39 crosses the limit.
  const std::string id38 = "org/model-" + std::string(28, 'x');
  const std::string id39 = id38 + "y";
  const std::string id40 = "deepseek-ai/DeepSeek-R1-Distill-Qwen-32B";  // in the catalogue
  ASSERT_EQ(id38.size(), 38u);
  ASSERT_EQ(id40.size(), 40u);
  e2e::FakeGateway gw({"--models", id38 + "," + id39 + "," + id40});
  const e2e::RunResult r = List(gw.url(), {});
  // Skips the 95 dashes and the line feed after them, leaving just the rows.
  const std::string rows = r.out.substr(r.out.find(std::string(95, '-')) + 96);
  // A cut ID keeps 35 bytes and gains "...", 38 in all; two spaces of padding and one between
  // columns follow. Rows come group by group, so the SiliconFlow model is first although the
  // gateway lists it last.
  EXPECT_EQ(rows,
            "deepseek-ai/DeepSeek-R1-Distill-Qwe...   SiliconFlow     deepseek        DeepSeek" +
                std::string(12, ' ') + "\n" + id38 + "   unknown         unknown         unknown" +
                std::string(13, ' ') + "\n" + id39.substr(0, 35) +
                "...   unknown         unknown         unknown" + std::string(13, ' ') + "\n");
  // The other forms never cut.
  EXPECT_EQ(List(gw.url(), {"-f", "names"}).out, id38 + "\n" + id39 + "\n" + id40 + "\n");
}

// Filters compare whole texts without regard to case; the gateway's order stays.
TEST_F(ListTest, FiltersIgnoreCaseAndMatchWholeTexts) {
  // The whole default list is needed here, as the counts below are those of its records.
  e2e::FakeGateway gw;
  struct Case {
    std::vector<std::string> args;
    std::string provider;  // every record must have these (empty: any)
    std::string channel;
    std::size_t count;
  } cases[] = {
      {{"-p", "qwen"}, "qwen", "", 28},
      {{"-p", "QWEN"}, "qwen", "", 28},
      {{"--provider=Qwen"}, "qwen", "", 28},
      {{"-c", "siliconflow"}, "", "SiliconFlow", 23},
      {{"-c", "SCNET"}, "", "SCNet", 18},
      {{"-c", "ctyun"}, "", "CTYUN", 7},
      {{"-p", "qwen", "-c", "scnet"}, "qwen", "SCNet", 7},
      {{"-c", "UNKNOWN"}, "", "unknown", 3},
      {{"-p", "openai"}, "openai", "unknown", 1},
      {{"-p", "paddle"}, "paddle", "", 2},
      {{"-p", "baidu"}, "", "", 0},  // a key detection can give, but no record here has it
      {{"-p", "qwe"}, "", "", 0},
      {{"-c", "scn"}, "", "", 0},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args = c.args;
    // JSON lets the fields of each record be checked, not just the number of lines.
    args.insert(args.end(), {"-f", "json"});
    const e2e::RunResult r = List(gw.url(), args);
    // Stops the test before the parse, which would throw on an error message.
    ASSERT_EQ(r.status, 0) << Join(c.args);
    const nlohmann::json doc = nlohmann::json::parse(r.out);
    // No match prints null, not an empty array, so these cases must skip the array check that
    // follows.
    if (c.count == 0) {
      EXPECT_EQ(r.out, "null\n") << Join(c.args);
      continue;
    }
    ASSERT_TRUE(doc.is_array()) << Join(c.args);
    EXPECT_EQ(doc.size(), c.count) << Join(c.args);
    // The count alone could hide a wrong record that replaces a right one, so each record is also
    // held against the filter. The expected text uses the catalogue's spelling: "-c SCNET" must
    // give "SCNet".
    for (const auto& m : doc) {
      if (!c.provider.empty()) {
        EXPECT_EQ(m["provider"], c.provider) << Join(c.args) << m;
      }
      if (!c.channel.empty()) {
        EXPECT_EQ(m["channel"], c.channel) << Join(c.args) << m;
      }
    }
  }
  // The names form gathers its lines without records: under every filter, and
  // under the selection flags, its lines are the IDs of the JSON form.
  std::vector<std::vector<std::string>> name_args;
  for (const auto& c : cases) name_args.push_back(c.args);
  name_args.push_back({"--capability", "vision"});
  name_args.push_back({"--capability", "reasoning", "-c", "siliconflow"});
  name_args.push_back({"--match", "^qwen", "--exclude", "235"});
  name_args.push_back({"-p", "google", "--exclude", "pro"});
  for (const auto& a : name_args) {
    std::vector<std::string> args = a;
    args.insert(args.end(), {"-f", "json"});
    const nlohmann::json doc = nlohmann::json::parse(List(gw.url(), args).out);
    std::string ids;
    // A null document becomes an empty array, so ids stays empty and the names form must then
    // print nothing. The conditional yields a temporary, which the loop keeps alive until it ends.
    for (const auto& m : doc.is_array() ? doc : nlohmann::json::array()) {
      ids += m["id"].get<std::string>() + "\n";
    }
    // Starts again from the bare filter, so that the JSON format flag of the first run is not
    // passed along.
    args = a;
    args.insert(args.end(), {"-f", "names"});
    const e2e::RunResult r = List(gw.url(), args);
    EXPECT_EQ(r.out, ids) << Join(a);
    EXPECT_EQ(r.status, 0) << Join(a);
  }
  // The same records in the same (gateway) order, whatever the case of the filter.
  const e2e::RunResult lower = List(gw.url(), {"-p", "qwen", "-f", "names"});
  EXPECT_EQ(List(gw.url(), {"-p", "QWEN", "-f", "names"}).out, lower.out);
  EXPECT_EQ(Lines(lower.out).front(), "Qwen3-235B-A22B");
  EXPECT_EQ(List(gw.url(), {"-c", "SiliconFlow", "-f", "table"}).out,
            List(gw.url(), {"-c", "siliconflow"}).out);
}

// Finding nothing is a success with status 0. The table form says so in words, JSON prints null,
// and the line-based forms print nothing, so a script reading names gets no stray line.
TEST_F(ListTest, NoMatchInEachForm) {
  e2e::FakeGateway gw;
  struct Case {
    std::string format;
    bool pty;
    std::string want;
  } cases[] = {
      {"table", false, "未找到匹配的模型\n"},
      {"table", true, "\x1b[33m未找到匹配的模型\n\x1b[0m"},
      {"json", false, "null\n"},
      {"json", true, "null\n"},
      {"yaml", false, ""},
      {"names", false, ""},
      {"names", true, ""},
  };
  for (const auto& c : cases) {
    e2e::RunOptions opts;
    opts.stdout_pty = c.pty;
    const e2e::RunResult r = List(gw.url(), {"-p", "nobody", "-f", c.format}, opts);
    EXPECT_EQ(r.out, c.want) << c.format << (c.pty ? " on a terminal" : "");
    EXPECT_EQ(r.err, "") << c.format;
    EXPECT_EQ(r.status, 0) << c.format;
  }
}

TEST_F(ListTest, EmptyOrAbsentGatewayListIsNoMatch) {
  // Declared outside the loop, so it outlives the gateway made from it in each round.
  e2e::TempDir dir;
  for (const std::string body :
       {R"({"object":"list","data":[]})", R"({"object":"list"})", R"({"data":null})"}) {
    // The body is a string inside the scenario, so dump() escapes its quotes and the gateway can
    // send it as it stands. An empty list, a missing one and a null one must look the same to the
    // user.
    e2e::FakeGateway gw(
        {"--scenario", e2e::WriteScenario(dir, nlohmann::json{{"models_body", body}}.dump())});
    EXPECT_EQ(List(gw.url(), {"-f", "json"}).out, "null\n") << body;
    EXPECT_EQ(List(gw.url(), {}).out, "未找到匹配的模型\n") << body;
  }
}

TEST_F(ListTest, DuplicateIdsGiveDuplicateRecords) {
  // The repeated ID is split by another one, which shows that copies are neither merged nor moved
  // together in the names form.
  e2e::FakeGateway gw({"--models", "OCR,gpt-4o,OCR"});
  EXPECT_EQ(List(gw.url(), {"-f", "names"}).out, "OCR\ngpt-4o\nOCR\n");
  const e2e::RunResult r = List(gw.url(), {});
  // Models count with their repeats, 3, while channels and providers count distinct values: SCNet
  // and unknown, paddle and openai.
  EXPECT_NE(r.out.find("\n总计: 3 个模型\n渠道: 2 个\n供应商: 2 个\n\n"), std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("【SCNet】 (2 个模型)\n  • paddle: 2 个模型\n"), std::string::npos) << r.out;
}

TEST_F(ListTest, TableColourOnlyOnATerminal) {
  e2e::FakeGateway gw({"--models", "OCR"});
  const std::string cyan = "\x1b[36m", green = "\x1b[32m", reset = "\x1b[0m";
  // Each coloured line is wrapped and reset on its own, after its line feed. The header differs:
  // bold white, closed with 22;0 before the line feed. Totals, bullets, the dashes and the rows
  // carry no colour.
  const std::string coloured =
      cyan + kBanner + "\n" + reset + cyan + "                    Tolvex 可用模型列表\n" + reset +
      cyan + kBanner + "\n" + reset + "\n总计: 1 个模型\n渠道: 1 个\n供应商: 1 个\n\n" + green +
      "\n【SCNet】 (1 个模型)\n" + reset + "  • paddle: 1 个模型\n" + cyan + "\n" + kBanner + "\n" +
      reset + cyan + "                        完整模型列表\n" + reset + cyan + kBanner + "\n" +
      reset + "\n\x1b[1;37m模型ID" + std::string(36, ' ') + " 渠道" + std::string(13, ' ') +
      " 供应商" + std::string(12, ' ') + " 公司" + std::string(18, ' ') + "\x1b[22;0m\n" +
      std::string(95, '-') + "\nOCR" + std::string(37, ' ') + " SCNet" + std::string(10, ' ') +
      " paddle" + std::string(9, ' ') + " 百度" + std::string(18, ' ') + "\n";
  // This run does not ask for a terminal, and its text is then the expected result for the
  // terminal cases where colour is turned off.
  const std::string plain = List(gw.url(), {}).out;
  EXPECT_EQ(plain.find('\x1b'), std::string::npos) << plain;

  // NO_COLOR works only with a value: set but empty, it leaves the colours on. TERM=dumb turns
  // them off without it.
  struct Case {
    std::string name;
    std::vector<std::pair<std::string, std::string>> env;
    std::string want;
  } cases[] = {
      {"terminal", {}, coloured},
      {"terminal with TERM=xterm", {{"TERM", "xterm"}}, coloured},
      {"terminal with NO_COLOR empty", {{"NO_COLOR", ""}}, coloured},
      {"NO_COLOR=1", {{"NO_COLOR", "1"}}, plain},
      {"TERM=dumb", {{"TERM", "dumb"}}, plain},
  };
  for (const auto& c : cases) {
    e2e::RunOptions opts;
    opts.stdout_pty = true;
    opts.env = c.env;
    EXPECT_EQ(List(gw.url(), {}, opts).out, c.want) << c.name;
  }
  // The other forms are plain text even on a terminal.
  e2e::RunOptions pty;
  pty.stdout_pty = true;
  // Compares terminal output with the output of the same form without one, so control codes can't
  // slip into text meant for other programs.
  for (const std::string format : {"json", "yaml", "names"}) {
    const e2e::RunResult r = List(gw.url(), {"-f", format}, pty);
    EXPECT_EQ(r.out, List(gw.url(), {"-f", format}).out) << format;
    EXPECT_EQ(r.out.find('\x1b'), std::string::npos) << format;
  }
}

TEST_F(ListTest, MissingKeyEndsTheCommand) {
  e2e::FakeGateway gw;
  // Calls go straight to e2e::Run, since List would add a key. The message goes to standard output
  // with status 1, and stays plain text even when JSON is asked for.
  struct Case {
    std::string name;
    std::vector<std::string> args;
    std::vector<std::pair<std::string, std::string>> env;
    bool pty;
    std::string want;
  } cases[] = {
      {"no key anywhere", {"list", "-u", gw.url()}, {}, false, kMissingKey},
      {"red on a terminal",
       {"list", "-u", gw.url()},
       {},
       true,
       "\x1b[31m" + kMissingKey + "\x1b[0m"},
      {"empty environment variable",
       {"list", "-u", gw.url()},
       {{"TOLVEX_API_KEY", ""}},
       false,
       kMissingKey},
      {"empty flag beats the environment",
       {"list", "-u", gw.url(), "--api-key", ""},
       {{"TOLVEX_API_KEY", "test-key"}},
       false,
       kMissingKey},
      {"any other form", {"list", "-u", gw.url(), "-f", "json"}, {}, false, kMissingKey},
  };
  for (const auto& c : cases) {
    e2e::RunOptions opts;
    opts.args = c.args;
    opts.env = c.env;
    opts.stdout_pty = c.pty;
    const e2e::RunResult r = e2e::Run(opts, home_.path());
    EXPECT_EQ(r.out, c.want) << c.name;
    EXPECT_EQ(r.err, "") << c.name;
    EXPECT_EQ(r.status, 1) << c.name;
  }
}

TEST_F(ListTest, SettingsFromTheEnvironment) {
  e2e::FakeGateway gw({"--models", "OCR"});
  e2e::RunOptions opts;
  // The second name contains a hyphen, which a shell can't assign as a variable, so it has to be
  // passed in through the environment of the run.
  opts.env = {{"TOLVEX_API_KEY", "test-key"}, {"TOLVEX_BASE-URL", gw.url()}};
  const e2e::RunResult r = Run({"list", "-f", "names"}, opts);
  EXPECT_EQ(r.out, "OCR\n");
  EXPECT_EQ(r.status, 0);
}

TEST_F(ListTest, GatewayFailuresArePrintedInRed) {
  e2e::FakeGateway gw;
  e2e::TempDir dir;
  // The body is not JSON, and the expected message repeats it unchanged after the status.
  e2e::FakeGateway failing(
      {"--scenario",
       e2e::WriteScenario(dir, R"({"models_status": 503, "models_body": "down for a while"})")});
  // A second directory keeps the two scenario files apart while both gateways run.
  e2e::TempDir dir2;
  // Valid JSON of the wrong shape: data is a number where a list is expected. The quotes are
  // escaped because the body is itself a string in the scenario.
  e2e::FakeGateway garbled(
      {"--scenario", e2e::WriteScenario(dir2, R"({"models_body": "{\"data\": 5}"})")});
  // Nothing must listen on this port, or the expected "connection refused" would not appear.
  const std::string closed = "http://127.0.0.1:" + std::to_string(ClosedPort());
  const std::string prefix = "获取模型列表失败: ";
  struct Case {
    std::string name;
    std::vector<std::string> args;
    std::string message;
  } cases[] = {
      {"wrong key",
       {"list", "-u", gw.url(), "-k", "wrong-key"},
       R"(API错误 401: {"error":{"message":"invalid api key","type":"invalid_request_error"}})"},
      {"status other than 200",
       {"list", "-u", failing.url(), "-k", "test-key"},
       "API错误 503: down for a while"},
      {"closed port",
       {"list", "-u", closed, "-k", "test-key", "-f", "json"},
       "Get \"" + closed + "/v1/models\": dial tcp " + closed.substr(7) +
           ": connect: connection refused"},
      {"body that does not decode",
       {"list", "-u", garbled.url(), "-k", "test-key"},
       "json: cannot unmarshal number 5 into field \"data\" of type list"},
      {"no scheme",
       {"list", "-u", "", "-k", "test-key"},
       "Get \"/v1/models\": unsupported protocol scheme \"\""},
  };
  for (const auto& c : cases) {
    // Both outputs are built from the same line, so the terminal run may differ from the plain one
    // by the red code and the reset alone.
    for (bool pty : {false, true}) {
      e2e::RunOptions opts;
      opts.args = c.args;
      opts.stdout_pty = pty;
      const e2e::RunResult r = e2e::Run(opts, home_.path());
      const std::string line = prefix + c.message + "\n";
      EXPECT_EQ(r.out, pty ? "\x1b[31m" + line + "\x1b[0m" : line) << c.name;
      EXPECT_EQ(r.err, "") << c.name;
      EXPECT_EQ(r.status, 1) << c.name;
    }
  }
}

}  // namespace
