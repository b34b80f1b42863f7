/*
 * Checks a reference that names a block by number or by hash, and the ways to get one: decoding
 * JSON and converting C++ values. The JSON may be an object with one of the two keys, a bare
 * number or a string, and a string is taken as name, hash or hex number. The decode tests start
 * from a filled value to see that success replaces it and failure leaves it alone. The conversion
 * tests then cover which argument types name a block and what is shared or copied.
 */
#include "rpc/block_reference.h"

#include <gtest/gtest.h>

#include <string>

#include "base/json_decode.h"
#include "common/hexutil/errors.h"

namespace ostrim::rpc {
namespace {

// Both constants have 64 digits after the prefix, the length of a full hash. The second has
// capitals in prefix and digits, and is expected back in lower case.
const std::string kHashHex = "0x" + std::string(60, '0') + "abcd";
const std::string kHashUpper = "0X" + std::string(58, '0') + "ABCDEF";

common::Hash hashOf(const std::string& hex) {
  common::Hash h;
  // A bad literal is reported as a test failure here, and the helper still returns a hash so the
  // caller can go on.
  EXPECT_FALSE(h.UnmarshalText(hex));
  return h;
}

struct Want {
  // An empty optional means that the decoded reference must not have that part; it does not mean
  // the part goes unchecked.
  std::optional<std::int64_t> number;
  std::optional<std::string> hash;
  bool canonical = false;
};

TEST(BlockNumberOrHash, UnmarshalJSON) {
  struct Case {
    std::string raw;
    Want want;
    const char* err;
  };
  // The forms follow different rules. Inside an object the number obeys BlockNumber's own parsing,
  // so "latestExecuted" is accepted there but not as a bare string. A bare 12 is a number, while
  // the quoted "12" needs a 0x prefix. Length picks the hash: 64 digits are read as a hash, but 65
  // zeros are read as a number and fail for leading zeros. 2^63 is too high in each form, with a
  // different message inside an object.
  const Case cases[] = {
      {R"({"blockNumber":"0x1"})", {1, {}, false}, nullptr},
      {R"({"blockNumber":"latestExecuted"})", {-5, {}, false}, nullptr},
      {R"({"BlockNumber":"0x2"})", {2, {}, false}, nullptr},
      {R"({"blockNumber":7,"requireCanonical":true})", {7, {}, true}, nullptr},
      {R"({"blockHash":")" + kHashHex + R"(","requireCanonical":true})", {{}, kHashHex, true},
       nullptr},
      {R"({"blockNumber":null,"blockHash":")" + kHashHex + R"("})", {{}, kHashHex, false},
       nullptr},
      {R"({"blockNumber":"0x1","blockHash":")" + kHashHex + R"("})", {},
       "cannot specify both BlockHash and BlockNumber, choose one or the other"},
      {"{}", {}, "at least one of BlockNumber or BlockHash is needed if a dictionary is provided"},
      {R"({"other":1})", {},
       "at least one of BlockNumber or BlockHash is needed if a dictionary is provided"},
      {"null", {}, "at least one of BlockNumber or BlockHash is needed if a dictionary is provided"},
      {"12", {12, {}, false}, nullptr},
      {"9223372036854775807", {INT64_MAX, {}, false}, nullptr},
      {"9223372036854775808", {}, "blocknumber too high"},
      {R"("0x10")", {16, {}, false}, nullptr},
      {R"("0x8000000000000000")", {}, "blocknumber too high"},
      {R"("safe")", {-3, {}, false}, nullptr},
      {R"("latest")", {-1, {}, false}, nullptr},
      {R"("pending")", {-2, {}, false}, nullptr},
      {R"("earliest")", {0, {}, false}, nullptr},
      {R"("finalized")", {-4, {}, false}, nullptr},
      {R"("latestExecuted")", {}, "hex string without 0x prefix"},
      {R"("null")", {}, "hex string without 0x prefix"},
      {R"("12")", {}, "hex string without 0x prefix"},
      {R"("")", {}, "empty hex string"},
      {"\"" + kHashHex + "\"", {{}, kHashHex, false}, nullptr},
      {"\"" + kHashUpper + "\"", {{}, "0x" + std::string(58, '0') + "abcdef", false}, nullptr},
      {"\"0x" + std::string(63, '0') + "g\"", {}, "invalid hex string"},
      {"\"0x" + std::string(65, '0') + "\"", {}, "hex number with leading zero digits"},
      {"[1]", {}, "json: cannot unmarshal array into Go value of type string"},
      {"true", {}, "json: cannot unmarshal bool into Go value of type string"},
      {"-1", {}, "json: cannot unmarshal number into Go value of type string"},
      // An object that does not decode reports why, not that it is not a string.
      {R"({"blockNumber":"Latest"})", {}, "hex string without 0x prefix"},
      {R"({"blockNumber":"0x8000000000000000"})", {}, "block number larger than int64"},
      {R"({"blockHash":12})", {},
       "json: cannot unmarshal non-string into Go struct field BlockNumberOrHash.blockHash of "
       "type common.Hash"},
      {R"({"blockHash":"0x12"})", {}, "hex string has length 2, want 64 for common.Hash"},
      {R"({"blockHash":"0x1"})", {},
       "json: cannot unmarshal hex string of odd length into Go struct field "
       "BlockNumberOrHash.blockHash of type common.Hash"},
      {R"({"blockNumber":"0x1","requireCanonical":"yes"})", {},
       "json: cannot unmarshal string into Go struct field BlockNumberOrHash.requireCanonical of "
       "type bool"},
      {R"({"blockNumber":)", {}, "unexpected end of JSON input"},
  };
  for (const Case& c : cases) {
    BlockNumberOrHash v;
    // The value starts with a number and the canonical flag set. A hash case must therefore clear
    // the number, and a case without requireCanonical must clear the flag.
    v.RequireCanonical = true;
    v.BlockNumber = std::make_shared<const BlockNumber>(99);
    // The copy is what the value is compared with after a failed decode: an object whose second
    // key is bad must not leave the first one applied.
    const BlockNumberOrHash before = v;
    const Error err = v.UnmarshalJSON(c.raw);
    if (c.err) {
      ASSERT_TRUE(err) << c.raw;
      EXPECT_EQ(err.message(), c.err) << c.raw;
      EXPECT_EQ(v, before) << "changed on error: " << c.raw;
      continue;
    }
    ASSERT_FALSE(err) << c.raw << ": " << err.message();
    EXPECT_EQ(v.BlockNumber != nullptr, c.want.number.has_value()) << c.raw;
    // A mismatch in presence has already been reported above; this guard keeps the test from
    // dereferencing a null pointer in that case.
    if (v.BlockNumber && c.want.number) {
      EXPECT_EQ(v.BlockNumber->Int64(), *c.want.number) << c.raw;
    }
    EXPECT_EQ(v.BlockHash.has_value(), c.want.hash.has_value()) << c.raw;
    if (v.BlockHash && c.want.hash) {
      EXPECT_EQ(v.BlockHash->Hex(), *c.want.hash) << c.raw;
    }
    EXPECT_EQ(v.RequireCanonical, c.want.canonical) << c.raw;
  }
}

TEST(BlockNumberOrHash, ErrorsKeepTheirIdentity) {
  BlockNumberOrHash v;
  // These compare the error values, which callers can rely on more than on wording. The last check
  // uses Is to find the hex error behind a failure inside an object.
  EXPECT_EQ(v.UnmarshalJSON(R"({"blockNumber":"0x1","blockHash":")" + kHashHex + R"("})"),
            ErrBothHashAndNumber());
  EXPECT_EQ(v.UnmarshalJSON("{}"), ErrNeitherHashNorNumber());
  EXPECT_EQ(v.UnmarshalJSON("9223372036854775808"), ErrBlockNumberTooHigh());
  EXPECT_TRUE(Is(v.UnmarshalJSON(R"({"blockNumber":"twelve"})"), hexutil::ErrHexMissingPrefix()));
}

TEST(BlockNumberOrHash, DecodesInsideRecords) {
  struct Params {
    BlockReference block;
    // jsonFields ties the key to the member, so the record decoder reaches the reference's own
    // JSON reading for both the string and the object form.
    static constexpr auto jsonFields() { return JsonFields(JsonField("block", &Params::block)); }
  };
  Params p;
  ASSERT_FALSE(JsonUnmarshal(R"({"block":"pending"})", p));
  EXPECT_EQ(p.block.Number(), std::make_pair(PendingBlockNumber, true));
  // Decodes into the same record again: the pending block from before must give way to number 5.
  ASSERT_FALSE(JsonUnmarshal(R"({"block":{"blockNumber":"0x5"}})", p));
  EXPECT_EQ(p.block.Number(), std::make_pair(BlockNumber(5), true));
}

// Unset parts give no key at all, and a false RequireCanonical is left out too, so an empty
// reference is {}. That text cannot be read back, since decoding demands a number or a hash.
TEST(BlockNumberOrHash, MarshalJSONLeavesOutEmptyKeys) {
  BlockNumberOrHash v;
  EXPECT_EQ(v.MarshalJSON().value(), "{}");
  v.BlockNumber = std::make_shared<const BlockNumber>(16);
  EXPECT_EQ(v.MarshalJSON().value(), R"({"blockNumber":"0x10"})");
  v.RequireCanonical = true;
  EXPECT_EQ(v.MarshalJSON().value(), R"({"blockNumber":"0x10","requireCanonical":true})");
  // The number has to be removed by hand before the hash is set: the members are independent, and
  // assigning one does not clear the other.
  v.BlockNumber = nullptr;
  v.BlockHash = hashOf(kHashHex);
  EXPECT_EQ(v.MarshalJSON().value(),
            R"({"blockHash":")" + kHashHex + R"(","requireCanonical":true})");
  v = {};
  // -6 has no text form, so the failure of the inner number becomes the failure of the whole
  // object, with the message naming the inner type.
  v.BlockNumber = std::make_shared<const BlockNumber>(-6);
  ASSERT_FALSE(v.MarshalJSON());
  EXPECT_EQ(v.MarshalJSON().error().message(),
            "json: error calling MarshalText for type rpc.BlockNumber: Invalid block number -6");
}

TEST(BlockReference, Accessors) {
  BlockReference none;
  // The second half of the pair tells whether the part is present. The zero in the first half is a
  // filler then, and by itself looks the same as the earliest block.
  EXPECT_EQ(none.Number(), std::make_pair(BlockNumber(0), false));
  EXPECT_EQ(none.Hash(), std::make_pair(common::Hash(), false));
  EXPECT_EQ(none.String(), "");

  BlockReference byNumber = AsBlockReference(BlockNumber(-6));
  EXPECT_EQ(byNumber.Number(), std::make_pair(BlockNumber(-6), true));
  // String follows BlockNumber's, so a number without a name comes out as unsigned, 2^64 - 6. A
  // hash prints as its full hex.
  EXPECT_EQ(byNumber.String(), "18446744073709551610");
  EXPECT_EQ(AsBlockReference(LatestBlockNumber).String(), "latest");

  BlockReference byHash = AsBlockReference(hashOf(kHashHex));
  EXPECT_EQ(byHash.Hash(), std::make_pair(hashOf(kHashHex), true));
  EXPECT_FALSE(byHash.Number().second);
  EXPECT_EQ(byHash.String(), kHashHex);

  BlockReference decoded;
  ASSERT_FALSE(decoded.UnmarshalJSON(R"("finalized")"));
  EXPECT_EQ(decoded.String(), "finalized");
}

TEST(AsBlockReference, ByType) {
  // The braces matter, as the choice goes by exact type: an int64_t 5 names block 5, while the
  // plain int 5 further down yields an empty reference.
  EXPECT_EQ(AsBlockReference(std::int64_t{5}).Number(), std::make_pair(BlockNumber(5), true));
  // The unsigned value is reinterpreted as signed: 2^64 - 1 becomes -1, which is the latest block.
  EXPECT_EQ(AsBlockReference(std::uint64_t{UINT64_MAX}).Number(),
            std::make_pair(LatestBlockNumber, true));
  EXPECT_FALSE(AsBlockReference(std::int64_t{5}).RequireCanonical);

  // A shared block number stays shared.
  auto shared = std::make_shared<BlockNumber>(10);
  // The reference keeps the pointer, not the value at this moment, so the later change from 10 to
  // 11 shows through it.
  const BlockReference r = AsBlockReference(shared);
  *shared = BlockNumber(11);
  EXPECT_EQ(r.Number(), std::make_pair(BlockNumber(11), true));

  // A hash is copied.
  common::Hash h = hashOf(kHashHex);
  // A pointer goes in, but the reference holds its own hash: clearing h afterwards does not alter
  // it, and h need not outlive it.
  const BlockReference hr = AsBlockReference(&h);
  h = common::Hash();
  EXPECT_EQ(hr.Hash(), std::make_pair(hashOf(kHashHex), true));
  // The cast gives nullptr the hash pointer type so that this conversion is chosen. Null yields an
  // empty reference.
  EXPECT_EQ(AsBlockReference(static_cast<const common::Hash*>(nullptr)), BlockReference());

  // Other types name no block.
  EXPECT_EQ(AsBlockReference(5), BlockReference());
  EXPECT_EQ(AsBlockReference(std::string("5")), BlockReference());
}

TEST(AsBlockReference, BigIntegersMustFitInt64) {
  const math::BigInt* none = nullptr;
  // Big integers return a Result because they can be out of range. A null pointer is not such an
  // error: it succeeds with an empty reference.
  Result<BlockReference> empty = AsBlockReference(none);
  ASSERT_TRUE(empty);
  EXPECT_EQ(*empty, BlockReference());

  struct Case {
    const char* decimal;
    std::optional<std::int64_t> want;
  };
  // Both ends of int64 are accepted and the next value above is refused. The last case is -(2^64 +
  // 1), whose low 64 bits would read as -1, the latest block, so the range must be tested before
  // narrowing.
  const Case cases[] = {
      {"0", 0},
      {"12", 12},
      {"-3", -3},
      {"9223372036854775807", INT64_MAX},
      {"-9223372036854775808", INT64_MIN},
      {"9223372036854775808", std::nullopt},
      {"18446744073709551621", std::nullopt},  // 2^64 + 5: its low bits would name block 5
      {"-18446744073709551617", std::nullopt},
  };
  for (const Case& c : cases) {
    const auto v = std::make_shared<const math::BigInt>(*math::BigInt::FromString(c.decimal, 10));
    Result<BlockReference> got = AsBlockReference(v);
    if (c.want) {
      ASSERT_TRUE(got) << c.decimal;
      EXPECT_EQ(got->Number(), std::make_pair(BlockNumber(*c.want), true)) << c.decimal;
    } else {
      ASSERT_FALSE(got) << c.decimal;
      // The big integer path reports the same error value as an oversized JSON number, so one
      // check serves both.
      EXPECT_EQ(got.error(), ErrBlockNumberLargerThanInt64()) << c.decimal;
    }
  }
}

}  // namespace
}  // namespace ostrim::rpc
