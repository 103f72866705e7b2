/*
 * Builds JSON text in one forward pass. A value call first has BeforeValue write the separator
 * owed to the enclosing container, then appends its own text to out_. The stack levels_ holds the
 * open containers, and after_key_ marks a member whose key is written but whose value is still
 * due, so keys, values and ends must arrive in nesting order. Fail records a misuse without
 * stopping the calls, so callers check error() at the end. WriteRecord drives these same calls
 * from a field table, reading each member through an untyped pointer that f.type tells it how to
 * cast.
 */
#include "platform/json/writer.h"

#include <array>
#include <charconv>
#include <cmath>
#include <cstdlib>

#include "platform/text/unicode.h"

namespace tolvex::json {
namespace {

using Kind = Value::Kind;

// Bytes that cannot be copied into a string literal as they are: the quote, the
// backslash, controls, < > &, and every byte of a multi-byte sequence (checked for
// validity and for U+2028 / U+2029).
constexpr std::array<bool, 256> kNeedsCare = [] {
  std::array<bool, 256> t{};
  for (int c = 0; c < 256; ++c) {
    // '/' (0x2F) and 0x7F stay false, so both are copied unchanged.
    t[c] = c < 0x20 || c == '"' || c == '\\' || c == '<' || c == '>' || c == '&' || c >= 0x80;
  }
  return t;
}();

// Handles bytes below 0x80 only; AppendQuoted sends longer sequences through the UTF-8 decoder
// instead.
void AppendEscapedByte(std::string* out, unsigned char c) {
  static constexpr char kHex[] = "0123456789abcdef";
  switch (c) {
    case '"':
      *out += "\\\"";
      return;
    case '\\':
      *out += "\\\\";
      return;
    case '\b':
      *out += "\\b";
      return;
    case '\f':
      *out += "\\f";
      return;
    case '\n':
      *out += "\\n";
      return;
    case '\r':
      *out += "\\r";
      return;
    case '\t':
      *out += "\\t";
      return;
    default:
      *out += "\\u00";
      out->push_back(kHex[c >> 4]);
      out->push_back(kHex[c & 0xF]);
  }
}

// Lays out the shortest round-trip digits of a finite v: plain decimal, or exponent form
// (mantissa, "e", sign, unpadded exponent) below 1e-6 and from 1e21 on.
void AppendDouble(std::string* out, double v) {
  char buf[64];
  // Without a precision argument, to_chars gives the fewest digits that read back as v; at most 24
  // characters, well inside buf.
  const auto res = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
  const std::string_view sci(buf, res.ptr - buf);  // like -1.2345e-07
  const std::size_t e = sci.find('e');
  std::string_view mantissa = sci.substr(0, e);
  // atoi needs a terminated string, hence the copy. It accepts the sign: "-07" gives -7, so the
  // padding is gone when the exponent is written again.
  const int exponent = std::atoi(std::string(sci.substr(e + 1)).c_str());

  const double abs = std::fabs(v);
  // Zero lies below 1e-6 too, but is kept out of this branch so that it prints as 0, not 0e+0.
  if (abs != 0 && (abs < 1e-6 || abs >= 1e21)) {
    *out += mantissa;
    *out += exponent < 0 ? "e-" : "e+";
    *out += std::to_string(std::abs(exponent));
    return;
  }
  // The sign comes off so that digits holds digits alone; for -0.0 it is still written, giving -0.
  if (mantissa.front() == '-') {
    out->push_back('-');
    mantissa.remove_prefix(1);
  }
  std::string digits(mantissa.substr(0, 1));
  if (mantissa.size() > 2) digits += mantissa.substr(2);  // drop the point
  // The value is 0.digits times 10^(exponent + 1): the point goes after `point` digits.
  const int point = exponent + 1;
  const int n = static_cast<int>(digits.size());
  // Three cases by where the point falls: 1.2e-04 has digits "12" and point -3, giving 0.00012;
  // 1.5e+03 has "15" and point 4, giving 1500; 1.25e+01 has "125" and point 2, giving 12.5.
  if (point <= 0) {
    *out += "0.";
    out->append(-point, '0');
    *out += digits;
  } else if (point >= n) {
    *out += digits;
    out->append(point - n, '0');
  } else {
    out->append(digits, 0, point);
    out->push_back('.');
    out->append(digits, point);
  }
}

}  // namespace

// Copies the longest stretches of plain bytes in one append each and stops only at bytes marked in
// kNeedsCare.
void AppendQuoted(std::string* out, std::string_view s) {
  out->push_back('"');
  std::size_t i = 0;
  while (i < s.size()) {
    const std::size_t run = i;
    while (i < s.size() && !kNeedsCare[static_cast<unsigned char>(s[i])]) ++i;
    out->append(s, run, i - run);
    if (i == s.size()) break;
    const unsigned char c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
      AppendEscapedByte(out, c);
      ++i;
      continue;
    }
    const text::Decoded d = text::DecodeUtf8(s, i);
    if (!d.valid) {
      *out += "\\ufffd";
    } else if (d.cp == 0x2028 || d.cp == 0x2029) {
      *out += d.cp == 0x2028 ? "\\u2028" : "\\u2029";
    } else {
      out->append(s, i, d.len);
    }
    // A valid sequence is stepped over whole, so its continuation bytes are never decoded on their
    // own. The loop ends only if d.len is at least 1, for invalid input too.
    i += d.len;
  }
  out->push_back('"');
}

Writer::Writer(Style style) : style_(style) {}

void Writer::BeginObject() { Begin(true, '{'); }
void Writer::EndObject() { End(true, '}'); }
void Writer::BeginArray() { Begin(false, '['); }
void Writer::EndArray() { End(false, ']'); }

void Writer::Key(std::string_view key) {
  // after_key_ rejects a second key while the first still waits for its value.
  if (levels_.empty() || !levels_.back().object || after_key_) {
    return Fail("json: a key is only allowed where an object expects its next member");
  }
  Level& level = levels_.back();
  // The member's comma and line break are written here, before the key, which is why BeforeValue
  // writes nothing after a key.
  if (!level.empty) out_.push_back(',');
  level.empty = false;
  NewLine(levels_.size());
  AppendQuoted(&out_, key);
  out_ += style_ == Style::kIndented ? ": " : ":";
  after_key_ = true;
}

void Writer::String(std::string_view s) {
  BeforeValue();
  AppendQuoted(&out_, s);
}

void Writer::Int64(int64_t v) {
  BeforeValue();
  // The longest int64_t, the most negative, takes 20 characters.
  char buf[24];
  const auto res = std::to_chars(buf, buf + sizeof buf, v);
  out_.append(buf, res.ptr - buf);
}

void Writer::Bool(bool v) {
  BeforeValue();
  out_ += v ? "true" : "false";
}

void Writer::Null() {
  BeforeValue();
  out_ += "null";
}

void Writer::Double(double v) {
  // Tested before BeforeValue, so a rejected number leaves no stray comma and after_key_ as it
  // was.
  if (!std::isfinite(v)) {
    return Fail(std::string("json: unsupported value: ") + (std::isnan(v) ? "NaN"
                                                            : v > 0       ? "+Inf"
                                                                          : "-Inf"));
  }
  BeforeValue();
  AppendDouble(&out_, v);
}

void Writer::Value(const json::Value& root) {
  // Each open container with the index of its next element or member.
  struct Open {
    const json::Value* v;
    std::size_t next;
  };
  // This stack replaces recursion, so deep nesting uses heap, not call stack. It holds pointers
  // into root, which must stay unchanged meanwhile.
  std::vector<Open> open;
  // Writes a scalar completely, but only opens a container and pushes it; the loop below writes
  // its contents and its end.
  const auto start = [&](const json::Value& v) {
    switch (v.kind) {
      case Kind::kNull:
        return Null();
      case Kind::kBool:
        return Bool(v.boolean);
      case Kind::kString:
        return String(v.text);
      case Kind::kNumber:
        BeforeValue();
        out_ += v.text;
        return;
      case Kind::kArray:
        BeginArray();
        open.push_back({&v, 0});
        return;
      case Kind::kObject:
        BeginObject();
        open.push_back({&v, 0});
        return;
    }
  };
  start(root);
  while (!open.empty()) {
    const json::Value& v = *open.back().v;
    // The index advances before start runs, because start may push onto open and move its entries.
    // v stays valid, as it refers to the JSON value and not to the entry.
    const std::size_t i = open.back().next++;
    if (v.kind == Kind::kArray) {
      if (i == v.items.size()) {
        EndArray();
        open.pop_back();
      } else {
        start(v.items[i]);
      }
    } else if (i == v.members.size()) {
      EndObject();
      open.pop_back();
    } else {
      // Members go out in stored order, duplicate keys included.
      Key(v.members[i].first);
      start(v.members[i].second);
    }
  }
}

// Separates the value about to be written from what came before it in its container.
void Writer::BeforeValue() {
  if (after_key_) {
    after_key_ = false;
    return;
  }
  if (levels_.empty()) {
    // Outside any container, text already in out_ means a top-level value came before.
    if (!out_.empty()) Fail("json: a document holds one top-level value");
    return;
  }
  Level& level = levels_.back();
  if (level.object) return Fail("json: a member needs its key first");
  if (!level.empty) out_.push_back(',');
  level.empty = false;
  NewLine(levels_.size());
}

void Writer::Begin(bool object, char open) {
  // Must run before the push: the comma and indent belong to the parent, and the new level would
  // otherwise count this container as its own first element.
  BeforeValue();
  out_.push_back(open);
  levels_.push_back({object});
}

void Writer::End(bool object, char close) {
  // after_key_ also blocks closing an object whose last key has no value.
  if (levels_.empty() || levels_.back().object != object || after_key_) {
    return Fail(std::string("json: unbalanced '") + close + "'");
  }
  const bool empty = levels_.back().empty;
  levels_.pop_back();
  // The level is popped first, so the closing bracket is indented like the line that opened it. An
  // empty container skips the break and stays {} or [].
  if (!empty) NewLine(levels_.size());
  out_.push_back(close);
}

void Writer::NewLine(std::size_t depth) {
  if (style_ != Style::kIndented) return;
  out_.push_back('\n');
  out_.append(2 * depth, ' ');
}

void Writer::Fail(std::string message) {
  // Keeps the first error, since later ones are often just its consequences.
  if (error_.ok()) error_ = Error::Invalid(std::move(message));
}

namespace {

// m points at the value itself; callers unwrap an optional first.
bool IsEmpty(const Field& f, const void* m) {
  switch (f.type) {
    case FieldType::kString:
      return static_cast<const std::string*>(m)->empty();
    case FieldType::kInt64:
      return *static_cast<const int64_t*>(m) == 0;
    case FieldType::kDouble:
      return *static_cast<const double*>(m) == 0;  // -0.0 too
    case FieldType::kBool:
      return !*static_cast<const bool*>(m);
    case FieldType::kDuration:
      return static_cast<const std::chrono::nanoseconds*>(m)->count() == 0;
    case FieldType::kRecord:
      // Every member counts here, whatever its own omit_empty says: one non-empty member at any
      // depth keeps the whole record.
      for (const Field& g : f.table->fields) {
        const void* gm = g.In(m);
        if (g.optional != nullptr) {
          if (!g.optional->present(gm)) continue;  // an absent member is empty
          gm = g.optional->get(gm);
        }
        if (!IsEmpty(g, gm)) return false;
      }
      return true;
    default:
      // The list types end up here. Presence is not asked first, so size must accept an absent
      // list.
      return f.list->size(m) == 0;
  }
}

}  // namespace

void WriteRecord(Writer& w, const Table& table, const void* record) {
  w.BeginObject();
  for (const Field& f : table.fields) {
    const void* m = f.In(record);
    if (f.optional != nullptr) {
      // An absent optional is dropped even without omit_empty.
      if (!f.optional->present(m)) continue;
      m = f.optional->get(m);
    }
    // Decided before Key, because a written key cannot be taken back.
    if (f.omit_empty && IsEmpty(f, m)) continue;
    w.Key(f.key);
    switch (f.type) {
      case FieldType::kString:
        w.String(*static_cast<const std::string*>(m));
        break;
      case FieldType::kInt64:
        w.Int64(*static_cast<const int64_t*>(m));
        break;
      case FieldType::kDouble:
        w.Double(*static_cast<const double*>(m));
        break;
      case FieldType::kBool:
        w.Bool(*static_cast<const bool*>(m));
        break;
      case FieldType::kDuration:
        // Durations are plain nanosecond counts: 1.5 s is written as 1500000000.
        w.Int64(static_cast<const std::chrono::nanoseconds*>(m)->count());
        break;
      case FieldType::kRecord:
        WriteRecord(w, *f.table, m);
        break;
      case FieldType::kRecordList:
      case FieldType::kStringList:
      case FieldType::kValueList: {
        // An absent list becomes null, while a present one without elements becomes [].
        if (!f.list->present(m)) {
          w.Null();
          break;
        }
        w.BeginArray();
        const std::size_t n = f.list->size(m);
        for (std::size_t i = 0; i < n; ++i) {
          const void* e = f.list->at(m, i);
          if (f.type == FieldType::kRecordList) {
            WriteRecord(w, *f.table, e);
          } else if (f.type == FieldType::kStringList) {
            w.String(*static_cast<const std::string*>(e));
          } else {
            w.Value(*static_cast<const Value*>(e));
          }
        }
        w.EndArray();
        break;
      }
    }
  }
  w.EndObject();
}

}  // namespace tolvex::json
