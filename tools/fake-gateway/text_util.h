// Byte-level text helpers of the fake gateway: JSON string quoting and base64.
#pragma once

#include <string>
#include <string_view>

namespace fake {

// Appends `s` as a quoted JSON string. Quotes, backslashes and control bytes
// are escaped; every other byte is copied as it is, so invalid UTF-8 in `s`
// reaches the client unchanged (the fault knobs rely on that).
void AppendJsonRaw(std::string* out, std::string_view s);

// Like AppendJsonRaw, but each byte that is not part of valid UTF-8 becomes
// \ufffd, so the result is always a valid JSON document.
void AppendJsonValid(std::string* out, std::string_view s);

// Standard base64 (with padding) of `bytes`.
std::string Base64Encode(std::string_view bytes);

// Decodes standard base64; white space is ignored. Returns false on any
// other character outside the alphabet or on a bad length.
bool Base64Decode(std::string_view text, std::string* out);

// Number of runs of non-white-space ASCII bytes in `s`.
long long CountWords(std::string_view s);

}  // namespace fake
