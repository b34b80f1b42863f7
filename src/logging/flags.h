#pragma once
// The ten logging flags as plain data, so that the command-line layer can turn them into its own
// flag objects without this package depending on it. None has an alias, an environment variable
// or a category.

#include <array>
#include <span>
#include <string_view>

namespace ostrim::logging {

struct FlagDef {
  enum class Kind { Bool, String };
  std::string_view name;
  Kind kind;
  std::string_view usage;
  // The default text; for boolean flags "false".
  std::string_view defaultValue;
  std::span<const std::string_view> aliases;  // always empty
};

inline constexpr FlagDef LogJsonFlag{"log.json", FlagDef::Kind::Bool,
                                     "Format console logs with JSON", "false", {}};
inline constexpr FlagDef LogConsoleJsonFlag{"log.console.json", FlagDef::Kind::Bool,
                                            "Format console logs with JSON", "false", {}};
inline constexpr FlagDef LogDirJsonFlag{"log.dir.json", FlagDef::Kind::Bool,
                                        "Format file logs with JSON", "false", {}};
inline constexpr FlagDef LogDirDisableFlag{"log.dir.disable", FlagDef::Kind::Bool,
                                           "disable disk logging", "false", {}};
inline constexpr FlagDef LogBlockDelayFlag{"log.delays", FlagDef::Kind::Bool,
                                           "Enable block delay logging", "false", {}};
inline constexpr FlagDef LogVerbosityFlag{"verbosity", FlagDef::Kind::String,
                                          "Set the log level for console logs", "info", {}};
inline constexpr FlagDef LogConsoleVerbosityFlag{"log.console.verbosity", FlagDef::Kind::String,
                                                 "Set the log level for console logs", "info", {}};
inline constexpr FlagDef LogDirPathFlag{"log.dir.path", FlagDef::Kind::String,
                                        "Path to store user and error logs to disk", "", {}};
inline constexpr FlagDef LogDirPrefixFlag{"log.dir.prefix", FlagDef::Kind::String,
                                          "The file name prefix for logs stored to disk", "", {}};
inline constexpr FlagDef LogDirVerbosityFlag{"log.dir.verbosity", FlagDef::Kind::String,
                                             "Set the log verbosity for logs stored to disk",
                                             "info", {}};

// All ten, in the order above.
inline constexpr std::array<FlagDef, 10> kLoggingFlags{
    LogJsonFlag,      LogConsoleJsonFlag,      LogDirJsonFlag, LogDirDisableFlag,
    LogBlockDelayFlag, LogVerbosityFlag,       LogConsoleVerbosityFlag,
    LogDirPathFlag,   LogDirPrefixFlag,        LogDirVerbosityFlag,
};

// The node's data-directory flag, read by name but defined elsewhere.
inline constexpr std::string_view kDataDirFlagName = "datadir";

}  // namespace ostrim::logging
