/*
 * Formats the version numbers once into a shared text and adds a shortened commit identifier on
 * request.
 */
#include "params/version.h"

#include "base/format.h"

#ifndef OSTRIM_GIT_COMMIT
#define OSTRIM_GIT_COMMIT ""
#endif

namespace ostrim::params {

const std::string& Version() {
  // %02d pads the minor number: 2, 5 and 0 would give "2.05.0".
  static const std::string text = Sprintf("%d.%02d.%d", VersionMajor, VersionMinor, VersionMicro);
  return text;
}

std::string VersionWithCommit(std::string_view gitCommit) {
  std::string v = Version();
  // A shorter identifier is left out whole, not added in part.
  if (gitCommit.size() >= 8) {
    v += "-";
    v += gitCommit.substr(0, 8);
  }
  return v;
}

std::string_view GitCommit() { return OSTRIM_GIT_COMMIT; }

}  // namespace ostrim::params
