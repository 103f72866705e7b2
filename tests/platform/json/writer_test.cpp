/*
 * Drives Writer through sequences of calls and compares the text from str() or the state of
 * error(). A document is built in order: a container is begun, each object member is a Key
 * followed by one value, and the container is ended before its parent goes on. Mistakes in that
 * order and unsupported numbers are recorded in the writer, not thrown, so callers check error()
 * once at the end. Further tests write back values that came from Parse, and records described by
 * a Table.
 */
#include "platform/json/writer.h"

#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <limits>

#include "platform/json/reader.h"

namespace tolvex::json {
namespace {

// Uses a fresh Writer for each string, because a second top-level value would count as an error.
std::string StringLiteral(std::string_view s) {
  Writer w;
  w.String(s);
  EXPECT_TRUE(w.error().ok()) << s;
  return w.str();
}

TEST(WriterTest, EscapesStrings) {
  struct Case {
    std::string in, want;
  } cases[] = {
      {"plain text", R"("plain text")"},
      {"", R"("")"},
      {"say \"hi\"", R"("say \"hi\"")"},
      {"back\\slash", R"("back\\slash")"},
      {"\b\f\n\r\t", R"("\b\f\n\r\t")"},
      {std::string("\0\x01\x1f", 3), R"("\u0000\u0001\u001f")"},
      {"\x0b\x1b", R"("\u000b\u001b")"},
      {"<b>&amp;</b>", R"("\u003cb\u003e\u0026amp;\u003c/b\u003e")"},
      {"a/b", R"("a/b")"},
      {"\x7f", "\"\x7f\""},
      {"\u2028\u2029\u2027\u202a", "\"\\u2028\\u2029\u2027\u202a\""},
      {"你好，世界 é 😀", "\"你好，世界 é 😀\""},
      {"a\xff"
       "b",
       R"("a\ufffdb")"},
      {"\xe4\xbd", R"("\ufffd\ufffd")"},            // truncated sequence
      {"\xc0\xaf", R"("\ufffd\ufffd")"},            // overlong
      {"\xed\xa0\x80", R"("\ufffd\ufffd\ufffd")"},  // encoded surrogate
      {"\xe4\xbd\xa0\xe4", "\"你\\ufffd\""},
  };
  for (const auto& c : cases) EXPECT_EQ(StringLiteral(c.in), c.want) << c.in;
}

TEST(WriterTest, KeysAreEscapedLikeStrings) {
  Writer w;
  w.BeginObject();
  w.Key("<\"k\">\n\xff");
  w.Int64(1);
  w.EndObject();
  EXPECT_EQ(w.str(), R"({"\u003c\"k\"\u003e\n\ufffd":1})");
}

TEST(WriterTest, WritesDoublesInShortestForm) {
  // Plain decimal notation is used from 1e-6 up to just below 1e21, and an exponent outside that
  // range: 1e-6 gives 0.000001 but 9.99e-7 keeps its exponent, and 1e20 is written out in full
  // while 1e21 becomes 1e+21. The exponent is not padded, so it is 1e-7 and not 1e-07.
  struct Case {
    double in;
    std::string want;
  } cases[] = {
      {0.7, "0.7"},
      {0, "0"},
      {-0.0, "-0"},
      {1, "1"},
      {-2.5, "-2.5"},
      {123456789.0, "123456789"},
      {0.1 + 0.2, "0.30000000000000004"},
      {1e-6, "0.000001"},
      {1.5e-6, "0.0000015"},
      {9.99e-7, "9.99e-7"},
      {1e-7, "1e-7"},
      {1.5e-7, "1.5e-7"},
      {-1e-7, "-1e-7"},
      {1e20, "100000000000000000000"},
      {123456789012345680000.0, "123456789012345680000"},
      {1e21, "1e+21"},
      {1.5e21, "1.5e+21"},
      {-1e21, "-1e+21"},
      {1e300, "1e+300"},
      {5e-324, "5e-324"},
      {std::numeric_limits<double>::max(), "1.7976931348623157e+308"},
      {2, "2"},
      {0.001, "0.001"},
      {1234.5678, "1234.5678"},
  };
  for (const auto& c : cases) {
    Writer w;
    w.Double(c.in);
    EXPECT_TRUE(w.error().ok()) << c.want;
    EXPECT_EQ(w.str(), c.want) << c.want;
    // The text reads back as the same value.
    double back = 0;
    std::from_chars(w.str().data(), w.str().data() + w.str().size(), back);
    // Negative zero compares equal to zero here, so its sign is covered by the text comparison
    // alone.
    EXPECT_EQ(back, c.in) << c.want;
  }
}

TEST(WriterTest, RefusesNonFiniteDoubles) {
  struct Case {
    double in;
    std::string want;
  } cases[] = {
      {std::numeric_limits<double>::quiet_NaN(), "json: unsupported value: NaN"},
      {std::numeric_limits<double>::infinity(), "json: unsupported value: +Inf"},
      {-std::numeric_limits<double>::infinity(), "json: unsupported value: -Inf"},
  };
  for (const auto& c : cases) {
    Writer w;
    w.BeginObject();
    w.Key("temperature");
    w.Double(c.in);
    // Writing goes on after the failure as it would in a caller that checks the error only at the
    // end.
    w.Key("next");
    w.Double(std::nan(""));  // a later failure does not replace the first
    w.EndObject();
    EXPECT_EQ(w.error().message(), c.want) << c.want;
  }
}

// Builds the same nested document in a writer of either style.
void WriteSample(Writer* w) {
  w->BeginObject();
  w->Key("id");
  w->String("chatcmpl-1");
  w->Key("created");
  w->Int64(-1700000000);
  w->Key("stream");
  w->Bool(true);
  w->Key("stop");
  w->Null();
  w->Key("choices");
  w->BeginArray();
  w->BeginObject();
  w->Key("index");
  w->Int64(0);
  w->Key("message");
  w->BeginObject();
  w->Key("role");
  w->String("assistant");
  w->EndObject();
  w->EndObject();
  // The second element of "choices" is an array next to an object, so the separator between
  // containers of different kinds is covered too.
  w->BeginArray();
  w->Bool(false);
  w->Double(0.5);
  w->EndArray();
  w->EndArray();
  // Empty containers have to stay on one line as [] and {} in both styles.
  w->Key("none");
  w->BeginArray();
  w->EndArray();
  w->Key("empty");
  w->BeginObject();
  w->EndObject();
  w->EndObject();
}

TEST(WriterTest, CompactLayout) {
  Writer w;
  WriteSample(&w);
  EXPECT_TRUE(w.error().ok()) << w.error().message();
  EXPECT_EQ(w.str(), R"({"id":"chatcmpl-1","created":-1700000000,"stream":true,"stop":null,)"
                     R"("choices":[{"index":0,"message":{"role":"assistant"}},[false,0.5]],)"
                     R"("none":[],"empty":{}})");
}

TEST(WriterTest, IndentedLayout) {
  Writer w(Writer::Style::kIndented);
  WriteSample(&w);
  EXPECT_TRUE(w.error().ok()) << w.error().message();
  // Each level is indented by two spaces, and a colon is followed by one space. The raw string
  // contains the line breaks themselves, so its lines must stay at the left margin.
  EXPECT_EQ(w.str(), R"({
  "id": "chatcmpl-1",
  "created": -1700000000,
  "stream": true,
  "stop": null,
  "choices": [
    {
      "index": 0,
      "message": {
        "role": "assistant"
      }
    },
    [
      false,
      0.5
    ]
  ],
  "none": [],
  "empty": {}
})");
}

TEST(WriterTest, TopLevelScalarsAndEmptyContainers) {
  // With nothing inside to indent, both styles must give the same text. The smallest int64 is
  // included because its magnitude, 9223372036854775808, does not fit in int64, so a writer could
  // not simply negate it.
  struct Case {
    std::string name;
    void (*write)(Writer*);
    std::string want;
  } cases[] = {
      {"empty array",
       [](Writer* w) {
         w->BeginArray();
         w->EndArray();
       },
       "[]"},
      {"empty object",
       [](Writer* w) {
         w->BeginObject();
         w->EndObject();
       },
       "{}"},
      {"null", [](Writer* w) { w->Null(); }, "null"},
      {"int64 min", [](Writer* w) { w->Int64(std::numeric_limits<int64_t>::min()); },
       "-9223372036854775808"},
  };
  for (const auto& c : cases) {
    for (const auto style : {Writer::Style::kCompact, Writer::Style::kIndented}) {
      Writer w(style);
      c.write(&w);
      EXPECT_TRUE(w.error().ok()) << c.name;
      EXPECT_EQ(w.str(), c.want) << c.name;
    }
  }
}

TEST(WriterTest, ReportsMisuse) {
  // The cases spell out the order rules: a key belongs only in an object and must be followed by
  // one value, a value in an object needs a key, an end must match the open container, and a
  // document has one top-level value. Only the presence of an error is checked, not its wording.
  struct Case {
    std::string name;
    void (*write)(Writer*);
  } cases[] = {
      {"key at top level", [](Writer* w) { w->Key("k"); }},
      {"key in an array",
       [](Writer* w) {
         w->BeginArray();
         w->Key("k");
       }},
      {"two keys",
       [](Writer* w) {
         w->BeginObject();
         w->Key("a");
         w->Key("b");
       }},
      {"value without key",
       [](Writer* w) {
         w->BeginObject();
         w->Int64(1);
       }},
      {"end without begin", [](Writer* w) { w->EndArray(); }},
      {"mismatched end",
       [](Writer* w) {
         w->BeginArray();
         w->EndObject();
       }},
      {"end after a key",
       [](Writer* w) {
         w->BeginObject();
         w->Key("a");
         w->EndObject();
       }},
      {"two top-level values",
       [](Writer* w) {
         w->Null();
         w->Null();
       }},
  };
  for (const auto& c : cases) {
    Writer w;
    c.write(&w);
    EXPECT_FALSE(w.error().ok()) << c.name;
  }
}

TEST(WriterTest, WritesParsedValuesBack) {
  struct Case {
    std::string in, compact, indented;
  } cases[] = {
      {R"( { "b" : 1.50 , "a" : [ true , null , "x\u003c\u00e9" ] , "b" : -0 } )",
       R"({"b":1.50,"a":[true,null,"x\u003cé"],"b":-0})",
       "{\n  \"b\": 1.50,\n  \"a\": [\n    true,\n    null,\n    \"x\\u003cé\"\n  ],\n"
       "  \"b\": -0\n}"},
      {R"([[],{},[{}],{"k":[]}])", R"([[],{},[{}],{"k":[]}])",
       "[\n  [],\n  {},\n  [\n    {}\n  ],\n  {\n    \"k\": []\n  }\n]"},
      {R"("\ud83d")", R"("�")", R"("�")"},
      {"12345678901234567890123", "12345678901234567890123", "12345678901234567890123"},
  };
  for (const auto& c : cases) {
    const ErrorOr<Value> v = Parse(c.in);
    ASSERT_TRUE(v.ok()) << c.in;
    Writer compact;
    compact.Value(v.value());
    EXPECT_EQ(compact.str(), c.compact) << c.in;
    Writer indented(Writer::Style::kIndented);
    indented.Value(v.value());
    EXPECT_EQ(indented.str(), c.indented) << c.in;
  }
}

TEST(WriterTest, ParsedValueInsideAWrittenDocument) {
  const ErrorOr<Value> perm = Parse(R"([{"allow":true}])");
  ASSERT_TRUE(perm.ok());
  Writer w;
  w.BeginObject();
  w.Key("permission");
  // A whole parsed tree counts as the single value its key is waiting for, and the next key must
  // still get its comma.
  w.Value(perm.value());
  w.Key("id");
  w.String("m");
  w.EndObject();
  EXPECT_TRUE(w.error().ok());
  EXPECT_EQ(w.str(), R"({"permission":[{"allow":true}],"id":"m"})");
}

TEST(WriterTest, WritesTheDeepestParsedValue) {
  // Builds kMaxDepth opening brackets and as many closing ones, the deepest nesting Parse accepts.
  // Compact output adds no characters, so the result must equal the input.
  std::string deep(kMaxDepth, '[');
  deep.append(kMaxDepth, ']');
  const ErrorOr<Value> v = Parse(deep);
  ASSERT_TRUE(v.ok()) << v.error().message();
  Writer w;
  w.Value(v.value());
  EXPECT_TRUE(w.error().ok());
  EXPECT_EQ(w.str(), deep);
}

// Nested records marked omit-when-empty: left out only when every member is
// empty, whether or not the members are themselves marked.
struct Inner {
  int64_t count = 0;
  std::string name;
};
// Holds the same record type twice, so the only difference between the two members is the omit
// mark in the table below.
struct Outer {
  std::string id;
  Inner kept;
  Inner dropped;
};
// Neither member is marked here, so once an inner record is written at all, its empty members
// appear as well.
constexpr Field kInnerFields[] = {Member<&Inner::count>("count"), Member<&Inner::name>("name")};
constexpr Table kInnerTable{"inner", kInnerFields};
constexpr Field kOuterFields[] = {
    Member<&Outer::id>("id"),
    Record<&Outer::kept>("kept", kInnerTable),
    Record<&Outer::dropped>("dropped", kInnerTable, /*omit_empty=*/true),
};
constexpr Table kOuterTable{"outer", kOuterFields};

TEST(WriterTest, OmitsANestedRecordOnlyWhenAllItsMembersAreEmpty) {
  // In the second case count is 3, so "dropped" is written whole, including its empty name; in the
  // third the name alone is enough to keep it. "kept" is empty in each case and still appears,
  // because it has no mark.
  struct Case {
    Outer in;
    std::string want;
  } cases[] = {
      {{"a", {}, {}}, R"({"id":"a","kept":{"count":0,"name":""}})"},
      {{"b", {}, {3, ""}}, R"({"id":"b","kept":{"count":0,"name":""},"dropped":{"count":3,"name":""}})"},
      {{"c", {}, {0, "x"}}, R"({"id":"c","kept":{"count":0,"name":""},"dropped":{"count":0,"name":"x"}})"},
  };
  for (const Case& c : cases) {
    Writer w;
    WriteRecord(w, kOuterTable, &c.in);
    EXPECT_EQ(w.str(), c.want) << c.in.id;
  }
}

}  // namespace
}  // namespace tolvex::json
