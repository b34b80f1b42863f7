/*
 * Works out where the ethash datasets belong, from the environment or the user database; it only
 * builds the path and does not create the directory.
 */
#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

#include "common/paths/paths.h"
#include "eth/ethconfig/ethconfig.h"

namespace ostrim::eth::ethconfig {

std::string homeDir() {
  if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') return home;
  const long size = sysconf(_SC_GETPW_R_SIZE_MAX);
  // sysconf gives -1 when the system names no limit, hence the fallback size.
  std::vector<char> buf(size > 0 ? static_cast<std::size_t>(size) : 16384);
  passwd pw{};
  passwd* found = nullptr;
  if (getpwuid_r(getuid(), &pw, buf.data(), buf.size(), &found) == 0 && found != nullptr &&
      found->pw_dir != nullptr) {
    // pw_dir points into buf, so the name is copied into the returned string before buf goes.
    return found->pw_dir;
  }
  return {};
}

std::string ethashDatasetDir(std::string_view home, std::string_view xdgDataHome) {
  if (!xdgDataHome.empty()) return common::paths::Join({xdgDataHome, "ostrim-ethash"});
  return common::paths::Join({home, ".local/share/ostrim-ethash"});
}

}  // namespace ostrim::eth::ethconfig
