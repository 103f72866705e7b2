// The JSON reader on arbitrary bytes, in both modes and with an element
// sink. Besides not crashing, what it reads must survive a round trip through
// the writer: the compact and the indented text both read back to the same
// document, and writing that again changes nothing.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_check.h"
#include "platform/json/reader.h"
#include "platform/json/writer.h"

namespace {

using tolvex::fuzz::Check;
using tolvex::json::ParseMode;

std::string Write(const tolvex::json::Value& v, tolvex::json::Writer::Style style) {
  tolvex::json::Writer w(style);
  w.Value(v);
  Check(w.error().ok(), "a parsed value cannot be written", w.error().message());
  return w.str();
}

bool AllSpace(std::string_view s) {
  return s.find_first_not_of(" \t\r\n") == std::string_view::npos;
}

// The element-by-element read must give what the plain read gives once each
// element handed to the sink is put back into its member's array, and fail
// the same way.
void CheckElementSink(std::string_view in, ParseMode mode,
                      const tolvex::Result<tolvex::json::Value>& plain) {
  struct Handed {
    std::size_t member;
    std::string key;
    tolvex::json::Value element;
  };
  std::vector<Handed> handed;
  auto streamed = tolvex::json::Parse(
      in, mode, [&](std::size_t member, std::string_view key, tolvex::json::Value&& element) {
        handed.push_back({member, std::string(key), std::move(element)});
      });
  Check(streamed.ok() == plain.ok(), "the element sink changes whether the text reads",
        plain.ok() ? "" : plain.error().message(), streamed.ok() ? "" : streamed.error().message());
  if (!plain.ok()) {
    Check(streamed.error().message() == plain.error().message(),
          "the element sink changes the error", plain.error().message(),
          streamed.error().message());
    return;
  }
  tolvex::json::Value rebuilt = std::move(streamed).value();
  for (Handed& h : handed) {
    Check(rebuilt.kind == tolvex::json::Value::Kind::kObject && h.member < rebuilt.members.size(),
          "an element handed over for a member that is not there", h.key);
    auto& [key, value] = rebuilt.members[h.member];
    Check(key == h.key, "an element handed over under another key", key, h.key);
    Check(value.kind == tolvex::json::Value::Kind::kArray,
          "an element of a member that is no array", key);
    value.items.push_back(std::move(h.element));
  }
  Check(Write(rebuilt, tolvex::json::Writer::Style::kCompact) ==
            Write(plain.value(), tolvex::json::Writer::Style::kCompact),
        "the elements handed over do not make up the document");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view in(reinterpret_cast<const char*>(data), size);
  auto first = tolvex::json::Parse(in, ParseMode::kFirstValue);
  auto whole = tolvex::json::Parse(in, ParseMode::kWholeInput);
  CheckElementSink(in, ParseMode::kFirstValue, first);
  CheckElementSink(in, ParseMode::kWholeInput, whole);

  if (!first.ok()) {
    // The whole-input mode reads the same value first, so it fails the same way.
    Check(!whole.ok(), "whole-input mode accepts what first-value mode rejects");
    Check(whole.error().message() == first.error().message(), "the two modes fail differently",
          first.error().message(), whole.error().message());
    Check((first.error().message() == "EOF") == AllSpace(in), "EOF for input that is not blank",
          first.error().message());
    return 0;
  }
  const std::string compact = Write(first.value(), tolvex::json::Writer::Style::kCompact);
  if (whole.ok()) {
    Check(Write(whole.value(), tolvex::json::Writer::Style::kCompact) == compact,
          "the two modes read different values");
  } else {
    Check(whole.error().message().find("after top-level value") != std::string::npos,
          "whole-input mode fails inside a value that first-value mode read",
          whole.error().message());
  }

  auto again = tolvex::json::Parse(compact, ParseMode::kWholeInput);
  Check(again.ok(), "the compact text does not read back", compact,
        again.ok() ? "" : again.error().message());
  Check(Write(again.value(), tolvex::json::Writer::Style::kCompact) == compact,
        "the compact text reads back to another value", compact);

  const std::string indented = Write(first.value(), tolvex::json::Writer::Style::kIndented);
  auto from_indented = tolvex::json::Parse(indented, ParseMode::kWholeInput);
  Check(from_indented.ok(), "the indented text does not read back", indented);
  Check(Write(from_indented.value(), tolvex::json::Writer::Style::kCompact) == compact,
        "the indented text reads back to another value", indented);
  return 0;
}
