/*
 * Checks the legacy Keccak-256 sponge through its one-shot function, its streaming interface and
 * its pools. Known digests fix the one-shot result, and streamed input cut into many piece sizes
 * must then agree with it. The interface test follows the order a caller must keep: writes and
 * sums may alternate, the first read ends writing, and Reset starts over. The pool tests require a
 * handle to start clean whatever its last user left in it, also with several threads taking
 * handles at once.
 */
#include "crypto/cryptopool/keccak.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/hexutility/hex.h"
#include "crypto/cryptopool/pools.h"

namespace ostrim::crypto::cryptopool {
namespace {

using V = std::vector<std::uint8_t>;

// Digits only, without a 0x prefix, to match the expected strings in this file.
std::string hex(std::span<const std::uint8_t> b) {
  std::string s;
  hexutility::appendHexDigits(s, b);
  return s;
}

struct Vector {
  V input;
  std::string output;
};

// Returns an empty list when the file cannot be opened, which the caller turns into a skipped
// test.
std::vector<Vector> loadVectors() {
  std::vector<Vector> out;
  std::ifstream in(std::string(OSTRIM_SHARED_DATA) + "/vectors/misc/keccak256.json");
  if (!in) return out;
  const nlohmann::json doc = nlohmann::json::parse(in);
  for (const char* group : {"public", "computed"}) {
    for (const auto& v : doc[group]) {
      out.push_back({hexutility::FromHex(v["input"].get<std::string>()), v["output"]});
    }
  }
  return out;
}

// No input, then the RLP encodings of the empty string (0x80) and of the empty list (0xc0).
TEST(LegacyKeccak256, KnownDigests) {
  EXPECT_EQ(hex(keccak256({})), "c5d2460186f7233c927e7db2dcc703c0e500b653ca82273b7bfad8045d85a470");
  EXPECT_EQ(hex(keccak256(V{0x80})), "56e81f171bcc55a6ff8345e692c0f86e5b48e01b996cadc001622fb5e363b421");
  EXPECT_EQ(hex(keccak256(V{0xc0})), "1dcc4de8dec75d7aab85b567b6ccd41ad312451b948a7413f0a142fd40d49347");
}

TEST(LegacyKeccak256, VectorFileAtEverySplit) {
  const std::vector<Vector> vectors = loadVectors();
  if (vectors.empty()) GTEST_SKIP() << "no keccak256.json";
  for (const Vector& v : vectors) {
    EXPECT_EQ(hex(keccak256(v.input)), v.output) << v.input.size() << " bytes";
    // Streaming in pieces of every size gives the same digest (covers partial lanes and blocks).
    for (std::size_t piece : {1u, 3u, 7u, 8u, 13u, 136u, 137u}) {
      LegacyKeccak256 h;
      for (std::size_t i = 0; i < v.input.size(); i += piece) {
        // The last piece is cut to what is left: 10 bytes in pieces of 7 are written as 7 and 3.
        // An empty input gets no write at all and must still give the right digest.
        ASSERT_TRUE(h.Write(std::span(v.input).subspan(i, std::min(piece, v.input.size() - i))));
      }
      EXPECT_EQ(hex(h.Sum({})), v.output) << v.input.size() << " bytes in pieces of " << piece;
    }
  }
}

TEST(LegacyKeccak256, InterfaceOperations) {
  LegacyKeccak256 h;
  // The calls below go through the base type, so they test the interface and not just the concrete
  // class.
  KeccakState& s = h;
  // The rate is the 200-byte Keccak state less twice the digest size: 200 - 64 = 136.
  EXPECT_EQ(s.BlockSize(), 136);
  EXPECT_EQ(s.Size(), 32);
  ASSERT_EQ(*s.Write(V{0xc0}), 1u);
  // Sum appends to the prefix and leaves the state able to take more input.
  const V sum = s.Sum(V{0xaa});
  // One prefix byte and 32 digest bytes.
  ASSERT_EQ(sum.size(), 33u);
  EXPECT_EQ(sum[0], 0xaa);
  EXPECT_EQ(hex(std::span(sum).subspan(1)), "1dcc4de8dec75d7aab85b567b6ccd41ad312451b948a7413f0a142fd40d49347");
  ASSERT_TRUE(s.Write(V{}));

  V out(32);
  ASSERT_EQ(*s.Read(out), 32u);
  EXPECT_EQ(hex(out), "1dcc4de8dec75d7aab85b567b6ccd41ad312451b948a7413f0a142fd40d49347");
  // Squeezing goes on past the digest, across a block boundary.
  V more(200);
  // These are output bytes 32 to 231, so the read passes the end of the first 136-byte block. One
  // read of 232 bytes from a fresh state must give the same stream.
  ASSERT_TRUE(s.Read(more));
  LegacyKeccak256 again;
  ASSERT_TRUE(again.Write(V{0xc0}));
  V all(232);
  ASSERT_TRUE(again.Read(all));
  EXPECT_EQ(V(all.begin() + 32, all.end()), more);

  // Reading has closed the input, so a write must fail until Reset.
  const Result<std::size_t> late = s.Write(V{1});
  ASSERT_FALSE(late);
  EXPECT_EQ(late.error().message(), "sha3: Write after Read");

  s.Reset();
  ASSERT_TRUE(s.Write(V{0x80}));
  ASSERT_TRUE(s.Read(out));
  EXPECT_EQ(hex(out), "56e81f171bcc55a6ff8345e692c0f86e5b48e01b996cadc001622fb5e363b421");
}

TEST(LegacyKeccak256, StreamingAgreesWithOneShotAroundTheRate) {
  // Lengths about one and two blocks, written in pieces that straddle lane and block edges, with
  // a Sum between pieces: Sum must not disturb the state that later writes go into.
  V data(300);
  // The pattern repeats only after 256 bytes, so bytes that land in the wrong lane or block change
  // the digest.
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(i * 7 + 1);
  for (std::size_t len : {0u, 1u, 7u, 8u, 9u, 127u, 128u, 129u, 135u, 136u, 137u, 143u, 144u,
                          271u, 272u, 273u, 300u}) {
    const std::span<const std::uint8_t> in(data.data(), len);
    const std::string want = hex(keccak256(in));
    for (std::size_t piece : {1u, 5u, 8u, 135u, 136u, 137u}) {
      LegacyKeccak256 h;
      std::string lastSum;
      for (std::size_t i = 0; i < len; i += piece) {
        ASSERT_TRUE(h.Write(in.subspan(i, std::min(piece, len - i))));
        lastSum = hex(h.Sum({}));
        // After each piece the sum must equal the one-shot digest of the prefix written so far.
        EXPECT_EQ(lastSum, hex(keccak256(in.first(std::min(i + piece, len))))) << len << "/" << piece;
      }
      V out(32);
      ASSERT_TRUE(h.Read(out));
      EXPECT_EQ(hex(out), want) << len << " bytes in pieces of " << piece;
      // With no input the loop never ran and lastSum is still an empty string.
      if (len) {
        EXPECT_EQ(lastSum, want);
      }
    }
  }
}

TEST(KeccakPools, TakingResetsAndThreadsShare) {
  {
    KeccakHandle h = NewLegacyKeccak256();
    ASSERT_TRUE(h->Write(V{1, 2, 3}));
  }  // back into the pool with input in it
  {
    // The pool may hand back the state used above. Without a reset, the three bytes left in it
    // would change this digest of no input.
    KeccakHandle h = NewLegacyKeccak256();
    V out(32);
    ASSERT_TRUE(h->Read(out));
    EXPECT_EQ(hex(out), "c5d2460186f7233c927e7db2dcc703c0e500b653ca82273b7bfad8045d85a470");
  }
  std::vector<std::thread> threads;
  std::atomic<int> wrong{0};
  for (int t = 0; t < 8; ++t) {
    // The thread number is captured by value because the loop variable changes while threads run.
    // The counter is shared by reference and outlives them, since they are joined below.
    threads.emplace_back([&wrong, t] {
      for (int i = 0; i < 500; ++i) {
        // Alternates between the two ways of getting a handle, with odd and even threads out of
        // step, so both are in use at the same time.
        KeccakHandle h = (i + t) % 2 ? NewLegacyKeccak256() : GetLegacyKeccak256();
        h->absorb(V{0x80});
        std::array<std::uint8_t, 32> d;
        h->digest(d);
        if (hex(d) != "56e81f171bcc55a6ff8345e692c0f86e5b48e01b996cadc001622fb5e363b421") ++wrong;
      }
    });
  }
  // All threads must finish before the counter is read.
  for (auto& th : threads) th.join();
  EXPECT_EQ(wrong.load(), 0);
}

}  // namespace
}  // namespace ostrim::crypto::cryptopool
