// The JSON reader on arbitrary bytes, in both modes. Besides not crashing, what it reads must
// survive a round trip through the writer: the compact and the indented text both read back to the
// same document, and writing that again changes nothing.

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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view in(reinterpret_cast<const char*>(data), size);
  auto first = tolvex::json::Parse(in, ParseMode::kFirstValue);
  auto whole = tolvex::json::Parse(in, ParseMode::kWholeInput);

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
