/*
 * Tests the Decoder, which fills plain structs from an already parsed Value tree. Decode parses
 * the text, passes the tree to ReadEntry and returns both the record, even if only partly filled,
 * and the error message. ReadEntry and ReadOwner turn a key's index in a name list into the member
 * to fill. A mismatch is held in the Decoder and does not stop the read, so the tests check the
 * error and the fields side by side. Some tests leave the records out and call Fields, Int64 or
 * Double directly.
 */
#include "platform/json/decode.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "platform/json/reader.h"

namespace tolvex::json {
namespace {

// An example record with a nested record, read the way the wire records are.
struct Owner {
  std::string name;
  int64_t since = 0;
};

struct Entry {
  std::string id;
  int64_t created = 0;
  // Unset after an absent or null list, set but empty after [], so the two cases stay distinct.
  std::optional<std::vector<std::string>> tags;
  Owner owner;
  double score = 0;
  bool active = false;
  std::optional<std::vector<Value>> extra;  // kept as read
};

void ReadOwner(Decoder& d, const Value& v, Owner* o) {
  // The callback gets the key's position in this name list, so the case labels must follow the
  // list's order. A key that matches no name does not reach the callback.
  d.Fields(v, {"name", "since"}, "owner", [&](std::size_t field, const Value& f) {
    switch (field) {
      case 0:
        return d.String(f, &o->name, "name");
      case 1:
        return d.Int64(f, &o->since, "since");
    }
  });
}

void ReadEntry(Decoder& d, const Value& v, Entry* e) {
  // Position in this list is the case number below: "tags" is third, so it arrives as 2. Inserting
  // a name in the middle means renumbering the cases after it.
  d.Fields(v, {"id", "created", "tags", "owner", "score", "active", "extra"}, "entry",
           [&](std::size_t field, const Value& f) {
             switch (field) {
               case 0:
                 return d.String(f, &e->id, "id");
               case 1:
                 return d.Int64(f, &e->created, "created");
               case 2:
                 // The list reports a value that is not an array as a mismatch with type list.
                 // Each element is then read by this callback, and passing "tags" again makes a
                 // bad element name the same field, with type string.
                 return d.List(f, &e->tags, "tags", [&](const Value& item, std::string* s) {
                   d.String(item, s, "tags");
                 });
               case 3:
                 // The same Decoder goes down into the nested record, so a mismatch there joins
                 // the one verdict. The message names just the inner field, such as "since",
                 // without a path.
                 return ReadOwner(d, f, &e->owner);
               case 4:
                 return d.Double(f, &e->score, "score");
               case 5:
                 return d.Bool(f, &e->active, "active");
               case 6:
                 // Elements are copied as tree nodes with no check of their type, which is why one
                 // list may mix a number, a string and an object.
                 return d.List(f, &e->extra, "extra",
                               [](const Value& item, Value* out) { *out = item; });
             }
           });
}

// The record as far as it was filled, and the decoder's verdict.
struct Decoded {
  Entry entry;
  std::string error;  // empty when the read succeeded
};

Decoded Decode(std::string_view json) {
  Decoded out;
  const Result<Value> parsed = Parse(json, ParseMode::kWholeInput);
  if (!parsed.ok()) {
    // The prefix keeps a syntax error apart from a mismatch, so a test that expects a mismatch
    // message cannot be met by text that failed to parse.
    out.error = "parse: " + parsed.error().message();
    return out;
  }
  Decoder d;
  ReadEntry(d, parsed.value(), &out.entry);
  // The entry is returned along with the error, so callers can see which members were filled
  // despite it.
  if (!d.ok()) out.error = d.error().message();
  return out;
}

TEST(DecodeTest, FillsEveryKindOfField) {
  const Decoded r = Decode(R"({"id":"m-1","created":1700000000,"tags":["a","b"],
      "owner":{"name":"zed","since":3},"score":0.7,"active":true,"unknown":{"x":[1]},
      "extra":[1,"two",{"3":null}]})");
  // Comparing the message instead of a flag prints the decoder's own words when the read fails.
  ASSERT_EQ(r.error, "");
  EXPECT_EQ(r.entry.id, "m-1");
  EXPECT_EQ(r.entry.created, 1700000000);
  EXPECT_EQ(r.entry.tags, (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(r.entry.owner.name, "zed");
  EXPECT_EQ(r.entry.owner.since, 3);
  EXPECT_EQ(r.entry.score, 0.7);
  EXPECT_TRUE(r.entry.active);
  ASSERT_TRUE(r.entry.extra.has_value());
  ASSERT_EQ(r.entry.extra->size(), 3u);
  EXPECT_EQ((*r.entry.extra)[1].text, "two");
  // Object members are held as key and value pairs, so first is the key "3" and the null is its
  // second.
  EXPECT_EQ((*r.entry.extra)[2].members.at(0).first, "3");
}

TEST(DecodeTest, KeysMatchExactlyThenUnderCaseFolding) {
  struct Case {
    std::string in, want_id;
  } cases[] = {
      {R"({"id":"exact"})", "exact"},
      {R"({"ID":"upper"})", "upper"},
      {R"({"iD":"mixed"})", "mixed"},
      {R"({"Id":"first","id":"second"})", "second"},  // both select id: the last wins
      {R"({"id":"first","ID":"second"})", "second"},
      {R"({"id":"a","id":"b","id":"c"})", "c"},
      {R"({"id ":"no","i d":"no"})", ""},
      {R"({"id":"kept","id":null})", "kept"},  // null leaves the field as it is
  };
  for (const auto& c : cases) {
    const Decoded r = Decode(c.in);
    EXPECT_EQ(r.error, "") << c.in;
    EXPECT_EQ(r.entry.id, c.want_id) << c.in;
  }
}

// With two fields that differ only in case, an exact key picks its own field and a key
// that matches neither exactly picks the first that folds equal.
TEST(DecodeTest, ExactKeyBeatsAnEarlierFoldedOne) {
  struct Case {
    std::string key;
    std::size_t want;
  } cases[] = {
      {"kind", 0},
      {"Kind", 1},
      {"KIND", 0},
      {"kInd", 0},
      {"\xe2\x84\xaaind", 0},  // KELVIN SIGN folds to 'k'
      {"kinds", 99},
  };
  for (const auto& c : cases) {
    const Result<Value> v = Parse("{\"" + c.key + "\":1}");
    ASSERT_TRUE(v.ok()) << c.key;
    Decoder d;
    // 99 is no index into the two names, so it survives only when the callback did not run, as for
    // "kinds".
    std::size_t got = 99;
    d.Fields(v.value(), {"kind", "Kind"}, "pair", [&](std::size_t i, const Value&) { got = i; });
    EXPECT_EQ(got, c.want) << c.key;
    EXPECT_TRUE(d.ok()) << c.key;
  }
}

TEST(DecodeTest, NullAbsentAndEmptyLists) {
  struct Case {
    std::string in;
    bool present;
    std::size_t size;
  } cases[] = {
      {R"({})", false, 0},
      {R"({"tags":null})", false, 0},
      {R"({"tags":[]})", true, 0},
      {R"({"tags":["x"],"tags":null})", false, 0},  // null after a list drops it
      {R"({"tags":["x","y"],"tags":["z"]})", true, 1},
      {R"({"tags":[null,"y"]})", true, 2},
  };
  // A repeated key replaces the list and does not extend it: ["x","y"] then ["z"] leaves one
  // element. A null element still takes a place, so [null,"y"] has two.
  for (const auto& c : cases) {
    const Decoded r = Decode(c.in);
    EXPECT_EQ(r.error, "") << c.in;
    EXPECT_EQ(r.entry.tags.has_value(), c.present) << c.in;
    // value_or turns an unset list into an empty one, so the size can be compared in both cases;
    // has_value above is what separates null from [].
    EXPECT_EQ(r.entry.tags.value_or(std::vector<std::string>{}).size(), c.size) << c.in;
  }
}

TEST(DecodeTest, NullOrAbsentRecordsStayEmpty) {
  // A null in place of the whole record is accepted and reads like {}.
  for (const char* in : {"null", "{}", R"({"owner":null})", R"({"owner":{}})"}) {
    const Decoded r = Decode(in);
    EXPECT_EQ(r.error, "") << in;
    EXPECT_EQ(r.entry.owner.name, "") << in;
    EXPECT_EQ(r.entry.owner.since, 0) << in;
    EXPECT_FALSE(r.entry.tags.has_value()) << in;
  }
}

TEST(DecodeTest, IntegerFieldsTakeOnlyInt64Literals) {
  // No literal below yields -42, so a refused value that was written anyway would show.
  constexpr int64_t kUntouched = -42;
  struct Case {
    std::string literal;
    int64_t want;      // kUntouched when the literal is refused
    std::string kind;  // how the refused value is named
  } cases[] = {
      {"0", 0, ""},
      {"-0", 0, ""},
      {"1700000000", 1700000000, ""},
      {"9223372036854775807", std::numeric_limits<int64_t>::max(), ""},
      {"-9223372036854775808", std::numeric_limits<int64_t>::min(), ""},
      {"9223372036854775808", kUntouched, "number 9223372036854775808"},
      {"-9223372036854775809", kUntouched, "number -9223372036854775809"},
      {"1.7e9", kUntouched, "number 1.7e9"},
      {"1e3", kUntouched, "number 1e3"},
      {"5.0", kUntouched, "number 5.0"},
      {"\"5\"", kUntouched, "string"},
      {"true", kUntouched, "bool"},
      {"[5]", kUntouched, "array"},
      {"{}", kUntouched, "object"},
  };
  // The range is exact: 9223372036854775807 is taken and one more is refused. A fraction or an
  // exponent is refused even when the value is whole, as in 5.0 and 1e3, and the message quotes
  // the number as it was written.
  for (const auto& c : cases) {
    const Result<Value> v = Parse(c.literal);
    ASSERT_TRUE(v.ok()) << c.literal;
    Decoder d;
    int64_t out = kUntouched;
    d.Int64(v.value(), &out, "created");
    EXPECT_EQ(out, c.want) << c.literal;
    EXPECT_EQ(d.ok(), c.kind.empty()) << c.literal;
    if (!c.kind.empty()) {
      EXPECT_EQ(d.error().message(),
                "json: cannot unmarshal " + c.kind + " into field \"created\" of type int64")
          << c.literal;
    }
  }
}

TEST(DecodeTest, DoubleFieldsTakeAnyNumberThatFits) {
  struct Case {
    std::string literal;
    double want;
    bool ok;
  } cases[] = {
      {"0.7", 0.7, true},          {"-2", -2, true},    {"1e-7", 1e-7, true},
      {"1.5E+300", 1.5e300, true}, {"1e-400", 0, true},  // too small: rounds to zero
      {"0.000001e-330", 0, true},  {"1e400", 9, false}, {"-1e400", 9, false},
      {"\"0.7\"", 9, false},
  };
  for (const auto& c : cases) {
    const Result<Value> v = Parse(c.literal);
    ASSERT_TRUE(v.ok()) << c.literal;
    Decoder d;
    // 9 is not among the accepted values, so it shows that a refused literal left the target
    // alone. Overflow such as 1e400 is refused, while underflow succeeds and writes 0:
    // 0.000001e-330 means 1e-336, below the smallest double.
    double out = 9;
    d.Double(v.value(), &out, "temperature");
    EXPECT_EQ(out, c.want) << c.literal;
    EXPECT_EQ(d.ok(), c.ok) << c.literal;
  }
  const Result<Value> neg_zero = Parse("-0.0");
  Decoder d;
  double out = 1;
  d.Double(neg_zero.value(), &out, "temperature");
  // -0.0 compares equal to 0, so an equality check could not see a lost sign.
  EXPECT_TRUE(std::signbit(out));
}

TEST(DecodeTest, MismatchFailsTheReadButTheRestIsStillRead) {
  struct Case {
    std::string in, want_error, want_id;
  } cases[] = {
      {R"({"created":"5","id":"later"})",
       R"(json: cannot unmarshal string into field "created" of type int64)", "later"},
      {R"({"created":1.7e9,"owner":[],"id":"later"})",
       R"(json: cannot unmarshal number 1.7e9 into field "created" of type int64)", "later"},
      {R"({"owner":"zed","created":"x","id":"later"})",
       R"(json: cannot unmarshal string into field "owner" of type object)", "later"},
      {R"({"tags":{"a":1},"id":"later"})",
       R"(json: cannot unmarshal object into field "tags" of type list)", "later"},
      {R"({"tags":["a",2,"c"],"id":"later"})",
       R"(json: cannot unmarshal number 2 into field "tags" of type string)", "later"},
      {R"({"id":7,"id":"later"})",
       R"(json: cannot unmarshal number 7 into field "id" of type string)", "later"},
      {R"({"active":"yes","id":"later"})",
       R"(json: cannot unmarshal string into field "active" of type bool)", "later"},
      {R"({"owner":{"since":"1990"},"id":"later"})",
       R"(json: cannot unmarshal string into field "since" of type int64)", "later"},
      {R"([{"id":"x"}])", R"(json: cannot unmarshal array into field "entry" of type object)", ""},
      {R"("entry")", R"(json: cannot unmarshal string into field "entry" of type object)", ""},
  };
  // The id "later" follows the bad member, so finding it proves that the read went on. With two
  // mismatches the first one is reported: a bad created before a bad owner names created. When the
  // outermost value is not an object there are no fields to read, and id stays empty.
  for (const auto& c : cases) {
    const Decoded r = Decode(c.in);
    EXPECT_EQ(r.error, c.want_error) << c.in;
    EXPECT_EQ(r.entry.id, c.want_id) << c.in;
  }
}

TEST(DecodeTest, ElementsAfterAMismatchAreStillFilled) {
  const Decoded r = Decode(R"({"tags":["a",2,"c"]})");
  EXPECT_NE(r.error, "");
  ASSERT_TRUE(r.entry.tags.has_value());
  // The refused 2 keeps its place as an empty string, so "c" stays at index 2.
  EXPECT_EQ(r.entry.tags, (std::vector<std::string>{"a", "", "c"}));
}

}  // namespace
}  // namespace tolvex::json
