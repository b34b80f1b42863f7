#pragma once
// The network specifications compiled into the program.

#include <span>
#include <string_view>

#include "base/error.h"

namespace ostrim::params {

struct EmbeddedFile {
  std::string_view name;  // "chainspecs/mainnet.json"
  std::string_view data;
};

// Every embedded specification, in file-name order.
std::span<const EmbeddedFile> chainspecFiles();

// The contents of the named file of a set, or "open NAME: file does not exist".
Result<std::string_view> openEmbedded(std::span<const EmbeddedFile> files, std::string_view name);

}  // namespace ostrim::params
