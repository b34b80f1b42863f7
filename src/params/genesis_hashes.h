/*
 * Holds the genesis block hashes of the known networks, and two genesis state roots, as
 * compile-time constants. Each text goes through the consteval hexBytes<32>, so a wrong length or
 * a character that is not a hex digit stops the build and nothing is parsed at run time. That
 * check covers the form only: a wrong but valid digit still compiles.
 */
#pragma once
// The genesis block hashes of the known networks.

#include "common/hash.h"
#include "params/hex_constants.h"

namespace ostrim::params {

// The literal's length includes its closing zero byte: 2 + 64 + 1 = 67, which is the 2 * 32 + 3
// that hexBytes demands. The first pair, "d4", becomes byte 0 as 13 << 4 | 4 = 212.
inline constexpr common::Hash MainnetGenesisHash{detail::hexBytes<32>(
    "0xd4e56740f876aef8c010b86a40d5f56745a118d0906a34e69aec8c0db1cb8fa3")};
inline constexpr common::Hash HoleskyGenesisHash{detail::hexBytes<32>(
    "0xb5f7f912443c940f21fd611f12828d75b534364ed9e95ca4e307729a4661bde4")};
inline constexpr common::Hash SepoliaGenesisHash{detail::hexBytes<32>(
    "0x25a5cc106eea7138acab33231d7160d69cb777ee0c2c553fcddf5138993e6dd9")};
inline constexpr common::Hash GoerliGenesisHash{detail::hexBytes<32>(
    "0xbf7e331f7f7c1dd2e05159666b3bf8bc7a8a3a9eb1d518969eab529dd9b88c1a")};
inline constexpr common::Hash MumbaiGenesisHash{detail::hexBytes<32>(
    "0x7b66506a9ebdbf30d32b43c5f15a3b1216269a1ec3a75aa3182b86176a2b1ca7")};
inline constexpr common::Hash AmoyGenesisHash{detail::hexBytes<32>(
    "0x7202b2b53c5a0836e773e319d18922cc756dd67432f9a1f65352b61f4406c697")};
inline constexpr common::Hash BorMainnetGenesisHash{detail::hexBytes<32>(
    "0xa9c28ce2141b56c474f1dc504bee9b01eb1bd7d1a507580d5519d4437a97de1b")};
inline constexpr common::Hash BorDevnetGenesisHash{detail::hexBytes<32>(
    "0x5a06b25b0c6530708ea0b98a3409290e39dce6be7f558493aeb6e4b99a172a87")};
inline constexpr common::Hash GnosisGenesisHash{detail::hexBytes<32>(
    "0x4f1dd23188aab3a76b463e4af801b52b1248ef073c648cbdc4c9333d3da79756")};
inline constexpr common::Hash ChiadoGenesisHash{detail::hexBytes<32>(
    "0xada44fd8d2ecab8b08f256af07ad3e777f17fb434f8f8e678b312f576212ba9a")};

// The state roots of the gnosis and chiado genesis blocks.
inline constexpr common::Hash GnosisGenesisStateRoot{detail::hexBytes<32>(
    "0x40cf4430ecaa733787d1a65154a3b9efb560c95d9e324a23b97f0609b539133b")};
// A state root has the same type as a block hash, so the compiler does not notice when one is used
// in place of the other.
inline constexpr common::Hash ChiadoGenesisStateRoot{detail::hexBytes<32>(
    "0x9ec3eaf4e6188dfbdd6ade76eaa88289b57c63c9a2cde8d35291d5a29e143d31")};

}  // namespace ostrim::params
