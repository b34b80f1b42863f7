#include "base/format.h"
#include "chain/config.h"

namespace ostrim::chain {

namespace {

struct forkBlockNumber {
  const char* name;
  ForkValue Config::*blockNumber;
  bool optional;  // may stay unset without breaking the order
};

constexpr forkBlockNumber kForkBlockNumbers[] = {
    {"homesteadBlock", &Config::HomesteadBlock, false},
    {"daoForkBlock", &Config::DAOForkBlock, true},
    {"eip150Block", &Config::TangerineWhistleBlock, false},
    {"eip155Block", &Config::SpuriousDragonBlock, false},
    {"byzantiumBlock", &Config::ByzantiumBlock, false},
    {"constantinopleBlock", &Config::ConstantinopleBlock, false},
    {"petersburgBlock", &Config::PetersburgBlock, false},
    {"istanbulBlock", &Config::IstanbulBlock, false},
    {"muirGlacierBlock", &Config::MuirGlacierBlock, true},
    {"berlinBlock", &Config::BerlinBlock, false},
    {"londonBlock", &Config::LondonBlock, false},
    {"arrowGlacierBlock", &Config::ArrowGlacierBlock, true},
    {"grayGlacierBlock", &Config::GrayGlacierBlock, true},
    {"mergeNetsplitBlock", &Config::MergeNetsplitBlock, true},
};

// The network with this chain ID enabled its forks out of order before the check existed.
constexpr std::uint64_t kExemptChainID = 77;

}  // namespace

Error Config::CheckConfigForkOrder() const {
  if (ChainID && ChainID->Uint64() == kExemptChainID) return {};
  const forkBlockNumber* last = nullptr;
  for (const forkBlockNumber& cur : kForkBlockNumbers) {
    const ForkValue& block = this->*cur.blockNumber;
    if (last != nullptr) {
      const ForkValue& lastBlock = this->*last->blockNumber;
      if (!lastBlock && block) {
        return Errorf("unsupported fork ordering: %v not enabled, but %v enabled at %v",
                      last->name, cur.name, block);
      }
      if (lastBlock && block && lastBlock->Cmp(*block) > 0) {
        return Errorf("unsupported fork ordering: %v enabled at %v, but %v enabled at %v",
                      last->name, lastBlock, cur.name, block);
      }
    }
    // An unset optional fork leaves the fork before it as the reference; an unset mandatory one
    // becomes the reference, so that any fork set after it fails.
    if (!cur.optional || block) last = &cur;
  }
  return {};
}

}  // namespace ostrim::chain
