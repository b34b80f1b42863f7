/*
 * Pins the default node configuration that init() sets up: ports, modules, timeouts and the
 * presence of a NAT back end. Callers reach the configuration through a reference to one shared
 * object. A copy of it has its own plain fields but keeps pointing at the same NAT back end.
 */
#include "node/nodecfg/config.h"

#include <gtest/gtest.h>

#include <chrono>

namespace ostrim::node::nodecfg {
namespace {

using namespace std::chrono_literals;

TEST(DefaultConfigTest, Values) {
  init();
  const Config& c = defaultNodeConfig();
  EXPECT_EQ(c.P2P.ListenAddr, ":30303");
  EXPECT_EQ(c.P2P.ProtocolVersion, (std::vector<unsigned>{68, 67}));
  EXPECT_EQ(c.HTTPPort, 8545);
  EXPECT_EQ(c.HTTPVirtualHosts, (std::vector<std::string>{"localhost"}));
  EXPECT_EQ(c.HTTPModules, (std::vector<std::string>{"net", "web3"}));
  EXPECT_EQ(c.WSPort, 8546);
  EXPECT_EQ(c.WSModules, (std::vector<std::string>{"net", "web3"}));
  EXPECT_EQ(c.HTTPTimeouts.ReadTimeout, 30s);
  EXPECT_EQ(c.HTTPTimeouts.WriteTimeout, 30min);
  EXPECT_EQ(c.HTTPTimeouts.IdleTimeout, 120s);
  // The automatic back end is there; it looks for a gateway only when first asked.
  ASSERT_NE(c.P2P.NAT, nullptr);
  // A second init() must leave the object in place: c was bound before this call, so a rebuilt
  // configuration or NAT back end would leave earlier holders with the old one.
  init();
  EXPECT_EQ(&defaultNodeConfig(), &c);
  EXPECT_EQ(defaultNodeConfig().P2P.NAT, c.P2P.NAT);
}

TEST(DefaultConfigTest, CopiesShareTheBackEnd) {
  Config copy = defaultNodeConfig();
  copy.HTTPPort = 1;
  EXPECT_EQ(defaultNodeConfig().HTTPPort, 8545);
  EXPECT_EQ(copy.P2P.NAT, defaultNodeConfig().P2P.NAT);
}

}  // namespace
}  // namespace ostrim::node::nodecfg
