/*
 * Reads a single YAML document into a Map in three stages: a pass that just counts parser events,
 * a load into yaml-cpp nodes, and a conversion into Value. The counting has to come first, because
 * the load would build a node for each event without a bound. The conversion has its own limits on
 * values and depth, since aliases can make a small node graph stand for a huge tree. Plain scalars
 * are typed by their spelling, tagged ones by their tag. Exceptions are turned into errors in
 * ParseYaml.
 */
#include "platform/config/yaml_reader.h"

#include <yaml-cpp/eventhandler.h>
#include <yaml-cpp/yaml.h>

#include <cmath>
#include <exception>
#include <sstream>
#include <string>

namespace tolvex::config {
namespace {

// Limits the values after aliases are expanded, and through kMaxEvents also the events of the
// first pass.
constexpr std::size_t kMaxValues = 100000;
// What the "!!" shorthand expands to, so "!!int" arrives as this prefix followed by "int".
constexpr std::string_view kCoreTag = "tag:yaml.org,2002:";

bool AllOf(std::string_view s, bool (*pred)(char)) {
  // An empty run does not match, so callers can demand at least one digit without a check of their
  // own.
  if (s.empty()) return false;
  for (char c : s) {
    if (!pred(c)) return false;
  }
  return true;
}

bool IsDec(char c) { return c >= '0' && c <= '9'; }
bool IsOct(char c) { return c >= '0' && c <= '7'; }
bool IsHex(char c) { return IsDec(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// Removes one sign at most; "+-1" keeps its '-' and then fails the digit test.
std::string_view WithoutSign(std::string_view s) {
  if (!s.empty() && (s.front() == '-' || s.front() == '+')) s.remove_prefix(1);
  return s;
}

bool IsNullForm(std::string_view s) {
  return s.empty() || s == "~" || s == "null" || s == "Null" || s == "NULL";
}

// [-+]?[0-9]+
bool IsDecimalInt(std::string_view s) { return AllOf(WithoutSign(s), IsDec); }

// [-+]?(\.[0-9]+|[0-9]+(\.[0-9]*)?)([eE][-+]?[0-9]+)?
bool IsDecimalFloat(std::string_view s) {
  s = WithoutSign(s);
  std::size_t e = s.find_first_of("eE");
  std::string_view mantissa = s.substr(0, e);
  // The exponent may have a sign of its own. "1e" is refused because its digit run is empty.
  if (e != std::string_view::npos && !IsDecimalInt(s.substr(e + 1))) return false;
  std::size_t dot = mantissa.find('.');
  if (dot == std::string_view::npos) return AllOf(mantissa, IsDec);
  std::string_view whole = mantissa.substr(0, dot);
  std::string_view frac = mantissa.substr(dot + 1);
  // A lone "." is refused here, as digits are needed on one side at least; "1." and ".5" both
  // pass.
  if (whole.empty()) return AllOf(frac, IsDec);
  return AllOf(whole, IsDec) && (frac.empty() || AllOf(frac, IsDec));
}

// The value of an unsigned octal or hexadecimal digit run; beyond 64 bits a
// float of the same magnitude.
Value BasedInteger(std::string_view digits, int base) {
  std::uint64_t u = 0;
  double d = 0;
  bool overflow = false;
  for (char c : digits) {
    // Setting bit 0x20 lower-cases an ASCII letter, so 'F' and 'f' both give 15.
    int digit = IsDec(c) ? c - '0' : (c | 0x20) - 'a' + 10;
    d = d * base + digit;
    // Checked before the multiplication, which would wrap silently. Once the flag is set u no
    // longer matters, because d has followed the magnitude all along.
    if (u > (UINT64_MAX - digit) / base) overflow = true;
    u = u * base + digit;
  }
  // 0xFFFFFFFFFFFFFFFF fits the unsigned type but not the signed one, so it becomes a float as
  // well.
  if (overflow || u > static_cast<std::uint64_t>(INT64_MAX)) return Value::Float(d);
  return Value::Int(static_cast<std::int64_t>(u));
}

bool ResolveBool(std::string_view s, Value* out) {
  // Only these spellings count; "yes", "no", "on" and "off" remain text.
  if (s == "true" || s == "True" || s == "TRUE") {
    *out = Value::Bool(true);
  } else if (s == "false" || s == "False" || s == "FALSE") {
    *out = Value::Bool(false);
  } else {
    return false;
  }
  return true;
}

bool ResolveInt(std::string_view s, Value* out) {
  // A leading zero does not mean octal: "010" is 10, while "0o10" is 8. The prefixed forms take no
  // sign, so "-0x10" is not an integer.
  if (IsDecimalInt(s)) {
    *out = DecimalNumber(s);
  } else if (s.size() > 2 && s.substr(0, 2) == "0o" && AllOf(s.substr(2), IsOct)) {
    *out = BasedInteger(s.substr(2), 8);
  } else if (s.size() > 2 && s.substr(0, 2) == "0x" && AllOf(s.substr(2), IsHex)) {
    *out = BasedInteger(s.substr(2), 16);
  } else {
    return false;
  }
  return true;
}

bool ResolveFloat(std::string_view s, Value* out) {
  std::string_view unsigned_part = WithoutSign(s);
  if (unsigned_part == ".inf" || unsigned_part == ".Inf" || unsigned_part == ".INF") {
    *out = Value::Float(s.front() == '-' ? -HUGE_VAL : HUGE_VAL);
  } else if (s == ".nan" || s == ".NaN" || s == ".NAN") {
    *out = Value::Float(std::nan(""));
  } else if (IsDecimalFloat(s)) {
    *out = DecimalNumber(s);
    // An integer-shaped literal read as a float keeps being a float.
    if (out->kind == Value::Kind::kInt) *out = Value::Float(static_cast<double>(out->integer));
  } else {
    return false;
  }
  return true;
}

// A plain scalar by the core schema: null, bool, int, float, else text.
Value ResolvePlain(const std::string& s) {
  Value v;
  if (IsNullForm(s)) return Value::Null();
  // Integers are tried before floats because IsDecimalFloat also accepts "12", which would
  // otherwise lose its integer kind.
  if (ResolveBool(s, &v) || ResolveInt(s, &v)) return v;
  if (ResolveFloat(s, &v)) return v;
  return Value::String(s);
}

// One instance serves one document, as its value count runs through the whole conversion and is
// not reset.
class Converter {
 public:
  ErrorOr<Value> Convert(const YAML::Node& node, int depth) {
    // An aliased node is counted again at each place it appears. Six anchored lists, the first of
    // ten scalars and each later one of ten aliases to the list before, already stand for a
    // million scalars.
    if (++values_ > kMaxValues) return Error::Decode("yaml: document expands to too many values");
    if (depth > kMaxNesting) return Error::Decode("yaml: nesting too deep");
    switch (node.Type()) {
      case YAML::NodeType::Scalar:
        return Scalar(node);
      case YAML::NodeType::Sequence:
        return Sequence(node, depth);
      case YAML::NodeType::Map: {
        ErrorOr<Map> m = MapOf(node, depth);
        if (!m.ok()) return m.error();
        return Value::Of(std::move(m).value());
      }
      case YAML::NodeType::Null:
        // An empty value tagged "!!str" is an empty text, which counts as set, whereas a null lets
        // a setting fall back to its default.
        return node.Tag() == std::string(kCoreTag) + "str" ? Value::String("") : Value::Null();
      case YAML::NodeType::Undefined:
        break;
    }
    return Value::Null();
  }

  ErrorOr<Map> MapOf(const YAML::Node& node, int depth) {
    Map m;
    for (const auto& kv : node) {
      if (!kv.first.IsScalar() && !kv.first.IsNull()) {
        // yaml-cpp counts lines from 0.
        return Error::Decode("yaml: line " + std::to_string(kv.first.Mark().line + 1) +
                             ": mapping key is not a scalar");
      }
      ErrorOr<Value> v = Convert(kv.second, depth + 1);
      if (!v.ok()) return v.error();
      // Keys are taken as written and not resolved, so 1 and "1" are the same key. A null key is
      // stored under the empty string, and a repeated key keeps the later value.
      m.Set(kv.first.IsNull() ? std::string() : kv.first.Scalar(), std::move(v).value());
    }
    return m;
  }

 private:
  ErrorOr<Value> Scalar(const YAML::Node& node) {
    const std::string& tag = node.Tag();
    const std::string& s = node.Scalar();
    // yaml-cpp tags an untagged plain scalar "?" and a quoted one "!". A quoted "true" thus
    // reaches the next line and stays text.
    if (tag == "?") return ResolvePlain(s);
    if (tag.compare(0, kCoreTag.size(), kCoreTag) != 0) return Value::String(s);
    std::string_view type = std::string_view(tag).substr(kCoreTag.size());
    Value v;
    bool ok = true;
    if (type == "null") {
      // On success v is still the default Value, which is null.
      ok = IsNullForm(s);
    } else if (type == "bool") {
      ok = ResolveBool(s, &v);
    } else if (type == "int") {
      ok = ResolveInt(s, &v);
    } else if (type == "float") {
      // Integer forms go first so that "!!float 0x10" is accepted; the next line then makes it
      // 16.0.
      ok = ResolveInt(s, &v) || ResolveFloat(s, &v);
      if (ok && v.kind == Value::Kind::kInt) v = Value::Float(static_cast<double>(v.integer));
    } else {
      // Core tags without a rule here, "!!str" among them, keep the scalar's text.
      v = Value::String(s);
    }
    if (!ok) {
      return Error::Decode("yaml: line " + std::to_string(node.Mark().line + 1) + ": cannot read " +
                           std::string(s) + " as !!" + std::string(type));
    }
    return v;
  }

  ErrorOr<Value> Sequence(const YAML::Node& node, int depth) {
    std::vector<Value> items;
    for (const auto& item : node) {
      ErrorOr<Value> v = Convert(item, depth + 1);
      if (!v.ok()) return v.error();
      items.push_back(std::move(v).value());
    }
    return Value::List(std::move(items));
  }

  std::size_t values_ = 0;
};

// Counts parser events and gives up past any count that a document within
// kMaxValues can produce: values, as many keys and container ends, and the
// document's own two.
class EventCounter : public YAML::EventHandler {
 public:
  // Not derived from std::exception, so it cannot be mistaken for a parser error by a handler for
  // those.
  struct TooMany {};

  void OnDocumentStart(const YAML::Mark&) override { Count(); }
  void OnDocumentEnd() override { Count(); }
  void OnNull(const YAML::Mark&, YAML::anchor_t) override { Count(); }
  void OnAlias(const YAML::Mark&, YAML::anchor_t) override { Count(); }
  void OnScalar(const YAML::Mark&, const std::string&, YAML::anchor_t,
                const std::string&) override {
    Count();
  }
  void OnSequenceStart(const YAML::Mark&, const std::string&, YAML::anchor_t,
                       YAML::EmitterStyle::value) override {
    Count();
  }
  void OnSequenceEnd() override { Count(); }
  void OnMapStart(const YAML::Mark&, const std::string&, YAML::anchor_t,
                  YAML::EmitterStyle::value) override {
    Count();
  }
  void OnMapEnd() override { Count(); }

 private:
  // A value gives one event for itself, at most one for its key and at most one for its container
  // end: 3 * 100000 + 2 = 300002. An alias is a single event here however much it stands for; the
  // Converter limits that expansion.
  static constexpr std::size_t kMaxEvents = 3 * kMaxValues + 2;
  void Count() {
    // The callbacks return nothing, so throwing is how the parser is stopped midway.
    if (++events_ > kMaxEvents) throw TooMany{};
  }
  std::size_t events_ = 0;
};

// yaml-cpp 0.7 never ends on some malformed input (a document that begins
// with ","): it emits events, each a new node, until memory runs out. So the
// events are counted in a first pass, and LoadAll runs only on text whose
// events end. Syntax errors surface here as YAML::Exception.
bool EventsEnd(const std::string& text) {
  std::istringstream in(text);
  YAML::Parser parser(in);
  EventCounter counter;
  try {
    // The same counter runs across all documents of the stream, so many small documents are
    // bounded too.
    while (parser.HandleNextDocument(counter)) {
    }
  } catch (const EventCounter::TooMany&) {
    return false;
  }
  return true;
}

ErrorOr<Map> ParseDocuments(std::string_view text) {
  const std::string whole(text);
  if (!EventsEnd(whole)) return Error::Decode("yaml: document expands to too many values");
  std::vector<YAML::Node> docs = YAML::LoadAll(whole);
  if (docs.empty()) return Map();
  if (docs.size() > 1) return Error::Decode("yaml: more than one document");
  const YAML::Node& top = docs.front();
  // A null document means no settings rather than an error, just like a text without documents.
  if (top.IsNull()) return Map();
  if (!top.IsMap()) return Error::Decode("yaml: the top level is not a mapping");
  Converter converter;
  // The top mapping is depth 1 and bypasses Convert, so it is not counted as a value; its entries
  // are converted at depth 2.
  return converter.MapOf(top, 1);
}

}  // namespace

ErrorOr<Map> ParseYaml(std::string_view text) {
  try {
    return ParseDocuments(text);
  } catch (const YAML::Exception& e) {
    // The library's message already names its source and position, so no prefix is added. This
    // handler must come first, as YAML::Exception derives from std::exception.
    return Error::Decode(e.what());
  } catch (const std::exception& e) {
    return Error::Decode(std::string("yaml: ") + e.what());
  }
}

}  // namespace tolvex::config
