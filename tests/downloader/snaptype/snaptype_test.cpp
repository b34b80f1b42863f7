#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "downloader/snaptype/snaptype.h"

namespace ostrim::downloader::snaptype {
namespace {

struct Captures {
  std::string version, name, from, to, ext;
};

bool match(const std::string& text, Captures& c) {
  return RE2::FullMatch(text, versionedNamePattern(), &c.version, &c.name, &c.from, &c.to, &c.ext);
}

TEST(VersionedNamePattern, CapturesVersionNameRangeAndExtension) {
  Captures c;
  ASSERT_TRUE(match("v1-accounts.0-32.kv", c));
  EXPECT_EQ(c.version, "1");
  EXPECT_EQ(c.name, "accounts");
  EXPECT_EQ(c.from, "0");
  EXPECT_EQ(c.to, "32");
  EXPECT_EQ(c.ext, "kv");
}

TEST(VersionedNamePattern, UnescapedDotsMatchAnyCharacter) {
  Captures c;
  ASSERT_TRUE(match("v12-code_0-32_kv", c));
  EXPECT_EQ(c.version, "12");
  EXPECT_EQ(c.name, "code");
  EXPECT_EQ(c.from, "0");
  EXPECT_EQ(c.to, "32");
  EXPECT_EQ(c.ext, "kv");
}

TEST(VersionedNamePattern, RejectsOtherNames) {
  Captures c;
  for (const char* name : {
           "v1-000000-000500-headers.seg",  // segment names: digits where the name goes
           "v1-Accounts.0-32.kv",           // only lower-case names
           "x1-accounts.0-32.kv",
           "v-accounts.0-32.kv",
           "v1-accounts.0-32.kv\nmore",     // the dot of .* stops at a line break
       }) {
    EXPECT_FALSE(match(name, c)) << name;
  }
}

TEST(SnapTypes, ConsensusLayerTypes) {
  const snapType& beacon = BeaconBlocksSnapType();
  EXPECT_EQ(beacon.Enum(), 8);
  EXPECT_EQ(beacon.Name(), "beaconblocks");
  EXPECT_EQ(beacon.Versions().Current, 1);
  EXPECT_EQ(beacon.Versions().MinSupported, 1);
  ASSERT_EQ(beacon.Indexes().size(), 1u);
  EXPECT_EQ(beacon.Indexes()[0].Name, "beaconblocks");
  EXPECT_EQ(beacon.Indexes()[0].Offset, 0);

  const snapType& blobs = BlobSidecarsSnapType();
  EXPECT_EQ(blobs.Enum(), 9);
  EXPECT_EQ(blobs.Name(), "blobsidecars");
  EXPECT_EQ(blobs.Versions().Current, 1);
  EXPECT_EQ(blobs.Versions().MinSupported, 1);
  // The index of blob sidecars is named differently from the type.
  ASSERT_EQ(blobs.Indexes().size(), 1u);
  EXPECT_EQ(blobs.Indexes()[0].Name, "blocksidecars");
}

TEST(SnapTypes, BadNameErrorIsOneValue) {
  EXPECT_EQ(ErrBadSnapshotName().message(), "invalid compressed file name");
  EXPECT_EQ(ErrBadSnapshotName(), ErrBadSnapshotName());
}

}  // namespace
}  // namespace ostrim::downloader::snaptype
