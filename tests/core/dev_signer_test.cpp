/*
 * Checks how a development signing key becomes an address and how the OSTRIM_DEV_SIGNER_KEY
 * variable is read at start-up. A bad key given directly comes back as an error, while a bad
 * setting ends the process with code 2; neither message may show the key. The environment tests
 * set the variable and call initDevSigner in a child process, so the test process keeps its own
 * state.
 */
#include "core/dev_signer.h"

#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

#include "test_startup.h"

namespace ostrim::core {
namespace {

class DevSignerTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { testing::startDependencies(); }
};

TEST_F(DevSignerTest, AddressIsDerivedFromTheKey) {
  struct Case {
    const char* key;
    const char* address;
  };
  // Private keys 1 and 2 and their well-known addresses.
  for (const Case& c :
       {Case{"0000000000000000000000000000000000000000000000000000000000000001",
             "0x7e5f4552091a69125d5dfcb7b8c2659029395bdf"},
        Case{"0000000000000000000000000000000000000000000000000000000000000002",
             "0x2b5ad5c4795c026514f8317c7a215e218dccd6cf"}}) {
    const Result<DevSigner> s = devSignerFromHex(c.key);
    ASSERT_TRUE(s.has_value()) << c.key;
    EXPECT_EQ(s->Address.MarshalText(), c.address);
  }
}

TEST_F(DevSignerTest, MalformedKeysAreRefusedWithoutQuotingThem) {
  // "0x" with 62 digits is 64 characters long, so a length check alone would let it through. The
  // last two keys are well formed and fail only on their value.
  for (const std::string& key : {
           std::string(63, '1'),
           std::string(65, '1'),
           "0x" + std::string(62, '1'),
           std::string(63, '1') + "A",  // upper case
           std::string(63, '1') + "g",
           std::string(64, '0'),        // zero
           std::string(64, 'f'),        // above the group order
       }) {
    const Result<DevSigner> s = devSignerFromHex(key);
    ASSERT_FALSE(s.has_value()) << key;
    // Looks for the key's last eight characters, such as "1111111A", so quoting just the tail is
    // caught too.
    EXPECT_EQ(s.error().message().find(key.substr(key.size() - 8)), std::string::npos);
  }
}

// Run in a fresh process each, as the setting is read once.
TEST_F(DevSignerTest, SettingFromTheEnvironment) {
  // In this style the child starts the test binary afresh and runs this test up to the statement,
  // instead of continuing from a fork.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const std::string key = std::string(63, '0') + "2";
  // The child can report only by its exit code: 0 when the signer exists and has the address of
  // private key 2, 1 otherwise.
  EXPECT_EXIT(
      {
        setenv("OSTRIM_DEV_SIGNER_KEY", key.c_str(), 1);
        initDevSigner();
        const DevSigner* s = DevnetSigner();
        std::exit(s != nullptr &&
                          s->Address.MarshalText() == "0x2b5ad5c4795c026514f8317c7a215e218dccd6cf"
                      ? 0
                      : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST_F(DevSignerTest, MalformedSettingStopsStartUpWithoutShowingIt) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The pattern is anchored at both ends, so further output on stderr, such as the setting's
  // value, fails the match. initDevSigner has to exit by itself: returning from the statement
  // fails the test as well.
  EXPECT_EXIT(
      {
        setenv("OSTRIM_DEV_SIGNER_KEY", "secret-but-not-hex", 1);
        initDevSigner();
      },
      ::testing::ExitedWithCode(2),
      "^OSTRIM_DEV_SIGNER_KEY: not a private key of 64 lowercase hex digits\n$");
}

}  // namespace
}  // namespace ostrim::core
