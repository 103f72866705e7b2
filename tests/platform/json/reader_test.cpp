/*
 * Checks what Parse makes of JSON text: a tree of Value nodes, or an error with an exact message
 * and kind. Tables of inputs cover truncation, syntax errors, trailing text, string decoding and
 * nesting depth, with small helpers reducing a parse to its message or kind. Further tests walk
 * the returned tree, where arrays fill items, objects fill members, and strings and numbers both
 * keep their content in text. The parse mode decides only whether text after the first value is an
 * error.
 */
#include "platform/json/reader.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>

namespace tolvex::json {
namespace {

using Kind = Value::Kind;

// Returns "(ok)" on success, so accepted and rejected inputs can share one column of expected
// strings.
std::string ErrorOf(std::string_view in, ParseMode mode = ParseMode::kFirstValue) {
  const ErrorOr<Value> r = Parse(in, mode);
  return r.ok() ? "(ok)" : r.error().message();
}

// Reads error() without asking ok() first, so it is for inputs the caller expects to fail.
ErrorKind KindOf(std::string_view in, ParseMode mode = ParseMode::kFirstValue) {
  return Parse(in, mode).error().kind();
}

TEST(ReaderTest, EmptyAndTruncatedInput) {
  // Input with no value at all, empty or just whitespace, is "EOF". Once a value has begun,
  // running out is "unexpected EOF", whether that happens between tokens, inside an escape, or in
  // a number that still needs a digit, such as "1." or "1e+".
  struct Case {
    std::string in, want;
  } cases[] = {
      {"", "EOF"},
      {" \t\r\n ", "EOF"},
      {"{", "unexpected EOF"},
      {"[", "unexpected EOF"},
      {"{\"data\"", "unexpected EOF"},
      {"{\"data\":", "unexpected EOF"},
      {"{\"data\": [", "unexpected EOF"},
      {"{\"data\":[{\"id\":\"x\"}", "unexpected EOF"},
      {"{\"data\":[{\"id\":\"x\"},", "unexpected EOF"},
      {"{\"id\":\"qwe", "unexpected EOF"},
      {"[1,", "unexpected EOF"},
      {"[1", "unexpected EOF"},
      {"\"abc\\", "unexpected EOF"},
      {"\"\\u12", "unexpected EOF"},
      {"\"\\ud83d\\u12", "unexpected EOF"},
      {"\"\xe4\xbd", "unexpected EOF"},
      {"tru", "unexpected EOF"},
      {"nul", "unexpected EOF"},
      {"-", "unexpected EOF"},
      {"1.", "unexpected EOF"},
      {"1e", "unexpected EOF"},
      {"1e+", "unexpected EOF"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ErrorOf(c.in), c.want) << c.in;
    // Truncation is found before the first value is complete, so both modes must report it alike.
    EXPECT_EQ(ErrorOf(c.in, ParseMode::kWholeInput), c.want) << c.in;
    // The error kind follows from the message, which keeps the table to two columns.
    const ErrorKind want = c.want == "EOF" ? ErrorKind::kEof : ErrorKind::kUnexpectedEof;
    EXPECT_EQ(KindOf(c.in), want) << c.in;
    EXPECT_EQ(KindOf(c.in, ParseMode::kWholeInput), want) << c.in;
  }
}

TEST(ReaderTest, SyntaxErrorsNameTheCharacterAndPlace) {
  // Each message gives the offending character and what the parser was doing when it met it. A
  // valid UTF-8 sequence is shown as a whole character, while control characters and invalid bytes
  // are shown as escapes. In [01] the 0 is already a complete number, so the 1 is reported as
  // following an array element. After a comma a new value or key is required, so the closing
  // bracket itself is the invalid character in [1,] and {"a":1,}.
  struct Case {
    std::string in, want;
  } cases[] = {
      {"<!DOCTYPE html><html><body>502 Bad Gateway</body></html>",
       "invalid character '<' looking for beginning of value"},
      {"  \n<html>", "invalid character '<' looking for beginning of value"},
      {"data: {}", "invalid character 'd' looking for beginning of value"},
      {"]", "invalid character ']' looking for beginning of value"},
      {"'a'", "invalid character '\\'' looking for beginning of value"},
      {"\x01", "invalid character '\\x01' looking for beginning of value"},
      {"\xff{}", "invalid character '\\xff' looking for beginning of value"},
      {"\xc3\xa9t\xc3\xa9", "invalid character '\xc3\xa9' looking for beginning of value"},
      {"\f{}", "invalid character '\\f' looking for beginning of value"},
      {"[1,]", "invalid character ']' looking for beginning of value"},
      {"[1 2]", "invalid character '2' after array element"},
      {"[01]", "invalid character '1' after array element"},
      {"[truex]", "invalid character 'x' after array element"},
      {"{1:2}", "invalid character '1' looking for beginning of object key string"},
      {"{\"a\":1,}", "invalid character '}' looking for beginning of object key string"},
      {"{\"a\" 1}", "invalid character '1' after object key"},
      {"{\"a\":1 \"b\":2}", "invalid character '\"' after object key:value pair"},
      {"{\"a\":1]", "invalid character ']' after object key:value pair"},
      {"[1}", "invalid character '}' after array element"},
      {"\"a\nb\"", "invalid character '\\n' in string literal"},
      {"\"a\tb\"", "invalid character '\\t' in string literal"},
      {"\"\\x41\"", "invalid character 'x' in string escape code"},
      {"\"\\'\"", "invalid character '\\'' in string escape code"},
      {"\"\\u12g4\"", "invalid character 'g' in \\u hexadecimal character escape"},
      {"-x", "invalid character 'x' in numeric literal"},
      {"[-]", "invalid character ']' in numeric literal"},
      {"[1.x]", "invalid character 'x' after decimal point in numeric literal"},
      {"[1.]", "invalid character ']' after decimal point in numeric literal"},
      {"[1ex]", "invalid character 'x' in exponent of numeric literal"},
      {"[1e+]", "invalid character ']' in exponent of numeric literal"},
      {"[+1]", "invalid character '+' looking for beginning of value"},
      {"[.5]", "invalid character '.' looking for beginning of value"},
      {"trUe", "invalid character 'U' in literal true (expecting 'u')"},
      {"fals0", "invalid character '0' in literal false (expecting 'e')"},
      {"nil", "invalid character 'i' in literal null (expecting 'u')"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ErrorOf(c.in), c.want) << c.in;
    // A wrong character has a kind of its own, distinct from the two end-of-input kinds.
    EXPECT_EQ(KindOf(c.in), ErrorKind::kDecode) << c.in;
  }
}

TEST(ReaderTest, FirstValueIgnoresTheRestWholeInputRejectsIt) {
  struct Case {
    std::string in;
    std::string first_value;  // the first value written back compactly by kind
    std::string whole;        // the kWholeInput error, or "(ok)"
  } cases[] = {
      {"{\"object\":\"list\"} trailing text", "object",
       "invalid character 't' after top-level value"},
      {"{}{}", "object", "invalid character '{' after top-level value"},
      {"[1] [2]", "array", "invalid character '[' after top-level value"},
      {"123abc", "number", "invalid character 'a' after top-level value"},
      {"01", "number", "invalid character '1' after top-level value"},
      {"nullx", "null", "invalid character 'x' after top-level value"},
      {"\"s\"\n\n<html>", "string", "invalid character '<' after top-level value"},
      {" \t{\"a\":[1,2]}\r\n ", "object", "(ok)"},
      {"  null  ", "null", "(ok)"},
  };
  // The switch names each kind without a default, which lets a compiler that warns about unhandled
  // enumerators point out a new one. The return after it covers a value outside the list.
  const auto kind_name = [](Kind k) {
    switch (k) {
      case Kind::kNull:
        return "null";
      case Kind::kBool:
        return "bool";
      case Kind::kNumber:
        return "number";
      case Kind::kString:
        return "string";
      case Kind::kArray:
        return "array";
      case Kind::kObject:
        return "object";
    }
    return "?";
  };
  for (const auto& c : cases) {
    // The default mode must succeed even where text follows directly, as in 01, which reads as the
    // number 0 with a 1 left over. The same input is then parsed in whole-input mode, where that 1
    // becomes the error; trailing whitespace alone is accepted.
    const ErrorOr<Value> first = Parse(c.in);
    ASSERT_TRUE(first.ok()) << c.in << ": " << first.error().message();
    EXPECT_EQ(kind_name(first.value().kind), c.first_value) << c.in;
    EXPECT_EQ(ErrorOf(c.in, ParseMode::kWholeInput), c.whole) << c.in;
  }
}

TEST(ReaderTest, KeepsMembersInOrderWithDuplicatesAndNumbersAsWritten) {
  // The key "b" appears twice and both entries must survive, at positions 0 and 2, instead of the
  // later one replacing the earlier. Numbers are compared as text: -0.50e+2 keeps its spelling,
  // and the 23-digit integer keeps digits that a double or a 64-bit integer would lose.
  const ErrorOr<Value> r = Parse(
      R"({"b":1, "a":[true,false,null,"x"], "b":-0.50e+2, "n":{}, "e":[], "big":12345678901234567890123})");
  ASSERT_TRUE(r.ok()) << r.error().message();
  const Value& v = r.value();
  ASSERT_EQ(v.kind, Kind::kObject);
  // Guards the fixed indexes used below, which would run past the end of a shorter list.
  ASSERT_EQ(v.members.size(), 6u);
  const char* keys[] = {"b", "a", "b", "n", "e", "big"};
  for (std::size_t i = 0; i < 6; ++i) EXPECT_EQ(v.members[i].first, keys[i]) << i;

  EXPECT_EQ(v.members[0].second.kind, Kind::kNumber);
  EXPECT_EQ(v.members[0].second.text, "1");
  const Value& a = v.members[1].second;
  ASSERT_EQ(a.kind, Kind::kArray);
  ASSERT_EQ(a.items.size(), 4u);
  EXPECT_EQ(a.items[0].kind, Kind::kBool);
  EXPECT_TRUE(a.items[0].boolean);
  EXPECT_EQ(a.items[1].kind, Kind::kBool);
  EXPECT_FALSE(a.items[1].boolean);
  EXPECT_EQ(a.items[2].kind, Kind::kNull);
  EXPECT_EQ(a.items[3].kind, Kind::kString);
  EXPECT_EQ(a.items[3].text, "x");
  EXPECT_EQ(v.members[2].second.text, "-0.50e+2");
  EXPECT_EQ(v.members[3].second.kind, Kind::kObject);
  EXPECT_TRUE(v.members[3].second.members.empty());
  EXPECT_EQ(v.members[4].second.kind, Kind::kArray);
  EXPECT_TRUE(v.members[4].second.items.empty());
  EXPECT_EQ(v.members[5].second.text, "12345678901234567890123");
}

// Siblings and cousins at several depths must each land in their own container.
TEST(ReaderTest, NestedContainersKeepTheirOwnElements) {
  // The top level has four items: the mixed array, the number 7, an object holding an empty array,
  // and an array holding one empty array. Inside the first, "j" comes after two nested closings,
  // so it shows that the parser returns to the right object once inner containers end.
  const ErrorOr<Value> r = Parse(R"([[1,[2,3],{"k":[4,{"m":5}],"j":6}],7,{"x":[]},[[]]])");
  ASSERT_TRUE(r.ok()) << r.error().message();
  const Value& v = r.value();
  ASSERT_EQ(v.items.size(), 4u);
  const Value& first = v.items[0];
  ASSERT_EQ(first.items.size(), 3u);
  EXPECT_EQ(first.items[0].text, "1");
  ASSERT_EQ(first.items[1].items.size(), 2u);
  EXPECT_EQ(first.items[1].items[1].text, "3");
  const Value& obj = first.items[2];
  ASSERT_EQ(obj.members.size(), 2u);
  EXPECT_EQ(obj.members[0].first, "k");
  ASSERT_EQ(obj.members[0].second.items.size(), 2u);
  EXPECT_EQ(obj.members[0].second.items[0].text, "4");
  EXPECT_EQ(obj.members[0].second.items[1].members[0].first, "m");
  EXPECT_EQ(obj.members[0].second.items[1].members[0].second.text, "5");
  // "j" must be the second member of the outer object, not a member of the {"m":5} object that
  // closed just before it.
  EXPECT_EQ(obj.members[1].first, "j");
  EXPECT_EQ(obj.members[1].second.text, "6");
  EXPECT_EQ(v.items[1].text, "7");
  EXPECT_EQ(v.items[2].members[0].second.kind, Kind::kArray);
  // [[]] is an array with one item, and that item is an array with none; the two levels must not
  // be merged.
  ASSERT_EQ(v.items[3].items.size(), 1u);
  EXPECT_TRUE(v.items[3].items[0].items.empty());
}

TEST(ReaderTest, AcceptsEveryNumberFormOfTheGrammar) {
  for (const char* in : {"0", "-0", "7", "-12", "0.5", "-0.0", "1e5", "1E5", "1e+5", "1e-5",
                         "2.5E-10", "123456789012345678901234567890"}) {
    // The brackets make each number end at a following character instead of at the end of input.
    const ErrorOr<Value> r = Parse(std::string("[") + in + "]", ParseMode::kWholeInput);
    ASSERT_TRUE(r.ok()) << in << ": " << r.error().message();
    // The text must match the input exactly, so 1E5 is not rewritten as 1e5 and -0 keeps its sign.
    EXPECT_EQ(r.value().items[0].text, in) << in;
  }
}

TEST(ReaderTest, DecodesStrings) {
  struct Case {
    std::string in, want;
  } cases[] = {
      {R"("plain")", "plain"},
      {R"("\"\\\/\b\f\n\r\t")", "\"\\/\b\f\n\r\t"},
      {R"("\u0041\u00e9\u4f60\u597D")", "A\xc3\xa9你好"},
      {R"("\u0000")", std::string(1, '\0')},
      {R"("\ud83d\ude00")", "\xf0\x9f\x98\x80"},
      {R"("\uD83D\uDE00!")", "\xf0\x9f\x98\x80!"},
      {R"("\ud83d")", "\xef\xbf\xbd"},
      {R"("\ud83dx")", "\xef\xbf\xbdx"},
      {R"("\ud83d\u0041")",
       "\xef\xbf\xbd"
       "A"},
      {R"("\ud83d\n")", "\xef\xbf\xbd\n"},
      {R"("\ude00")", "\xef\xbf\xbd"},
      {R"("\ude00\ud83d")", "\xef\xbf\xbd\xef\xbf\xbd"},
      {R"("\ud83d\ud83d\ude00")", "\xef\xbf\xbd\xf0\x9f\x98\x80"},
      {"\"你好，世界\"", "你好，世界"},
      {"\"a\xff"
       "b\"",
       "a\xef\xbf\xbd"
       "b"},
      {"\"\xe4\xbd\"", "\xef\xbf\xbd\xef\xbf\xbd"},                  // truncated sequence
      {"\"\xc0\xaf\"", "\xef\xbf\xbd\xef\xbf\xbd"},                  // overlong '/'
      {"\"\xed\xa0\x80\"", "\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd"},  // encoded surrogate
      {"\"\xf4\x90\x80\x80\"", "\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd"},  // > U+10FFFF
      {"\"\xf0\x9f\x98\x80\x7f\"", "\xf0\x9f\x98\x80\x7f"},
  };
  for (const auto& c : cases) {
    // Whole-input mode also proves that the string ended at its closing quote, with nothing left
    // behind.
    const ErrorOr<Value> r = Parse(c.in, ParseMode::kWholeInput);
    ASSERT_TRUE(r.ok()) << c.in << ": " << r.error().message();
    EXPECT_EQ(r.value().kind, Kind::kString) << c.in;
    EXPECT_EQ(r.value().text, c.want) << c.in;
    // Keys go through the same decoding.
    const ErrorOr<Value> obj = Parse("{" + c.in + ":0}");
    ASSERT_TRUE(obj.ok()) << c.in << ": " << obj.error().message();
    EXPECT_EQ(obj.value().members.at(0).first, c.want) << c.in;
  }
}

// Long plain runs are scanned a word at a time; a special byte at any offset of a word
// must still be seen.
TEST(ReaderTest, FindsSpecialBytesAtEveryOffsetOfALongString) {
  struct Case {
    std::string raw, decoded;  // as written inside the quotes, and as read
  } cases[] = {
      {"\\n", "\n"},
      {"\\\"", "\""},
      {"\\\\", "\\"},
      {"\xc3\xa9", "\xc3\xa9"},
      {"\xff", "\xef\xbf\xbd"},
      {"\x80", "\xef\xbf\xbd"},
      {" !#[]~\x7f", " !#[]~\x7f"},  // neighbours of the special bytes are plain
  };
  for (const auto& c : cases) {
    // Offsets 0 to 23 move the special bytes through each position of an eight-byte word three
    // times over.
    for (std::size_t offset = 0; offset < 24; ++offset) {
      const std::string pad(offset, 'a');
      // The 17 plain bytes after the special one are longer than two eight-byte words, so the scan
      // has to pick up again correctly after handling it.
      const std::string tail(17, 'b');
      const ErrorOr<Value> r = Parse("\"" + pad + c.raw + tail + "\"");
      ASSERT_TRUE(r.ok()) << c.raw << " at " << offset;
      EXPECT_EQ(r.value().text, pad + c.decoded + tail) << c.raw << " at " << offset;
    }
  }
  // The same offsets for the three other ways a plain run can stop: a control character, the
  // closing quote, and the end of the input.
  for (std::size_t offset = 0; offset < 24; ++offset) {
    const std::string pad(offset, 'a');
    // The control byte is a literal of its own because the b after it would otherwise be read as
    // part of the \x escape.
    EXPECT_EQ(ErrorOf("\"" + pad + "\x1f" + "bbbbbbbbbbbbbbbb\""),
              "invalid character '\\x1f' in string literal")
        << offset;
    // If the closing quote were missed, the first string would run on into the second, and the
    // text after it would no longer parse.
    EXPECT_EQ(ErrorOf("[\"" + pad + "\",\"next\"]   "), "(ok)") << offset;
    // Without a closing quote the scan has to stop exactly at the end of the input, also when
    // fewer bytes remain than a full word.
    EXPECT_EQ(ErrorOf("\"" + pad), "unexpected EOF") << offset;
  }
}

// Repeats open, places leaf once, then repeats close: Nested(2, "[", "1", "]") is [[1]]. An empty
// close leaves the containers unclosed, which the depth test uses.
std::string Nested(std::size_t depth, std::string_view open, std::string_view leaf,
                   std::string_view close) {
  std::string s;
  for (std::size_t i = 0; i < depth; ++i) s += open;
  s += leaf;
  for (std::size_t i = 0; i < depth; ++i) s += close;
  return s;
}

TEST(ReaderTest, DepthIsCappedAtTenThousandLevels) {
  // Only containers count as levels, so kMaxDepth arrays around the number 1 are still accepted
  // and one more is not. Arrays and objects share the count: 50000 repeats of an object holding an
  // array make 100000 levels. The last two inputs are never closed, yet must report the depth and
  // not the end of input, so the cap has to apply while containers are being opened.
  struct Case {
    std::string name, in, want;
  } cases[] = {
      {"arrays at the cap", Nested(kMaxDepth, "[", "1", "]"), "(ok)"},
      {"objects at the cap", Nested(kMaxDepth, "{\"k\":", "1", "}"), "(ok)"},
      {"arrays past the cap", Nested(kMaxDepth + 1, "[", "", "]"), "exceeded max depth"},
      {"objects past the cap", Nested(kMaxDepth + 1, "{\"k\":", "1", "}"), "exceeded max depth"},
      {"100000 open brackets", std::string(100000, '['), "exceeded max depth"},
      {"100000 mixed opens", Nested(50000, "{\"a\":[", "", ""), "exceeded max depth"},
  };
  // Prints the case name on failure, since the inputs are far too long to be useful in a message.
  for (const auto& c : cases) EXPECT_EQ(ErrorOf(c.in, ParseMode::kWholeInput), c.want) << c.name;
}

// The deepest value Parse returns must also be safe to destroy on a worker thread, whose
// stack the recursive destructor runs on.
TEST(ReaderTest, DeepestValuesDestroyOnAWorkerThread) {
  // Both inputs reach exactly kMaxDepth levels. The object form repeats one time fewer because its
  // leaf {} is itself a container and adds the last level.
  for (const std::string& in :
       {Nested(kMaxDepth, "[", "", "]"), Nested(kMaxDepth - 1, "{\"k\":", "{}", "}")}) {
    std::thread worker([&in] {
      // The result is local to the lambda, so its destructor runs on the worker's stack before the
      // thread ends.
      ErrorOr<Value> r = Parse(in);
      ASSERT_TRUE(r.ok()) << r.error().message();
      std::size_t depth = 0;
      // Walks down with a pointer instead of recursion, counting one level per container through
      // its first child. Both inputs end in an empty container, which is counted before the break,
      // so the total equals the cap.
      for (const Value* v = &r.value(); v->kind != Kind::kNull;) {
        ++depth;
        if (v->kind == Kind::kArray) {
          if (v->items.empty()) break;
          v = &v->items[0];
        } else {
          if (v->members.empty()) break;
          v = &v->members[0].second;
        }
      }
      EXPECT_EQ(depth, static_cast<std::size_t>(kMaxDepth));
    });
    // Joining inside the loop keeps the captured reference to the input valid for the whole life
    // of the thread.
    worker.join();
  }
}

}  // namespace
}  // namespace tolvex::json
