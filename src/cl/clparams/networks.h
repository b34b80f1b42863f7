#pragma once
// The beacon chain parameters of the known networks, and the table the consensus-layer client
// looks them up in.

#include <unordered_map>

#include "cl/clparams/beacon_chain_config.h"
#include "cl/clparams/network_type.h"

namespace ostrim::cl::clparams {

// The main network's parameters with the signature domains set. The other networks are copies
// of it with their own values. Its fork schedule is left empty, as the record is the template
// the others are made from; mainnetConfig() gives it with the schedule filled.
const BeaconChainConfig& MainnetBeaconConfig();

// A new record of each network, fork schedule filled.
BeaconChainConfig mainnetConfig();
BeaconChainConfig sepoliaConfig();
BeaconChainConfig goerliConfig();
BeaconChainConfig holeskyConfig();
BeaconChainConfig gnosisConfig();
BeaconChainConfig chiadoConfig();

using BeaconConfigMap = std::unordered_map<NetworkType, BeaconChainConfig>;

// One record per network of NetworkType, built once; read-only.
const BeaconConfigMap& BeaconConfigs();

// Builds the network table and the bootstrap lists; idempotent and thread-safe. Each is also
// built on first use.
void init();

}  // namespace ostrim::cl::clparams
