#pragma once
// The prompt of the chat commands: the --message value, or standard input
// when that is empty and standard input is a pipe or a file.

#include <string>
#include <vector>

#include "client/records.h"
#include "platform/io/line_reader.h"

namespace tolvex::cmd {

// flag_value unchanged when it is not empty. Otherwise, when descriptor 0 is
// neither a character device (a terminal, /dev/null) nor closed, the complete
// lines of standard input (see ReadMessageLines); otherwise the empty text.
// Blocks until standard input ends or fails. Never fails.
std::string ReadMessage(const std::string& flag_value);

// The lines of src read through a 4096-byte LineReader until the first end or
// error, each kept with its line feed and joined with nothing between them,
// then trimmed of Unicode white space at both ends. The bytes that come with
// the end or the error (a last line without a line feed) are dropped.
std::string ReadMessageLines(io::ByteSource* src);

// The messages of a chat request: the system prompt first when it is not
// empty, then the user's message.
std::vector<client::Message> ChatMessages(const std::string& system, const std::string& user);

}  // namespace tolvex::cmd
