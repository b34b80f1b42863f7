#pragma once
// Public network data built into the program: the genesis allocation files and the gnosis token
// contract's code.

#include <span>
#include <string_view>

#include "params/chainspec_files.h"

namespace ostrim::core {

// Every built-in allocation file ("allocs/mainnet.json", ...), in file-name order. The bor
// devnet's and the development network's files are there only when the build had them.
std::span<const params::EmbeddedFile> allocFiles();

// The gnosis token contract's code before its rewrite, as "0x" hex text; empty when the build
// had no copy of it.
std::string_view gnosisTokenOldCodeHex();
// The code the gnosis network installs in its place at the rewrite block, as "0x" hex text.
std::string_view gnosisTokenNewCodeHex();

}  // namespace ostrim::core
