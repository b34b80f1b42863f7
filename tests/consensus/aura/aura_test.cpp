/*
 * Checks the InitiateChange event topic after init() has run.
 */
#include "consensus/aura/aura.h"

#include <gtest/gtest.h>

namespace ostrim::consensus::aura {
namespace {

TEST(AuraValues, InitiateChangeEventTopic) {
  init();
  // keccak256("InitiateChange(bytes32,address[])"), the event's published topic.
  EXPECT_EQ(initiateChangeEventTopic().Hex(),
            "0x55252fa6eee4741b4e24a74a70e9c11fd2c2281df8d6ea13126ff845f7825c89");
  // Equal addresses show that repeated calls return a reference to one stored object.
  EXPECT_EQ(&initiateChangeEventTopic(), &initiateChangeEventTopic());
}

}  // namespace
}  // namespace ostrim::consensus::aura
