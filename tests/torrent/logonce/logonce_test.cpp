/*
 * Sends formatted log lines through a once-only writer into a byte vector and counts what arrives.
 */
#include <gtest/gtest.h>

#include <vector>

#include "torrent/logonce/logonce.h"

namespace torrent::logonce {
namespace {

TEST(LogOnce, EachLineOnce) {
  std::vector<std::uint8_t> out;
  io::VectorWriter sink(out);
  Writer once(sink);
  auto write = [&](std::string_view msg, std::source_location where) {
    const std::string line = FormatLine(msg, where);
    return once.Write(std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(line.data()), line.size()));
  };
  // Both passes share one call site and so one line text. The call below has another line number,
  // so three writes leave two newlines.
  for (int i = 0; i < 2; ++i) write("same", std::source_location::current());
  write("same", std::source_location::current());
  const std::string text(out.begin(), out.end());
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 2);
  EXPECT_TRUE(text.starts_with("logonce: logonce_test.cpp:"));
  EXPECT_GT(write("same", std::source_location::current()).n, 0u);
}

}  // namespace
}  // namespace torrent::logonce
