/*
 * Derives the two fork lookup maps from the fork version and epoch fields, so it must run again
 * after any of those fields change.
 */
#include "cl/clparams/beacon_chain_config.h"

#include "cl/clparams/config_fields.h"
#include "cl/utils/bytes.h"

namespace ostrim::cl::clparams {

void BeaconChainConfig::InitializeForkSchedule() {
  const std::pair<ConfigForkVersion, std::uint64_t> epochs[] = {
      {GenesisForkVersion, 0},
      {AltairForkVersion, AltairForkEpoch},
      {BellatrixForkVersion, BellatrixForkEpoch},
      {CapellaForkVersion, CapellaForkEpoch},
      {DenebForkVersion, DenebForkEpoch},
  };
  // Paired with epochs by index, so both arrays must keep the same length and order.
  static constexpr const char* names[] = {"phase0", "altair", "bellatrix", "capella", "deneb"};

  // Built aside and moved in at the end, so no entry of an earlier call lingers.
  ForkVersionMap schedule;
  ForkNameMap forkNames;
  for (std::size_t i = 0; i < std::size(epochs); ++i) {
    const common::Bytes4 key = utils::Uint32ToBytes4(epochs[i].first);
    schedule.insert_or_assign(key, epochs[i].second);
    forkNames.insert_or_assign(key, names[i]);
  }
  ForkVersionSchedule = std::move(schedule);
  ForkVersionNames = std::move(forkNames);
}

}  // namespace ostrim::cl::clparams
