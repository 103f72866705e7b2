#pragma once
// Writing whole files.

#include <string>
#include <string_view>

#include "platform/error.h"

namespace tolvex::io {

// Replaces the content of the file at path (relative to the current folder
// unless absolute) with data, so that a failure never leaves a truncated or
// half-written file: the data goes to a temporary file in the same folder,
// is synced, and is renamed over the target. A new file gets permission bits
// 0644 less the umask; an existing one keeps its bits. A symbolic link is
// followed, so the file it names is replaced. On failure the temporary file
// is gone and the Error names the operation and the path as given:
// "open missing/dir/out.json: no such file or directory" ("open", "write" or
// "rename").
Error WriteFile(const std::string& path, std::string_view data);

}  // namespace tolvex::io
