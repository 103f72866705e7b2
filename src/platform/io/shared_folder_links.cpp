#include "platform/io/shared_folder_links.h"

#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <deque>
#include <string_view>

namespace tolvex::io {
namespace {

// As the kernel's own bound on links followed in one lookup.
constexpr int kMostLinks = 40;

// The names of path's parts in order, without empty ones and ".".
void PushParts(std::string_view path, std::deque<std::string>* parts) {
  std::deque<std::string> mine;
  while (!path.empty()) {
    const std::size_t slash = path.find('/');
    const std::string_view part = path.substr(0, slash);
    if (!part.empty() && part != ".") mine.emplace_back(part);
    if (slash == std::string_view::npos) break;
    path.remove_prefix(slash + 1);
  }
  parts->insert(parts->begin(), mine.begin(), mine.end());
}

// True when a link owned by `owner` in `folder` is one the rule refuses to follow.
bool Refused(const struct stat& folder, uid_t owner) {
  const bool shared = (folder.st_mode & S_ISVTX) != 0 && (folder.st_mode & S_IWOTH) != 0;
  return shared && owner != ::geteuid() && owner != folder.st_uid;
}

}  // namespace

Error CheckSharedFolderLinks(const std::string& path) {
  // `done` names the folder reached so far, through no link: a link met is replaced by its
  // target's parts, so ".." after it goes up from where the link points, as in the kernel.
  std::string done = !path.empty() && path[0] == '/' ? "" : ".";
  std::deque<std::string> rest;
  PushParts(path, &rest);
  int links = 0;
  while (!rest.empty()) {
    const std::string here = done + "/" + rest.front();
    rest.pop_front();
    struct stat st;
    if (::lstat(here.c_str(), &st) != 0) return Error::Ok();
    if (!S_ISLNK(st.st_mode)) {
      done = here;
      continue;
    }
    struct stat folder;
    const std::string folder_name = done.empty() ? "/" : done;
    if (::stat(folder_name.c_str(), &folder) == 0 && Refused(folder, st.st_uid)) {
      const std::string link = here.starts_with("./") ? here.substr(2) : here;
      return Error::Io("open " + path + ": permission denied (symbolic link " + link +
                       " belongs to another user in a shared folder)");
    }
    if (++links > kMostLinks) return Error::Ok();
    char target[PATH_MAX];
    const ssize_t n = ::readlink(here.c_str(), target, sizeof target);
    if (n <= 0 || static_cast<std::size_t>(n) >= sizeof target) return Error::Ok();
    const std::string_view to(target, static_cast<std::size_t>(n));
    if (to[0] == '/') done.clear();
    PushParts(to, &rest);
  }
  return Error::Ok();
}

}  // namespace tolvex::io
