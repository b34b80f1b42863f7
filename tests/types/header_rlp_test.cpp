/*
 * Checks the RLP form of a block header: fifteen fixed items, then optional ones written when set,
 * then two Verkle items when that flag is on. Helpers split an encoding into raw items, which
 * tests replace, drop or add to before joining them again. The bytes written, the payload size
 * from EncodingSize and the Keccak-256 digest from Hash must agree. RLP carries no field names, so
 * the meaning of an item depends on its position, on the length of item 13, and on the Verkle flag
 * set before decoding.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "crypto/cryptopool/keccak.h"
#include "rlp/rlp.h"
#include "test_util.h"
#include "types/header.h"

namespace ostrim::types {
namespace {

using testing::cancunHeader;
using testing::genesisHeader;
using testing::hex;
using testing::unhex;

// A failure is recorded but does not stop the test; the empty vector keeps this helper from
// reading a value that is not there.
std::vector<std::uint8_t> encode(const Header& h) {
  auto b = rlp::EncodeToBytes(h);
  EXPECT_TRUE(b) << b.error().message();
  return b ? *b : std::vector<std::uint8_t>{};
}

// Each item keeps its own RLP header, so listOf can join the items again unchanged.
std::vector<rlp::RawValue> items(const std::vector<std::uint8_t>& enc) {
  std::vector<rlp::RawValue> out;
  EXPECT_FALSE(rlp::DecodeBytes(enc, out));
  return out;
}

// The raw items are copied as they stand and only the list header is computed, so a test can put a
// malformed item inside a well-formed list.
std::vector<std::uint8_t> listOf(const std::vector<rlp::RawValue>& its) {
  return rlp::EncodeToBytes(its).value();
}

// The payload length of an encoded list (its header skipped).
std::size_t payloadSize(const std::vector<std::uint8_t>& enc) {
  // A payload of up to 55 bytes has a one-byte header, 0xC0 plus the length, at most 0xF7. Beyond
  // that, the first byte is 0xF7 plus the number of length bytes that follow: 0xF9 means two of
  // them, a header of 3 bytes. The input must not be empty.
  const std::size_t head = enc[0] <= 0xF7 ? 1 : 1 + (enc[0] - 0xF7);
  return enc.size() - head;
}

Error decode(const std::vector<std::uint8_t>& enc, Header& h) { return rlp::DecodeBytes(enc, h); }

TEST(HeaderRlpTest, GenesisEncodesToItsKnownHash) {
  const Header h = genesisHeader();
  const auto enc = encode(h);
  EXPECT_EQ(items(enc).size(), 15u);
  // One digest covers the order and the form of all fifteen items, since a single changed byte
  // would give another hash.
  EXPECT_EQ(h.Hash().Hex(), "0xd4e56740f876aef8c010b86a40d5f56745a118d0906a34e69aec8c0db1cb8fa3");
  EXPECT_EQ(payloadSize(enc), h.EncodingSize());
}

// One header per count of optional fields: each decodes back to itself, its size is computed
// without encoding, and its hash is the digest of its encoding.
TEST(HeaderRlpTest, OptionalFieldsRoundTrip) {
  const Header full = cancunHeader();
  for (int count = 0; count <= 5; ++count) {
    Header h = full;
    // Fields are cleared from the last one backwards, so no gaps arise. With count 2 the base fee
    // and the withdrawals hash remain, and the list has 17 items.
    if (count < 5) h.ParentBeaconBlockRoot.reset();
    if (count < 4) h.ExcessBlobGas.reset();
    if (count < 3) h.BlobGasUsed.reset();
    if (count < 2) h.WithdrawalsHash.reset();
    if (count < 1) h.BaseFee.reset();
    SCOPED_TRACE(count);
    const auto enc = encode(h);
    EXPECT_EQ(items(enc).size(), 15u + static_cast<std::size_t>(count));
    EXPECT_EQ(payloadSize(enc), h.EncodingSize());
    EXPECT_EQ(h.Hash(), common::Hash(crypto::cryptopool::keccak256(enc)));

    Header back;
    ASSERT_FALSE(decode(enc, back));
    EXPECT_EQ(back, h);
  }
}

TEST(HeaderRlpTest, ListEndingAfterBaseFee) {
  Header h = cancunHeader();
  h.WithdrawalsHash.reset();
  h.BlobGasUsed.reset();
  h.ExcessBlobGas.reset();
  h.ParentBeaconBlockRoot.reset();
  Header back;
  // The end of the list is a normal stop once the fixed items are read; the fields not reached
  // stay unset.
  ASSERT_FALSE(decode(encode(h), back));
  ASSERT_TRUE(back.BaseFee);
  EXPECT_EQ(*back.BaseFee, math::BigInt(7));
  EXPECT_FALSE(back.WithdrawalsHash);
  EXPECT_FALSE(back.BlobGasUsed);
  EXPECT_FALSE(back.ExcessBlobGas);
  EXPECT_FALSE(back.ParentBeaconBlockRoot);
}

TEST(HeaderRlpTest, AuRaSeal) {
  // A header with a seal has another form: items 13 and 14 hold the step and the seal in place of
  // the mix digest and the nonce, so the count stays 15.
  Header h = genesisHeader();
  h.AuRaStep = 300;
  h.AuRaSeal = std::vector<std::uint8_t>(65, 0x07);
  h.MixDigest = common::HexToHash("ff");  // not written in the AuRa form
  const auto enc = encode(h);
  const auto its = items(enc);
  ASSERT_EQ(its.size(), 15u);
  // 300 is 0x012c, two bytes behind the length byte 82. The 65-byte seal is longer than 55 bytes
  // and needs the two-byte header b8 41, which makes 67.
  EXPECT_EQ(hex(its[13]), "82012c");
  EXPECT_EQ(its[14].size(), 67u);
  EXPECT_EQ(payloadSize(enc), h.EncodingSize());

  Header back;
  ASSERT_FALSE(decode(enc, back));
  EXPECT_EQ(back.AuRaStep, 300u);
  EXPECT_EQ(back.AuRaSeal, h.AuRaSeal);
  EXPECT_TRUE(back.MixDigest.IsZero());
  EXPECT_EQ(encode(back), enc);
}

TEST(HeaderRlpTest, FourteenthItemOf32BytesIsTheMixDigest) {
  const Header pow = genesisHeader();
  auto its = items(encode(pow));
  // The byte a0 announces 32 bytes. That length marks a mix digest here, whereas the short 82012c
  // of the AuRaSeal test is read as a step.
  its[13] = rlp::RawValue(unhex("a0" + std::string(62, '1') + "22"));
  Header back;
  ASSERT_FALSE(decode(listOf(its), back));
  EXPECT_EQ(back.MixDigest.Hex(), "0x" + std::string(62, '1') + "22");
  EXPECT_TRUE(back.AuRaSeal.empty());
}

// A header decoded into a record that held the other seal form encodes back into the bytes
// that were read.
TEST(HeaderRlpTest, DecodingReplacesTheOtherSealForm) {
  Header aura = genesisHeader();
  // The AuRa form has no place for a nonce. It is cleared so that the comparison at the end of the
  // test can hold.
  aura.Nonce = BlockNonce();
  aura.AuRaStep = 5;
  aura.AuRaSeal = std::vector<std::uint8_t>(65, 1);
  const auto powEnc = encode(genesisHeader());
  Header h = aura;
  // The header still holds a seal from before. If decoding left it there, the encoder would pick
  // the AuRa form and the bytes would differ.
  ASSERT_FALSE(decode(powEnc, h));
  EXPECT_EQ(encode(h), powEnc);
  EXPECT_EQ(h.AuRaStep, 0u);

  h = genesisHeader();
  // The reverse direction: the genesis nonce 0x42 must be gone for the two records to be equal.
  ASSERT_FALSE(decode(encode(aura), h));
  EXPECT_EQ(h, aura);
}

TEST(HeaderRlpTest, EmptyAuRaSealIsRefused) {
  auto its = items(encode(genesisHeader()));
  // The single byte 05 is too short for a digest and is read as a step, so item 14 is taken as the
  // seal, and 80 gives it zero bytes.
  its[13] = rlp::RawValue(unhex("05"));
  its[14] = rlp::RawValue(unhex("80"));
  Header back;
  Error err = decode(listOf(its), back);
  ASSERT_TRUE(err);
  EXPECT_EQ(err.message(), "wrong size for AuRaSeal: 0");
}

TEST(HeaderRlpTest, ExtraLengthCounts) {
  Header h = genesisHeader();
  h.Extra = {};
  const std::size_t empty = h.EncodingSize();
  // A lone byte below 0x80 is its own encoding, so 7F takes one byte, just like the 80 of an empty
  // string. The byte 0x80 needs a length byte in front, 81 80, and adds one to the size.
  h.Extra = {0x7F};
  EXPECT_EQ(h.EncodingSize(), empty);
  EXPECT_EQ(payloadSize(encode(h)), h.EncodingSize());
  h.Extra = {0x80};
  EXPECT_EQ(h.EncodingSize(), empty + 1);
  EXPECT_EQ(payloadSize(encode(h)), h.EncodingSize());
  // These lengths lie around the steps of the string header: 55 needs one header byte, 56 and 255
  // two, 256 three and 70000 four.
  for (std::size_t n : {2u, 55u, 56u, 255u, 256u, 70000u}) {
    h.Extra.assign(n, 0xAB);
    EXPECT_EQ(payloadSize(encode(h)), h.EncodingSize()) << n;
  }
}

// Sizes of every integer width and of big values.
TEST(HeaderRlpTest, EncodingSizeMatchesForAllWidths) {
  Header h = cancunHeader();
  // The values sit where the integer form grows: 0 is written as 80, 127 as itself, 128 as 81 80
  // and 256 as 82 01 00. The largest takes nine bytes.
  for (std::uint64_t v : {0ull, 1ull, 127ull, 128ull, 255ull, 256ull, 1ull << 32, ~0ull}) {
    h.GasLimit = h.GasUsed = h.Time = v;
    h.BlobGasUsed = h.ExcessBlobGas = v;
    h.Difficulty = h.Number = h.BaseFee = math::BigInt::FromUint64(v);
    EXPECT_EQ(payloadSize(encode(h)), h.EncodingSize()) << v;
  }
  // 2^255 fills all 32 bytes of the widest integer allowed; 2^256 is refused in
  // UnencodableBigIntegersAreRefused.
  h.Difficulty = math::BigInt(1).Lsh(255);
  EXPECT_EQ(payloadSize(encode(h)), h.EncodingSize());
  Header back;
  ASSERT_FALSE(decode(encode(h), back));
  EXPECT_EQ(back, h);
}

TEST(HeaderRlpTest, NullDifficultyAndNumber) {
  Header h = genesisHeader();
  h.Difficulty.reset();
  h.Number.reset();
  const auto its = items(encode(h));
  // Items 7 and 8 are difficulty and number. An unset one is written like zero, so the difference
  // is lost in the encoding.
  EXPECT_EQ(hex(its[7]), "80");
  EXPECT_EQ(hex(its[8]), "80");
  EXPECT_EQ(payloadSize(encode(h)), h.EncodingSize());
  // They read back as zero.
  Header back;
  ASSERT_FALSE(decode(encode(h), back));
  EXPECT_EQ(back.Difficulty, math::BigInt(0));
}

TEST(HeaderRlpTest, FieldErrors) {
  const auto base = items(encode(cancunHeader()));
  struct Case {
    std::size_t index;
    std::string item;  // hex; empty drops the item and everything after it
    std::string msg;
  };
  // The index is the item's position, and the message names the field read there. A header byte of
  // 9f announces 31 bytes where a hash needs 32, and a1 announces 33, too many for a 256-bit
  // integer. 820001 has a leading zero, 89 announces nine bytes for a 64-bit value, and in 8100 a
  // byte below 0x80 has a length byte it must not have.
  const std::vector<Case> cases = {
      {0, "9f" + std::string(62, '0'), "wrong size for ParentHash: 31"},
      {1, "c0", "read UncleHash: rlp: expected String or Byte"},
      {2, "95" + std::string(42, '0'), "wrong size for Coinbase: 21"},
      {6, "a0" + std::string(64, '0'), "wrong size for Bloom: 32"},
      {7, "a1" + std::string(66, '1'), "read Difficulty: rlp: uint overflow"},
      {8, "820001", "read Number: rlp: non-canonical integer format"},
      {9, "89010000000000000000", "read GasLimit: rlp: uint overflow"},
      {12, "c0", "read Extra: rlp: expected String or Byte"},
      {13, "", "read MixDigest: rlp: end of list"},
      {14, "87" + std::string(14, '0'), "wrong size for Nonce: 7"},
      {15, "c0", "read BaseFee: rlp: expected String or Byte"},
      {16, "9f" + std::string(62, '0'), "wrong size for WithdrawalsHash: 31"},
      {17, "8100", "read BlobGasUsed: rlp: non-canonical size information"},
      {18, "c0", "read ExcessBlobGas: rlp: expected String or Byte"},
      {19, "a1" + std::string(66, '0'), "wrong size for ParentBeaconBlockRoot: 33"},
  };
  for (const Case& c : cases) {
    auto its = base;
    if (c.item.empty()) {
      // Cutting the list before item 13 makes the decoder meet its end inside the fixed part,
      // where that is an error.
      its.resize(c.index);
    } else {
      its[c.index] = rlp::RawValue(unhex(c.item));
    }
    Header back;
    Error err = decode(listOf(its), back);
    ASSERT_TRUE(err) << c.msg;
    EXPECT_EQ(err.message(), c.msg);
  }
}

TEST(HeaderRlpTest, ReadErrorsKeepTheStreamError) {
  auto its = items(encode(genesisHeader()));
  // Items 0 to 9 remain, so the list ends just where GasUsed, item 10, is expected.
  its.resize(10);
  Header back;
  Error err = decode(listOf(its), back);
  ASSERT_TRUE(err);
  EXPECT_EQ(err.message(), "read GasUsed: rlp: end of list");
  // The field name is put in front of the stream error, which must stay reachable for callers that
  // test for it with Is.
  EXPECT_TRUE(Is(err, rlp::ErrEndOfList()));
  // The fields read before the failure stay set.
  EXPECT_EQ(back.GasLimit, 5000u);
  EXPECT_EQ(back.Root, genesisHeader().Root);
}

TEST(HeaderRlpTest, ItemAfterTheLastOptionalField) {
  auto its = items(encode(cancunHeader()));
  // This is item 21 of a list whose 20 fields are all taken, so the failure comes when the decoder
  // tries to close the list.
  its.push_back(rlp::RawValue(unhex("01")));
  Header back;
  Error err = decode(listOf(its), back);
  ASSERT_TRUE(err);
  EXPECT_EQ(err.message(), "close header struct: rlp: call of ListEnd not positioned at EOL");
  EXPECT_TRUE(Is(err, rlp::ErrListEndBeforeEnd()));
}

TEST(HeaderRlpTest, NotAList) {
  Header back;
  Error err = decode(unhex("80"), back);
  ASSERT_TRUE(err);
  // An input that is no list at all gives the plain stream error, with no field name in front.
  EXPECT_EQ(err, rlp::ErrNotList());
}

TEST(HeaderRlpTest, VerkleFields) {
  Header h = cancunHeader();
  h.Verkle = true;
  h.VerkleProof = std::vector<std::uint8_t>(100, 0x5A);
  h.VerkleKeyVals = {{{1, 2, 3}, {4}}, {{9}, {}}};
  const auto enc = encode(h);
  // The two items beyond the twenty are the proof and the list of key and value pairs.
  EXPECT_EQ(items(enc).size(), 22u);
  EXPECT_EQ(payloadSize(enc), h.EncodingSize());

  Header back;
  // The encoding does not say that Verkle items follow, so the caller has to set the flag before
  // decoding.
  back.Verkle = true;
  ASSERT_FALSE(decode(enc, back));
  EXPECT_EQ(back, h);

  // Without the flag the two items are left over.
  Header plain;
  Error err = decode(enc, plain);
  ASSERT_TRUE(err);
  EXPECT_TRUE(Is(err, rlp::ErrListEndBeforeEnd()));

  // With the flag and a list that ends before the optional fields do: the header read carries
  // no Verkle fields and encodes back into the same bytes.
  Header london = cancunHeader();
  london.WithdrawalsHash.reset();
  london.BlobGasUsed.reset();
  london.ExcessBlobGas.reset();
  london.ParentBeaconBlockRoot.reset();
  Header early;
  early.Verkle = true;
  ASSERT_FALSE(decode(encode(london), early));
  EXPECT_FALSE(early.Verkle);
  EXPECT_EQ(encode(early), encode(london));

  // With the flag and no Verkle items.
  Header expecting;
  expecting.Verkle = true;
  // All five optional fields are present, so the decoder goes on to the Verkle items and finds
  // none. Here the early end is an error, unlike in the case above.
  err = decode(encode(cancunHeader()), expecting);
  ASSERT_TRUE(err);
  EXPECT_EQ(err.message(), "read VerkleProof: rlp: end of list");
}

// Each optional item is written when its own field is set, whatever the fields before it hold,
// and the Verkle items whenever Verkle is set; the hash is always the digest of those bytes.
TEST(HeaderRlpTest, OptionalGapsAreEncodedFieldByField) {
  // Expected lists are put together from these raw items by index, so they do not depend on how
  // the encoder treats gaps.
  const std::vector<rlp::RawValue> full = items(encode(cancunHeader()));
  ASSERT_EQ(full.size(), 20u);
  struct Case {
    std::string name;
    void (*change)(Header&);
    std::vector<std::size_t> kept;  // indexes into the full header's items
    std::vector<rlp::RawValue> extra;
  };
  // Items 0 to 14 are kept in every case; the lambda appends the optional ones, from 15 for the
  // base fee to 19 for the beacon root.
  std::vector<std::size_t> base(15);
  for (std::size_t i = 0; i < base.size(); ++i) base[i] = i;
  auto with = [&](std::vector<std::size_t> more) {
    std::vector<std::size_t> out = base;
    out.insert(out.end(), more.begin(), more.end());
    return out;
  };
  const std::vector<Case> cases = {
      {"no base fee", [](Header& h) { h.BaseFee.reset(); }, with({16, 17, 18, 19}), {}},
      {"no excess blob gas", [](Header& h) { h.ExcessBlobGas.reset(); },
       with({15, 16, 17, 19}), {}},
      {"only the beacon root", [](Header& h) {
         h.BaseFee.reset();
         h.WithdrawalsHash.reset();
         h.BlobGasUsed.reset();
         h.ExcessBlobGas.reset();
       }, with({19}), {}},
      {"verkle without the beacon root", [](Header& h) {
         h.ParentBeaconBlockRoot.reset();
         h.Verkle = true;
         // The two-byte proof is written as 82 01 02. The key and value pairs stay empty but still
         // take an item, the empty list C0.
         h.VerkleProof = {0x01, 0x02};
       }, with({15, 16, 17, 18}), {rlp::RawValue{0x82, 0x01, 0x02}, rlp::RawValue{0xC0}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Header h = cancunHeader();
    c.change(h);
    std::vector<rlp::RawValue> want;
    for (std::size_t i : c.kept) want.push_back(full[i]);
    want.insert(want.end(), c.extra.begin(), c.extra.end());

    const auto enc = encode(h);
    // The bytes are compared without decoding them: items are read by position, so one that
    // follows a gap would be taken for an earlier field.
    EXPECT_EQ(enc, listOf(want));
    EXPECT_EQ(payloadSize(enc), h.EncodingSize());
    EXPECT_EQ(h.Hash(), common::Hash(crypto::cryptopool::keccak256(enc)));
    auto json = h.MarshalJSON();
    ASSERT_TRUE(json);
    EXPECT_NE(json->find("\"hash\":\"" + h.Hash().Hex() + "\""), std::string::npos);
  }
}

// A header read from JSON with a later optional field and no earlier one hashes its own bytes,
// not empty input.
TEST(HeaderRlpTest, JsonHeaderWithAGapHashesItsEncoding) {
  const std::string text = cancunHeader().MarshalJSON().value();
  const std::string key = "\"baseFeePerGas\":\"0x7\"";
  const std::size_t at = text.find(key);
  ASSERT_NE(at, std::string::npos);
  // Null in place of 0x7 leaves the base fee unset while the later optional fields keep their
  // values.
  const std::string gap = text.substr(0, at) + "\"baseFeePerGas\":null" + text.substr(at + key.size());
  Header h;
  ASSERT_FALSE(h.UnmarshalJSON(gap));
  ASSERT_FALSE(h.BaseFee);
  ASSERT_TRUE(h.WithdrawalsHash);
  const common::Hash hash = h.Hash();
  EXPECT_NE(hash, common::Hash(crypto::cryptopool::keccak256({})));
  EXPECT_EQ(hash, common::Hash(crypto::cryptopool::keccak256(encode(h))));
  // Changing a field behind the gap must change the hash, which shows that the items after the gap
  // are part of the digest.
  Header other = h;
  other.WithdrawalsHash = common::HexToHash("dd");
  EXPECT_NE(other.Hash(), hash);
}

// Big integers no item can hold are refused before a byte is written, and asking for the hash of
// such a header is a programming error that stops the process.
TEST(HeaderRlpTest, UnencodableBigIntegersAreRefused) {
  // In this style each death test runs the test binary anew instead of going on in a plain fork,
  // which matters once a process has threads.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  struct Case {
    std::string name;
    void (*change)(Header&);
    std::string msg;
  };
  const std::vector<Case> cases = {
      {"negative difficulty", [](Header& h) { h.Difficulty = math::BigInt(-1); },
       "encode header Difficulty: rlp: cannot encode negative *big.Int"},
      {"negative number", [](Header& h) { h.Number = math::BigInt(-5); },
       "encode header Number: rlp: cannot encode negative *big.Int"},
      {"wide base fee", [](Header& h) { h.BaseFee = math::BigInt(1).Lsh(256); },
       "encode header BaseFee: rlp: big integer too large for EncodeBigInt"},
  };
  for (const Case& c : cases) {
    Header h = cancunHeader();
    c.change(h);
    std::vector<std::uint8_t> out;
    rlp::VectorWriter w(out);
    Error err = h.EncodeRLP(w);
    ASSERT_TRUE(err) << c.name;
    EXPECT_EQ(err.message(), c.msg) << c.name;
    EXPECT_TRUE(out.empty()) << c.name;
    // EncodeToBytes can report the refusal as an error. Hash returns only a digest, so it exits
    // with code 2 instead.
    EXPECT_FALSE(rlp::EncodeToBytes(h)) << c.name;
    const std::string field = c.msg.substr(0, c.msg.find(':'));  // the rest holds regex signs
    EXPECT_EXIT((void)h.Hash(), ::testing::ExitedWithCode(2), "header hash: " + field) << c.name;
    // The JSON text includes the header's hash, so writing it stops the process in the same way.
    EXPECT_EXIT((void)h.MarshalJSON(), ::testing::ExitedWithCode(2), "header hash") << c.name;
  }
  Header h = cancunHeader();
  h.Difficulty = math::BigInt(-1);
  std::vector<std::uint8_t> out;
  rlp::VectorWriter w(out);
  // The cause can still be found with Is behind the field name.
  EXPECT_TRUE(Is(h.EncodeRLP(w), rlp::ErrNegativeBigInt()));
}

// Accepts the first okWrites calls in full and fails the later ones, so a test can choose the
// write at which the encoder breaks.
class FailingWriter final : public rlp::Writer {
 public:
  explicit FailingWriter(int okWrites) : left_(okWrites) {}
  std::pair<std::size_t, Error> Write(std::span<const std::uint8_t> data) override {
    if (left_-- > 0) return {data.size(), Error()};
    return {0, failure()};
  }
  static const Error& failure() {
    // One static object serves all calls, so the encoder's result can be compared with the very
    // error that was returned.
    static const Error e = NewError("disk full");
    return e;
  }

 private:
  int left_;
};

TEST(HeaderRlpTest, WriteErrorsStopTheEncoder) {
  const Header h = cancunHeader();
  // The encoder must make more than 18 writes for this header, or the last case would not fail.
  // The writer's error has to come back unchanged at each of these points.
  for (int ok : {0, 1, 7, 12, 18}) {
    FailingWriter w(ok);
    EXPECT_EQ(h.EncodeRLP(w), FailingWriter::failure()) << ok;
  }
}

TEST(HeaderRlpTest, HeadersInsideOtherValues) {
  // The header without optional fields comes first: its decoding must stop at the end of its own
  // list and not take the next header for a base fee.
  const std::vector<Header> hs = {genesisHeader(), cancunHeader()};
  auto enc = rlp::EncodeToBytes(hs);
  ASSERT_TRUE(enc);
  std::vector<Header> back;
  ASSERT_FALSE(rlp::DecodeBytes(*enc, back));
  EXPECT_EQ(back, hs);
}

TEST(HeaderRlpTest, StructSizePrefix) {
  // 55 is the last size that fits in the first byte, c0 + 55 = f7. From 56 on, that byte is f7
  // plus the number of size bytes: 256 takes two and gives f9 01 00.
  const std::pair<std::uint64_t, std::string> cases[] = {
      {0, "c0"}, {55, "f7"}, {56, "f838"}, {255, "f8ff"}, {256, "f90100"}, {65536, "fa010000"},
  };
  for (const auto& [size, want] : cases) {
    std::vector<std::uint8_t> out;
    rlp::VectorWriter w(out);
    // Nine bytes hold the longest prefix: the first byte and up to eight bytes for a 64-bit size.
    std::uint8_t scratch[9];
    ASSERT_FALSE(EncodeStructSizePrefix(size, w, scratch));
    EXPECT_EQ(hex(out), want) << size;
  }
  // One write per prefix.
  FailingWriter w(1);
  std::uint8_t scratch[9];
  // This prefix is four bytes long, yet the writer accepts a single call, so the bytes must go out
  // together.
  EXPECT_FALSE(EncodeStructSizePrefix(70000, w, scratch));
}

}  // namespace
}  // namespace ostrim::types
