/*
 * Builds the prompt of a chat request. ReadMessage settles on the flag's text or descriptor 0,
 * handing the latter to ReadMessageLines, which joins lines under a byte limit and trims them;
 * ChatMessages then wraps the text for the request.
 */
#include "cmd/message.h"

#include <unistd.h>

#include "platform/io/stdin.h"
#include "platform/text/unicode.h"

namespace tolvex::cmd {

namespace {
// The reader's buffer; lines longer than this are still read whole.
constexpr std::size_t kStdinBuffer = 4096;
}  // namespace

ErrorOr<std::string> ReadMessageLines(io::ByteSource* src, std::size_t limit) {
  io::LineReader reader(src, kStdinBuffer, limit);
  std::string joined;
  for (;;) {
    io::Line line = reader.ReadLine();
    if (line.status == io::Line::Status::kTooLong) return Error::TooLarge(kMessageTooLong);
    if (line.status == io::Line::Status::kError) break;
    // joined never exceeds limit, so this subtraction cannot wrap. With limit 10 and 8 bytes
    // joined, a line of 2 bytes fits and one of 3 fails.
    if (line.text.size() > limit - joined.size()) return Error::TooLarge(kMessageTooLong);
    joined += line.text;
    // Tested after the append, so a last line without a line feed is kept.
    if (line.status == io::Line::Status::kEnd) break;
  }
  return std::string(text::TrimSpace(joined));
}

ErrorOr<std::string> ReadMessage(const std::string& flag_value) {
  if (!flag_value.empty()) return flag_value;
  // A closed or unexaminable descriptor counts as no input at all.
  ErrorOr<bool> is_device = io::IsCharDevice(STDIN_FILENO);
  if (!is_device.ok() || is_device.value()) return std::string();
  io::FdSource stdin_source(STDIN_FILENO);
  return ReadMessageLines(&stdin_source);
}

std::vector<client::Message> ChatMessages(const std::string& system, const std::string& user) {
  std::vector<client::Message> messages;
  if (!system.empty()) messages.push_back({"system", system});
  messages.push_back({"user", user});
  return messages;
}

}  // namespace tolvex::cmd
