/*
 * Tests PullReader, which fills structs from JSON text that is given whole or arrives in pieces.
 * Constexpr tables bind each key to a struct member; Read follows a table through the input, fills
 * the record as it goes and returns an Error. Decode reads the full text at once and
 * DecodeInPieces makes the same read through a source callback, so their results can be compared.
 * Parse, which builds a tree, serves as the reference for error messages and string contents.
 */
#include "platform/json/pull_reader.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "platform/json/reader.h"
#include "platform/json/table.h"

namespace tolvex::json {
namespace {

// An example record with a nested record and every kind of field.
struct Owner {
  std::string name;
  int64_t since = 0;
};

struct Entry {
  std::string id;
  int64_t created = 0;
  // Unset after an absent or null list, set but empty after [].
  std::optional<std::vector<std::string>> tags;
  Owner owner;
  double score = 0;
  bool active = false;
  std::optional<std::vector<Value>> extra;  // kept as read
  // A list whose elements are records, so its table entry needs the element's table as well.
  std::optional<std::vector<Owner>> owners;
};

// The member pointer is a template argument, so a field's type comes from the struct itself and
// only the key is spelled out here.
constexpr Field kOwnerFields[] = {
    Member<&Owner::name>("name"),
    Member<&Owner::since>("since"),
};
constexpr Table kOwnerTable{"owner", kOwnerFields};
// kOwnerTable has to be defined above this array, because both the nested record and the list of
// records refer to it. Lists of strings or of raw values need no table. A new member of Entry is
// not read until it has a line here.
constexpr Field kEntryFields[] = {
    Member<&Entry::id>("id"),       Member<&Entry::created>("created"),
    List<&Entry::tags>("tags"),     Record<&Entry::owner>("owner", kOwnerTable),
    Member<&Entry::score>("score"), Member<&Entry::active>("active"),
    List<&Entry::extra>("extra"),   List<&Entry::owners>("owners", &kOwnerTable),
};
constexpr Table kEntryTable{"entry", kEntryFields};

// The record as far as it was filled, and the reader's verdict.
struct Decoded {
  Entry entry;
  std::string error;  // empty when the read succeeded
};

// start lets a test preset a member, so that a refused value can be seen to leave it unchanged.
Decoded Decode(std::string_view json, Entry start = {}) {
  Decoded out{std::move(start), ""};
  PullReader reader(json);
  // With kWholeInput, text after the value fails the read, as in {"id":"x"} trailing.
  const Error err = reader.Read(kEntryTable, &out.entry, ParseMode::kWholeInput);
  if (!err.ok()) out.error = err.message();
  return out;
}

// The same read from pieces of `piece` bytes.
Decoded DecodeInPieces(std::string_view json, std::size_t piece) {
  Decoded out;
  std::size_t pos = 0;
  // The source appends its next bytes to buf and returns true, or returns false once there are no
  // more. It captures pos and json by reference, so both must live as long as the reader.
  PullReader reader([&](std::string* buf) {
    // The last step may carry pos past the end: 10 bytes in pieces of 4 move it to 4, 8 and 12.
    // Hence the test is >= and not ==, and substr is not called with a start beyond the text.
    if (pos >= json.size()) return false;
    buf->append(json.substr(pos, piece));
    pos += piece;
    return true;
  });
  const Error err = reader.Read(kEntryTable, &out.entry, ParseMode::kWholeInput);
  if (!err.ok()) out.error = err.message();
  return out;
}

// The kind of a failed read says whether the input ran out, which the client uses to
// tell a body cut short from a malformed one; ran_out agrees with it.
TEST(PullReaderTest, FailuresSayWhetherTheInputRanOut) {
  struct Case {
    std::string in, message;
    ErrorKind kind;
  } cases[] = {
      {"", "EOF", ErrorKind::kEof},
      {"  ", "EOF", ErrorKind::kEof},
      {R"({"id":"m)", "unexpected EOF", ErrorKind::kUnexpectedEof},
      {R"({"tags":["a",)", "unexpected EOF", ErrorKind::kUnexpectedEof},
      {R"({"score":1e)", "unexpected EOF", ErrorKind::kUnexpectedEof},
      {R"({"id":"m" "x"})", "invalid character '\"' after object key:value pair",
       ErrorKind::kDecode},
      {R"({"created":"x"})", "json: cannot unmarshal string into field \"created\" of type int64",
       ErrorKind::kDecode},
  };
  for (const Case& c : cases) {
    // Single bytes put a cut at every position, while size + 1 delivers the text in one piece. The
    // verdict must be the same for both.
    for (std::size_t piece : {std::size_t{1}, c.in.size() + 1}) {
      std::size_t pos = 0;
      PullReader reader([&](std::string* buf) {
        if (pos >= c.in.size()) return false;
        buf->append(c.in.substr(pos, piece));
        pos += piece;
        return true;
      });
      Entry e;
      const Error err = reader.Read(kEntryTable, &e, ParseMode::kWholeInput);
      EXPECT_EQ(err.message(), c.message) << c.in << " in pieces of " << piece;
      EXPECT_EQ(err.kind(), c.kind) << c.in << " in pieces of " << piece;
      // Both end-of-input kinds count as running out: kEof when there was no value at all, as with
      // blanks, and kUnexpectedEof when a value had begun. A number cut after its e, as in 1e,
      // belongs to the second and is not a syntax error here.
      EXPECT_EQ(reader.ran_out(), c.kind != ErrorKind::kDecode)
          << c.in << " in pieces of " << piece;
    }
  }
}

TEST(PullReaderTest, FillsEveryKindOfField) {
  const Decoded r = Decode(R"({"id":"m-1","created":1700000000,"tags":["a","b"],
      "owner":{"name":"zed","since":3},"score":0.7,"active":true,"unknown":{"x":[1]},
      "extra":[1,"two",{"3":null}]})");
  // An error ends the test here, before the optional extra is dereferenced below.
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
  // Elements of extra stay as Value nodes, so a string is found in text and an object's keys in
  // members.
  EXPECT_EQ((*r.entry.extra)[1].text, "two");
  EXPECT_EQ((*r.entry.extra)[2].members.at(0).first, "3");
}

TEST(PullReaderTest, KeysMatchExactlyThenUnderCaseFolding) {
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
struct Pair {
  // Both members start at 0 and each key carries the value 1, so the two numbers show which member
  // was written and that the other was not.
  int64_t lower = 0, upper = 0;
};
constexpr Field kPairFields[] = {Member<&Pair::lower>("kind"), Member<&Pair::upper>("Kind")};
constexpr Table kPairTable{"pair", kPairFields};

TEST(PullReaderTest, ExactKeyBeatsAnEarlierFoldedOne) {
  struct Case {
    std::string key;
    int64_t lower, upper;
  } cases[] = {
      {"kind", 1, 0},
      {"Kind", 0, 1},
      {"KIND", 1, 0},
      {"kInd", 1, 0},
      {"\xe2\x84\xaaind", 1, 0},  // KELVIN SIGN folds to 'k'
      {"kinds", 0, 0},
  };
  for (const auto& c : cases) {
    // ReadRecord hands back the record or the error in one result, where Read fills a record owned
    // by the caller.
    ErrorOr<Pair> got =
        ReadRecord<Pair>("{\"" + c.key + "\":1}", kPairTable, ParseMode::kWholeInput);
    ASSERT_TRUE(got.ok()) << c.key;
    EXPECT_EQ(got.value().lower, c.lower) << c.key;
    EXPECT_EQ(got.value().upper, c.upper) << c.key;
  }
}

TEST(PullReaderTest, NullAbsentAndEmptyLists) {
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
  // A repeated key replaces the earlier list: ["x","y"] then ["z"] leaves one element. A null
  // element is kept as an empty string, so [null,"y"] has two.
  for (const auto& c : cases) {
    const Decoded r = Decode(c.in);
    EXPECT_EQ(r.error, "") << c.in;
    EXPECT_EQ(r.entry.tags.has_value(), c.present) << c.in;
    EXPECT_EQ(r.entry.tags.value_or(std::vector<std::string>{}).size(), c.size) << c.in;
  }
}

TEST(PullReaderTest, NullOrAbsentRecordsStayEmpty) {
  for (const char* in : {"null", "{}", R"({"owner":null})", R"({"owner":{}})"}) {
    // The outermost null is accepted as an empty record, not reported as a mismatch.
    const Decoded r = Decode(in);
    EXPECT_EQ(r.error, "") << in;
    EXPECT_EQ(r.entry.owner.name, "") << in;
    EXPECT_EQ(r.entry.owner.since, 0) << in;
    EXPECT_FALSE(r.entry.tags.has_value()) << in;
  }
}

TEST(PullReaderTest, IntegerFieldsTakeOnlyInt64Literals) {
  constexpr int64_t kUntouched = -42;
  struct Case {
    std::string literal;
    int64_t want;      // kUntouched when the literal is refused
    std::string kind;  // how the refused value is named
  } cases[] = {
      {"0", 0, ""},
      {"-0", 0, ""},
      {"1700000000", 1700000000, ""},
      {"999999999999999999", 999999999999999999, ""},  // the most digits taken directly
      {"-999999999999999999", -999999999999999999, ""},
      {"1000000000000000000", 1000000000000000000, ""},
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
  // Any number of up to 18 digits fits in int64, but one of 19 digits may not: 9223372036854775807
  // fits and 9223372036854775808 does not. The cases therefore stand on both sides of 18 digits
  // and on both sides of each limit.
  for (const auto& c : cases) {
    Entry start;
    // No literal here yields -42, so it remains only if the refused value was not stored.
    start.created = kUntouched;
    const Decoded r = Decode("{\"created\":" + c.literal + "}", start);
    EXPECT_EQ(r.entry.created, c.want) << c.literal;
    // An empty kind marks a literal that must be accepted, so one column decides both whether an
    // error is due and what it says.
    EXPECT_EQ(r.error.empty(), c.kind.empty()) << c.literal;
    if (!c.kind.empty()) {
      EXPECT_EQ(r.error,
                "json: cannot unmarshal " + c.kind + " into field \"created\" of type int64")
          << c.literal;
    }
  }
}

TEST(PullReaderTest, DoubleFieldsTakeAnyNumberThatFits) {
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
    Entry start;
    // 9 is not among the accepted values. 1e400 overflows and must leave it in place, while 1e-400
    // is accepted and overwrites it with 0.
    start.score = 9;
    const Decoded r = Decode("{\"score\":" + c.literal + "}", start);
    EXPECT_EQ(r.entry.score, c.want) << c.literal;
    EXPECT_EQ(r.error.empty(), c.ok) << c.literal;
  }
  // 0 and -0.0 compare equal, so only the sign bit shows that the minus was kept.
  EXPECT_TRUE(std::signbit(Decode(R"({"score":-0.0})").entry.score));
}

TEST(PullReaderTest, MismatchFailsTheReadButTheRestIsStillRead) {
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
  // In the cases where the record is an object, id comes last, so "later" proves that the reader
  // stepped over the bad value and found the next member. The first of two mismatches is the one
  // reported. If the outermost value is an array or a string, id stays empty.
  for (const auto& c : cases) {
    const Decoded r = Decode(c.in);
    EXPECT_EQ(r.error, c.want_error) << c.in;
    EXPECT_EQ(r.entry.id, c.want_id) << c.in;
  }
}

TEST(PullReaderTest, ElementsAfterAMismatchAreStillFilled) {
  const Decoded r = Decode(R"({"tags":["a",2,"c"]})");
  EXPECT_NE(r.error, "");
  ASSERT_TRUE(r.entry.tags.has_value());
  // The refused 2 leaves an empty string in its place, so the elements after it keep their
  // positions.
  EXPECT_EQ(r.entry.tags, (std::vector<std::string>{"a", "", "c"}));
}

// Unknown members of every type, at every level, are skipped; what they hold
// is still checked, and fails the read exactly as the tree reader fails.
TEST(PullReaderTest, UnknownMembersOfEveryTypeAreSkippedAtEveryLevel) {
  // Some values carry an escaped quote or a bracket inside a string, as in {"m":"]"}. A skip that
  // counted brackets without following strings would stop too early there.
  const std::string values[] = {R"("s\"\\\u00e9")",
                                "-1.5e+3",
                                "true",
                                "false",
                                "null",
                                "[]",
                                "{}",
                                R"([1,[2,{"a":[{}]}],"x"])",
                                R"({"k":{"l":[null,{"m":"]"}]}})"};
  for (const std::string& v : values) {
    // The value is skipped at the top level, in the nested record, in a list element and as the
    // last member. The first three are each followed by a known member, which reads correctly only
    // if the skip ended on the right byte.
    const std::string in = "{\"u\":" + v + R"(,"id":"m","owner":{"x":)" + v +
                           R"(,"name":"n"},"owners":[{"y":)" + v + R"(,"since":2}],"z":)" + v + "}";
    const Decoded r = Decode(in);
    EXPECT_EQ(r.error, "") << in;
    EXPECT_EQ(r.entry.id, "m") << in;
    EXPECT_EQ(r.entry.owner.name, "n") << in;
    ASSERT_TRUE(r.entry.owners.has_value()) << in;
    EXPECT_EQ((*r.entry.owners)[0].since, 2) << in;
  }
}

// Syntax errors, in known and in unknown members alike, read as Parse reads
// them, and win over an earlier mismatch.
TEST(PullReaderTest, SyntaxErrorsReadAsTheTreeReaderReadsThem) {
  const std::string inputs[] = {
      "",
      "   ",
      "{",
      R"({"id")",
      R"({"id":)",
      R"({"id":"x)",
      R"({"id":"x",})",
      R"({"id":"x" "y"})",
      R"({"u":[1,]})",
      R"({"u":[1 2]})",
      R"({"u":tru})",
      R"({"u":nul})",
      R"({"u":-})",
      R"({"u":1.})",
      R"({"u":1e})",
      R"({"u":01})",
      R"({"u":"\q"})",
      R"({"u":"\u12x4"})",
      "{\"u\":\"a\x01\"}",
      "{\"id\":\"\xc3\xa9\",\"u\":\xc3\xa9}",
      R"({"created":"x","u":[})",
      R"({"owner":{"name":1,}})",
      R"({"tags":["a" "b"]})",
      R"({"extra":[{"a":1,}]})",
      R"({"id":"x"} trailing)",
      "<html>",
  };
  for (const std::string& in : inputs) {
    const ErrorOr<Value> tree = Parse(in, ParseMode::kWholeInput);
    // Makes sure the input really is malformed, so that the next line compares two error messages.
    ASSERT_FALSE(tree.ok()) << in;
    // In {"created":"x","u":[} a mismatch comes before the syntax error. Parse knows nothing of
    // field types, so the messages agree only if the reader drops the mismatch and reports the
    // syntax error.
    EXPECT_EQ(Decode(in).error, tree.error().message()) << in;
  }
}

// Strings are scanned many bytes at a time: a quote, an escape, a control
// character or a multi-byte sequence reads alike wherever it falls in a run,
// in a kept string, a skipped one and a key, and the read agrees with Parse.
TEST(PullReaderTest, StringsReadAlikeWhereverAStopByteFalls) {
  const std::string specials[] = {"\\\"",     "\\\\",         "\\n",  "\\u00e9", "\\ud83d\\ude00",
                                  "\xc3\xa9", "\xe4\xb8\xad", "\xff", "\x01",    "\x7f"};
  for (const std::string& special : specials) {
    for (std::size_t len = 0; len <= 40; ++len) {
      // Below length 20 the special sequence is tried at each position, from the first byte to
      // just after the last. From 20 on it moves by 7, so length 40 gives 0, 7, 14, 21, 28 and 35.
      for (std::size_t at = 0; at <= len; at += len < 20 ? 1 : 7) {
        const std::string text = std::string(at, 'a') + special + std::string(len - at, 'b');
        // created comes after the kept string, the skipped one and the key, so it reads as 2 only
        // if all three ended where they should.
        const std::string in =
            "{\"id\":\"" + text + "\",\"u\":\"" + text + "\",\"" + text + "\":1,\"created\":2}";
        const ErrorOr<Value> tree = Parse(in, ParseMode::kWholeInput);
        const Decoded r = Decode(in);
        // A raw control character such as 0x01 is not allowed in a string, so here both readers
        // must fail, and with the same message. There are no fields to compare then.
        if (!tree.ok()) {
          EXPECT_EQ(r.error, tree.error().message()) << in;
          continue;
        }
        ASSERT_EQ(r.error, "") << in;
        // id is the first member of the input, so the tree's member 0 holds the text that the
        // reader must have produced.
        EXPECT_EQ(r.entry.id, tree.value().members.at(0).second.text) << in;
        EXPECT_EQ(r.entry.created, 2) << in;
      }
    }
  }
}

// Members are expected in table order; a key that only begins like the next
// field's, or is cut short, or comes out of order, is still read for what it is.
TEST(PullReaderTest, KeysThatLookLikeTheNextFieldAreReadForWhatTheyAre) {
  // In "idq:" a q stands where the closing quote of id would be, with a colon after it, so
  // comparing the letters and the colon alone would not tell the two apart. "id\"" goes further,
  // since a quote does appear in the key, but as part of an escape. In the last case Created folds
  // to created and comes later, so 6 replaces 5.
  struct Case {
    std::string in;
    std::string id;
    int64_t created;
  } cases[] = {
      {R"({"id":"a","created":5})", "a", 5},
      {R"({"idx":"no","id":"a","createdAt":7,"created":5})", "a", 5},
      {R"({"idq:":"no","id":"a","createdq:":7,"created":5})", "a", 5},
      {R"({"i":"no","id":"a","creat":7,"created":5})", "a", 5},
      {R"({"created":5,"id":"a"})", "a", 5},
      {R"({"id\"":"no","id":"a","created\\":7,"created":5})", "a", 5},
      {R"({"id":"a","created":5,"id":"b","created":6})", "b", 6},
      {R"({"id":"a","tags":[],"created":5,"Created":6})", "a", 6},
  };
  for (const auto& c : cases) {
    for (std::size_t piece = 1; piece <= c.in.size(); ++piece) {
      // The full length goes through the constructor that takes the text, and the shorter pieces
      // go through the source callback, so both ways of feeding the reader are covered.
      const Decoded r = piece == c.in.size() ? Decode(c.in) : DecodeInPieces(c.in, piece);
      EXPECT_EQ(r.error, "") << piece << " " << c.in;
      EXPECT_EQ(r.entry.id, c.id) << piece << " " << c.in;
      EXPECT_EQ(r.entry.created, c.created) << piece << " " << c.in;
    }
  }
}

// A key is matched where it stands in the piece when it can be; spaces before
// its colon, or a piece that ends after it, read the same.
TEST(PullReaderTest, KeysReadAlikeWithSpacesAndPieceEnds) {
  const std::string inputs[] = {
      R"({"id" : "a", "created"	:	5 , "owner" :{ "name"  :"n" }})",
      "{\"id\"\n:\"a\",\"created\"\r\n:5,\"owner\":{\"name\"\t:\"n\"}}",
      R"({"ID":"a","CREATED":5,"Owner":{"NAME":"n"}})",
      R"({"i\u0064":"a","cr\u0065ated":5,"owner":{"nam\u0065":"n"}})",
      R"({"\u0069d":"a","created":5,"\u004fwner":{"name":"n"}})",
  };
  for (const std::string& in : inputs) {
    // Going through every piece size moves the cuts across each key, the spaces after it and its
    // colon.
    for (std::size_t piece = 1; piece <= in.size(); ++piece) {
      const Decoded r = piece == in.size() ? Decode(in) : DecodeInPieces(in, piece);
      EXPECT_EQ(r.error, "") << piece << " " << in;
      EXPECT_EQ(r.entry.id, "a") << piece << " " << in;
      EXPECT_EQ(r.entry.created, 5) << piece << " " << in;
      EXPECT_EQ(r.entry.owner.name, "n") << piece << " " << in;
    }
  }
}

TEST(PullReaderTest, NestingDeeperThanTheLimitFails) {
  // The outer object is a level of its own: kMaxDepth arrays inside it go one past the limit and
  // fail, while kMaxDepth - 1 arrays land exactly on it and pass. The arrays sit in an unknown
  // member, so skipped values count towards the depth too.
  const std::string deep = std::string(kMaxDepth, '[') + std::string(kMaxDepth, ']');
  EXPECT_EQ(Decode("{\"u\":" + deep + "}").error, "exceeded max depth");
  const std::string fits = std::string(kMaxDepth - 1, '[') + std::string(kMaxDepth - 1, ']');
  EXPECT_EQ(Decode("{\"u\":" + fits + "}").error, "");
}

// Input that arrives in pieces of any size reads as the whole text does:
// strings, escapes, numbers and multi-byte characters cut anywhere.
TEST(PullReaderTest, PiecesOfAnySizeReadAsTheWholeText) {
  // The first three literals join into one input. The second input fails twice, with a mismatch
  // and then a wrong closing bracket, so failed reads are compared as well.
  const std::string inputs[] = {
      R"({"id":"m\u00e9\ud83d\ude00-\n","created":-1700000000,"tags":["\u4e2d","é"],)"
      R"("owner":{"name":"z\\","since":3},"score":0.7e-1,"active":false,)"
      R"("extra":[1,"two",{"3":null}],"owners":[{"name":"a"},null],"u":[{"v":"\""}]})",
      R"({"id":"x","created":"bad","u":[1,2})",
      "{\"id\":\"\xe4\xb8\xad\xff\"}",
  };
  for (const std::string& in : inputs) {
    const Decoded whole = Decode(in);
    for (std::size_t piece = 1; piece <= 9; ++piece) {
      const Decoded cut = DecodeInPieces(in, piece);
      EXPECT_EQ(cut.error, whole.error) << piece << " " << in;
      // These checks run after a failed read as well, so the members filled before the failure
      // must not depend on where the pieces end.
      EXPECT_EQ(cut.entry.id, whole.entry.id) << piece << " " << in;
      EXPECT_EQ(cut.entry.tags, whole.entry.tags) << piece << " " << in;
      EXPECT_EQ(cut.entry.owner.name, whole.entry.owner.name) << piece << " " << in;
      EXPECT_EQ(cut.entry.score, whole.entry.score) << piece << " " << in;
      // Stops the test if the two differ, because the sizes below are read through both optionals.
      // The elements themselves are not compared, only their number.
      ASSERT_EQ(cut.entry.extra.has_value(), whole.entry.extra.has_value()) << piece;
      if (whole.entry.extra) {
        EXPECT_EQ(cut.entry.extra->size(), whole.entry.extra->size());
      }
    }
  }
}

// The first value ends the read: nothing after it is asked for.
TEST(PullReaderTest, FirstValueModeStopsAtTheEndOfTheValue) {
  const std::string pieces[] = {R"({"id":)", R"("m"})", "never asked for"};
  std::size_t next = 0;
  PullReader reader([&](std::string* buf) {
    // EXPECT_LT records a failure but does not stop the callback, so the bound on the next line is
    // what keeps next inside the array if the reader asks too often.
    EXPECT_LT(next, 2u) << "read past the value";
    if (next >= 3) return false;
    buf->append(pieces[next++]);
    return true;
  });
  Entry e;
  EXPECT_TRUE(reader.Read(kEntryTable, &e, ParseMode::kFirstValue).ok());
  EXPECT_EQ(e.id, "m");
  // The closing brace is the last byte of the second piece, so the object is complete after
  // exactly two calls. A number would differ: only a following byte, or the end of input, shows
  // that it is over.
  EXPECT_EQ(next, 2u);
}

}  // namespace
}  // namespace tolvex::json
