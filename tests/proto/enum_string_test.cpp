/*
 * Checks the text form of protobuf enum values: the schema name where there is one, and the
 * decimal number otherwise.
 */
#include "proto/enum_string.h"

#include <gtest/gtest.h>

#include "execution/execution.pb.h"
#include "p2psentry/sentry.pb.h"
#include "remote/ethbackend.pb.h"
#include "remote/kv.pb.h"
#include "txpool/txpool.pb.h"

namespace ostrim::proto {
namespace {

TEST(EnumString, NamedValuesUseTheSchemaSpelling) {
  EXPECT_EQ(EnumString(remote::HEADER), "HEADER");
  EXPECT_EQ(EnumString(remote::NEW_SNAPSHOT), "NEW_SNAPSHOT");
  EXPECT_EQ(EnumString(remote::COUNT), "COUNT");
  EXPECT_EQ(EnumString(execution::InvalidForkchoice), "InvalidForkchoice");
  // For an enum nested in a message, the C++ constant carries the enclosing names as a prefix, but
  // the text is the bare schema name.
  EXPECT_EQ(EnumString(txpool::AllReply_TxnType_BASE_FEE), "BASE_FEE");
  EXPECT_EQ(EnumString(sentry::PeerEvent_PeerEventId_Disconnect), "Disconnect");
  EXPECT_EQ(EnumString(sentry::NEW_POOLED_TRANSACTION_HASHES_68), "NEW_POOLED_TRANSACTION_HASHES_68");
}

TEST(EnumString, UnnamedNumbersReadAsSignedDecimal) {
  // Proto3 enums are open, so a message from a peer with a newer schema can carry a number without
  // a name.
  EXPECT_EQ(EnumString(static_cast<remote::Event>(9)), "9");
  EXPECT_EQ(EnumString(static_cast<remote::Op>(5)), "5");
  EXPECT_EQ(EnumString(static_cast<sentry::MessageId>(16)), "16");
  EXPECT_EQ(EnumString(static_cast<execution::ExecutionStatus>(-3)), "-3");
  // The runtime's own name lookup gives "" here, which is why EnumString exists.
  EXPECT_EQ(remote::Event_Name(static_cast<remote::Event>(9)), "");
}

}  // namespace
}  // namespace ostrim::proto
