#include "platform/config/value.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <limits>

namespace tolvex::config {
namespace {

using Kind = Value::Kind;

TEST(ValueTest, TextConversion) {
  struct Case {
    const char* name;
    Value in;
    std::string want;
  } cases[] = {
      {"text", Value::String("sk-1"), "sk-1"},
      {"empty text", Value::String(""), ""},
      {"true", Value::Bool(true), "true"},
      {"false", Value::Bool(false), "false"},
      {"int", Value::Int(4000), "4000"},
      {"negative int", Value::Int(-17), "-17"},
      {"min int", Value::Int(std::numeric_limits<std::int64_t>::min()), "-9223372036854775808"},
      {"1.5", Value::Float(1.5), "1.5"},
      {"0.1", Value::Float(0.1), "0.1"},
      {"whole float", Value::Float(3.0), "3"},
      {"1e21", Value::Float(1e21), "1000000000000000000000"},
      {"1e-7", Value::Float(1e-7), "0.0000001"},
      {"1e23", Value::Float(1e23), "100000000000000000000000"},
      {"2^63", Value::Float(9223372036854775808.0), "9223372036854776000"},
      {"1.25e-3", Value::Float(1.25e-3), "0.00125"},
      {"123.456", Value::Float(123.456), "123.456"},
      {"-0", Value::Float(-0.0), "-0"},
      {"negative float", Value::Float(-2.25), "-2.25"},
      {"null", Value::Null(), ""},
      {"list", Value::List({Value::String("a")}), ""},
      {"map", Value::Of(Map()), ""},
  };
  for (const auto& c : cases) EXPECT_EQ(ToText(c.in), c.want) << c.name;
}

TEST(ValueTest, TextOfFloatsWithoutDigits) {
  EXPECT_EQ(FormatFloat(std::numeric_limits<double>::infinity()), "+Inf");
  EXPECT_EQ(FormatFloat(-std::numeric_limits<double>::infinity()), "-Inf");
  EXPECT_EQ(FormatFloat(std::nan("")), "NaN");
}

TEST(ValueTest, ExtremeFloatsKeepAllDigits) {
  std::string max = FormatFloat(std::numeric_limits<double>::max());
  EXPECT_EQ(max.size(), 309u) << max;
  EXPECT_EQ(max.substr(0, 17), "17976931348623157") << max;
  std::string tiny = FormatFloat(std::numeric_limits<double>::denorm_min());
  EXPECT_EQ(tiny.substr(0, 2), "0.") << tiny;
  EXPECT_EQ(tiny.back(), '5') << tiny;
  EXPECT_EQ(tiny.size(), 326u) << tiny;
  EXPECT_EQ(std::strtod(tiny.c_str(), nullptr), std::numeric_limits<double>::denorm_min());
}

TEST(ValueTest, BoolConversion) {
  struct Case {
    const char* name;
    Value in;
    bool want;
  } cases[] = {
      {"true", Value::Bool(true), true},
      {"false", Value::Bool(false), false},
      {"0", Value::Int(0), false},
      {"2", Value::Int(2), true},
      {"-1", Value::Int(-1), true},
      {"0.0", Value::Float(0.0), false},
      {"0.5", Value::Float(0.5), true},
      {"'1'", Value::String("1"), true},
      {"'t'", Value::String("t"), true},
      {"'T'", Value::String("T"), true},
      {"'TRUE'", Value::String("TRUE"), true},
      {"'true'", Value::String("true"), true},
      {"'True'", Value::String("True"), true},
      {"'yes'", Value::String("yes"), false},
      {"'on'", Value::String("on"), false},
      {"'tRUE'", Value::String("tRUE"), false},
      {"' true'", Value::String(" true"), false},
      {"'0'", Value::String("0"), false},
      {"'2'", Value::String("2"), false},
      {"''", Value::String(""), false},
      {"null", Value::Null(), false},
      {"list", Value::List({Value::Bool(true)}), false},
  };
  for (const auto& c : cases) EXPECT_EQ(ToBool(c.in), c.want) << c.name;
}

TEST(ValueTest, DecimalNumbers) {
  struct Case {
    std::string in;
    Kind kind;
    std::int64_t integer;
    double number;
  } cases[] = {
      {"0", Kind::kInt, 0, 0},
      {"+12", Kind::kInt, 12, 0},
      {"-12", Kind::kInt, -12, 0},
      {"007", Kind::kInt, 7, 0},
      {"9223372036854775807", Kind::kInt, INT64_MAX, 0},
      {"9223372036854775808", Kind::kFloat, 0, 9223372036854775808.0},
      {"1.5", Kind::kFloat, 0, 1.5},
      {"-.5", Kind::kFloat, 0, -0.5},
      {"5.", Kind::kFloat, 0, 5},
      {"1e3", Kind::kFloat, 0, 1000},
      {"+2.5E-1", Kind::kFloat, 0, 0.25},
      {"1e999", Kind::kFloat, 0, std::numeric_limits<double>::infinity()},
      {"-1e999", Kind::kFloat, 0, -std::numeric_limits<double>::infinity()},
      {"1e-999", Kind::kFloat, 0, 0},
  };
  for (const auto& c : cases) {
    Value v = DecimalNumber(c.in);
    ASSERT_EQ(v.kind, c.kind) << c.in;
    if (c.kind == Kind::kInt) {
      EXPECT_EQ(v.integer, c.integer) << c.in;
    } else {
      EXPECT_EQ(v.number, c.number) << c.in;
    }
  }
}

TEST(MapTest, KeysAreLowerCasedAndCaseVariantsMerge) {
  Map m;
  m.Set("API-Key", Value::String("first"));
  m.Set("verbose", Value::Bool(true));
  m.Set("api-KEY", Value::String("second"));
  ASSERT_EQ(m.size(), 2u);
  EXPECT_EQ(m.begin()->first, "api-key");
  ASSERT_NE(m.Find("Api-Key"), nullptr);
  EXPECT_EQ(m.Find("API-KEY")->text, "second");
  EXPECT_EQ(m.Find("missing"), nullptr);
  m.Set("ÄRGER", Value::Int(1));
  EXPECT_NE(m.Find("ärger"), nullptr);
}

TEST(MapTest, CopiesAreIndependent) {
  Map a;
  a.Set("k", Value::Int(1));
  Map b = a;
  b.Set("k", Value::Int(2));
  b.Set("other", Value::Int(3));
  EXPECT_EQ(a.Find("k")->integer, 1);
  EXPECT_EQ(a.Find("other"), nullptr);
  EXPECT_EQ(b.Find("k")->integer, 2);
}

}  // namespace
}  // namespace tolvex::config
