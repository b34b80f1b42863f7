/*
 * Covers the 32-byte node ID: parsing from hex, its text and RLP forms, and its derivation from a
 * public key. ParseID returns a result that holds either an ID or an error, while UnmarshalText
 * and the RLP decoder return an error that tests as false on success. That is why successful calls
 * sit inside ASSERT_FALSE.
 */
#include "p2p/enode/id.h"

#include <gtest/gtest.h>

#include <string>

#include "base/format.h"
#include "crypto/keccak.h"
#include "rlp/rlp.h"
#include "sign.h"

namespace ostrim::p2p::enode {
namespace {

const std::string kHex = "a448f24c6d18e575453db13171562b71999873db5b286df957af199ec94617f7";

TEST(IDTest, ParseID) {
  struct Case {
    std::string in;
    std::string err;  // empty: success
  };
  const std::string upper = "A448F24C6D18E575453DB13171562B71999873DB5B286DF957AF199EC94617F7";
  // The hex is decoded first and the length checked afterwards, which decides the error. 62 digits
  // decode to 31 bytes and fail on length, while 63 digits already fail as an odd count. Only a
  // lower-case "0x" is stripped, so in "0X" the zero passes as a digit and the X is reported.
  const std::vector<Case> cases = {
      {kHex, ""},
      {"0x" + kHex, ""},
      {upper, ""},
      {"0X" + kHex, "encoding/hex: invalid byte: U+0058 'X'"},
      {kHex.substr(0, 62), "wrong length, want 64 hex chars"},
      {kHex + "00", "wrong length, want 64 hex chars"},
      {"", "wrong length, want 64 hex chars"},
      {kHex.substr(0, 63), "encoding/hex: odd length hex string"},
      // A bad character is an earlier fault than an odd length.
      {kHex.substr(0, 62) + "g", "encoding/hex: invalid byte: U+0067 'g'"},
      {"zz" + kHex.substr(2), "encoding/hex: invalid byte: U+007A 'z'"},
  };
  for (const Case& c : cases) {
    auto id = ParseID(c.in);
    if (c.err.empty()) {
      ASSERT_TRUE(id.has_value()) << c.in << ": " << id.error().message();
      EXPECT_EQ(id->String(), kHex);
    } else {
      ASSERT_FALSE(id.has_value()) << c.in;
      EXPECT_EQ(id.error().message(), c.err) << c.in;
    }
  }
}

TEST(IDTest, TextForms) {
  // The first byte is below 0x10, so printing it without padding would give 63 digits instead of
  // 64.
  ID id = ParseID("0a" + kHex.substr(2)).value();
  EXPECT_EQ(id.String().substr(0, 2), "0a");
  EXPECT_EQ(id.String().size(), 64u);
  EXPECT_EQ(id.TerminalString(), "0a48f24c6d18e575");
  EXPECT_EQ(id.MarshalText(), id.String());
  EXPECT_EQ(id.Bytes().size(), 32u);
  EXPECT_EQ(id.Bytes()[0], 0x0a);
  EXPECT_EQ(Sprintf("%v", id), id.String());
  EXPECT_EQ(Sprintf("%s", id), id.String());
  EXPECT_EQ(Sprintf("%#v", id), "enode.HexID(\"" + id.String() + "\")");
  EXPECT_EQ(Sprintf("%T", id), "enode.ID");
}

TEST(IDTest, UnmarshalTextKeepsValueOnError) {
  ID id = ParseID(kHex).value();
  // "abcd" is good hex but only two bytes, so the call fails on length and must not have touched
  // id by then.
  EXPECT_TRUE(id.UnmarshalText("abcd"));
  EXPECT_EQ(id.String(), kHex);
  ID other;
  ASSERT_FALSE(other.UnmarshalText("0x" + kHex));
  EXPECT_EQ(other, id);
}

TEST(IDTest, RLPIsA32ByteString) {
  const ID id = ParseID(kHex).value();
  const auto enc = rlp::EncodeToBytes(id).value();
  ASSERT_EQ(enc.size(), 33u);
  // 0xA0 is 0x80 + 32, the RLP header of a 32-byte string, which makes 33 bytes in total.
  EXPECT_EQ(enc[0], 0xA0);
  ID back;
  ASSERT_FALSE(rlp::DecodeBytes(enc, back));
  EXPECT_EQ(back, id);
  const std::vector<std::uint8_t> short_{0x82, 1, 2};
  EXPECT_EQ(rlp::DecodeBytes(short_, back).message(), "rlp: input string too short for enode.ID");
}

TEST(IDTest, PubkeyToIDV4HashesThePaddedCoordinates) {
  // Find a key whose X starts with a zero byte: its 64-byte form keeps the zero.
  for (unsigned seed = 0; seed < 4096; ++seed) {
    testing::Secret secret{};
    // The fixed first byte keeps the secret nonzero and below the group order for each seed. The
    // seed fills the last two bytes, so 258 gives 01 02. About one X in 256 starts with a zero
    // byte, so 4096 seeds should find around sixteen.
    secret[0] = 0x11;
    secret[30] = static_cast<std::uint8_t>(seed >> 8);
    secret[31] = static_cast<std::uint8_t>(seed);
    const testing::Bytes full = testing::uncompressedOf(secret);
    // Byte 0 is the 0x04 tag of the uncompressed form, so X starts at byte 1.
    if (full[1] != 0) continue;
    const crypto::PublicKey key = testing::publicKeyOf(secret);
    // The big integer drops the leading zero. Hashing its bytes without padding to 32 would cover
    // fewer than 64 bytes and give a different ID.
    EXPECT_LT(key.X.Bytes().size(), 32u);
    const common::Hash want =
        crypto::Keccak256Hash(std::span<const std::uint8_t>(full.data() + 1, 64));
    EXPECT_EQ(PubkeyToIDV4(key).Bytes(), want.Bytes());
    return;
  }
  FAIL() << "no key with a leading zero byte found";
}

}  // namespace
}  // namespace ostrim::p2p::enode
