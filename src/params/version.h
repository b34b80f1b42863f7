#pragma once
// The node's version numbers and the version text the executables show.

#include <string>
#include <string_view>

namespace ostrim::params {

inline constexpr int VersionMajor = 2;
inline constexpr int VersionMinor = 60;
inline constexpr int VersionMicro = 0;

// "2.60.0": major, two-digit minor, micro.
const std::string& Version();

// The version text, then "-" and the first 8 characters of gitCommit when it has at least 8.
std::string VersionWithCommit(std::string_view gitCommit);

// The commit identifier fixed when the program was built; empty unless the build set one.
std::string_view GitCommit();

}  // namespace ostrim::params
