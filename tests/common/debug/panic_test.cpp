/*
 * Checks the guard that runs a callable and turns an escaping exception into a log record on
 * standard output, so that the calling thread can go on. A callable that does not throw must run
 * once and log nothing.
 */
#include "common/debug/panic.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <thread>

#include "log/handlers.h"
#include "log/root.h"

namespace ostrim::common::debug {
namespace {

TEST(LogPanic, AnEscapingExceptionBecomesOneRecordAndTheThreadEnds) {
  testing::internal::CaptureStdout();
  bool after = false;
  // An exception leaving a thread's function would end the whole process, so the guard has to
  // catch it inside the thread.
  std::thread t([&] {
    LogPanic([] { throw std::runtime_error("boom"); });
    after = true;  // the guard returns normally
  });
  // Joining first ensures that the record is in the captured text and that after is no longer
  // being written.
  t.join();
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_TRUE(after);
  EXPECT_NE(out.find("catch panic"), std::string::npos) << out;
  EXPECT_NE(out.find("err=boom"), std::string::npos) << out;
  EXPECT_NE(out.find("stack=\"["), std::string::npos) << out;
  EXPECT_EQ(out.find('\n'), out.size() - 1) << "exactly one record: " << out;
}

TEST(LogPanic, NoExceptionLogsNothing) {
  testing::internal::CaptureStdout();
  int ran = 0;
  LogPanic([&] { ++ran; });
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(ran, 1);
}

}  // namespace
}  // namespace ostrim::common::debug
