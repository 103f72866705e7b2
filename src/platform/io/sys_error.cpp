#include "platform/io/sys_error.h"

#include <cctype>
#include <cstring>

namespace tolvex::io {

std::string ErrnoText(int err) {
  char buf[256];
  // The GNU strerror_r returns a pointer to the text, in buf or static.
  std::string s = ::strerror_r(err, buf, sizeof buf);
  // Lower the initial capital, but keep words in capitals ("RPC ...").
  if (s.size() >= 2 && std::isupper(static_cast<unsigned char>(s[0])) &&
      std::islower(static_cast<unsigned char>(s[1]))) {
    s[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(s[0])));
  }
  return s;
}

Error SysError(std::string_view op, std::string_view path, int err) {
  std::string msg(op);
  msg += ' ';
  msg += path;
  msg += ": ";
  msg += ErrnoText(err);
  return Error::Io(std::move(msg));
}

}  // namespace tolvex::io
