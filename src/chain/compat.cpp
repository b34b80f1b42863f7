/*
 * Decides whether a chain already at some head can switch from its stored configuration to a new
 * one. CheckCompatible runs checkCompatible repeatedly at falling heads; that pass compares the
 * fork values pair by pair and turns the first conflict into an error through newCompatError,
 * whose RewindTo becomes the next head to check. A null result means the configurations agree as
 * far as the head is concerned.
 */
#include "chain/compat.h"

#include "base/format.h"
#include "chain/config.h"

namespace ostrim::chain {

std::string ConfigCompatError::message() const {
  return Sprintf("mismatching %s in database (have %d, want %d, rewindto %d)", What,
                 StoredConfig, NewConfig, RewindTo);
}

std::shared_ptr<const ConfigCompatError> newCompatError(std::string what, const ForkValue& stored,
                                                        const ForkValue& newValue) {
  const ForkValue* base = nullptr;
  if (!stored) {
    base = &newValue;
  } else if (!newValue || stored->Cmp(*newValue) < 0) {
    base = &stored;
  } else {
    base = &newValue;
  }
  std::uint64_t rewindTo = 0;
  // Stored 100 against new 200 picks 100 and gives 99. The sign test keeps a fork at block 0 from
  // wrapping around to the largest 64-bit number.
  if (*base && (*base)->Sign() > 0) rewindTo = (*base)->Uint64() - 1;
  return std::make_shared<const ConfigCompatError>(std::move(what), stored, newValue, rewindTo);
}

namespace {

// A pair conflicts at head when either side is already in force there and the two differ.
bool isForkIncompatible(const ForkValue& stored, const ForkValue& newValue, std::uint64_t head) {
  // With 100 stored and 200 new, head 50 is no conflict because neither is in force, while head
  // 150 is one.
  return (isForked(stored, head) || isForked(newValue, head)) && !numEqual(stored, newValue);
}

}  // namespace

// Returns the first conflict in the order of the checks, which need not be the one with the lowest
// rewind target.
std::shared_ptr<const ConfigCompatError> Config::checkCompatible(const Config& newcfg,
                                                                 std::uint64_t head) const {
  struct Pair {
    const char* what;
    ForkValue Config::*field;
  };
  const auto check = [&](const char* what, ForkValue Config::*field)
      -> std::shared_ptr<const ConfigCompatError> {
    if (isForkIncompatible(this->*field, newcfg.*field, head)) {
      return newCompatError(what, this->*field, newcfg.*field);
    }
    return nullptr;
  };
  static constexpr Pair kBeforeChainID[] = {
      {"Homestead fork block", &Config::HomesteadBlock},
      {"DAO fork block", &Config::DAOForkBlock},
      {"Tangerine Whistle fork block", &Config::TangerineWhistleBlock},
      {"Spurious Dragon fork block", &Config::SpuriousDragonBlock},
  };
  for (const Pair& p : kBeforeChainID) {
    if (auto err = check(p.what, p.field)) return err;
  }
  // A differing chain ID counts only once Spurious Dragon is in force. The error carries that
  // fork's blocks rather than the IDs, so the rewind target is worked out from a block number.
  if (IsSpuriousDragon(head) && !numEqual(ChainID, newcfg.ChainID)) {
    return newCompatError("EIP155 chain ID", SpuriousDragonBlock, newcfg.SpuriousDragonBlock);
  }
  if (auto err = check("Byzantium fork block", &Config::ByzantiumBlock)) return err;
  if (auto err = check("Constantinople fork block", &Config::ConstantinopleBlock)) return err;
  if (isForkIncompatible(PetersburgBlock, newcfg.PetersburgBlock, head)) {
    // A new Petersburg block that coincides with the stored Constantinople block is what a
    // configuration without a Petersburg block meant all along.
    if (isForkIncompatible(ConstantinopleBlock, newcfg.PetersburgBlock, head)) {
      // With Constantinople stored at 100 and no stored Petersburg, a new Petersburg at 100
      // passes, but one at 200 is refused once the head reaches it.
      return newCompatError("Petersburg fork block", PetersburgBlock, newcfg.PetersburgBlock);
    }
  }
  static constexpr Pair kAfterPetersburg[] = {
      {"Istanbul fork block", &Config::IstanbulBlock},
      {"Muir Glacier fork block", &Config::MuirGlacierBlock},
      {"Berlin fork block", &Config::BerlinBlock},
      {"London fork block", &Config::LondonBlock},
      {"Arrow Glacier fork block", &Config::ArrowGlacierBlock},
      {"Gray Glacier fork block", &Config::GrayGlacierBlock},
      {"Merge netsplit block", &Config::MergeNetsplitBlock},
  };
  for (const Pair& p : kAfterPetersburg) {
    if (auto err = check(p.what, p.field)) return err;
  }
  return nullptr;
}

std::shared_ptr<const ConfigCompatError> Config::CheckCompatible(const Config& newcfg,
                                                                 std::uint64_t head) const {
  // Checking again at each rewind target finds the lowest conflicting fork. Targets only go down
  // for values that fit 64 bits; the bound keeps larger values from cycling.
  constexpr int kMaxRounds = 64;
  std::uint64_t checkHead = head;
  std::shared_ptr<const ConfigCompatError> last;
  for (int round = 0; round < kMaxRounds; ++round) {
    auto err = checkCompatible(newcfg, checkHead);
    // If Berlin is 100 against 150 and London 80 against 150, head 160 yields Berlin with target
    // 99, head 99 yields London with 79, and head 79 finds nothing, so London's error is returned.
    // A repeated target, such as 0 for a fork stored at block 0, means no further progress and
    // also ends the loop.
    if (!err || (last && err->RewindTo == last->RewindTo)) break;
    last = std::move(err);
    checkHead = last->RewindTo;
  }
  return last;
}

}  // namespace ostrim::chain
