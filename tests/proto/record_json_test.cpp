/*
 * Checks the JSON that RecordJson() writes for protobuf messages, which differs from protobuf's
 * own JSON mapping. Keys use schema names, enums and 64-bit integers are plain numbers, and zero
 * values are dropped unless presence is tracked. A null message and a value without a JSON form
 * are covered at the end.
 */
#include "proto/record_json.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "downloader/downloader.pb.h"
#include "execution/execution.pb.h"
#include "p2psentinel/sentinel.pb.h"
#include "remote/ethbackend.pb.h"
#include "types/types.pb.h"

namespace ostrim::proto {
namespace {

std::string json(const google::protobuf::Message& m) {
  auto out = RecordJson(&m);
  EXPECT_TRUE(out.has_value());
  return out.value_or("");
}

TEST(RecordJson, SchemaNamesAndZeroValuesLeftOut) {
  types::ExecutionPayload p;
  p.set_version(1);
  p.mutable_parent_hash();  // present but empty: still an object
  p.set_block_number(0);
  // Bytes are written as base64, so 01 02 becomes "AQI=".
  p.add_transactions(std::string("\x01\x02", 2));
  p.add_withdrawals();
  p.set_blob_gas_used(0);  // optional and present: written even as 0
  EXPECT_EQ(json(p),
            R"({"version":1,"parent_hash":{},"transactions":["AQI="],"withdrawals":[{}],"blob_gas_used":0})");
  EXPECT_EQ(json(types::ExecutionPayload()), "{}");
}

TEST(RecordJson, ScalarForms) {
  types::H128 h;
  // The largest 64-bit value must keep all its digits and stay unquoted.
  h.set_hi(std::numeric_limits<std::uint64_t>::max());
  EXPECT_EQ(json(h), R"({"hi":18446744073709551615})");

  remote::SubscribeReply reply;
  reply.set_type(remote::PENDING_BLOCK);
  reply.set_data("abcd");
  EXPECT_EQ(json(reply), R"({"type":2,"data":"YWJjZA=="})");

  downloader::StatsReply stats;
  // The float is written in its shortest form, 0.1, not with the extra digits that widening to
  // double would show.
  stats.set_progress(0.1f);
  stats.set_completed(true);
  stats.set_peers_unique(-4);
  EXPECT_EQ(json(stats), R"({"peers_unique":-4,"completed":true,"progress":0.1})");

  types::NodeInfoReply node;
  node.set_name("<a&b>");
  EXPECT_EQ(json(node), R"({"name":"\u003ca\u0026b\u003e"})");
}

TEST(RecordJson, OptionalPresence) {
  sentinel::SubscriptionData withEmpty;
  withEmpty.set_filter("");
  EXPECT_EQ(json(withEmpty), R"({"filter":""})");
  EXPECT_EQ(json(sentinel::SubscriptionData()), "{}");

  // An empty byte string is left out whether or not it is marked present.
  execution::Header header;
  header.set_aura_seal("");
  header.set_aura_step(0);
  EXPECT_EQ(json(header), R"({"aura_step":0})");
}

TEST(RecordJson, FieldsOutsideTheSchemaAreNotWritten) {
  downloader::StatsReply stats;
  // On the wire 0x18 is field 3 as a varint and 0x07 its value. Parsing succeeds and keeps the
  // field as unknown, but the JSON leaves it out.
  ASSERT_TRUE(stats.ParseFromString(std::string("\x18\x07", 2)));
  EXPECT_EQ(json(stats), "{}");
}

TEST(RecordJson, NullMessageAndRefusedFloat) {
  EXPECT_EQ(RecordJson(nullptr).value_or(""), "null");
  downloader::StatsReply stats;
  // JSON has no form for NaN, so the whole message is refused.
  stats.set_progress(std::nanf(""));
  EXPECT_FALSE(RecordJson(&stats).has_value());
}

}  // namespace
}  // namespace ostrim::proto
