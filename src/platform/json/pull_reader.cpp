#include "platform/json/pull_reader.h"

#include <array>
#include <cstdint>
#include <cstring>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "platform/json/syntax.h"
#include "platform/text/unicode.h"

namespace tolvex::json {
namespace {

// Bytes that end a plain run of a string being kept: the quote, the backslash,
// control characters (an error) and the bytes of multi-byte sequences (checked).
constexpr std::array<bool, 256> kKeepStop = [] {
  std::array<bool, 256> t{};
  for (int c = 0; c < 256; ++c) t[c] = c < 0x20 || c == '"' || c == '\\' || c >= 0x80;
  return t;
}();

// The first byte in [p, end) that ends a plain run: a quote, a backslash or a
// control character, and with `keep` also a byte of a multi-byte sequence;
// `end` when there is none. Sixteen bytes at a time: on the answers of hosted
// services this scan took a fifth of a stream's decoding when it went byte by
// byte, and most strings there (keys, IDs) end within the first sixteen.
template <bool keep>
inline const char* FindStop(const char* p, const char* end) {
#if defined(__SSE2__)
  const __m128i quote = _mm_set1_epi8('"');
  const __m128i backslash = _mm_set1_epi8('\\');
  const __m128i space = _mm_set1_epi8(0x1F);
  while (end - p >= 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i control = _mm_cmpeq_epi8(_mm_max_epu8(v, space), space);
    __m128i stop =
        _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, quote), _mm_cmpeq_epi8(v, backslash)), control);
    int mask = _mm_movemask_epi8(stop);
    if (keep) mask |= _mm_movemask_epi8(v);  // the high bit: a multi-byte sequence
    if (mask != 0) return p + __builtin_ctz(static_cast<unsigned>(mask));
    p += 16;
  }
#endif
  for (; p != end; ++p) {
    const unsigned char c = static_cast<unsigned char>(*p);
    if (keep ? kKeepStop[c] : (c < 0x20 || c == '"' || c == '\\')) return p;
  }
  return end;
}

bool IsAscii(std::string_view s) {
  for (const char c : s) {
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  }
  return true;
}

char AsciiLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }

bool EqualAsciiFold(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (AsciiLower(a[i]) != AsciiLower(b[i])) return false;
  }
  return true;
}

template <typename W>
inline bool SameWord(const char* x, const char* y) {
  W u, v;
  std::memcpy(&u, x, sizeof(W));
  std::memcpy(&v, y, sizeof(W));
  return u == v;
}

// Equality of two short texts (keys), a word at a time: the last word of a
// text overlaps the one before it rather than going byte by byte.
inline bool SameBytes(std::string_view a, std::string_view b) {
  const std::size_t n = a.size();
  if (n != b.size()) return false;
  const char* x = a.data();
  const char* y = b.data();
  if (n >= 8) {
    for (std::size_t i = 0; i + 8 < n; i += 8) {
      if (!SameWord<uint64_t>(x + i, y + i)) return false;
    }
    return SameWord<uint64_t>(x + n - 8, y + n - 8);
  }
  if (n >= 4) return SameWord<uint32_t>(x, y) && SameWord<uint32_t>(x + n - 4, y + n - 4);
  for (std::size_t i = 0; i < n; ++i) {
    if (x[i] != y[i]) return false;
  }
  return true;
}

// A field's key against a member's key: exact first, then under case folding.
// The exact search starts at `*next`, the field after the one matched last,
// since members mostly come in the order of the table: one comparison then
// finds the field; *next moves on past the field found. Field keys are ASCII,
// and for two ASCII texts simple case folding is ASCII case folding, which
// keeps the length; an ASCII fold never matches a key with other bytes, for
// which the Unicode comparison follows (the Kelvin sign folds to 'k'). Unknown
// members of real answers take this path on every event: the comparisons
// test the length first, and an ASCII key of a length no field has is known
// unknown after the first pass.
const Field* SelectField(const Table& t, std::string_view key, bool ascii, std::size_t* next) {
  const std::size_t n = t.fields.size();
  bool same_length = false;
  for (std::size_t k = 0, i = *next; k < n; ++k, i = i + 1 == n ? 0 : i + 1) {
    if (t.fields[i].key.size() != key.size()) continue;
    if (SameBytes(t.fields[i].key, key)) {
      *next = i + 1 == n ? 0 : i + 1;
      return &t.fields[i];
    }
    same_length = true;
  }
  if (ascii && !same_length) return nullptr;
  for (const Field& f : t.fields) {
    if (EqualAsciiFold(f.key, key)) return &f;
  }
  if (ascii) return nullptr;
  for (const Field& f : t.fields) {
    if (text::EqualFold(f.key, key)) return &f;
  }
  return nullptr;
}

}  // namespace

PullReader::PullReader(std::string_view text) : p_(text.data()), end_(text.data() + text.size()) {}

PullReader::PullReader(Refill refill) : p_(nullptr), end_(nullptr), refill_(std::move(refill)) {}

void PullReader::StreamList(const Field* field, ElementSink sink, std::function<void()> restart) {
  streamed_ = field;
  sink_ = std::move(sink);
  restart_ = std::move(restart);
}

// Keeps the unread bytes and appends the next piece; false at the end of input.
bool PullReader::FillMore() {
  if (!refill_) return false;
  const std::size_t unread = static_cast<std::size_t>(end_ - p_);
  if (capture_ != nullptr) {
    capture_->append(capture_from_, p_ - capture_from_);
  }
  const std::size_t used = p_ == nullptr ? 0 : static_cast<std::size_t>(p_ - buf_.data());
  buf_.erase(0, used);
  const std::size_t before = buf_.size();
  while (buf_.size() == before) {
    if (!refill_(&buf_)) {
      p_ = buf_.data();
      end_ = p_ + buf_.size();
      capture_from_ = p_;
      return unread > 0 ? true : false;
    }
  }
  p_ = buf_.data();
  end_ = p_ + buf_.size();
  capture_from_ = p_;
  return true;
}

bool PullReader::Ensure(std::size_t n) {
  while (static_cast<std::size_t>(end_ - p_) < n) {
    const std::size_t have = static_cast<std::size_t>(end_ - p_);
    if (!FillMore() || static_cast<std::size_t>(end_ - p_) == have) return false;
  }
  return true;
}

Error PullReader::Read(const Table& table, void* record, ParseMode mode) {
  SkipSpace();
  if (!More()) {
    ran_out_ = true;
    return Error::Eof();
  }
  const bool read = ReadRecord(table, record, table.name);
  if (read && mode == ParseMode::kWholeInput) {
    SkipSpace();
    if (More()) Fail(Invalid("after top-level value"));
  }
  if (!syntax_.ok()) return syntax_;
  return mismatch_;
}

bool PullReader::ReadRecord(const Table& t, void* record, std::string_view name) {
  SkipSpace();
  if (!More()) return Fail(Error::UnexpectedEof());
  if (*p_ == 'n') return ReadLiteral("null");
  if (*p_ != '{') return ReadScalarForMismatch(name, "object");
  if (!Open()) return false;
  SkipSpace();
  if (More() && *p_ == '}') {
    ++p_;
    --depth_;
    return true;
  }
  std::size_t next = 0;
  for (;;) {
    const Field* f = ExpectedKey(t, next);
    if (f != nullptr) {
      next = next + 1 == t.fields.size() ? 0 : next + 1;
    } else {
      std::string_view key;
      if (!ReadKey(&key)) return false;
      f = SelectField(t, key, key_ascii_, &next);
    }
    if (f != nullptr ? !ReadField(*f, f->In(record)) : !SkipValue()) return false;
    SkipSpace();
    if (!More()) return Fail(Error::UnexpectedEof());
    if (*p_ == ',') {
      ++p_;
      continue;
    }
    if (*p_ != '}') return Fail(Invalid("after object key:value pair"));
    ++p_;
    --depth_;
    return true;
  }
}

// When the bytes at p_ are exactly `"key":` for the field at `next`, the
// field, with p_ past the colon; else nullptr, p_ unmoved. Members mostly come
// in table order and without space, and then a key costs one comparison
// instead of a scan and a search (no table holds a key twice, so the exact
// match is the field SelectField would give).
const Field* PullReader::ExpectedKey(const Table& t, std::size_t next) {
  if (next >= t.fields.size()) return nullptr;
  const Field& f = t.fields[next];
  const std::size_t n = f.key.size();
  if (static_cast<std::size_t>(end_ - p_) < n + 3 || p_[0] != '"' || p_[n + 1] != '"' ||
      p_[n + 2] != ':' || !SameBytes(std::string_view(p_ + 1, n), f.key)) {
    return nullptr;
  }
  p_ += n + 3;
  return &f;
}

// The key of the next member and its colon; p_ then stands before the value.
// *key is valid until the next read: it points into the piece at hand when
// the key holds nothing to decode and its colon follows in the same piece,
// else into key_.
bool PullReader::ReadKey(std::string_view* key) {
  SkipSpace();
  if (!More() || *p_ != '"') return Fail(Invalid("looking for beginning of object key string"));
  const char* start = p_ + 1;
  const char* stop = FindStop<true>(start, end_);
  if (stop != end_ && *stop == '"') {
    const char* q = stop + 1;
    while (q != end_ && IsJsonSpace(*q)) ++q;
    if (q != end_ && *q == ':') {
      *key = std::string_view(start, stop - start);
      key_ascii_ = true;  // the scan stops at every byte above 0x7F
      p_ = q + 1;
      return true;
    }
    key_.assign(start, stop);  // the colon may be in the next piece
    p_ = stop + 1;
  } else {
    key_.clear();
    if (!ReadString(&key_)) return false;
  }
  SkipSpace();
  if (!More() || *p_ != ':') return Fail(Invalid("after object key"));
  ++p_;
  *key = key_;
  key_ascii_ = IsAscii(key_);
  return true;
}

bool PullReader::Open() {
  if (depth_ == kMaxDepth) return Fail(Error::Decode("exceeded max depth"));
  ++depth_;
  ++p_;
  return true;
}

bool PullReader::ReadField(const Field& f, void* member) {
  SkipSpace();
  if (!More()) return Fail(Error::UnexpectedEof());
  const char c = *p_;
  if (c == 'n') {
    if (!ReadLiteral("null")) return false;
    if (f.list != nullptr) {
      f.list->reset(member);
      if (&f == streamed_ && restart_) restart_();
    }
    if (f.optional != nullptr) f.optional->reset(member);
    return true;
  }
  if (f.optional != nullptr) {
    // A value of the wrong type leaves the member as it was, absent included.
    const bool was_present = f.optional->present(member);
    const std::size_t refused = refused_;
    const bool ok = ReadValue(f, f.optional->emplace(member), c);
    if (!was_present && refused_ != refused) f.optional->reset(member);
    return ok;
  }
  return ReadValue(f, member, c);
}

// The value starting with `c` (not null) into `member`, of f's type.
bool PullReader::ReadValue(const Field& f, void* member, char c) {
  switch (f.type) {
    case FieldType::kString:
      if (c != '"') return ReadScalarForMismatch(f.key, "string");
      static_cast<std::string*>(member)->clear();
      return ReadString(static_cast<std::string*>(member));
    case FieldType::kInt64:
      if (c != '-' && !IsJsonDigit(c)) return ReadScalarForMismatch(f.key, "int64");
      if (TakePlainInteger(static_cast<int64_t*>(member))) return true;
      if (!ReadNumber()) return false;
      if (!Int64FromLiteral(number_, static_cast<int64_t*>(member))) {
        Mismatch("number " + std::string(number_), f.key, "int64");
      }
      return true;
    case FieldType::kDuration: {
      if (c != '-' && !IsJsonDigit(c)) return ReadScalarForMismatch(f.key, "int64");
      if (!ReadNumber()) return false;
      int64_t count = 0;
      if (Int64FromLiteral(number_, &count)) {
        *static_cast<std::chrono::nanoseconds*>(member) = std::chrono::nanoseconds(count);
      } else {
        Mismatch("number " + std::string(number_), f.key, "int64");
      }
      return true;
    }
    case FieldType::kDouble:
      if (c != '-' && !IsJsonDigit(c)) return ReadScalarForMismatch(f.key, "float64");
      if (!ReadNumber()) return false;
      if (!DoubleFromLiteral(number_, static_cast<double*>(member))) {
        Mismatch("number " + std::string(number_), f.key, "float64");
      }
      return true;
    case FieldType::kBool:
      if (c == 't' || c == 'f') {
        *static_cast<bool*>(member) = c == 't';
        return ReadLiteral(c == 't' ? "true" : "false");
      }
      return ReadScalarForMismatch(f.key, "bool");
    case FieldType::kRecord:
      return ReadRecord(*f.table, member, f.key);
    case FieldType::kRecordList:
    case FieldType::kStringList:
    case FieldType::kValueList:
      if (c != '[') return ReadScalarForMismatch(f.key, "list");
      return ReadList(f, member);
  }
  return SkipValue();
}

bool PullReader::ReadList(const Field& f, void* list) {
  const bool streamed = &f == streamed_;
  f.list->start(list);  // a repeated key starts the list anew
  if (streamed && restart_) restart_();
  if (!Open()) return false;
  SkipSpace();
  if (More() && *p_ == ']') {
    ++p_;
    --depth_;
    return true;
  }
  const bool drop = drop_values_ && f.type == FieldType::kValueList;
  for (;;) {
    if (drop ? !SkipValue() : !ReadElement(f, f.list->append(list))) return false;
    if (streamed) {
      Error taken = sink_(list);
      if (!taken.ok()) {
        syntax_ = std::move(taken);
        return false;
      }
    }
    SkipSpace();
    if (!More()) return Fail(Error::UnexpectedEof());
    if (*p_ == ',') {
      ++p_;
      continue;
    }
    if (*p_ != ']') return Fail(Invalid("after array element"));
    ++p_;
    --depth_;
    return true;
  }
}

bool PullReader::ReadElement(const Field& f, void* element) {
  switch (f.type) {
    case FieldType::kRecordList:
      return ReadRecord(*f.table, element, f.key);
    case FieldType::kStringList: {
      SkipSpace();
      if (!More()) return Fail(Error::UnexpectedEof());
      if (*p_ == 'n') return ReadLiteral("null");
      if (*p_ != '"') return ReadScalarForMismatch(f.key, "string");
      return ReadString(static_cast<std::string*>(element));
    }
    default:
      return ReadCaptured(static_cast<Value*>(element));
  }
}

// An arbitrary value: its bytes are checked while skipped, then parsed as a tree.
bool PullReader::ReadCaptured(Value* out) {
  SkipSpace();
  if (!More()) return Fail(Error::UnexpectedEof());
  std::string raw;
  capture_ = &raw;
  capture_from_ = p_;
  const bool ok = SkipValue();
  if (ok) raw.append(capture_from_, p_ - capture_from_);
  capture_ = nullptr;
  if (!ok) return false;
  ErrorOr<Value> parsed = Parse(raw, ParseMode::kWholeInput);
  if (!parsed.ok()) return Fail(parsed.error());  // cannot happen: already checked
  *out = std::move(parsed).value();
  return true;
}

// A value of the wrong type for `field`: records the mismatch, then reads the
// value through (its syntax still counts).
bool PullReader::ReadScalarForMismatch(std::string_view field, std::string_view type) {
  const char c = *p_;
  if (c == '-' || IsJsonDigit(c)) {
    if (!ReadNumber()) return false;
    Mismatch("number " + std::string(number_), field, type);
    return true;
  }
  const char* kind = c == '"'                 ? "string"
                     : c == '{'               ? "object"
                     : c == '['               ? "array"
                     : (c == 't' || c == 'f') ? "bool"
                                              : nullptr;
  if (kind == nullptr) return SkipValue();  // not a value: a syntax error
  if (!SkipValue()) return false;
  Mismatch(kind, field, type);
  return true;
}

bool PullReader::SkipValue() {
  SkipSpace();
  if (!More()) return Fail(Error::UnexpectedEof());
  switch (*p_) {  // a scalar needs none of the bookkeeping of containers
    case '"':
      return SkipString();
    case 'n':
      return ReadLiteral("null");
    case 't':
      return ReadLiteral("true");
    case 'f':
      return ReadLiteral("false");
    case '{':
    case '[':
      break;
    default:
      if (*p_ == '-' || IsJsonDigit(*p_)) return ReadNumber();
      return Fail(Invalid("looking for beginning of value"));
  }
  const int base = depth_;
  std::string closers;  // the closing bracket of each container open here
  for (;;) {
    SkipSpace();
    if (!More()) return Fail(Error::UnexpectedEof());
    const char c = *p_;
    bool complete = true;
    if (c == '{' || c == '[') {
      if (!Open()) return false;
      closers.push_back(c == '{' ? '}' : ']');
      SkipSpace();
      if (More() && *p_ == closers.back()) {
        ++p_;
        --depth_;
        closers.pop_back();
      } else if (c == '{') {
        std::string_view key;
        if (!ReadKey(&key)) return false;
        complete = false;
      } else {
        complete = false;
      }
    } else if (c == '"') {
      if (!SkipString()) return false;
    } else if (c == 't') {
      if (!ReadLiteral("true")) return false;
    } else if (c == 'f') {
      if (!ReadLiteral("false")) return false;
    } else if (c == 'n') {
      if (!ReadLiteral("null")) return false;
    } else if (c == '-' || IsJsonDigit(c)) {
      if (!ReadNumber()) return false;
    } else {
      return Fail(Invalid("looking for beginning of value"));
    }
    if (!complete) continue;
    // After a complete value: close what ends here, or go on to the next element.
    for (;;) {
      if (depth_ == base) return true;
      SkipSpace();
      if (!More()) return Fail(Error::UnexpectedEof());
      const bool object = closers.back() == '}';
      if (*p_ == ',') {
        ++p_;
        std::string_view key;
        if (object && !ReadKey(&key)) return false;
        break;
      }
      if (*p_ != closers.back()) {
        return Fail(Invalid(object ? "after object key:value pair" : "after array element"));
      }
      ++p_;
      --depth_;
      closers.pop_back();
    }
  }
}

// Reads the string whose opening quote is at p_ and appends its decoded contents.
bool PullReader::ReadString(std::string* out) {
  ++p_;
  const char* stop = FindStop<true>(p_, end_);
  if (stop != end_ && *stop == '"') {
    // Nothing to decode. An empty string without room gets exactly the room
    // it needs: the 100,000 IDs of a model list then take 32 bytes of heap
    // each instead of 48 (1.6 MB less at the list's peak).
    const std::size_t n = static_cast<std::size_t>(stop - p_);
    if (out->empty() && n > out->capacity()) {
      *out = std::string(p_, n);
    } else {
      out->append(p_, n);
    }
    p_ = stop + 1;
    return true;
  }
  out->append(p_, stop - p_);
  p_ = stop;
  for (;;) {
    const char* run = p_;
    p_ = FindStop<true>(p_, end_);
    out->append(run, p_ - run);
    if (p_ == end_) {
      if (!FillMore()) return Fail(Error::UnexpectedEof());
      continue;
    }
    const unsigned char c = static_cast<unsigned char>(*p_);
    if (c == '"') {
      ++p_;
      return true;
    }
    if (c == '\\') {
      if (!ParseEscape(out)) return false;
    } else if (c < 0x20) {
      return Fail(Invalid("in string literal"));
    } else {
      Ensure(4);  // a sequence cut by the end of a piece is read whole
      const text::Decoded d = text::DecodeUtf8(std::string_view(p_, end_ - p_), 0);
      if (d.valid) {
        out->append(p_, d.len);
      } else {
        text::AppendUtf8(out, text::kReplacementChar);
      }
      p_ += d.len;
    }
  }
}

// Steps over a string: only the quote, escapes and control characters matter.
bool PullReader::SkipString() {
  ++p_;
  for (;;) {
    p_ = FindStop<false>(p_, end_);
    if (p_ == end_) {
      if (!FillMore()) return Fail(Error::UnexpectedEof());
      continue;
    }
    if (*p_ == '"') {
      ++p_;
      return true;
    }
    if (*p_ != '\\') return Fail(Invalid("in string literal"));
    ignored_.clear();
    if (!ParseEscape(&ignored_)) return false;
  }
}

// Decodes the escape whose backslash is at p_.
bool PullReader::ParseEscape(std::string* out) {
  ++p_;
  if (!More()) return Fail(Error::UnexpectedEof());
  const int simple = EscapedChar(*p_);
  if (simple == kBadEscape) return Fail(Invalid("in string escape code"));
  ++p_;
  if (simple != kUnicodeEscape) {
    out->push_back(static_cast<char>(simple));
    return true;
  }
  char32_t cp = 0;
  if (!ParseHex4(&cp)) return false;
  if (IsHighSurrogate(cp)) {
    // A high surrogate pairs only with an escaped low surrogate right after it; the
    // following escape is otherwise left for the next round.
    const char32_t low = Ensure(6) ? EscapedLowSurrogate(p_) : 0;
    if (low != 0) {
      cp = CombineSurrogates(cp, low);
      p_ += 6;
    } else {
      cp = text::kReplacementChar;
    }
  }
  text::AppendUtf8(out, cp);  // a lone low surrogate becomes U+FFFD here
  return true;
}

bool PullReader::ParseHex4(char32_t* cp) {
  for (int i = 0; i < 4; ++i, ++p_) {
    if (!More()) return Fail(Error::UnexpectedEof());
    const int d = HexDigit(*p_);
    if (d < 0) return Fail(Invalid("in \\u hexadecimal character escape"));
    *cp = (*cp << 4) | static_cast<char32_t>(d);
  }
  return true;
}

// A number that ends within the piece at hand, in the usual forms (-?digits,
// with a fraction or not): taken in one go. Anything else, or one that may go
// on in the next piece, is left to ReadNumber's general path.
bool PullReader::TakePlainNumber() {
  const char* q = p_;
  if (*q == '-') ++q;
  const char* digits = q;
  while (q != end_ && IsJsonDigit(*q)) ++q;
  if (q == digits || (*digits == '0' && q - digits > 1)) return false;
  if (q != end_ && *q == '.') {
    const char* fraction = ++q;
    while (q != end_ && IsJsonDigit(*q)) ++q;
    if (q == fraction) return false;
  }
  if (q == end_ || *q == 'e' || *q == 'E') return false;
  number_ = std::string_view(p_, q - p_);
  p_ = q;
  return true;
}

// An integer of up to 18 digits that ends within the piece at hand, which
// cannot overflow: its value is made while its digits are scanned. Anything
// else is left to ReadNumber. Timestamps and indexes of every event take this.
bool PullReader::TakePlainInteger(int64_t* out) {
  const char* q = p_;
  const bool negative = *q == '-';
  if (negative) ++q;
  const char* digits = q;
  const char* limit = end_ - q > 18 ? q + 18 : end_;
  uint64_t n = 0;
  for (; q != limit; ++q) {
    const unsigned d = static_cast<unsigned char>(*q) - unsigned{'0'};
    if (d > 9) break;
    n = n * 10 + d;
  }
  if (q == digits || q == end_ || (*digits == '0' && q - digits > 1)) return false;
  if (IsJsonDigit(*q) || *q == '.' || *q == 'e' || *q == 'E') return false;
  *out = negative ? -static_cast<int64_t>(n) : static_cast<int64_t>(n);
  number_ = std::string_view(p_, q - p_);
  p_ = q;
  return true;
}

// -? (0 | [1-9][0-9]*) (. [0-9]+)? ([eE] [+-]? [0-9]+)?, kept in number_.
bool PullReader::ReadNumber() {
  if (TakePlainNumber()) return true;
  number_text_.clear();
  number_ = number_text_;
  const auto take = [&] { number_text_.push_back(*p_++); };
  const auto digits = [&] {
    while (More() && IsJsonDigit(*p_)) take();
  };
  if (*p_ == '-') {
    take();
    if (!More()) return Fail(Error::UnexpectedEof());
    if (!IsJsonDigit(*p_)) return Fail(Invalid("in numeric literal"));
  }
  if (*p_ == '0') {
    take();
  } else {
    digits();
  }
  if (More() && *p_ == '.') {
    take();
    if (!More()) return Fail(Error::UnexpectedEof());
    if (!IsJsonDigit(*p_)) return Fail(Invalid("after decimal point in numeric literal"));
    digits();
  }
  if (More() && (*p_ == 'e' || *p_ == 'E')) {
    take();
    if (More() && (*p_ == '+' || *p_ == '-')) take();
    if (!More()) return Fail(Error::UnexpectedEof());
    if (!IsJsonDigit(*p_)) return Fail(Invalid("in exponent of numeric literal"));
    digits();
  }
  number_ = number_text_;
  return true;
}

bool PullReader::ReadLiteral(std::string_view word) {
  if (static_cast<std::size_t>(end_ - p_) >= word.size() &&
      std::memcmp(p_, word.data(), word.size()) == 0) {
    p_ += word.size();
    return true;
  }
  ++p_;
  for (std::size_t i = 1; i < word.size(); ++i, ++p_) {
    if (!More()) return Fail(Error::UnexpectedEof());
    if (*p_ != word[i]) {
      return Fail(Invalid("in literal " + std::string(word) + " (expecting '" + word[i] + "')"));
    }
  }
  return true;
}

void PullReader::SkipSpaceSlow() {
  for (;;) {
    while (p_ != end_ && IsJsonSpace(*p_)) ++p_;
    if (p_ != end_ || !FillMore()) return;
  }
}

void PullReader::Mismatch(std::string_view kind, std::string_view field, std::string_view type) {
  ++refused_;
  if (!mismatch_.ok()) return;
  mismatch_ = Error::Decode("json: cannot unmarshal " + std::string(kind) + " into field \"" +
                            std::string(field) + "\" of type " + std::string(type));
}

// "invalid character 'c' <where>" for the character at p_, or "unexpected EOF" at the end.
Error PullReader::Invalid(std::string_view where) {
  if (!More()) return Error::UnexpectedEof();
  Ensure(4);
  return Error::Decode("invalid character " + QuoteChar(std::string_view(p_, end_ - p_), 0) + " " +
                       std::string(where));
}

bool PullReader::Fail(Error error) {
  if (error.Is(ErrorKind::kUnexpectedEof)) ran_out_ = true;
  syntax_ = std::move(error);
  return false;
}

}  // namespace tolvex::json
