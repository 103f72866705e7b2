/*
 * Each payload in one table goes through three readers: the quick chunk reader, the full decoder,
 * and the line parser, which gets the payload behind "data: ". The quick reader is asked only
 * whether it took the payload. The kind and text of the line come from the line parser and must
 * match what the full decoder makes of the same payload, so a payload the quick reader declines
 * must still end in the same result.
 */
#include "client/quick_chunk.h"

#include <gtest/gtest.h>

#include <string>

#include "client/records.h"
#include "client/stream_line.h"

namespace {

using tolvex::client::DecodeStreamChunk;
using tolvex::client::ParseStreamLine;
using tolvex::client::QuickChunk;
using tolvex::client::ReadChunkQuickly;
using tolvex::client::StreamLine;

// A row that leaves out piece expects no text, whether the payload is valid but has none to give,
// as "{}", or is rejected outright, as a number with a leading zero.
struct Case {
  const char* name;
  std::string payload;
  bool quick;              // read quickly (else left to the full decoder)
  std::string piece = "";  // what the line gives; empty: nothing
};

// What the full decoder makes of the payload as a line: the reference.
StreamLine ByFullDecoder(const std::string& payload) {
  auto chunk = DecodeStreamChunk(payload);
  // The order matters: value() is read only after ok(), the list only once it is known to be
  // present, and front() only when it is not empty. A rejected payload, null choices and an empty
  // list therefore all give the same default line.
  if (!chunk.ok() || !chunk.value().Choices || chunk.value().Choices->empty()) return {};
  // Only the first choice counts, so choices with "a" and then "b" give "a". The reference stays
  // valid because chunk lives until the return.
  const std::string& content = chunk.value().Choices->front().Delta.Content;
  if (content.empty()) return {};
  return {StreamLine::Kind::kPiece, content};
}

// Other rows are built from this text by adding to it, doubling it, wrapping it or cutting it.
// Dropping its last three characters leaves the delta closed but the choice, the list and the
// outer object open.
const std::string kPlain =
    R"({"id":"chatcmpl-1","object":"chat.completion.chunk","created":1700000000,)"
    R"("model":"gpt-4o","choices":[{"index":0,"delta":{"content":"t1 "}}]})";

TEST(QuickChunkTest, ReadsWhatTheFullDecoderReadsAndLeavesTheRestToIt) {
  const Case cases[] = {
      {"the gateway's plain event", kPlain, true, "t1 "},
      {"white space between tokens",
       " {\n\t\"choices\" : [ { \"delta\" : { \"role\" : \"assistant\" , \"content\" : \"x\" } } ] "
       "}\r",
       true, "x"},
      {"nulls for every field",
       R"({"id":null,"object":null,"created":null,"model":null,"choices":[{"index":null,)"
       R"("delta":{"role":null,"content":null},"finish_reason":null}]})",
       true},
      {"null choices", R"({"choices":null})", true},
      {"no choices", R"({"choices":[]})", true},
      {"empty object", "{}", true},
      {"null delta", R"({"choices":[{"delta":null,"finish_reason":"stop"}]})", true},
      {"the first of two choices",
       R"({"choices":[{"delta":{"content":"a"}},{"delta":{"content":"b"}}]})", true, "a"},
      {"the first choice without content", R"({"choices":[{"index":0},{"delta":{"content":"b"}}]})",
       true},
      {"one-character escapes", R"({"choices":[{"delta":{"content":"a\n\"b\\\/\t\r\b\f"}}]})", true,
       "a\n\"b\\/\t\r\b\f"},
      {"UTF-8 text", R"({"choices":[{"delta":{"content":"你好"}}]})", true, "你好"},
      {"negative and zero integers",
       R"({"created":-0,"choices":[{"index":-12,"delta":{"content":"z"}}]})", true, "z"},
      // Left to the full decoder, which decides either way.
      {"an unknown key", R"({"usage":null,"choices":[{"delta":{"content":"u"}}]})", false, "u"},
      {"a key in other case", R"({"Choices":[{"delta":{"content":"c"}}]})", false, "c"},
      {"a repeated key",
       R"({"choices":[{"delta":{"content":"1"}}],"choices":[{"delta":{"content":"2"}}]})", false,
       "2"},
      {"a \\u escape", R"({"choices":[{"delta":{"content":"\u4f60"}}]})", false, "你"},
      {"bytes that are not UTF-8", "{\"choices\":[{\"delta\":{\"content\":\"a\xff\"}}]}", false,
       "a\xEF\xBF\xBD"},
      {"a fraction", R"({"created":1.0,"choices":[{"delta":{"content":"f"}}]})", false},
      {"an exponent", R"({"created":1e3,"choices":[{"delta":{"content":"e"}}]})", false},
      {"an integer past 18 digits",
       R"({"created":1234567890123456789,"choices":[{"delta":{"content":"n"}}]})", false, "n"},
      {"an integer out of range",
       R"({"created":99999999999999999999,"choices":[{"delta":{"content":"o"}}]})", false},
      {"a leading zero", R"({"created":01})", false},
      {"a number for a string", R"({"id":1,"choices":[{"delta":{"content":"s"}}]})", false},
      {"a string for a number", R"({"created":"1","choices":[{"delta":{"content":"s"}}]})", false},
      {"an object for the choices", R"({"choices":{"delta":{"content":"s"}}})", false},
      {"a null choice", R"({"choices":[null,{"delta":{"content":"s"}}]})", false},
      {"a control character", "{\"choices\":[{\"delta\":{\"content\":\"a\tb\"}}]}", false},
      {"text after the object", kPlain + " x", false},
      {"a second object", kPlain + kPlain, false},
      {"cut short", kPlain.substr(0, kPlain.size() - 3), false},
      {"an array", "[" + kPlain + "]", false},
      {"true for a string", R"({"model":true})", false},
  };
  for (const Case& c : cases) {
    const QuickChunk quick = ReadChunkQuickly(c.payload);
    // The verdict must equal the flag in both directions, so a row also fails when the quick
    // reader takes a payload meant for the full decoder.
    EXPECT_EQ(quick.verdict == QuickChunk::Verdict::kRead, c.quick) << c.name;
    const StreamLine reference = ByFullDecoder(c.payload);
    const StreamLine line = ParseStreamLine("data: " + c.payload);
    EXPECT_EQ(line.kind, reference.kind) << c.name;
    EXPECT_EQ(line.piece, reference.piece) << c.name;
    // The literal from the table catches what the comparison above cannot: both paths agreeing on
    // the same wrong text.
    EXPECT_EQ(line.piece, c.piece) << c.name;
  }
}

}  // namespace
