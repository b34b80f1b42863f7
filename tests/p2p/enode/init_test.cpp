/*
 * Checks that the package's init() can run twice without replacing what it built, and what the
 * bare node ID pattern accepts. Addresses are compared, since callers may hold references across a
 * second call.
 */
#include "p2p/enode/init.h"

#include <gtest/gtest.h>
#include <re2/re2.h>

#include <string>

#include "p2p/enode/idscheme.h"
#include "p2p/enode/null_scheme.h"

namespace ostrim::p2p::enode {
namespace {

TEST(EnodeInitTest, IsIdempotent) {
  init();
  const enr::SchemeMap* known = &knownSchemes();
  const re2::RE2* pattern = &bareNodeIDPattern();
  init();
  EXPECT_EQ(&knownSchemes(), known);
  EXPECT_EQ(&bareNodeIDPattern(), pattern);
  EXPECT_EQ(testSchemes().schemes().size(), 2u);
  for (std::uint8_t b : zeroAddressBytes) EXPECT_EQ(b, 0);
  EXPECT_EQ(zeroAddressBytes.size(), 16u);
}

TEST(EnodeInitTest, BareNodeIDPattern) {
  struct Case {
    std::string in;
    bool match;
    std::string hex;
  };
  const std::vector<Case> cases = {
      {"a448f24c", true, "a448f24c"},
      {"enode://a448F24C", true, "a448F24C"},
      {"ENODE://ABCDEF", true, "ABCDEF"},
      {"enode://", false, ""},
      {"enode://xyz", false, ""},
      {"a448 f24c", false, ""},
      {"enr:-IS4QHCY", false, ""},
  };
  for (const Case& c : cases) {
    std::string hex;
    EXPECT_EQ(re2::RE2::FullMatch(c.in, bareNodeIDPattern(), &hex), c.match) << c.in;
    if (c.match) {
      EXPECT_EQ(hex, c.hex);
    }
  }
}

}  // namespace
}  // namespace ostrim::p2p::enode
