#pragma once
// Reading a network specification: a chain configuration in its JSON form, with the bor engine's
// settings built from its "bor" object when it has one.

#include <memory>
#include <span>
#include <string_view>

#include "base/error.h"
#include "chain/config.h"
#include "params/chainspec_files.h"

namespace ostrim::params {

// The configuration of the named file of a set. Errors: "Could not open chainspec for %s: %v",
// "Could not parse chainspec for %s: %v", "Could not parse 'bor' chainspec for %s: %v".
Result<std::shared_ptr<chain::Config>> readChainSpecFrom(std::span<const EmbeddedFile> files,
                                                         std::string_view fileName);

// The configuration of the named embedded file ("chainspecs/mainnet.json"). For start-up only:
// a file that is missing or does not read is a broken build and ends the process.
std::shared_ptr<chain::Config> readChainSpec(std::string_view fileName);

}  // namespace ostrim::params
