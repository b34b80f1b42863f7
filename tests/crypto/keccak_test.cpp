/*
 * Checks Keccak-256 over several inputs, the two ways of deriving a contract address, and the
 * secp256k1 order constants. The address tests build on the hash: CreateAddress hashes an RLP list
 * of sender and nonce, while CreateAddress2 takes a salt and an init code hash that the caller has
 * already computed. Expected values are fixed digests or come from a shared vector file.
 */
#include "crypto/keccak.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/hexutility/hex.h"
#include "crypto/create_address.h"
#include "crypto/curve_order.h"

namespace ostrim::crypto {
namespace {

using V = std::vector<std::uint8_t>;
const char kEmpty[] = "0xc5d2460186f7233c927e7db2dcc703c0e500b653ca82273b7bfad8045d85a470";

// The inputs are hashed as one run of bytes, so where they are split, and any empty ones among
// them, must leave no trace in the digest.
TEST(Keccak256, ConcatenationOfInputs) {
  EXPECT_EQ(Keccak256Hash().Hex(), kEmpty);
  EXPECT_EQ(Keccak256Hash(V{}, V{}).Hex(), kEmpty);
  EXPECT_EQ(common::BytesToHash(Keccak256()).Hex(), kEmpty);
  const V joined{1, 2, 3, 4, 5};
  EXPECT_EQ(Keccak256Hash(V{1, 2}, V{}, V{3, 4, 5}), Keccak256Hash(joined));
  EXPECT_EQ(Keccak256(V{1}, V{2, 3, 4, 5}), Keccak256(joined));
  EXPECT_EQ(Keccak256Hash(V{0x80}).Hex(),
            "0x56e81f171bcc55a6ff8345e692c0f86e5b48e01b996cadc001622fb5e363b421");
}

// Expected addresses computed with an independent Keccak-256 over the RLP list.
TEST(CreateAddress, NonceEncodings) {
  const common::Address sender = common::HexToAddress("0x6ac7ea33f8831ea9dcc53393aaa88b25a785dbf0");
  // The nonces sit where the RLP form changes. 0 is written as 0x80, 1 to 127 as the byte itself,
  // 128 as 0x81 0x80, 256 as 0x82 0x01 0x00, and the largest value takes eight bytes after its
  // length byte.
  struct Case {
    std::uint64_t nonce;
    const char* want;
  } cases[] = {
      {0, "cd234a471b72ba2f1ccf0a70fcaba648a5eecd8d"},
      {1, "343c43a37d37dff08ae8c4a11544c718abb4fcf8"},
      {2, "f778b86fa74e846c4f0a1fbd1335fe81c00a0c91"},
      {3, "fffd933a0bc612844eaf0c6fe3e5b8e9b6c1d19c"},
      {127, "06d9a77f5e4b311bae8d559db9cdb4df94104aa0"},
      {128, "08e190dcb7b73f5fcdabb43e102215c83659a76d"},
      {255, "3ef7c1a519e4b4431e317d7839340e3139b03c65"},
      {256, "3837c1ae70354f670550c746580199ac6a73cb0a"},
      {~0ull, "9bc924993b60399df164c3763a964301d3db95ca"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CreateAddress(sender, c.nonce).MarshalText(), std::string("0x") + c.want) << c.nonce;
  }
  // The zero address still goes in as 20 full bytes; only the nonce drops leading zeros.
  EXPECT_EQ(CreateAddress(common::Address(), 0).MarshalText(),
            "0xbd770416a3345f91e4b34576cb804a576fa48eb1");
}

TEST(CreateAddress2, Eip1014Examples) {
  std::ifstream in(std::string(OSTRIM_SHARED_DATA) + "/vectors/misc/eip1014_create2.json");
  if (!in) GTEST_SKIP() << "no eip1014_create2.json";
  const nlohmann::json doc = nlohmann::json::parse(in);
  // A missing file skips the test, but a file without examples fails it, so the loop cannot pass
  // by doing nothing.
  ASSERT_FALSE(doc["examples"].empty());
  for (const auto& ex : doc["examples"]) {
    const common::Address sender = common::HexToAddress(ex["address"].get<std::string>());
    std::array<std::uint8_t, 32> salt{};
    const V saltBytes = hexutility::FromHex(ex["salt"].get<std::string>());
    // Copies as many bytes as the text holds, so a salt in the file must not be longer than 32
    // bytes.
    std::copy(saltBytes.begin(), saltBytes.end(), salt.begin());
    // The init code is hashed here because CreateAddress2 expects the digest, not the code.
    const V initHash = Keccak256(hexutility::FromHex(ex["init_code"].get<std::string>()));
    EXPECT_EQ(CreateAddress2(sender, salt, initHash).Hex(), ex["result"].get<std::string>())
        << ex["example"];
  }
}

TEST(CreateAddress2, EmptyInitHash) {
  // The 53-byte preimage 0xff ‖ sender ‖ salt; the value comes from an independent Keccak-256.
  EXPECT_EQ(CreateAddress2(common::Address(), {}, {}).MarshalText(),
            "0x69ac1db8a84821a964e54c0fe42e0e7c3b9b87d6");
}

TEST(CurveOrder, Values) {
  init();
  EXPECT_EQ(curveOrderN.Hex(), "0xfffffffffffffffffffffffffffffffebaaedce6af48a03bbfd25e8cd0364141");
  EXPECT_EQ(halfCurveOrderN.Hex(), "0x7fffffffffffffffffffffffffffffff5d576e7357a4501ddfe92f46681b20a0");
  // The order is odd and the half is rounded down, so doubling loses one: 7 would give 3, and 3 *
  // 2 + 1 = 7. The next line asks the same of the library's own pair.
  EXPECT_EQ(halfCurveOrderN * u256::Int(2) + u256::Int(1), curveOrderN);
  EXPECT_EQ(libHalfCurveOrderN * u256::Int(2) + u256::Int(1), libCurveOrderN);
  EXPECT_EQ(curveOrderNBig().Text(16), "fffffffffffffffffffffffffffffffebaaedce6af48a03bbfd25e8cd0364141");
}

}  // namespace
}  // namespace ostrim::crypto
