#pragma once
// Writing whole files.

#include <string>
#include <string_view>

#include "platform/error.h"

namespace tolvex::io {

// Writes data as the whole content of what path names (relative to the
// current folder unless absolute), following symbolic links, never replacing
// a link or a node with something else.
//
// When path names nothing yet, or a regular file with one link that this
// process owns, the data goes to a temporary file in the same folder, is
// synced and is renamed over the target, so that a failure never leaves a
// truncated or half-written file; an existing file keeps its permission bits
// and group, a new one gets 0644 less the umask. Anything else is opened and
// written in place: a FIFO (the open waits for a reader, as any writer's
// does), a device, a file with several links or another owner, a file in a
// folder where no temporary file can be made, a dangling link (the file it
// names is created). A folder is refused.
//
// No temporary file outlives the call: it has no name while it is written
// (where the system allows that) and is removed on every failure; a signal
// handler that ends the process during the call removes it with
// DiscardUnfinishedWrite. On failure the Error names the operation and the
// path as given: "open missing/dir/out.json: no such file or directory"
// ("open", "write" or "rename"). One call at a time per process.
//
// A symbolic link that another user planted in a shared folder is refused
// (CheckSharedFolderLinks), before anything is opened.
Error WriteFile(const std::string& path, std::string_view data);

// What can be told before writing of whether WriteFile(path, ...) will
// succeed: the Error it would give when a link on the way is refused, when
// path names a folder, when the file exists and cannot be written, or when it
// does not exist and its folder is missing or cannot be written; no error
// otherwise. Nothing is created or changed.
Error CheckWritable(const std::string& path);

// Removes the named temporary file of a WriteFile in progress, if there is
// one. Async-signal-safe: meant for a handler that is about to end the
// process with _exit.
void DiscardUnfinishedWrite();

namespace file_internal {
// For tests: with false, temporary files are named from the start, as on a
// file system without unnamed files. True by default.
void SetUnnamedTemporaries(bool on);
}  // namespace file_internal

}  // namespace tolvex::io
