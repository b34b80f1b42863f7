/*
 * Holds a quick scan of genesis allocation text against the full JSON decoding of the same text.
 * Both sides are reduced to pairs of address and code hash and sorted before they are compared, so
 * order does not count. Built-in files, Bor block allocations and a few small texts must be
 * accepted by the scan and agree with the decoding. A second set of small texts must make the scan
 * give up with nullopt instead of returning a partial answer.
 */
#include "core/alloc_code_scan.h"

#include <algorithm>
#include <string>

#include <gtest/gtest.h>

#include "core/embedded_data.h"
#include "core/system_contracts.h"
#include "params/networks.h"
#include "polygon/bor/borcfg/bor_config.h"
#include "test_startup.h"

namespace ostrim::core {
namespace {

class AllocCodeScan : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { testing::startDependencies(); }
};

// The code hashes of the full decoding, the reference; nullopt when it fails.
std::optional<CodeHashes> decoded(std::string_view json) {
  // UnmarshalJSON reports failure by a true result, so a text it refuses ends here.
  types::GenesisAlloc alloc;
  if (alloc.UnmarshalJSON(json)) return std::nullopt;
  // The map starts empty and the accounts are added once, at block 0, so each address below has a
  // first record for at(0) to read.
  systemcontracts::ContractCodes codes;
  allocToCodeRecords(alloc, codes, 0);
  CodeHashes out;
  for (const auto& [address, records] : codes) out.emplace_back(address, records.at(0).CodeHash);
  return out;
}

CodeHashes sorted(CodeHashes h) {
  std::sort(h.begin(), h.end());
  return h;
}

// A failed ASSERT leaves only this helper: a caller's loop goes on with its next text, and what
// names the one that failed.
void expectSameAsDecoding(std::string_view json, const std::string& what) {
  const std::optional<CodeHashes> fast = scanAllocCodeHashes(json);
  ASSERT_TRUE(fast.has_value()) << what;
  const std::optional<CodeHashes> full = decoded(json);
  ASSERT_TRUE(full.has_value()) << what;
  EXPECT_EQ(sorted(*fast), sorted(*full)) << what;
}

TEST_F(AllocCodeScan, BuiltInFilesReadPlainlyAndAsDecoded) {
  for (const params::EmbeddedFile& f : allocFiles()) {
    if (f.name == "allocs/mainnet.json") continue;  // no code, and slow to decode under ASan
    expectSameAsDecoding(f.data, std::string(f.name));
  }
}

TEST_F(AllocCodeScan, BlockAllocationsReadPlainlyAndAsDecoded) {
  int seen = 0;
  for (const char* chain : {"bor-mainnet", "mumbai", "amoy", "bor-devnet"}) {
    // The cast is to a reference, so a Bor setting of another type throws instead of yielding a
    // null pointer.
    const auto& bor = dynamic_cast<const polygon::bor::borcfg::BorConfig&>(
        *params::ChainConfigByChainName(chain)->Bor);
    for (const auto& [block, raw] : bor.BlockAlloc) {
      expectSameAsDecoding(raw.bytes, std::string(chain) + " " + block);
      ++seen;
    }
  }
  // Without this floor the test would pass having compared nothing, if the chains had no block
  // allocations.
  EXPECT_GE(seen, 4);
}

TEST_F(AllocCodeScan, PlainText) {
  const std::string a1 = "\"0x0000000000000000000000000000000000000001\"";
  // Has no 0x prefix and mixes the case of its digits; both are still plain.
  const std::string a2 = "\"00000000000000000000000000000000000000Ab\"";
  struct Case {
    std::string json;
    std::size_t codes;
  };
  // The code "0x" is empty and counts as none. In the last case the first account has only
  // storage, and the second account's constructor does not count, which leaves one code.
  for (const Case& c : {
           Case{"{}", 0},
           Case{" {\n} \n", 0},
           Case{"{" + a1 + ":{\"code\":\"0x6000\",\"balance\":\"0x0\"}}", 1},
           Case{"{" + a1 + ":{\"code\":\"0x\",\"balance\":\"12\",\"nonce\":\"0x1\"}}", 0},
           Case{"{" + a1 + ":{\"balance\":\"0x1\",\"storage\":{\"0x01\":\"0x" +
                    std::string(64, 'f') + "\"}}," + a2 +
                    ":{\"constructor\":\"0x60\",\"code\":\"0xAB\",\"balance\":\"1\"}}",
                1},
       }) {
    const std::optional<CodeHashes> fast = scanAllocCodeHashes(c.json);
    ASSERT_TRUE(fast.has_value()) << c.json;
    // The count is checked on its own because the comparison below would also pass if both
    // readings missed the same account.
    EXPECT_EQ(fast->size(), c.codes) << c.json;
    expectSameAsDecoding(c.json, c.json);
  }
}

// Anything outside the plain form is left to the full decoding, which may read it differently
// (keys matched regardless of case, escapes) or refuse it.
TEST_F(AllocCodeScan, OtherTextIsNotPlain) {
  const std::string a = "\"0x0000000000000000000000000000000000000001\"";
  const std::string b = ":{\"balance\":\"0x0\"}";
  // Each text departs from the plain form in one respect. Among them, "0x600" has an odd number of
  // digits, 66 storage digits make 33 bytes where a slot holds 32, and one text names the same
  // address twice, with and without 0x.
  for (const std::string& json : {
           std::string(""),
           std::string("[]"),
           std::string("{} x"),
           "{" + a + ":{\"Code\":\"0x6000\",\"balance\":\"0x0\"}}",
           "{" + a + ":{\"code\":\"\\u0030x6000\",\"balance\":\"0x0\"}}",
           "{" + a + ":{\"code\":\"0x6000\"}}",
           "{" + a + ":{\"code\":null,\"balance\":\"0x0\"}}",
           "{" + a + ":{\"balance\":0}}",
           "{" + a + ":{\"balance\":\"0x0\",\"balance\":\"0x1\"}}",
           "{" + a + ":{\"balance\":\"0x0\",\"extra\":\"0x1\"}}",
           "{" + a + ":{\"code\":\"0x600\",\"balance\":\"0x0\"}}",
           "{" + a + ":{\"balance\":\"0x\"}}",
           "{" + a + ":{\"balance\":\"-1\"}}",
           "{" + a + ":{\"balance\":\"0x0\",\"storage\":{\"0x1\":\"0x00\"}}}",
           "{" + a + ":{\"balance\":\"0x0\",\"storage\":{\"0x01\":\"0x" + std::string(66, '0') +
               "\"}}}",
           "{" + a + b + ",\"0000000000000000000000000000000000000001\"" + b + "}",
           "{\"0x00000000000000000000000000000000000001\"" + b + "}",
           "{" + a + b + ",}",
           "{" + a + b,
       }) {
    EXPECT_FALSE(scanAllocCodeHashes(json).has_value()) << json;
  }
}

}  // namespace
}  // namespace ostrim::core
