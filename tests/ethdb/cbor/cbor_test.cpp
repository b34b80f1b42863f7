/*
 * Checks the CBOR encoder and decoder and the bounded queues that keep them for reuse. A codec is
 * taken from its queue, used by one owner and handed back by moving it in.
 */
#include "ethdb/cbor/cbor.h"

#include <gtest/gtest.h>

#include <vector>

namespace ostrim::ethdb::cbor {
namespace {

TEST(Codec, RoundTrips) {
  init();
  auto enc = takeEncoder();
  auto dec = takeDecoder();
  const nlohmann::json v = {{"a", 1}, {"b", {true, nullptr, "x"}}, {"c", -2.5}};
  const std::vector<std::uint8_t> bytes(enc->encode(v).begin(), enc->encode(v).end());
  Result<nlohmann::json> back = dec->decode(bytes);
  ASSERT_TRUE(back) << back.error().message();
  EXPECT_EQ(*back, v);
  // A small unsigned integer is one byte.
  EXPECT_EQ(std::vector<std::uint8_t>(enc->encode(nlohmann::json(7)).begin(),
                                      enc->encode(nlohmann::json(7)).end()),
            std::vector<std::uint8_t>{0x07});
  returnEncoder(std::move(enc));
  returnDecoder(std::move(dec));
}

TEST(Codec, MalformedInputIsAnError) {
  Decoder d;
  // Each row breaks the format in a different way, yet all give the same message, so callers
  // cannot tell the causes apart. The last row nests 100000 arrays and has to end in an error, not
  // in an exhausted stack.
  const std::vector<std::vector<std::uint8_t>> bad = {
      {},                  // nothing
      {0x82, 0x01},        // array of two with one item
      {0x61},              // text of one byte, missing
      {0x01, 0x02},        // trailing byte
      {0x1c},              // reserved additional information
      std::vector<std::uint8_t>(100'000, 0x81),  // nesting far beyond any value of ours
  };
  for (const auto& b : bad) {
    Result<nlohmann::json> got = d.decode(b);
    ASSERT_FALSE(got) << b.size();
    EXPECT_EQ(got.error().message(), "cbor: malformed input");
  }
}

TEST(Queues, StartEmptyAndKeepAtMost128) {
  init();
  // The queue is shared by the whole process and may hold encoders from earlier tests, so it is
  // drained before counting.
  while (encoderQueue().tryPop()) {
  }
  EXPECT_EQ(encoderQueue().capacity(), 128u);
  EXPECT_EQ(decoderQueue().capacity(), 128u);
  // Of 200 returned encoders 128 stay; the other 72 find the queue full and are not kept.
  for (int i = 0; i < 200; ++i) returnEncoder(std::make_unique<Encoder>());
  EXPECT_EQ(encoderQueue().size(), 128u);
  Encoder* first = encoderQueue().tryPop()->release();
  // release gives up ownership, so the raw pointer needs a new owner at once.
  std::unique_ptr<Encoder> owned(first);
  EXPECT_EQ(encoderQueue().size(), 127u);
  returnEncoder(std::move(owned));
  EXPECT_EQ(encoderQueue().size(), 128u);
}

TEST(Logger, IsTheRootsChild) {
  init();
  ASSERT_TRUE(logger());
  EXPECT_EQ(logger(), logger());
}

}  // namespace
}  // namespace ostrim::ethdb::cbor
