// The record forms of call-all --format: JSON lines, CSV and Markdown, and
// the listener that streams records while the fan-out runs.

#include "cmd/record_formats.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cmd/results.h"
#include "platform/term/color.h"
#include "platform/term/output.h"

namespace tolvex::cmd {
namespace {

using std::chrono::nanoseconds;

// Checks the record forms by building results in memory and comparing the whole text each
// formatter returns, so a change of field order, escaping or line ending fails here. The expected
// strings rest on the fixed values these builders fill in: an empty error makes a success with 5
// output tokens, any other error a failure with 0. The last test sends one such result through the
// stream listener under captured output, to see which stream each text reaches.
Result Record(std::string model, std::string content, int64_t latency_ns, std::string error = "") {
  Result r;
  r.Model = std::move(model);
  r.Provider = "p";
  r.Channel = "C";
  r.Content = std::move(content);
  r.Latency = nanoseconds(latency_ns);
  r.Error = std::move(error);
  // Reads the field, not the parameter, which was moved from on the line before.
  r.Success = r.Error.empty();
  r.TokensIn = 2;
  r.TokensOut = r.Success ? 5 : 0;
  r.ResponseTime = "t";
  return r;
}

// Adds the error class that a plain record leaves empty, so the last Markdown row has a value in
// that column.
Result Failed(std::string model, int64_t latency_ns, std::string error) {
  Result r = Record(std::move(model), "", latency_ns, std::move(error));
  r.ErrorClass = "upstream";
  return r;
}

TEST(RecordFormatTest, KnowsItsThreeNames) {
  struct Case {
    std::string name;
    bool ok;
    RecordFormat want;
  } cases[] = {
      {"ndjson", true, RecordFormat::kNdjson},     {"csv", true, RecordFormat::kCsv},
      {"markdown", true, RecordFormat::kMarkdown}, {"json", false, RecordFormat::kNone},
      {"CSV", false, RecordFormat::kNone},         {"", false, RecordFormat::kNone},
  };
  for (const Case& c : cases) {
    // Starts at kNone, so a refused name passes whether the parser leaves the output alone or sets
    // it to kNone.
    RecordFormat got = RecordFormat::kNone;
    EXPECT_EQ(ParseRecordFormat(c.name, &got), c.ok) << c.name;
    EXPECT_EQ(got, c.want) << c.name;
  }
}

TEST(RecordFormatTest, ALineHoldsWhatTheJsonArrayHolds) {
  const std::vector<Result> results = {Record("a", "<b>\"hi\"</b>\n", 1500),
                                       Record("b", "", 7, "HTTP 500")};
  // The indented array with its layout taken out is the lines joined by commas.
  std::string compact;
  for (char c : ResultsJSON(results)) {
    // Only layout line feeds are dropped here: the one inside the first record's content is
    // escaped in JSON as a backslash and an n.
    if (c != '\n') compact += c;
  }
  std::string squeezed;
  bool in_string = false;
  for (std::size_t i = 0; i < compact.size(); ++i) {
    const char c = compact[i];
    // A quote after a backslash belongs to the text and does not end the string. Spaces are then
    // dropped only between tokens, never inside a value.
    if (c == '"' && (i == 0 || compact[i - 1] != '\\')) in_string = !in_string;
    if (!in_string && c == ' ') continue;
    squeezed += c;
  }
  const std::string a = RecordLine(results[0]);
  const std::string b = RecordLine(results[1]);
  ASSERT_EQ(a.back(), '\n');
  EXPECT_EQ(a.find('\n'), a.size() - 1) << "one line per record";
  EXPECT_EQ(squeezed, "[" + a.substr(0, a.size() - 1) + "," + b.substr(0, b.size() - 1) + "]");
  // Latency is a bare count of nanoseconds, and empty content keeps its key, while the empty error
  // class and warning have none.
  EXPECT_EQ(b,
            R"({"model":"b","provider":"p","channel":"C","content":"","latency":7,"tokens_in":2,)"
            R"("tokens_out":0,"error":"HTTP 500","success":false,"response_time":"t"})"
            "\n");
}

TEST(RecordFormatTest, CsvQuotesOnlyWhatNeedsIt) {
  struct Case {
    std::string content, field;
  } cases[] = {
      {"plain", "plain"},
      {"", ""},
      {"a,b", "\"a,b\""},
      {"say \"hi\"", "\"say \"\"hi\"\"\""},
      {"two\nlines", "\"two\nlines\""},
      {"cr\rhere", "\"cr\rhere\""},
      {"  spaced  ", "  spaced  "},
      {"中文，全角逗号", "中文，全角逗号"},
  };
  for (const Case& c : cases) {
    const std::string csv = ResultsCSV({Record("m", c.content, 42)});
    // Rows end in CR LF, but a line feed inside a quoted field stays as it is. The empty error
    // shows as two commas before true, and the two trailing commas leave error_class and warning
    // empty.
    EXPECT_EQ(csv,
              "model,provider,channel,content,latency,tokens_in,tokens_out,error,success,"
              "response_time,error_class,warning\r\n"
              "m,p,C," +
                  c.field + ",42,2,5,,true,t,,\r\n")
        << c.content;
  }
  EXPECT_EQ(ResultsCSV({}),
            "model,provider,channel,content,latency,tokens_in,tokens_out,error,success,"
            "response_time,error_class,warning\r\n");
}

TEST(RecordFormatTest, MarkdownSummarisesAndEscapesEveryCell) {
  // The mean counts the failed call too: (2s + 1.2345s + 0.005s) / 3 = 1.0798s, shown as 1.08s.
  // Rows put successes first, fastest leading, so the 5ms failure comes last although it was
  // quickest. A line feed in a cell becomes a space, since it would end the table row.
  const std::string md = ResultsMarkdown({Record("slow", "x", 2'000'000'000),
                                          Record("<script>alert(1)</script>", "y", 1'234'500'000),
                                          Failed("a|b", 5'000'000, "HTTP 500: <b>down</b>\nnow")});
  EXPECT_EQ(md,
            "## call-all 结果\n"
            "\n"
            "总计: 3 | 成功: 2 | 失败: 1 | 平均延迟: 1.08s\n"
            "\n"
            "| 渠道 | 成功 | 总数 | 平均延迟 |\n"
            "| --- | ---: | ---: | ---: |\n"
            "| C | 2 | 3 | 1.08s |\n"
            "\n"
            "| model | provider | channel | latency | tokens_in | tokens_out | error | success | "
            "error_class | warning |\n"
            "| --- | --- | --- | --- | --- | --- | --- | --- | --- | --- |\n"
            "| &lt;script&gt;alert(1)&lt;/script&gt; | p | C | 1.235s | 2 | 5 |  | true |  |  |\n"
            "| slow | p | C | 2s | 2 | 5 |  | true |  |  |\n"
            "| a\\|b | p | C | 5ms | 2 | 0 | HTTP 500: &lt;b&gt;down&lt;/b&gt; now | false | "
            "upstream |  |\n");
}

// A listener that records what reached it.
class Recorder : public FanOutProgress {
 public:
  void CallStarted() override { ++started; }
  void CallFinished(const Result& r, std::string_view line) override {
    // Copies the line, as a view need not outlive the call.
    finished.push_back(r.Model + "|" + std::string(line));
  }
  int started = 0;
  std::vector<std::string> finished;
};

TEST(RecordStreamTest, RecordsGoToStandardOutputAndProgressLinesElsewhere) {
  // The colour setting is shared by the whole process, so it is reset at the end of the test.
  term::SetColorEnabled(false);
  const Result r = Record("m", "hi", 3);
  {
    // No status line: progress lines go to standard error, records to standard output.
    term::ScopedOutputCapture capture;
    RecordStream stream(nullptr, /*lines=*/true);
    stream.CallStarted();
    stream.CallFinished(r, "progress of m\n");
    EXPECT_EQ(capture.out(), RecordLine(r));
    EXPECT_EQ(capture.err(), "progress of m\n");
    // Counts records written, not calls finished: the second block finishes a call and still has
    // 0.
    EXPECT_EQ(stream.written(), 1u);
  }
  {
    // With a status line's listener, it gets the calls; without lines no record is written.
    term::ScopedOutputCapture capture;
    Recorder inner;
    RecordStream stream(&inner, /*lines=*/false);
    stream.CallStarted();
    stream.CallFinished(r, "progress of m\n");
    EXPECT_EQ(capture.out(), "");
    // The inner listener received the progress line, so it must not appear on standard error as
    // well.
    EXPECT_EQ(capture.err(), "");
    EXPECT_EQ(inner.started, 1);
    EXPECT_EQ(inner.finished, std::vector<std::string>{"m|progress of m\n"});
    EXPECT_EQ(stream.written(), 0u);
  }
  term::ResetColorDecision();
}

}  // namespace
}  // namespace tolvex::cmd
