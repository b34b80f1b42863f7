/*
 * Holds the settings of three consensus engines as plain values, with no logic beyond fixed names,
 * JSON field tables and comparison. Config keeps each engine type in an optional, so a type with
 * no members still says something by being there. AuRaConfig contains a ValidatorSetJson, which
 * can in turn hold further sets keyed by block. Optionals mark single settings as absent, while
 * lists and maps do so by being empty.
 */
#pragma once
// The engine settings a chain configuration may carry: their presence selects the engine.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json_decode.h"
#include "common/address.h"
#include "common/hexutility/bytes.h"

namespace ostrim::chain {

// Proof of work; no settings.
struct EthashConfig {
  std::string String() const { return "ethash"; }

  // The empty table is deliberate: an ethash object has no keys to read, and only its presence in
  // the configuration matters.
  static constexpr auto jsonFields() { return JsonFields(); }
  static std::string_view goTypeName() { return "chain.EthashConfig"; }
  friend bool operator==(const EthashConfig&, const EthashConfig&) = default;
};

// Proof of authority with a fixed signer rotation.
struct CliqueConfig {
  std::uint64_t Period = 0;  // seconds between blocks
  std::uint64_t Epoch = 0;   // blocks after which votes are reset and a checkpoint is taken

  std::string String() const { return "clique"; }

  // The key strings are the configuration format. A member can be renamed freely, but a changed
  // key no longer matches existing files.
  static constexpr auto jsonFields() {
    return JsonFields(JsonField("period", &CliqueConfig::Period),
                      JsonField("epoch", &CliqueConfig::Epoch));
  }
  static std::string_view goTypeName() { return "chain.CliqueConfig"; }
  friend bool operator==(const CliqueConfig&, const CliqueConfig&) = default;
};

// An AuRa validator set: a fixed list, a contract (with or without reporting), or several of
// these taking over from each other at given blocks.
struct ValidatorSetJson {
  // Not an optional, so a missing list and an empty one both end up as an empty vector.
  std::vector<common::Address> List;
  std::optional<common::Address> SafeContract;
  std::optional<common::Address> Contract;
  // Numeric keys keep the blocks in ascending order: 9 comes before 10, whereas the same keys
  // sorted as text would put "10" first.
  std::map<std::uint64_t, ValidatorSetJson> Multi;

  static constexpr auto jsonFields() {
    return JsonFields(JsonField("list", &ValidatorSetJson::List),
                      JsonField("safeContract", &ValidatorSetJson::SafeContract),
                      JsonField("contract", &ValidatorSetJson::Contract),
                      JsonField("multi", &ValidatorSetJson::Multi));
  }
  static std::string_view goTypeName() { return "chain.ValidatorSetJson"; }
  // Compares nested sets too. The order within List counts, so the same addresses in another order
  // make an unequal set.
  friend bool operator==(const ValidatorSetJson&, const ValidatorSetJson&) = default;
};

// Authority round (Gnosis chains). Every setting may be absent.
struct AuRaConfig {
  // Optional so that a missing value stays distinct from an explicit 0; check for presence before
  // reading it.
  std::optional<std::uint64_t> StepDuration;
  std::optional<ValidatorSetJson> Validators;
  std::optional<std::uint64_t> StartStep;
  std::optional<std::uint64_t> ValidateScoreTransition;
  std::optional<std::uint64_t> ValidateStepTransition;
  // Has three states. Testing the optional itself only asks whether the key was given, and is true
  // even when the stored value is false.
  std::optional<bool> ImmediateTransitions;
  std::optional<std::uint64_t> BlockReward;
  // The reward contract can be given as this single block with the address below, or as the map of
  // blocks to addresses after it. All are kept as read, without merging.
  std::optional<std::uint64_t> BlockRewardContractTransition;
  std::optional<common::Address> BlockRewardContractAddress;
  std::map<std::uint64_t, common::Address> BlockRewardContractTransitions;
  std::optional<std::uint64_t> MaximumUncleCountTransition;
  std::optional<std::uint64_t> MaximumUncleCount;
  std::optional<std::uint64_t> StrictEmptyStepsTransition;
  std::map<std::uint64_t, common::Address> RandomnessContractAddress;
  std::map<std::uint64_t, common::Address> BlockGasLimitContractTransitions;
  std::optional<std::uint64_t> PosdaoTransition;
  std::optional<common::Address> Registrar;
  std::optional<common::Address> WithdrawalContractAddress;
  // Keyed by number first and by address second, so one outer entry can carry bytecode for several
  // contracts.
  std::map<std::uint64_t, std::map<common::Address, hexutility::Bytes>> RewriteBytecode;

  std::string String() const { return "aura"; }

  static constexpr auto jsonFields() {
    using A = AuRaConfig;
    // "PosdaoTransition" is the one key here that starts with a capital. It is part of the format,
    // so keep the spelling when editing the table.
    return JsonFields(
        JsonField("stepDuration", &A::StepDuration), JsonField("validators", &A::Validators),
        JsonField("startStep", &A::StartStep),
        JsonField("validateScoreTransition", &A::ValidateScoreTransition),
        JsonField("validateStepTransition", &A::ValidateStepTransition),
        JsonField("immediateTransitions", &A::ImmediateTransitions),
        JsonField("blockReward", &A::BlockReward),
        JsonField("blockRewardContractTransition", &A::BlockRewardContractTransition),
        JsonField("blockRewardContractAddress", &A::BlockRewardContractAddress),
        JsonField("blockRewardContractTransitions", &A::BlockRewardContractTransitions),
        JsonField("maximumUncleCountTransition", &A::MaximumUncleCountTransition),
        JsonField("maximumUncleCount", &A::MaximumUncleCount),
        JsonField("strictEmptyStepsTransition", &A::StrictEmptyStepsTransition),
        JsonField("randomnessContractAddress", &A::RandomnessContractAddress),
        JsonField("blockGasLimitContractTransitions", &A::BlockGasLimitContractTransitions),
        JsonField("PosdaoTransition", &A::PosdaoTransition),
        JsonField("registrar", &A::Registrar),
        JsonField("withdrawalContractAddress", &A::WithdrawalContractAddress),
        JsonField("rewriteBytecode", &A::RewriteBytecode));
  }
  static std::string_view goTypeName() { return "chain.AuRaConfig"; }
  // An absent setting is unequal to one that is present with value 0.
  friend bool operator==(const AuRaConfig&, const AuRaConfig&) = default;
};

}  // namespace ostrim::chain
