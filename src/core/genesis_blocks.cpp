/*
 * Builds genesis records by joining header values written here with the chain's configuration from
 * params and an account allocation decoded from an embedded JSON file. Each public constructor
 * hands these to build, which loads the allocation through readPrealloc. GenesisBlockByChainName
 * picks one of the constructors by name and runs it. Nothing is cached between calls, so a caller
 * that needs a genesis repeatedly pays for the decoding each time.
 */
#include "core/genesis_blocks.h"

#include <string>
#include <utility>

#include "base/fatal.h"
#include "common/hexutility/hex.h"
#include "core/embedded_data.h"
#include "params/networks.h"

namespace ostrim::core {

namespace {

constexpr std::string_view kMainnetExtra =
    "0x11bbe8db4e347b4e8c937c1c8370e4b5ed33adb3db69cbdb7a38e1e50b1b82fa";
// Used as raw characters, not hex: the 32 characters become 32 bytes of extra data, so it must go
// through ascii and not MustDecodeHex.
constexpr std::string_view kSepoliaExtra = "Sepolia, Athens, Attica, Greece!";
// Clique layout: the 32-byte vanity ("Flexi is a thing" - Afri, zero-padded), the first signer,
// and an empty 65-byte seal.
constexpr std::string_view kGoerliExtra =
    "0x22466c6578692069732061207468696e6722202d204166726900000000000000"
    "e0a2bd4258d2768837baa26a28fe71dc079f84c7"
    "0000000000000000000000000000000000000000000000000000000000000000"
    "000000000000000000000000000000000000000000000000000000000000000000";
constexpr std::string_view kAuRaSeal =
    "0x0000000000000000000000000000000000000000000000000000000000000000"
    "000000000000000000000000000000000000000000000000000000000000000000";

// The header values that differ between networks. Constructors name only what they set and the
// rest stays zero or empty; designated initializers must follow the declaration order, so
// reordering these fields breaks the callers.
struct Fields {
  std::uint64_t nonce = 0;
  std::uint64_t timestamp = 0;
  std::vector<std::uint8_t> extra{};
  std::uint64_t gasLimit = 0;
  // Needs 64 bits: mainnet's 17179869184 is 2^34.
  std::int64_t difficulty = 0;
  std::vector<std::uint8_t> auRaSeal{};
};

// Takes the fields by value so that both byte vectors can be moved into the record instead of
// copied. The configuration is held by pointer and stays shared with its other users.
types::Genesis build(const params::ConfigPtr& config, std::string_view allocFile, Fields f) {
  types::Genesis g;
  g.Config = config;
  g.Nonce = f.nonce;
  g.Timestamp = f.timestamp;
  g.ExtraData = std::move(f.extra);
  g.GasLimit = f.gasLimit;
  g.Difficulty = math::BigInt(f.difficulty);
  g.Alloc = readPrealloc(allocFile);
  g.AuRaSeal = std::move(f.auRaSeal);
  return g;
}

// The braces select the iterator-range constructor, because the iterators do not convert to bytes.
// The result has one byte per character and no terminator.
std::vector<std::uint8_t> ascii(std::string_view s) { return {s.begin(), s.end()}; }

}  // namespace

// Only opens the file and does not decode it, so true does not promise that readPrealloc will
// succeed in parsing it.
bool hasPrealloc(std::string_view fileName) {
  return params::openEmbedded(allocFiles(), fileName).has_value();
}

types::GenesisAlloc readPrealloc(std::string_view fileName) {
  const Result<std::string_view> data = params::openEmbedded(allocFiles(), fileName);
  if (!data) fatalf("Could not open genesis preallocation for %s: %v", fileName, data.error());
  types::GenesisAlloc alloc;
  // An Error tests true when it holds a failure, so the body runs only if decoding failed.
  if (Error err = alloc.UnmarshalJSON(*data)) {
    fatalf("Could not parse genesis preallocation for %s: %v", fileName, err);
  }
  return alloc;
}

types::Genesis MainnetGenesisBlock() {
  return build(params::MainnetChainConfig(), "allocs/mainnet.json",
               {.nonce = 66,
                .extra = hexutility::MustDecodeHex(kMainnetExtra),
                .gasLimit = 5000,
                .difficulty = 17179869184});
}

// No extra data is given, so it stays empty; the nonce 4660 is 0x1234.
types::Genesis HoleskyGenesisBlock() {
  return build(params::HoleskyChainConfig(), "allocs/holesky.json",
               {.nonce = 4660, .timestamp = 1695902100, .gasLimit = 25000000, .difficulty = 1});
}

types::Genesis SepoliaGenesisBlock() {
  return build(params::SepoliaChainConfig(), "allocs/sepolia.json",
               {.timestamp = 1633267481,
                .extra = ascii(kSepoliaExtra),
                .gasLimit = 30000000,
                .difficulty = 131072});
}

types::Genesis GoerliGenesisBlock() {
  return build(params::GoerliChainConfig(), "allocs/goerli.json",
               {.timestamp = 1548854791,
                .extra = hexutility::MustDecodeHex(kGoerliExtra),
                .gasLimit = 10485760,
                .difficulty = 1});
}

types::Genesis MumbaiGenesisBlock() {
  return build(params::MumbaiChainConfig(), "allocs/mumbai.json",
               {.timestamp = 1558348305, .gasLimit = 10000000, .difficulty = 1});
}

types::Genesis AmoyGenesisBlock() {
  return build(params::AmoyChainConfig(), "allocs/amoy.json",
               {.timestamp = 1700225065, .gasLimit = 10000000, .difficulty = 1});
}

types::Genesis BorMainnetGenesisBlock() {
  return build(params::BorMainnetChainConfig(), "allocs/bor_mainnet.json",
               {.timestamp = 1590824836, .gasLimit = 10000000, .difficulty = 1});
}

types::Genesis BorDevnetGenesisBlock() {
  return build(params::BorDevnetChainConfig(), "allocs/bor_devnet.json",
               {.timestamp = 1558348305, .gasLimit = 10000000, .difficulty = 1});
}

// Timestamp, nonce and extra data keep their zero or empty defaults; the seal travels in AuRaSeal
// instead.
types::Genesis GnosisGenesisBlock() {
  return build(params::GnosisChainConfig(), "allocs/gnosis.json",
               {.gasLimit = 10000000,
                .difficulty = 131072,
                .auRaSeal = hexutility::MustDecodeHex(kAuRaSeal)});
}

types::Genesis ChiadoGenesisBlock() {
  return build(params::ChiadoChainConfig(), "allocs/chiado.json",
               {.gasLimit = 10000000,
                .difficulty = 131072,
                .auRaSeal = hexutility::MustDecodeHex(kAuRaSeal)});
}

std::optional<types::Genesis> GenesisBlockByChainName(std::string_view name) {
  using Constructor = types::Genesis (*)();
  // Holds function pointers rather than finished records, so a lookup decodes just the allocation
  // of the chain it matched.
  static constexpr std::pair<std::string_view, Constructor> kByName[] = {
      {"mainnet", MainnetGenesisBlock},   {"holesky", HoleskyGenesisBlock},
      {"sepolia", SepoliaGenesisBlock},   {"goerli", GoerliGenesisBlock},
      {"mumbai", MumbaiGenesisBlock},     {"amoy", AmoyGenesisBlock},
      {"bor-mainnet", BorMainnetGenesisBlock}, {"bor-devnet", BorDevnetGenesisBlock},
      {"gnosis", GnosisGenesisBlock},     {"chiado", ChiadoGenesisBlock},
  };
  for (const auto& [known, make] : kByName) {
    // The comparison is exact and case-sensitive: "bor-mainnet" matches, "bor_mainnet" does not.
    if (known == name) return make();
  }
  return std::nullopt;
}

}  // namespace ostrim::core
