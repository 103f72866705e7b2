#include "cmd/message.h"

#include <unistd.h>

#include "platform/io/stdin.h"
#include "platform/text/unicode.h"

namespace tolvex::cmd {

namespace {
// The reader's buffer; lines longer than this are still read whole.
constexpr std::size_t kStdinBuffer = 4096;
}  // namespace

std::string ReadMessageLines(io::ByteSource* src) {
  io::LineReader reader(src, kStdinBuffer);
  std::string joined;
  for (;;) {
    io::Line line = reader.ReadLine();
    if (line.status != io::Line::Status::kLine) break;
    joined += line.text;
  }
  return std::string(text::TrimSpace(joined));
}

std::string ReadMessage(const std::string& flag_value) {
  if (!flag_value.empty()) return flag_value;
  // A closed or unexaminable descriptor counts as no input at all.
  Result<bool> is_device = io::IsCharDevice(STDIN_FILENO);
  if (!is_device.ok() || is_device.value()) return "";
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
