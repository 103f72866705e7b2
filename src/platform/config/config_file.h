#pragma once
// Finding and reading the configuration file on disk.

#include <string>
#include <string_view>
#include <vector>

#include "platform/error.h"

namespace tolvex::config {

// The first existing path that is not a directory among, for each directory
// of dirs in turn, dir/name.EXT for each EXT of kConfigTypes in order and
// then dir/name itself; each path is the directory joined with the file name
// and cleaned. A path whose status cannot be read (missing, no permission, a
// dangling link) counts as absent. Empty when nothing is found or name is
// empty.
std::string FindConfigFile(const std::vector<std::string>& dirs, std::string_view name);

// The whole content of the file at path. The Error names the operation and
// the path: "open /x/y: No such file or directory".
Result<std::string> ReadWholeFile(const std::string& path);

}  // namespace tolvex::config
