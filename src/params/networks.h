#pragma once
// The networks this program knows, and their chain configurations read from the embedded
// specifications. Each configuration is built once and shared read-only.

#include <memory>
#include <string_view>

#include "chain/config.h"

namespace ostrim::params {

using ConfigPtr = std::shared_ptr<const chain::Config>;

const ConfigPtr& MainnetChainConfig();
const ConfigPtr& HoleskyChainConfig();
const ConfigPtr& SepoliaChainConfig();
const ConfigPtr& GoerliChainConfig();
const ConfigPtr& MumbaiChainConfig();
const ConfigPtr& AmoyChainConfig();
const ConfigPtr& BorMainnetChainConfig();
const ConfigPtr& BorDevnetChainConfig();
const ConfigPtr& GnosisChainConfig();
const ConfigPtr& ChiadoChainConfig();

// The configuration of a network by its exact name ("mainnet", ..., "chiado"; "dev" gives
// DevCliqueConfig); nullptr for any other name.
ConfigPtr ChainConfigByChainName(std::string_view name);

}  // namespace ostrim::params
