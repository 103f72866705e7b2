#pragma once
// Error values for failed system calls.

#include <string>
#include <string_view>

#include "platform/error.h"

namespace tolvex::io {

// The system's reason for errno value err, lower-case first as in
// "no such file or directory" or "permission denied".
std::string ErrnoText(int err);

// "<op> <path>: <reason>", like "open out/r.json: no such file or directory".
Error SysError(std::string_view op, std::string_view path, int err);

}  // namespace tolvex::io
