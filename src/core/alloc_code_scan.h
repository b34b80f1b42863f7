#pragma once
// The code hashes of an allocation read straight from its JSON text, for start-up: no decoded
// accounts, no copies of the text, the code's hex streamed into the hasher. Only text in the
// plain form the built-in files use is taken; for anything else the answer is "not plain" and
// the caller decodes the allocation in full, whose rules and errors stay the reference.

#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "common/address.h"
#include "common/hash.h"

namespace ostrim::core {

using CodeHashes = std::vector<std::pair<common::Address, common::Hash>>;

// The Keccak-256 of the code of every account with code, in text order; nullopt when the text is
// not plainly an allocation: anything but one object keyed by distinct addresses whose values
// are objects with the keys "constructor", "code", "storage", "balance", "nonce", "secretKey"
// (each at most once, "balance" required), each a string in its canonical hex or decimal form
// (storage an object of hex words), without escapes. A hashing failure ends the process.
std::optional<CodeHashes> scanAllocCodeHashes(std::string_view json);

}  // namespace ostrim::core
