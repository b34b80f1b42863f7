// Encodings of the schema messages, byte for byte: proto3 presence, zig-zag, packed repeated
// fields, open enumerations and fields outside the schema.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "downloader/downloader.pb.h"
#include "execution/execution.pb.h"
#include "p2psentinel/sentinel.pb.h"
#include "p2psentry/sentry.pb.h"
#include "proto/enum_string.h"
#include "remote/ethbackend.pb.h"
#include "remote/kv.pb.h"
#include "txpool/mining.pb.h"
#include "txpool/txpool.pb.h"
#include "types/types.pb.h"

namespace ostrim::proto {
namespace {

// The loop variable has to be unsigned: as a negative signed char, a byte of 0x80 or above would
// make c >> 4 index before the digit table.
std::string hex(const std::string& bytes) {
  static constexpr char digits[] = "0123456789abcdef";
  std::string out;
  for (unsigned char c : bytes) {
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

// Reads digits in pairs, high half first. Only 0-9 and lower-case a-f are understood, an odd last
// digit is dropped and a bad character is not reported, so literals must be well formed. Testing i
// + 1 < size() keeps empty text from wrapping the unsigned size around.
std::string unhex(std::string_view text) {
  std::string out;
  auto nibble = [](char c) { return c <= '9' ? c - '0' : c - 'a' + 10; };
  for (std::size_t i = 0; i + 1 < text.size(); i += 2) {
    // << binds tighter than |, so the high digit is shifted before the low one is merged: "ac"
    // gives 10 << 4 | 12 = 0xac.
    out += static_cast<char>(nibble(text[i]) << 4 | nibble(text[i + 1]));
  }
  return out;
}

// ASSERT_TRUE cannot be used in a function that returns a value, so a failed parse is only
// recorded, with its input, and the caller's later checks still run on whatever was parsed.
template <class M>
M parse(std::string_view hexBytes) {
  M m;
  EXPECT_TRUE(m.ParseFromString(unhex(hexBytes))) << hexBytes;
  return m;
}

// encode is a callable, so the message is built when the test runs and not while the suite is
// registered. want is lower-case hex, to match hex().
struct EncodeCase {
  const char* name;
  std::function<std::string()> encode;
  const char* want;
};

// M cannot be deduced from a lambda, so each caller names it, which also settles what auto& means
// in the fill functions. fill is captured by value because the returned callable outlives this
// call.
template <class M>
std::function<std::string()> enc(std::function<void(M&)> fill) {
  return [fill] {
    M m;
    fill(m);
    return m.SerializeAsString();
  };
}

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// EncodeCase. Without it a failing case would print the struct's raw bytes.
void PrintTo(const EncodeCase& c, std::ostream* os) { *os << c.name; }

class Encode : public testing::TestWithParam<EncodeCase> {};

TEST_P(Encode, Bytes) { EXPECT_EQ(hex(GetParam().encode()), GetParam().want); }

// A tag is field number << 3 | wire type: 08 is field 1 as a varint, 12 is field 2 with a length.
// Field 17 as a varint gives 136, which needs two bytes, 88 01. Floats are four little-endian
// bytes, so 0.5f, 0x3f000000, ends in 3f. The limit is zig-zag coded: -1, 1 and -2 become 1, 2 and
// 3. The names become test names, so they must be unique and hold only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(
    Schemas, Encode,
    testing::Values(
        EncodeCase{"H128", enc<types::H128>([](auto& m) { m.set_hi(1); m.set_lo(2); }), "08011002"},
        EncodeCase{"H128Zero", enc<types::H128>([](auto&) {}), ""},
        EncodeCase{"H160LowOnly", enc<types::H160>([](auto& m) { m.set_lo(5); }), "1005"},
        EncodeCase{"H256HalvesPresentZero",
                   enc<types::H256>([](auto& m) { m.mutable_hi(); m.mutable_lo(); }), "0a001200"},
        EncodeCase{"PayloadBlobGasPresentZero",
                   enc<types::ExecutionPayload>([](auto& m) { m.set_blob_gas_used(0); }), "880100"},
        EncodeCase{"PayloadBlobGasAbsent", enc<types::ExecutionPayload>([](auto&) {}), ""},
        EncodeCase{"PayloadParentHashPresentEmpty",
                   enc<types::ExecutionPayload>([](auto& m) { m.mutable_parent_hash(); }), "1200"},
        EncodeCase{"DownloaderAddOneItem",
                   enc<downloader::AddRequest>([](auto& m) { m.add_items()->set_path("a"); }), "0a030a0161"},
        EncodeCase{"StatsProgressHalf", enc<downloader::StatsReply>([](auto& m) { m.set_progress(0.5f); }),
                   "3d0000003f"},
        EncodeCase{"StatsProgressOne", enc<downloader::StatsReply>([](auto& m) { m.set_progress(1.0f); }),
                   "3d0000803f"},
        EncodeCase{"SubscribeHeader", enc<remote::SubscribeRequest>([](auto& m) { m.set_type(remote::HEADER); }),
                   ""},
        EncodeCase{"SubscribePendingBlock",
                   enc<remote::SubscribeRequest>([](auto& m) { m.set_type(remote::PENDING_BLOCK); }), "0802"},
        EncodeCase{"SubscribeNewSnapshot",
                   enc<remote::SubscribeRequest>([](auto& m) { m.set_type(remote::NEW_SNAPSHOT); }), "0803"},
        EncodeCase{"BlockRequestHeightIsFieldTwo",
                   enc<remote::BlockRequest>([](auto& m) { m.set_block_height(1); }), "1001"},
        EncodeCase{"LogsFilterAllAddresses",
                   enc<remote::LogsFilterRequest>([](auto& m) { m.set_all_addresses(true); }), "0801"},
        EncodeCase{"CursorOpen", enc<remote::Cursor>([](auto& m) { m.set_op(remote::OPEN); }), "081e"},
        EncodeCase{"CursorCount", enc<remote::Cursor>([](auto& m) { m.set_op(remote::COUNT); }), "0821"},
        EncodeCase{"RangeLimitMinusOne", enc<remote::RangeReq>([](auto& m) { m.set_limit(-1); }), "3001"},
        EncodeCase{"RangeLimitOne", enc<remote::RangeReq>([](auto& m) { m.set_limit(1); }), "3002"},
        EncodeCase{"RangeLimitMinusTwo", enc<remote::RangeReq>([](auto& m) { m.set_limit(-2); }), "3003"},
        EncodeCase{"IndexRangeTimestampsPacked",
                   enc<remote::IndexRangeReply>([](auto& m) {
                     m.add_timestamps(1);
                     m.add_timestamps(2);
                     // 300 takes two varint bytes: its low seven bits, 0x2c, with the continuation
                     // bit give ac, and the rest gives 02. Three numbers therefore fill four
                     // payload bytes.
                     m.add_timestamps(300);
                   }),
                   "0a040102ac02"},
        EncodeCase{"HeaderHashNumberPresentZero",
                   enc<execution::GetHeaderHashNumberResponse>([](auto& m) { m.set_block_number(0); }), "0800"},
        EncodeCase{"HeaderAuraSealPresentEmpty",
                   enc<execution::Header>([](auto& m) { m.set_aura_seal(""); }), "ba0100"},
        EncodeCase{"HeaderAuraStepPresentZero",
                   enc<execution::Header>([](auto& m) { m.set_aura_step(0); }), "b00100"},
        EncodeCase{"SegmentNeither", enc<execution::GetSegmentRequest>([](auto&) {}), ""},
        EncodeCase{"InsertionSuccess",
                   enc<execution::InsertionResult>([](auto& m) { m.set_result(execution::Success); }), ""},
        EncodeCase{"AddReplyAllSuccessStillWritten",
                   enc<txpool::AddReply>([](auto& m) {
                     // SUCCESS is zero, and a plain single field would drop it. Elements of a
                     // repeated field count even when zero, so the length is 2 and two 00 bytes
                     // follow.
                     m.add_imported(txpool::SUCCESS);
                     m.add_imported(txpool::SUCCESS);
                   }),
                   "0a020000"},
        EncodeCase{"NonceFoundZero",
                   enc<txpool::NonceReply>([](auto& m) { m.set_found(true); m.set_nonce(0); }), "0801"},
        EncodeCase{"AllReplyTxPendingWritesNoType",
                   enc<txpool::AllReply_Tx>([](auto& m) { m.set_txn_type(txpool::AllReply_TxnType_PENDING); }),
                   ""},
        EncodeCase{"MiningEnabledOnly", enc<txpool::MiningReply>([](auto& m) { m.set_enabled(true); }), "0801"},
        EncodeCase{"HashRateZeroWritesOnlyId",
                   enc<txpool::SubmitHashRateRequest>([](auto& m) { m.set_rate(0); m.set_id("x"); }), "120178"},
        EncodeCase{"SubscriptionFilterEmpty",
                   enc<sentinel::SubscriptionData>([](auto& m) { m.set_filter(""); }), "0a00"},
        EncodeCase{"SubscriptionFilterAbsent", enc<sentinel::SubscriptionData>([](auto&) {}), ""},
        EncodeCase{"GossipSubnetPresentZero",
                   enc<sentinel::GossipData>([](auto& m) { m.set_subnet_id(0); }), "2000"},
        EncodeCase{"SentinelStatusForkDigestZero",
                   enc<sentinel::Status>([](auto& m) { m.set_fork_digest(0); }), ""},
        EncodeCase{"OutboundStatus65WritesNoId",
                   enc<sentry::OutboundMessageData>([](auto& m) { m.set_id(sentry::STATUS_65); }), ""},
        EncodeCase{"PenalizeKickWritesOnlyPeer",
                   enc<sentry::PenalizePeerRequest>([](auto& m) {
                     // Asking for the mutable submessage is enough to make it present, so it is
                     // written with length 0.
                     m.mutable_peer_id();
                     m.set_penalty(sentry::Kick);
                   }),
                   "0a00"},
        EncodeCase{"PeerByIdPresentEmpty", enc<sentry::PeerByIdReply>([](auto& m) { m.mutable_peer(); }), "0a00"},
        EncodeCase{"MessagesIdsPacked",
                   enc<sentry::MessagesRequest>([](auto& m) {
                     m.add_ids(sentry::GET_BLOCK_HEADERS_66);
                     m.add_ids(sentry::STATUS_65);
                   }),
                   "0a021600"},
        EncodeCase{"ForksPacked",
                   enc<sentry::Forks>([](auto& m) {
                     m.add_height_forks(1);
                     m.add_height_forks(2);
                     // 128 is the smallest number with a second varint byte, so one element has
                     // length 2. Each repeated field is packed under its own tag, 12 and 1a.
                     m.add_time_forks(128);
                   }),
                   "120201021a028001"}),
    [](const testing::TestParamInfo<EncodeCase>& info) { return std::string(info.param.name); });

TEST(Presence, OptionalFieldsTellAbsentFromZero) {
  // 0800 carries the field with value zero, and the empty input carries no field. Both getters
  // answer 0, so only has_block_number() tells them apart.
  const auto present = parse<execution::GetHeaderHashNumberResponse>("0800");
  const auto absent = parse<execution::GetHeaderHashNumberResponse>("");
  EXPECT_TRUE(present.has_block_number());
  EXPECT_FALSE(absent.has_block_number());
  EXPECT_EQ(present.block_number(), 0u);
  EXPECT_EQ(absent.block_number(), 0u);

  EXPECT_TRUE(parse<sentinel::SubscriptionData>("0a00").has_filter());
  EXPECT_FALSE(parse<sentinel::SubscriptionData>("").has_filter());
  EXPECT_TRUE(parse<sentry::PeerByIdReply>("0a00").has_peer());
  EXPECT_FALSE(parse<sentry::PeerByIdReply>("").has_peer());
}

TEST(Presence, PlainScalarsDoNot) {
  const auto m = parse<txpool::NonceReply>("0801");
  EXPECT_TRUE(m.found());
  EXPECT_EQ(m.nonce(), 0u);
  // A plain zero that arrives on the wire is not written back.
  EXPECT_EQ(hex(parse<txpool::NonceReply>("08001000").SerializeAsString()), "");
}

TEST(Presence, AbsentMessagesReadAsZeroDownTheChain) {
  // Reading through an unset submessage yields its default instance, so long chains need no null
  // checks, and reading does not make hi present.
  const types::H256 value;
  EXPECT_FALSE(value.has_hi());
  EXPECT_EQ(value.hi().lo(), 0u);
  const auto h160 = parse<types::H160>("1005");
  EXPECT_FALSE(h160.has_hi());
  EXPECT_EQ(h160.hi().hi(), 0u);
  EXPECT_EQ(h160.lo(), 5u);
  const downloader::AddItem item;
  EXPECT_EQ(item.torrent_hash().hi().lo(), 0u);
  const types::ExecutionPayload payload;
  EXPECT_EQ(payload.logs_bloom().hi().lo().hi().lo().hi(), 0u);
}

TEST(Presence, H2048NestsSixteenH128Leaves) {
  types::H2048 bloom;
  std::uint64_t next = 1;
  // std::function lets the lambda call itself by name. A node that is not an H128 is walked by
  // field name through reflection, so one body serves each width, and MutableMessage creates the
  // child and marks it present.
  std::function<void(google::protobuf::Message&)> fill = [&](google::protobuf::Message& m) {
    if (auto* leaf = dynamic_cast<types::H128*>(&m)) {
      leaf->set_hi(next++);
      leaf->set_lo(next++);
      return;
    }
    const auto* reflection = m.GetReflection();
    for (const char* half : {"hi", "lo"}) fill(*reflection->MutableMessage(&m, m.GetDescriptor()->FindFieldByName(half)));
  };
  fill(bloom);
  // Sixteen leaves take two numbers each, 1 to 32, leaving the counter at 33. Starting from 1
  // keeps zeros, which would not be written, out of the leaves.
  ASSERT_EQ(next, 33u);
  const auto back = parse<types::H2048>(hex(bloom.SerializeAsString()));
  // hi is filled before lo at each level, so 1 lands in the leaf reached through hi alone and 32
  // in the one reached through lo alone.
  EXPECT_EQ(back.hi().hi().hi().hi().hi(), 1u);
  EXPECT_EQ(back.lo().lo().lo().lo().lo(), 32u);
  EXPECT_EQ(back.SerializeAsString(), bloom.SerializeAsString());
}

TEST(Packed, UnpackedFormIsAccepted) {
  // Here each element has its own 08 tag. Parsing takes both forms of a repeated number, but
  // writing uses the packed one, so the bytes change.
  const auto m = parse<sentry::MessagesRequest>("08160800");
  ASSERT_EQ(m.ids_size(), 2);
  EXPECT_EQ(m.ids(0), sentry::GET_BLOCK_HEADERS_66);
  EXPECT_EQ(m.ids(1), sentry::STATUS_65);
  EXPECT_EQ(hex(m.SerializeAsString()), "0a021600");

  const auto forks = parse<sentry::Forks>("10011002");
  EXPECT_EQ(forks.height_forks_size(), 2);
  EXPECT_EQ(hex(forks.SerializeAsString()), "12020102");
}

TEST(UnknownFields, SurviveARoundTrip) {
  downloader::StatsReply stats;
  // 18 07 is field 3 with the varint 7, which StatsReply does not declare, and 3d is field 7, the
  // float. Unknown fields are written after the known ones, so the two swap places and the output
  // bytes differ from the input.
  ASSERT_TRUE(stats.ParseFromString(unhex("18073d0000003f")));
  EXPECT_FLOAT_EQ(stats.progress(), 0.5f);
  EXPECT_EQ(stats.files_total(), 0);
  EXPECT_EQ(hex(stats.SerializeAsString()), "3d0000003f1807");

  remote::BlockRequest block;
  ASSERT_TRUE(block.ParseFromString(unhex("08091001")));
  EXPECT_EQ(block.block_height(), 1u);
  EXPECT_EQ(hex(block.SerializeAsString()), "10010809");

  // Field 3 of HistoryRangeReq as a length-delimited value, between declared fields.
  remote::HistoryRangeReq history;
  // fe 01 is the varint 254, which zig-zag decodes to 127. The undeclared field 3 moves from the
  // middle to the end, its length and bytes intact.
  ASSERT_TRUE(history.ParseFromString(unhex("08011a02787820fe01")));
  EXPECT_EQ(history.tx_id(), 1u);
  EXPECT_EQ(history.from_ts(), 127);
  EXPECT_EQ(hex(history.SerializeAsString()), "080120fe011a027878");
}

TEST(UnknownFields, ResetDropsThem) {
  downloader::StatsReply stats;
  ASSERT_TRUE(stats.ParseFromString(unhex("18073d0000003f")));
  // Clear() has to empty the unknown fields too, or 1807 would still be written.
  stats.Clear();
  EXPECT_EQ(stats.SerializeAsString(), "");
}

TEST(OpenEnums, UnnamedNumbersAreKeptAndWrittenBack) {
  // proto3 enumerations are open: a number without a name is stored in the field itself, and
  // EnumString falls back to its decimal digits.
  const auto reply = parse<remote::SubscribeReply>("0807");
  EXPECT_EQ(reply.type(), 7);
  EXPECT_EQ(EnumString(reply.type()), "7");
  EXPECT_EQ(hex(reply.SerializeAsString()), "0807");

  const auto cursor = parse<remote::Cursor>("0805");
  EXPECT_EQ(EnumString(cursor.op()), "5");
  EXPECT_EQ(hex(cursor.SerializeAsString()), "0805");

  const auto result = parse<execution::InsertionResult>("0806");
  EXPECT_EQ(result.result(), 6);
  EXPECT_EQ(hex(result.SerializeAsString()), "0806");

  // Repeated (packed) enumerations keep unnamed numbers in place.
  const auto added = parse<txpool::AddReply>("0a03000901");
  ASSERT_EQ(added.imported_size(), 3);
  EXPECT_EQ(added.imported(1), 9);
  EXPECT_EQ(hex(added.SerializeAsString()), "0a03000901");

  const auto ids = parse<sentry::MessagesRequest>("0a021021");
  // The input is hex and EnumString answers in decimal, so 10 reads as "16" and 21 as "33".
  EXPECT_EQ(EnumString(ids.ids(0)), "16");
  EXPECT_EQ(EnumString(ids.ids(1)), "33");
  EXPECT_EQ(hex(ids.SerializeAsString()), "0a021021");

  const auto tx = parse<txpool::AllReply_Tx>("0807");
  EXPECT_EQ(tx.txn_type(), 7);
  EXPECT_EQ(hex(tx.SerializeAsString()), "0807");
}

TEST(OpenEnums, ZeroValueIsTheDefault) {
  EXPECT_EQ(remote::Cursor().op(), remote::FIRST);
  EXPECT_EQ(execution::ForkChoiceReceipt().status(), execution::Success);
  EXPECT_EQ(EnumString(remote::SubscribeRequest().type()), "HEADER");
}

}  // namespace
}  // namespace ostrim::proto
