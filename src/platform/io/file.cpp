#include "platform/io/file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "platform/io/shared_folder_links.h"
#include "platform/io/sys_error.h"

namespace tolvex::io {
namespace {

// The name of the temporary file that exists right now, for
// DiscardUnfinishedWrite; a signal handler reads it, so it is a fixed buffer
// published through a lock-free flag.
static_assert(std::atomic<bool>::is_always_lock_free);
char g_temp_name[PATH_MAX + 64];
std::atomic<bool> g_temp_named{false};

void Publish(const std::string& name) {
  if (name.size() >= sizeof g_temp_name) return;  // too long to be made anyway
  std::memcpy(g_temp_name, name.c_str(), name.size() + 1);
  g_temp_named.store(true);
}

void Unpublish() { g_temp_named.store(false); }

std::atomic<bool> g_unnamed_allowed{true};

// The folder part of path ("." when there is none).
std::string FolderOf(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// A name next to target that nothing has yet, the first time; each call
// gives another.
std::string TempName(const std::string& target) {
  static std::atomic<unsigned> counter{0};
  const std::size_t slash = target.find_last_of('/');
  const std::string base = slash == std::string::npos ? target : target.substr(slash + 1);
  return FolderOf(target) + "/." + base + ".tmp" + std::to_string(::getpid()) + "-" +
         std::to_string(counter.fetch_add(1));
}

bool WriteAll(int fd, std::string_view data) {
  while (!data.empty()) {
    const ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (n == 0) errno = EIO;
      return false;
    }
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

// Syncs the folder so that the rename itself survives a crash; best effort.
void SyncFolder(const std::string& target) {
  const int fd = ::open(FolderOf(target).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

// A file being written next to its target, to be renamed over it: without a
// name while it is written (O_TMPFILE), or named from the start and
// published for DiscardUnfinishedWrite. Removed unless it replaced the target.
class TempFile {
 public:
  // Returns false (errno set) when no such file can be made in target's folder.
  bool Create(const std::string& target, bool unnamed) {
    target_ = target;
    if (unnamed) {
      if (!g_unnamed_allowed.load()) return false;
      fd_ = ::open(FolderOf(target).c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0644);
      return fd_ >= 0;
    }
    for (int attempt = 0; attempt < 100; ++attempt) {
      std::string name = TempName(target);
      // Published first: a signal right after the file is made must find it.
      Publish(name);
      fd_ = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
      if (fd_ >= 0) {
        name_ = std::move(name);
        return true;
      }
      const int err = errno;
      Unpublish();
      errno = err;
      if (err != EEXIST) return false;
    }
    return false;
  }
  ~TempFile() {
    if (fd_ >= 0) ::close(fd_);
    if (!name_.empty()) {
      ::unlink(name_.c_str());
      Unpublish();
    }
  }

  int fd() const { return fd_; }

  // Gives an unnamed file its name next to the target, through /proc (which
  // needs no privilege); false with errno set. A named file has one already.
  bool Name() {
    if (!name_.empty()) return true;
    const std::string proc = "/proc/self/fd/" + std::to_string(fd_);
    for (int attempt = 0; attempt < 100; ++attempt) {
      std::string name = TempName(target_);
      // Published first: a signal between the link and the rename must find it.
      Publish(name);
      if (::linkat(AT_FDCWD, proc.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0) {
        name_ = std::move(name);
        return true;
      }
      const int err = errno;
      Unpublish();
      errno = err;
      if (err != EEXIST) return false;
    }
    return false;
  }

  // Closes the named file and renames it over the target; false with errno set.
  bool Replace() {
    const int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0) return false;
    if (::rename(name_.c_str(), target_.c_str()) != 0) return false;
    Unpublish();
    name_.clear();
    SyncFolder(target_);
    return true;
  }

 private:
  std::string target_;
  std::string name_;  // empty while the file has no name
  int fd_ = -1;
};

Error WriteInPlace(const std::string& path, std::string_view data) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOCTTY, 0644);
  if (fd < 0) return SysError("open", path, errno);
  struct stat st;
  const bool regular = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
  // Only a regular file is synced: a device or a FIFO may refuse it.
  if (!WriteAll(fd, data) || (regular && ::fsync(fd) != 0)) {
    const int err = errno;
    ::close(fd);
    return SysError("write", path, err);
  }
  if (::close(fd) != 0 && regular) return SysError("write", path, errno);
  return Error::Ok();
}

// One write through a temporary file renamed over target; old is the
// target's status when it exists. Falls back to writing path in place when
// no temporary file can be made there or given the target's group. *again
// is set, with nothing done, when an unnamed file cannot be made or named
// (the file system or /proc cannot do it) and a named one may do instead.
Error RenameAttempt(const std::string& path, const std::string& target, const struct stat* old,
                    std::string_view data, bool unnamed, bool* again) {
  *again = false;
  TempFile temp;
  if (!temp.Create(target, unnamed)) {
    if (unnamed) *again = true;
    return unnamed ? Error::Ok() : WriteInPlace(path, data);
  }
  if (old != nullptr) {
    ::fchmod(temp.fd(), old->st_mode & 07777);
    struct stat mine;
    if (::fstat(temp.fd(), &mine) == 0 && mine.st_gid != old->st_gid &&
        ::fchown(temp.fd(), static_cast<uid_t>(-1), old->st_gid) != 0) {
      return WriteInPlace(path, data);
    }
  }
  if (!WriteAll(temp.fd(), data) || ::fsync(temp.fd()) != 0) return SysError("write", path, errno);
  if (!temp.Name()) {
    if (unnamed && errno != EEXIST) {
      *again = true;
      return Error::Ok();
    }
    return SysError("rename", path, errno);
  }
  if (!temp.Replace()) return SysError("rename", path, errno);
  return Error::Ok();
}

Error WriteByRename(const std::string& path, const std::string& target, const struct stat* old,
                    std::string_view data) {
  bool again = false;
  Error err = RenameAttempt(path, target, old, data, /*unnamed=*/true, &again);
  if (!again) return err;
  return RenameAttempt(path, target, old, data, /*unnamed=*/false, &again);
}

}  // namespace

Error WriteFile(const std::string& path, std::string_view data) {
  if (path.empty()) return SysError("open", path, ENOENT);  // as open(2) answers
  if (Error refused = CheckSharedFolderLinks(path); !refused.ok()) return refused;
  struct stat link;
  const bool is_link = ::lstat(path.c_str(), &link) == 0 && S_ISLNK(link.st_mode);
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) {
    if (errno != ENOENT) return SysError("open", path, errno);
    // A dangling link: opening it creates the file it names.
    if (is_link) return WriteInPlace(path, data);
    return WriteByRename(path, path, nullptr, data);
  }
  if (S_ISDIR(st.st_mode)) return SysError("open", path, EISDIR);
  const bool replaceable = S_ISREG(st.st_mode) && st.st_nlink == 1 && st.st_uid == ::geteuid();
  if (!replaceable) return WriteInPlace(path, data);
  // A read-only file is refused, as an open for writing would refuse it.
  if (::faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) != 0) {
    return SysError("open", path, errno);
  }
  std::string target = path;
  if (is_link) {
    char resolved[PATH_MAX];
    if (::realpath(path.c_str(), resolved) == nullptr) return SysError("open", path, errno);
    target = resolved;
  }
  return WriteByRename(path, target, &st, data);
}

Error CheckWritable(const std::string& path) {
  if (path.empty()) return SysError("open", path, ENOENT);
  if (Error refused = CheckSharedFolderLinks(path); !refused.ok()) return refused;
  struct stat st;
  if (::stat(path.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return SysError("open", path, EISDIR);
    if (::faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) != 0) {
      return SysError("open", path, errno);
    }
    return Error::Ok();
  }
  if (errno != ENOENT) return SysError("open", path, errno);
  // A new file is made in the folder: it must be there, be a folder, and take new names.
  if (::faccessat(AT_FDCWD, FolderOf(path).c_str(), W_OK | X_OK, AT_EACCESS) != 0) {
    return SysError("open", path, errno);
  }
  return Error::Ok();
}

void DiscardUnfinishedWrite() {
  if (g_temp_named.load()) ::unlink(g_temp_name);
}

namespace file_internal {
void SetUnnamedTemporaries(bool on) { g_unnamed_allowed.store(on); }
}  // namespace file_internal

}  // namespace tolvex::io
