#pragma once
// The prompt of the chat commands: the --message value, or standard input
// when that is empty and standard input is a pipe or a file.

#include <cstddef>
#include <string>
#include <vector>

#include "client/records.h"
#include "platform/error.h"
#include "platform/io/line_reader.h"

namespace tolvex::cmd {

// The most standard input may hold for one prompt: 16 MiB, several times the
// largest context window of the gateway's models, so no real prompt meets it,
// while `yes | tolvex-cli call m` ends at once instead of growing for ever.
inline constexpr std::size_t kMessageLimit = std::size_t{16} << 20;

// The line both chat commands print in red when standard input holds more
// than kMessageLimit bytes.
inline constexpr char kMessageTooLong[] = "错误: 从stdin读取的消息超过 16 MiB 上限";

// flag_value unchanged when it is not empty. Otherwise, when descriptor 0 is
// neither a character device (a terminal, /dev/null) nor closed, the message
// of standard input (see ReadMessageLines); otherwise the empty text. Blocks
// until standard input ends or fails, or the limit is crossed.
ErrorOr<std::string> ReadMessage(const std::string& flag_value);

// The lines of src read through a 4096-byte LineReader until the end or the
// first error, joined as they came (each keeps its line feed), then trimmed
// of Unicode white space at both ends. At a clean end the bytes after the
// last line feed count as a final line; after a read error only the
// complete lines count. Fails with kMessageTooLong as soon as more than
// limit bytes have come, without reading the rest.
ErrorOr<std::string> ReadMessageLines(io::ByteSource* src, std::size_t limit = kMessageLimit);

// The messages of a chat request: the system prompt first when it is not
// empty, then the user's message.
std::vector<client::Message> ChatMessages(const std::string& system, const std::string& user);

}  // namespace tolvex::cmd
