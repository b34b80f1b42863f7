/*
 * Compares a stored chain configuration with a fresh one at a given head block and checks which
 * differences count as conflicts. Each table row fills two empty configs through a pair of setup
 * functions, asks the stored one whether the fresh one is compatible, and compares the message and
 * rewind block with expected values. The later tests cover fields that the comparison passes over
 * and the rewind arithmetic for zero or absent blocks.
 */
#include <gtest/gtest.h>

#include "base/error.h"
#include "chain/config.h"

namespace ostrim::chain {
namespace {

ForkValue at(std::uint64_t n) { return JsonBigInt(math::BigInt::FromUint64(n)); }

TEST(CompatTest, Cases) {
  struct Case {
    const char* name;
    // Lambdas without captures convert to these plain function pointers, so a row can set up any
    // field of a default Config.
    void (*stored)(Config&);
    void (*fresh)(Config&);
    // A moved fork conflicts only once the head has reached one of its two values: 100 against 200
    // is accepted at head 50 and refused at head 150.
    std::uint64_t head;
    const char* want;  // "" for compatible
    // One below the lower block that is set, so 100 against 200 gives 99, and <nil> against 120
    // gives 119. A block of 0 gives 0. Not checked when want is empty.
    std::uint64_t rewindTo;
  };
  const Case cases[] = {
      {"identical", [](Config& c) { c.LondonBlock = at(100); },
       [](Config& c) { c.LondonBlock = at(100); }, 150, "", 0},
      {"london moved past the head", [](Config& c) { c.LondonBlock = at(100); },
       [](Config& c) { c.LondonBlock = at(200); }, 150,
       "mismatching London fork block in database (have 100, want 200, rewindto 99)", 99},
      {"head below both values", [](Config& c) { c.LondonBlock = at(100); },
       [](Config& c) { c.LondonBlock = at(200); }, 50, "", 0},
      {"petersburg set to the stored constantinople block",
       [](Config& c) { c.ConstantinopleBlock = at(100); },
       [](Config& c) {
         c.ConstantinopleBlock = at(100);
         // The stored side has no Petersburg block and so follows Constantinople at 100. Naming
         // that same block explicitly changes nothing.
         c.PetersburgBlock = at(100);
       },
       150, "", 0},
      {"petersburg elsewhere", [](Config& c) { c.ConstantinopleBlock = at(100); },
       [](Config& c) {
         c.ConstantinopleBlock = at(100);
         // Now the fresh side differs from the block the stored side falls back to. The message
         // still prints the unset stored value as <nil>, not as 100.
         c.PetersburgBlock = at(120);
       },
       150,
       "mismatching Petersburg fork block in database (have <nil>, want 120, rewindto 119)",
       119},
      {"fork removed", [](Config& c) { c.HomesteadBlock = at(0); }, [](Config&) {}, 10,
       "mismatching Homestead fork block in database (have 0, want <nil>, rewindto 0)", 0},
      {"chain id changed after spurious dragon",
       [](Config& c) {
         c.ChainID = at(1);
         c.SpuriousDragonBlock = at(10);
       },
       [](Config& c) {
         // The fork block is 10 on both sides and only the chain ID differs, which is why the
         // message shows 10 twice. The rewind block still comes from the fork: 10 - 1 = 9.
         c.ChainID = at(2);
         c.SpuriousDragonBlock = at(10);
       },
       20, "mismatching EIP155 chain ID in database (have 10, want 10, rewindto 9)", 9},
      {"chain id changed before spurious dragon",
       [](Config& c) {
         c.ChainID = at(1);
         c.SpuriousDragonBlock = at(10);
       },
       [](Config& c) {
         // Head 5 has not reached block 10, so the same change of ID is accepted.
         c.ChainID = at(2);
         c.SpuriousDragonBlock = at(10);
       },
       5, "", 0},
      // Homestead conflicts at the head; after rewinding below it, a London conflict at a lower
      // block shows and replaces it.
      {"lower conflict found after rewinding",
       [](Config& c) {
         c.HomesteadBlock = at(100);
         c.LondonBlock = at(30);
       },
       [](Config& c) {
         c.HomesteadBlock = at(200);
         c.LondonBlock = at(50);
       },
       150, "mismatching London fork block in database (have 30, want 50, rewindto 29)", 29},
      {"netsplit", [](Config&) {}, [](Config& c) { c.MergeNetsplitBlock = at(7); }, 7,
       "mismatching Merge netsplit block in database (have <nil>, want 7, rewindto 6)", 6},
  };
  for (const Case& tc : cases) {
    Config stored, fresh;
    tc.stored(stored);
    tc.fresh(fresh);
    const auto err = stored.CheckCompatible(fresh, tc.head);
    if (*tc.want == '\0') {
      // The streamed text is evaluated only when the expectation fails, and then err is not null,
      // so a compatible row never dereferences a null pointer.
      EXPECT_EQ(err, nullptr) << tc.name << ": " << err->message();
      continue;
    }
    // Must be an ASSERT, since the lines below dereference err.
    ASSERT_NE(err, nullptr) << tc.name;
    EXPECT_EQ(err->message(), tc.want) << tc.name;
    EXPECT_EQ(err->RewindTo, tc.rewindTo) << tc.name;
    // It travels as an error value and is found again by type.
    const Error wrapped(err);
    // Compares addresses: the lookup has to return the very object that was wrapped, not a copy.
    EXPECT_EQ(As<ConfigCompatError>(wrapped), err.get());
  }
}

TEST(CompatTest, NothingButBlockForksIsCompared) {
  Config stored, fresh;
  // Head 100 is past both 10 and 20, so block forks with these values would conflict.
  stored.ShanghaiTime = at(10);
  fresh.ShanghaiTime = at(20);
  fresh.TerminalTotalDifficulty = at(5);
  fresh.MaxBlobGasPerBlock = 1;
  fresh.Aura = AuRaConfig{};
  EXPECT_EQ(stored.CheckCompatible(fresh, 100), nullptr);
}

TEST(CompatTest, RewindTargetOfAZeroBaseDoesNotWrap) {
  const auto err = newCompatError("x", at(0), at(5));
  // Subtracting one from an unsigned 0 would give the largest 64-bit value, so the target stays at
  // 0.
  EXPECT_EQ(err->RewindTo, 0u);
  EXPECT_EQ(newCompatError("x", std::nullopt, std::nullopt)->RewindTo, 0u);
  EXPECT_EQ(newCompatError("x", at(9), std::nullopt)->RewindTo, 8u);
}

}  // namespace
}  // namespace ostrim::chain
