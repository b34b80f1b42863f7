// Real headers of every era and the genesis headers of the known networks: each decodes,
// re-encodes to the same bytes and hashes to its published hash.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include <nlohmann/json.hpp>

#include "common/address.h"
#include "common/hash.h"
#include "rlp/rlp.h"
#include "test_util.h"
#include "types/constants.h"
#include "types/header.h"

namespace ostrim::types {
namespace {

using testing::hex;
using testing::unhex;

// The build must define OSTRIM_SHARED_DATA as the directory that holds the vectors and genesis
// data.
const std::filesystem::path kData(OSTRIM_SHARED_DATA);

// Parsing throws when the file cannot be opened or is malformed, so callers test that the path
// exists first and skip if it does not.
nlohmann::json load(const std::filesystem::path& p) {
  std::ifstream in(p);
  return nlohmann::json::parse(in);
}

TEST(HeaderVectorsTest, DecodeEncodeAndHash) {
  const auto path = kData / "vectors" / "headers" / "headers.json";
  if (!std::filesystem::exists(path)) GTEST_SKIP() << "no header vectors";
  const nlohmann::json cases = load(path);
  // Without a floor on the count, an emptied or truncated file would let the loop pass with little
  // or nothing checked.
  ASSERT_GE(cases.size(), 12u);
  for (const auto& c : cases) {
    const std::string name = c["fork"].get<std::string>() + " " + c["name"].get<std::string>();
    SCOPED_TRACE(name);
    const auto enc = unhex(c["rlp"].get<std::string>());
    Header h;
    Error err = rlp::DecodeBytes(enc, h);
    ASSERT_FALSE(err) << err.message();
    auto again = rlp::EncodeToBytes(h);
    ASSERT_TRUE(again);
    // Compared as text, so the rlp entry must be lower-case hex without a 0x prefix, which is the
    // form hex() produces. The hash entry has no prefix either, while Hex() adds one.
    EXPECT_EQ(hex(*again), c["rlp"].get<std::string>());
    EXPECT_EQ(h.Hash().Hex(), "0x" + c["hash"].get<std::string>());
    EXPECT_FALSE(h.SanityCheck());

    const auto& f = c["fields"];
    // Text(16) gives bare digits, so the 0x of the JSON value is cut off: "0x1b4" is compared as
    // "1b4".
    EXPECT_EQ(h.Number->Text(16), f["number"].get<std::string>().substr(2));
    // An optional field must be set exactly when the vector lists it. One wrongly set to zero by
    // the decoder would be caught here by name.
    EXPECT_EQ(h.BaseFee.has_value(), f.contains("baseFeePerGas"));
    EXPECT_EQ(h.WithdrawalsHash.has_value(), f.contains("withdrawalsRoot"));
    EXPECT_EQ(h.ParentBeaconBlockRoot.has_value(), f.contains("parentBeaconBlockRoot"));
    EXPECT_EQ(h.Nonce.MarshalText(), f["nonce"].get<std::string>());
  }
}

// The same headers read from their JSON fields under the header's own keys.
TEST(HeaderVectorsTest, FromJsonFields) {
  const auto path = kData / "vectors" / "headers" / "headers.json";
  if (!std::filesystem::exists(path)) GTEST_SKIP() << "no header vectors";
  // Maps the key names used in the vector file to those UnmarshalJSON reads. Several differ, such
  // as coinbase and miner, or receiptTrie and receiptsRoot.
  const std::map<std::string, std::string> keys = {
      {"parentHash", "parentHash"},         {"uncleHash", "sha3Uncles"},
      {"coinbase", "miner"},                {"stateRoot", "stateRoot"},
      {"transactionsTrie", "transactionsRoot"}, {"receiptTrie", "receiptsRoot"},
      {"bloom", "logsBloom"},               {"difficulty", "difficulty"},
      {"number", "number"},                 {"gasLimit", "gasLimit"},
      {"gasUsed", "gasUsed"},               {"timestamp", "timestamp"},
      {"extraData", "extraData"},           {"mixHash", "mixHash"},
      {"nonce", "nonce"},                   {"baseFeePerGas", "baseFeePerGas"},
      {"withdrawalsRoot", "withdrawalsRoot"}, {"blobGasUsed", "blobGasUsed"},
      {"excessBlobGas", "excessBlobGas"},   {"parentBeaconBlockRoot", "parentBeaconBlockRoot"},
  };
  const nlohmann::json cases = load(path);
  for (const auto& c : cases) {
    SCOPED_TRACE(c["name"].get<std::string>());
    nlohmann::json j = nlohmann::json::object();
    for (const auto& [k, v] : c["fields"].items()) {
      // An unlisted field stops the test instead of being dropped, which would otherwise show up
      // only as an unexplained hash mismatch. A new field in the vectors needs an entry in the
      // map.
      ASSERT_TRUE(keys.contains(k)) << k;
      j[keys.at(k)] = v;
    }
    Header h;
    Error err = h.UnmarshalJSON(j.dump());
    ASSERT_FALSE(err) << err.message();
    // The hash and the full encoding stand in for a comparison field by field: a value read into
    // the wrong place changes both.
    EXPECT_EQ(h.Hash().Hex(), "0x" + c["hash"].get<std::string>());
    EXPECT_EQ(hex(rlp::EncodeToBytes(h).value()), c["rlp"].get<std::string>());
  }
}

TEST(HeaderVectorsTest, MainnetGenesisFromItsFields) {
  init();
  Header h;
  h.UncleHash = EmptyUncleListHash();
  h.Root = common::HexToHash("0xd7f8974fb5ac78d9ac099b9ad5018bedc2ce0a72dad1827a1709da30580f0544");
  h.TxHash = EmptyTrieRootHash();
  h.ReceiptHash = EmptyTrieRootHash();
  // Equals 2 to the power 34, the 0x400000000 of genesisHeader(); the nonce 66 below is likewise
  // its 0x42.
  h.Difficulty = math::BigInt::FromUint64(17179869184);
  h.Number = math::BigInt(0);
  h.GasLimit = 5000;
  h.Extra = unhex("11bbe8db4e347b4e8c937c1c8370e4b5ed33adb3db69cbdb7a38e1e50b1b82fa");
  h.Nonce = EncodeNonce(66);
  EXPECT_EQ(h.Hash().Hex(), "0xd4e56740f876aef8c010b86a40d5f56745a118d0906a34e69aec8c0db1cb8fa3");
}

// Both seal forms, with and without a base fee.
TEST(HeaderVectorsTest, KnownNetworkGenesisHeaders) {
  const auto path = kData / "genesis" / "headers.json";
  if (!std::filesystem::exists(path)) GTEST_SKIP() << "no genesis headers";
  init();
  // Counts the networks really compared, because entries without a genesis are skipped. The floor
  // after the loop keeps the test from passing when most were skipped.
  int checked = 0;
  // Must be a named variable: items() only refers to the JSON value, and a temporary could be gone
  // before the loop body runs.
  const nlohmann::json networks = load(path);
  for (const auto& [network, n] : networks.items()) {
    if (!n.contains("genesis")) continue;
    SCOPED_TRACE(network);
    const auto& g = n["genesis"];
    Header h;
    h.ParentHash = common::HexToHash(g["parentHash"].get<std::string>());
    h.UncleHash = EmptyUncleListHash();
    h.Coinbase = common::HexToAddress(g["coinbase"].get<std::string>());
    // The state root is taken from the verification data; it is not computed from the genesis
    // accounts here.
    h.Root = common::HexToHash(n["verification"]["stateRoot"].get<std::string>());
    h.TxHash = EmptyTrieRootHash();
    h.ReceiptHash = EmptyTrieRootHash();
    h.Difficulty = math::BigInt::FromUint64(g["difficulty"].get<std::uint64_t>());
    h.Number = math::BigInt::FromUint64(g["number"].get<std::uint64_t>());
    h.GasLimit = g["gasLimit"].get<std::uint64_t>();
    h.GasUsed = g["gasUsed"].get<std::uint64_t>();
    h.Time = g["timestamp"].get<std::uint64_t>();
    h.Extra = unhex(g["extraData"].get<std::string>());
    h.MixDigest = common::HexToHash(g["mixHash"].get<std::string>());
    h.Nonce = EncodeNonce(g["nonce"].get<std::uint64_t>());
    // The presence of auRaSeal selects the step-and-seal form, and auRaStep must then be present
    // too, as only the seal is tested for. Other networks rely on the mix digest and nonce set
    // above.
    if (g.contains("auRaSeal")) {
      h.AuRaStep = g["auRaStep"].get<std::uint64_t>();
      h.AuRaSeal = unhex(g["auRaSeal"].get<std::string>());
    }
    // Null means that the header has no base fee, which is different from a base fee of 0. The key
    // itself must exist for every network with a genesis, because a lookup on constant JSON does
    // not create it.
    if (!n["headerBaseFee"].is_null()) {
      h.BaseFee = math::BigInt::FromUint64(n["headerBaseFee"].get<std::uint64_t>());
    }
    EXPECT_EQ(h.Hash().Hex(), n["expectedHash"].get<std::string>());

    Header back;
    ASSERT_FALSE(rlp::DecodeBytes(rlp::EncodeToBytes(h).value(), back));
    // Comparing whole headers tests the decoder as well, which the hash check above does not do.
    EXPECT_EQ(back, h);
    ++checked;
  }
  EXPECT_GE(checked, 9);
}

}  // namespace
}  // namespace ostrim::types
