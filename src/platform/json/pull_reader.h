#pragma once
// The record reader: pulls tokens from the bytes and fills a record through its
// table, without building a tree (only members that hold arbitrary values get
// one). Reading rules: a key selects a field by its exact form, failing that
// under simple case folding; unknown members are skipped (still checked for
// syntax); null and absent members leave a field as it is, except that null
// makes a list absent; a value of the wrong type is a mismatch that fails the
// read once the rest of the value has been read. A syntax error anywhere in
// the value wins over a mismatch.
//
// Errors are those of Parse (reader.h) at the same byte: "EOF", "unexpected
// EOF", "exceeded max depth", "invalid character 'c' ..."; a mismatch reads
// json: cannot unmarshal <kind> into field "<field>" of type <type>, the kind
// being string, bool, array, object, or number followed by its literal.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "platform/error.h"
#include "platform/json/reader.h"
#include "platform/json/syntax.h"
#include "platform/json/table.h"

namespace tolvex::json {

// Appends more input to *buf; false at the end of the input (*buf untouched).
using Refill = std::function<bool(std::string* buf)>;

// Receives the list member that holds the one element just read, and empties
// it; a failed Error stops the read with that error.
using ElementSink = std::function<Error(void* list)>;

class PullReader {
 public:
  // Reads `text`, which must outlive the reader.
  explicit PullReader(std::string_view text);
  // Reads what `refill` supplies, as it arrives: memory holds one piece of
  // input at a time, plus the values being kept.
  explicit PullReader(Refill refill);

  // Elements of the list `field` of the top-level record go to `sink` as soon
  // as each is complete instead of staying in the list; `restart` runs where
  // the list starts anew (each time the member is read, null included).
  void StreamList(const Field* field, ElementSink sink, std::function<void()> restart);

  // Members that hold arbitrary values (FieldType::kValueList) are checked
  // and counted as present, but their elements are not kept: for readers that
  // never look at them, which spares building their trees.
  void DropArbitraryValues() { drop_values_ = true; }

  // Reads one value into `record` (kFirstValue: nothing after it is read).
  // The record must start empty.
  Error Read(const Table& table, void* record, ParseMode mode);

  // After a failed Read: true when the input ended before the value did
  // ("EOF" or "unexpected EOF").
  bool ran_out() const { return ran_out_; }

 private:
  bool More() { return p_ != end_ || FillMore(); }
  bool FillMore();
  bool Ensure(std::size_t n);

  bool ReadField(const Field& f, void* member);
  bool ReadValue(const Field& f, void* member, char c);
  bool ReadRecord(const Table& t, void* record, std::string_view name);
  bool ReadList(const Field& f, void* list);
  bool ReadElement(const Field& f, void* element);
  bool ReadCaptured(Value* out);
  bool ReadString(std::string* out);
  bool SkipString();
  bool ReadNumber();
  bool TakePlainNumber();
  bool TakePlainInteger(int64_t* out);
  bool ReadLiteral(std::string_view word);
  bool ReadScalarForMismatch(std::string_view field, std::string_view type);
  bool SkipValue();
  bool Open();
  bool ReadKey(std::string_view* key);
  const Field* ExpectedKey(const Table& t, std::size_t next);
  bool ParseEscape(std::string* out);
  bool ParseHex4(char32_t* cp);
  void SkipSpace() {
    if (p_ != end_ && !IsJsonSpace(*p_)) return;  // compact text has no space to skip
    SkipSpaceSlow();
  }
  void SkipSpaceSlow();
  void Mismatch(std::string_view kind, std::string_view field, std::string_view type);
  Error Invalid(std::string_view where);
  bool Fail(Error error);

  const char* p_;
  const char* end_;
  Refill refill_;
  std::string buf_;                 // the current piece, when reading from refill_
  std::string* capture_ = nullptr;  // collects the bytes read from capture_from_ on
  const char* capture_from_ = nullptr;
  int depth_ = 0;
  std::string key_;          // a key that had to be decoded or was cut by a piece
  bool key_ascii_ = true;    // the last key read holds ASCII bytes only
  std::string ignored_;      // what an escape in a skipped string decodes to
  std::string_view number_;  // the last number literal read, in the piece or in number_text_
  std::string number_text_;  // a number literal read across pieces
  const Field* streamed_ = nullptr;
  ElementSink sink_;
  std::function<void()> restart_;
  Error syntax_ = Error::Ok();
  Error mismatch_ = Error::Ok();
  std::size_t refused_ = 0;  // values refused for their type so far, the first one in mismatch_
  bool ran_out_ = false;
  bool drop_values_ = false;
};

// Reads `text` into a new record of type T through `table`.
template <typename T>
ErrorOr<T> ReadRecord(std::string_view text, const Table& table, ParseMode mode) {
  T record;
  PullReader reader(text);
  Error err = reader.Read(table, &record, mode);
  if (!err.ok()) return err;
  return record;
}

}  // namespace tolvex::json
