/*
 * Checks that a configuration's forks come in a valid order. Every row starts from the same
 * complete and correctly ordered config, applies one change to it, and compares the resulting
 * error text, where an empty text means the order is accepted.
 */
#include <gtest/gtest.h>

#include "chain/config.h"

namespace ostrim::chain {
namespace {

ForkValue at(std::uint64_t n) { return JsonBigInt(math::BigInt::FromUint64(n)); }

// Returns a new config on each call, so a row's change cannot leak into the next.
Config mainnetLike() {
  Config c;
  c.ChainID = at(1);
  c.HomesteadBlock = at(1150000);
  c.DAOForkBlock = at(1920000);
  c.TangerineWhistleBlock = at(2463000);
  c.SpuriousDragonBlock = at(2675000);
  c.ByzantiumBlock = at(4370000);
  c.ConstantinopleBlock = at(7280000);
  // Deliberately the same block as Constantinople: neighbouring forks may share a block, only a
  // step backwards is refused.
  c.PetersburgBlock = at(7280000);
  c.IstanbulBlock = at(9069000);
  c.MuirGlacierBlock = at(9200000);
  c.BerlinBlock = at(12244000);
  c.LondonBlock = at(12965000);
  c.ArrowGlacierBlock = at(13773000);
  c.GrayGlacierBlock = at(15050000);
  return c;
}

TEST(ForkOrderTest, Cases) {
  struct Case {
    const char* name;
    void (*change)(Config&);
    const char* want;  // "" for no error
  };
  // An optional fork may be missing, but once set it is compared like the others: a DAO block of
  // 3000000 lies above the next fork at 2463000 and is refused. A missing required fork is an
  // error only if a later one is set, so a config without any forks passes.
  const Case cases[] = {
      {"mainnet-like", [](Config&) {}, ""},
      {"no forks at all", [](Config& c) { c = Config{}; }, ""},
      {"muir glacier absent", [](Config& c) { c.MuirGlacierBlock.reset(); }, ""},
      {"dao absent", [](Config& c) { c.DAOForkBlock.reset(); }, ""},
      {"equal blocks", [](Config& c) { c.BerlinBlock = at(12965000); }, ""},
      {"byzantium absent",
       [](Config& c) { c.ByzantiumBlock.reset(); },
       "unsupported fork ordering: byzantiumBlock not enabled, but constantinopleBlock enabled "
       "at 7280000"},
      {"gray glacier before arrow glacier",
       [](Config& c) { c.GrayGlacierBlock = at(13000000); },
       "unsupported fork ordering: arrowGlacierBlock enabled at 13773000, but grayGlacierBlock "
       "enabled at 13000000"},
      {"optional dao out of order",
       [](Config& c) { c.DAOForkBlock = at(3000000); },
       "unsupported fork ordering: daoForkBlock enabled at 3000000, but eip150Block enabled at "
       "2463000"},
      {"skipped optional leaves the fork before as reference",
       [](Config& c) {
         c.MuirGlacierBlock.reset();
         // With Muir Glacier gone, Berlin is compared with Istanbul: 9000000 is below 9069000.
         c.BerlinBlock = at(9000000);
       },
       "unsupported fork ordering: istanbulBlock enabled at 9069000, but berlinBlock enabled at "
       "9000000"},
      {"london absent, netsplit set",
       [](Config& c) {
         c.LondonBlock.reset();
         // Arrow and Gray Glacier are skipped when absent, so the netsplit block is checked
         // against London, the last required fork before it.
         c.ArrowGlacierBlock.reset();
         c.GrayGlacierBlock.reset();
         c.MergeNetsplitBlock = at(16000000);
       },
       "unsupported fork ordering: londonBlock not enabled, but mergeNetsplitBlock enabled at "
       "16000000"},
      {"chain 77 is exempt",
       [](Config& c) {
         // Removing Byzantium is an error under chain ID 1 in the row above; here the ID alone
         // makes it acceptable.
         c.ChainID = at(77);
         c.ByzantiumBlock.reset();
       },
       ""},
  };
  for (const Case& tc : cases) {
    Config c = mainnetLike();
    // May replace the whole config, as the row without forks does.
    tc.change(c);
    const Error err = c.CheckConfigForkOrder();
    if (*tc.want == '\0') {
      EXPECT_FALSE(err) << tc.name << ": " << err.message();
    } else {
      EXPECT_EQ(err.message(), tc.want) << tc.name;
    }
  }
}

}  // namespace
}  // namespace ostrim::chain
