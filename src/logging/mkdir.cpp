/*
 * Makes a directory path from the top down by recursing on the parent before creating the last
 * component, so an error names the level that failed.
 */
#include "logging/mkdir.h"

#include <cerrno>
#include <cstring>
#include <string>
#include <sys/stat.h>

#include "base/format.h"

namespace ostrim::logging {

ostrim::Error MkdirAll(std::string_view path, mode_t mode) {
  const std::string p(path);
  struct stat st {};
  if (::stat(p.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return {};
    return Errorf("mkdir %s: %s", p, std::strerror(ENOTDIR));
  }
  // Parents first.
  std::size_t end = p.size();
  while (end > 1 && p[end - 1] == '/') --end;
  // Trailing slashes are left out of the search: "/a/b/" gives end 4 and slash 2, so the parent is
  // "/a" and not "/a/b".
  const std::size_t slash = p.rfind('/', end - 1);
  if (slash != std::string::npos && slash > 0) {
    if (ostrim::Error err = MkdirAll(std::string_view(p).substr(0, slash), mode)) return err;
  }
  if (::mkdir(p.c_str(), mode) != 0) {
    // Saved first because the stat below may overwrite errno.
    const int err = errno;
    // Someone else may have made it meanwhile.
    if (::stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return {};
    return Errorf("mkdir %s: %s", p, std::strerror(err));
  }
  return {};
}

}  // namespace ostrim::logging
