#pragma once
// Symbolic links planted in shared folders.

#include <string>

#include "platform/error.h"

namespace tolvex::io {

// Fails when opening path would follow a symbolic link that sits in a world-writable sticky folder
// (a shared /tmp) and belongs neither to this process's user nor to the folder's owner: another
// user may have put it there to make this process write where that user cannot. The kernel
// refuses such links itself where protected_symlinks is on; this holds where it is off. Every
// link on the way is checked, in the folders and at the end, up to 40 links. A path that names
// nothing, or cannot be examined, passes: opening it reports that. The Error, of kind kIo, reads
// "open PATH: permission denied (symbolic link LINK belongs to another user in a shared folder)".
Error CheckSharedFolderLinks(const std::string& path);

}  // namespace tolvex::io
