#pragma once
// Finding and reading the configuration file on disk.

#include <cstddef>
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

// The most a configuration file may hold: 1 MiB, thousands of times what its
// three settings need, and small enough that a file that is far too large
// (or never ends) is refused before it costs memory.
inline constexpr std::size_t kConfigFileLimit = std::size_t{1} << 20;

// The whole content of the regular file at path, at most limit bytes. Only a
// regular file is read: anything else (a FIFO, a device, a directory) fails
// as unreadable without being waited on, since it is opened without blocking
// and checked before the first read. The Error names the operation and the
// path: "open /x/y: No such file or directory", "read /x/f: not a regular
// file". A file of more than limit bytes fails with *too_large set (it is
// false after every other outcome): "read /x/f: larger than 1 MiB".
ErrorOr<std::string> ReadWholeFile(const std::string& path, std::size_t limit, bool* too_large);

}  // namespace tolvex::config
