/*
 * Holds the built-in bootstrap node lists against their expected sizes, the published text files
 * and the cryptographic content of each record. A table of networks drives the loops, and every
 * list must begin with the main network's records. For the content checks a record's text is
 * turned from base64 into bytes, decoded as RLP, and its signature verified under the known
 * identity schemes.
 */
#include "cl/clparams/bootnodes.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>

#include "p2p/enode/idscheme.h"
#include "p2p/enr/record.h"
#include "rlp/rlp.h"

namespace ostrim::cl::clparams {
namespace {

// Unpadded URL-safe base64, as node records are written after "enr:".
std::optional<std::vector<std::uint8_t>> base64URL(std::string_view s) {
  // Gives a character's six-bit value, or -1 outside the URL-safe alphabet, which also refuses '='
  // padding, '+' and '/'.
  auto value = [](char c) -> int {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '-') return 62;
    if (c == '_') return 63;
    return -1;
  };
  std::vector<std::uint8_t> out;
  std::uint32_t acc = 0;
  int bits = 0;
  for (const char c : s) {
    const int v = value(c);
    if (v < 0) return std::nullopt;
    // acc is never cleared: old bits move up and the cast to a byte drops them. For "AQI" the
    // values are 0, 16 and 8. After 'Q' there are 12 bits and 16 >> 4 gives byte 1; after 'I' acc
    // is 1032 and 1032 >> 2 is 258, whose low byte is 2.
    acc = (acc << 6) | static_cast<std::uint32_t>(v);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out.push_back(static_cast<std::uint8_t>(acc >> bits));
    }
  }
  // Two or three characters in the last group leave 4 or 2 spare bits. Six left over means a
  // single stray character, which cannot make up a byte.
  if (bits >= 6) return std::nullopt;
  return out;
}

std::vector<std::string> readList(const std::string& network) {
  // A file that cannot be opened gives an empty list, because the first getline fails.
  std::ifstream in(std::filesystem::path(OSTRIM_SHARED_DATA) / "cl/bootnodes" / (network + ".txt"));
  std::vector<std::string> out;
  for (std::string line; std::getline(in, line);) {
    if (!line.empty()) out.push_back(line);
  }
  return out;
}

// The name is also the stem of the published file, and total counts the shared main network
// records too.
struct Network {
  const char* name;
  const std::vector<std::string>& (*list)();
  std::size_t total;
};

const Network kNetworks[] = {
    {"mainnet", MainnetBootstrapNodes, 13}, {"sepolia", SepoliaBootstrapNodes, 17},
    {"gnosis", GnosisBootstrapNodes, 21},   {"chiado", ChiadoBootstrapNodes, 23},
    {"holesky", HoleskyBootstrapNodes, 19},
};

TEST(BootstrapNodes, EveryListStartsWithTheMainNetworkRecords) {
  const auto& mainnet = MainnetBootstrapNodes();
  for (const Network& n : kNetworks) {
    SCOPED_TRACE(n.name);
    const auto& list = n.list();
    // Must stop the test on a mismatch: std::equal below reads mainnet.size() elements from list
    // without knowing where it ends.
    ASSERT_EQ(list.size(), n.total);
    EXPECT_TRUE(std::equal(mainnet.begin(), mainnet.end(), list.begin()));
  }
}

TEST(BootstrapNodes, EqualThePublishedLists) {
  if (!std::filesystem::exists(std::filesystem::path(OSTRIM_SHARED_DATA) / "cl/bootnodes")) {
    GTEST_SKIP() << "no published bootstrap lists";
  }
  const std::vector<std::string> mainnet = readList("mainnet");
  for (const Network& n : kNetworks) {
    SCOPED_TRACE(n.name);
    // The other networks' files hold just their own nodes, so the main network's come first in the
    // expected list.
    std::vector<std::string> want = mainnet;
    if (std::string_view(n.name) != "mainnet") {
      const std::vector<std::string> own = readList(n.name);
      want.insert(want.end(), own.begin(), own.end());
    }
    EXPECT_EQ(n.list(), want);
  }
}

TEST(BootstrapNodes, EveryRecordDecodesAndItsSignatureVerifies) {
  std::size_t checked = 0;
  for (const Network& n : kNetworks) {
    for (const std::string& text : n.list()) {
      SCOPED_TRACE(text);
      // Also guarantees the four characters that substr(4) skips; on a shorter text substr would
      // throw.
      ASSERT_TRUE(text.starts_with("enr:"));
      const auto raw = base64URL(std::string_view(text).substr(4));
      ASSERT_TRUE(raw.has_value());
      p2p::enr::Record r;
      ASSERT_FALSE(rlp::DecodeBytes(*raw, r));
      EXPECT_EQ(r.IdentityScheme(), "v4");
      EXPECT_FALSE(r.VerifySignature(p2p::enode::knownSchemes()));
      EXPECT_EQ(p2p::enode::knownSchemes().NodeAddr(r).size(), 32u);
      // The record encodes back to the same bytes, so nothing was lost in reading it.
      EXPECT_EQ(rlp::EncodeToBytes(r).value(), *raw);
      ++checked;
    }
  }
  // 93 in all, with the main network's records counted again for each network. The sum fails if a
  // list was skipped.
  EXPECT_EQ(checked, 13u + 17 + 21 + 23 + 19);
}

TEST(BootstrapNodes, ATamperedRecordDoesNotVerify) {
  const std::string& text = MainnetBootstrapNodes().front();
  auto raw = base64URL(std::string_view(text).substr(4));
  ASSERT_TRUE(raw.has_value());
  raw->back() ^= 0x01;  // the last byte is inside the signed content (the udp port)
  p2p::enr::Record r;
  // Decoding still succeeds, since the flipped bit alters a value and not the RLP structure; only
  // the signature check can notice it.
  ASSERT_FALSE(rlp::DecodeBytes(*raw, r));
  EXPECT_TRUE(Is(r.VerifySignature(p2p::enode::knownSchemes()), p2p::enr::ErrInvalidSig()));
}

}  // namespace
}  // namespace ostrim::cl::clparams
