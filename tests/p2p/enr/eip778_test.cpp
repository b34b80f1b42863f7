// The published records decode into the pairs they were made of and encode back byte for byte.

#include <gtest/gtest.h>

#include "enr_vectors.h"
#include "p2p/enr/record.h"
#include "rlp/rlp.h"

namespace ostrim::p2p::enr {
namespace {

using testing::Bytes;

TEST(RecordVectorsTest, DecodeAndReencode) {
  const auto all = testing::loadVectors();
  if (!all) GTEST_SKIP() << "no " << testing::vectorFile();
  for (const testing::RecordVector& v : testing::recordVectors(*all)) {
    SCOPED_TRACE(v.name);
    Record r;
    ASSERT_FALSE(rlp::DecodeBytes(v.rlp, r));
    EXPECT_EQ(r.Seq(), v.seq);
    EXPECT_EQ(r.Signature(), v.signature);
    EXPECT_EQ(r.IdentityScheme(), "v4");
    ASSERT_EQ(r.pairs().size(), v.pairs.size());
    for (const pair& p : r.pairs()) {
      Bytes content;
      ASSERT_FALSE(r.Load(WithEntry(p.k, content)));
      EXPECT_EQ(content, v.pairs.at(p.k)) << p.k;
    }
    EXPECT_EQ(rlp::EncodeToBytes(r).value(), v.rlp);
    EXPECT_EQ(rlp::EncodeToBytes(r.AppendElements({})).value(), v.contentRLP);

    // Rebuilt from its pairs, the record has the same signed content.
    Record rebuilt;
    for (const auto& [k, content] : v.pairs) rebuilt.Set(WithEntry(k, content));
    rebuilt.SetSeq(v.seq);
    EXPECT_EQ(rlp::EncodeToBytes(rebuilt.AppendElements({})).value(), v.contentRLP);
  }
}

}  // namespace
}  // namespace ostrim::p2p::enr
