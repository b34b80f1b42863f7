/*
 * Pins the fixed texts, constants and error values of the database binding; the hint is checked
 * piece by piece around its two tool URLs, the rest by exact value.
 */
#include "kv/lmdb/binding.h"

#include <gtest/gtest.h>

#include <string>

namespace ostrim::kv::lmdb {
namespace {

TEST(CorruptionHint, JoinsThreeTexts) {
  const std::string& hint = corruptionHint();
  EXPECT_EQ(hint.rfind("Maybe free space is over on disk. Otherwise it's hardware failure. Before "
                       "creating issue please use tools like ",
                       0),
            0u);
  EXPECT_NE(hint.find(std::string("tools like ") + std::string(kMemoryTestToolURL) +
                      " to test RAM and tools like " + std::string(kDiskHealthToolURL) +
                      " to test Disk."),
            std::string::npos);
  EXPECT_NE(hint.find("must be enabled.  Otherwise - please create issue in Application repo. "
                      "On default DURABLE mode"),
            std::string::npos);
  // The phrase is followed by exactly two spaces, so a third one at the join would be a changed
  // text.
  EXPECT_EQ(hint.find("must be enabled.   "), std::string::npos);
  EXPECT_TRUE(hint.ends_with("see '-t' and '-0|1|2' options."));
  // Comparing addresses, not contents, shows that both calls return the same string object.
  EXPECT_EQ(&hint, &corruptionHint());
}

TEST(Binding, FixedValues) {
  EXPECT_EQ(loggerDontChange(), -1);
  EXPECT_EQ(ErrAccedeCreate().message(),
            "can't create database - because opening in `Accede` mode. probably another (main) "
            "process can create it");
  // Two separately obtained errors compare equal, so a caller can recognise this one with ==.
  EXPECT_EQ(ErrAccedeCreate(), ErrAccedeCreate());
  EXPECT_TRUE(openedEnvs().byPath.empty());
}

}  // namespace
}  // namespace ostrim::kv::lmdb
