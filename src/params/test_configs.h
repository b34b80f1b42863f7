#pragma once
// Fixed configurations for tests and development chains; every fork they set is at 0.

#include "chain/config.h"
#include "chain/rules.h"
#include "params/networks.h"

namespace ostrim::params {

// Ethash with every block fork through Gray Glacier, Shanghai and Cancun, merged at genesis.
const ConfigPtr& AllForksEthashTestConfig();
// Clique (period 0, epoch 30000) through London: the configuration of the name "dev".
const ConfigPtr& DevCliqueConfig();
// Ethash through Berlin.
const ConfigPtr& BerlinEthashTestConfig();
// AuRa, without settings, through London; chain ID 1.
const ConfigPtr& LondonAuraTestConfig();

// The rules of BerlinEthashTestConfig at block 0 and time 0.
const chain::Rules& BerlinTestRules();

}  // namespace ostrim::params
