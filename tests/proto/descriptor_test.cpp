/*
 * Checks how generated protobuf types are located in their schema file and how that file's
 * description is serialized and compressed. Descriptor() and EnumDescriptor() pair an index path
 * with the gzip bytes of the whole file, while FileIndex() gives a flat position. The compressed
 * bytes are shared by the types of one file, so several tests compare data pointers, not just
 * contents. gunzip() undoes the compression to compare the result with the serialized form.
 */
#include "proto/descriptor.h"

#include <gtest/gtest.h>

#include <google/protobuf/io/gzip_stream.h>
#include <google/protobuf/io/zero_copy_stream_impl_lite.h>

#include <string>
#include <thread>
#include <vector>

#include "p2psentinel/sentinel.pb.h"
#include "p2psentry/sentry.pb.h"
#include "remote/ethbackend.pb.h"
#include "remote/kv.pb.h"
#include "txpool/txpool.pb.h"
#include "types/types.pb.h"

namespace ostrim::proto {
namespace {

namespace gp = google::protobuf;

// Inflates a complete gzip buffer. The loop ends at the end of the stream or at an error, so
// damaged input gives a shorter result, which the callers notice by comparing content or size.
std::string gunzip(std::string_view gz) {
  gp::io::ArrayInputStream source(gz.data(), static_cast<int>(gz.size()));
  gp::io::GzipInputStream gzip(&source, gp::io::GzipInputStream::GZIP);
  std::string out;
  const void* data = nullptr;
  int size = 0;
  while (gzip.Next(&data, &size)) out.append(static_cast<const char*>(data), static_cast<std::size_t>(size));
  return out;
}

// A path holds the position at each nesting level, while the flat index numbers top-level messages
// first and nested ones after them. The txpool file has 14 top-level messages, 0 to 13, so the
// nested message at {8, 0} gets 14 and the one at {9, 0} gets 15.
TEST(Descriptor, MessagePaths) {
  const struct {
    const gp::Descriptor* message;
    std::vector<int> path;
    int index;
  } cases[] = {
      {types::H128::descriptor(), {0}, 0},
      {types::VersionReply::descriptor(), {6}, 6},
      {types::ExecutionPayload::descriptor(), {7}, 7},
      {types::ExecutionPayloadBodyV1::descriptor(), {13}, 13},
      {remote::BorEventReply::descriptor(), {27}, 27},
      {remote::IndexPagination::descriptor(), {20}, 20},
      {txpool::AllReply_Tx::descriptor(), {8, 0}, 14},
      {txpool::PendingReply_Tx::descriptor(), {9, 0}, 15},
      {txpool::NonceReply::descriptor(), {13}, 13},
      {sentry::AddPeerReply::descriptor(), {22}, 22},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message->full_name());
    EXPECT_EQ(Descriptor(*c.message).path, c.path);
    EXPECT_EQ(FileIndex(*c.message), c.index);
  }
  EXPECT_EQ(Descriptor<txpool::AllReply_Tx>().path, (std::vector<int>{8, 0}));
}

// Nested enums follow the top-level ones in the flat index. Their path starts with the position of
// the enclosing message: {21, 0} is the first enum inside message 21, and index 3 comes after
// three top-level enums.
TEST(Descriptor, EnumPaths) {
  const struct {
    const gp::EnumDescriptor* enumeration;
    std::vector<int> path;
    int index;
  } cases[] = {
      {remote::Event_descriptor(), {0}, 0},
      {remote::Op_descriptor(), {0}, 0},
      {remote::Direction_descriptor(), {2}, 2},
      {txpool::ImportResult_descriptor(), {0}, 0},
      {txpool::AllReply_TxnType_descriptor(), {8, 0}, 1},
      {sentry::Protocol_descriptor(), {2}, 2},
      {sentry::PeerEvent_PeerEventId_descriptor(), {21, 0}, 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.enumeration->full_name());
    EXPECT_EQ(EnumDescriptor(*c.enumeration).path, c.path);
    EXPECT_EQ(FileIndex(*c.enumeration), c.index);
  }
  EXPECT_EQ(EnumDescriptor<remote::Event>().path, std::vector<int>{0});
}

TEST(Descriptor, CompressedFormIsSharedAndInflatesToTheFileDescriptor) {
  const auto a = Descriptor<types::H128>();
  const auto b = Descriptor<types::ExecutionPayloadBodyV1>();
  ASSERT_FALSE(a.gzip.empty());
  // Equal pointers show that both messages refer to one buffer, which equal contents alone would
  // not prove.
  EXPECT_EQ(a.gzip.data(), b.gzip.data());
  EXPECT_EQ(a.gzip.size(), b.gzip.size());
  ASSERT_GE(a.gzip.size(), 2u);
  // A gzip stream starts with the bytes 0x1f 0x8b.
  EXPECT_EQ(static_cast<unsigned char>(a.gzip[0]), 0x1f);
  EXPECT_EQ(static_cast<unsigned char>(a.gzip[1]), 0x8b);

  const std::string raw = gunzip(a.gzip);
  EXPECT_EQ(raw.size(), 2502u);
  EXPECT_EQ(raw, SerializedFileDescriptor(*types::H128::descriptor()->file()));

  // Enumerations of a file share its bytes with its messages.
  EXPECT_EQ(EnumDescriptor<remote::Event>().gzip.data(), Descriptor<remote::EtherbaseRequest>().gzip.data());
  // Files of one package still have bytes of their own.
  EXPECT_NE(Descriptor<remote::Cursor>().gzip.data(), Descriptor<remote::EtherbaseRequest>().gzip.data());
}

TEST(Descriptor, ConcurrentFirstCallersGetOneCompression) {
  // No other test here compresses this schema file, so the threads can really compete for the
  // first compression.
  const gp::FileDescriptor& file = *sentinel::EmptyMessage::descriptor()->file();
  constexpr int kThreads = 8;
  std::vector<const char*> seen(kThreads);
  {
    // The jthreads join when this block ends, so all elements of seen are written before they are
    // compared.
    std::vector<std::jthread> threads;
    for (int i = 0; i < kThreads; ++i) {
      threads.emplace_back([&, i] { seen[static_cast<std::size_t>(i)] = CompressedFileDescriptor(file).data(); });
    }
  }
  for (const char* p : seen) EXPECT_EQ(p, seen[0]);
  EXPECT_EQ(gunzip(CompressedFileDescriptor(file)).size(), 2289u);
}

TEST(Descriptor, SerializedFormCarriesJsonNamesButNoSourceInfo) {
  gp::FileDescriptorProto proto;
  ASSERT_TRUE(proto.ParseFromString(SerializedFileDescriptor(*sentinel::IdentityResponse::descriptor()->file())));
  EXPECT_FALSE(proto.has_source_code_info());
  const auto& identity = proto.message_type(11);
  ASSERT_EQ(identity.name(), "IdentityResponse");
  // FileDescriptor::CopyTo leaves JSON names out, so they have to be added separately to appear in
  // the serialized form.
  EXPECT_EQ(identity.field(2).json_name(), "p2pAddresses");
  EXPECT_EQ(identity.field(0).json_name(), "pid");
  // proto3 optional fields sit in synthetic oneofs named after them.
  const auto& gossip = proto.message_type(5);
  ASSERT_EQ(gossip.name(), "GossipData");
  // Two optional fields give two synthetic oneofs; without the count check, the indexes below
  // could run out of range.
  ASSERT_EQ(gossip.oneof_decl_size(), 2);
  EXPECT_EQ(gossip.oneof_decl(0).name(), "_peer");
  EXPECT_EQ(gossip.oneof_decl(1).name(), "_subnet_id");
  EXPECT_TRUE(gossip.field(3).proto3_optional());
}

}  // namespace
}  // namespace ostrim::proto
