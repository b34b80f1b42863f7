/*
 * Checks that the stack text is bracketed and starts at the function that asked for it.
 */
#include "common/debug/stack.h"

#include <gtest/gtest.h>

namespace ostrim::common::debug {
namespace {

// Inlining is turned off so that this function keeps its own frame.
[[gnu::noinline]] std::string callerOfStack() { return Stack(); }  // this line is the first frame

TEST(Stack, BeginsWithTheCaller) {
  const std::string s = callerOfStack();
  ASSERT_GE(s.size(), 2u);
  EXPECT_EQ(s.front(), '[');
  EXPECT_EQ(s.back(), ']');
  // rfind with position 0 can match only at the start, so this is a prefix test.
  EXPECT_EQ(s.rfind("[stack_test.cpp:", 0), 0u) << s;
  EXPECT_EQ(s.find("stack.cpp:"), std::string::npos) << "Stack's own frames are left out: " << s;
}

}  // namespace
}  // namespace ostrim::common::debug
