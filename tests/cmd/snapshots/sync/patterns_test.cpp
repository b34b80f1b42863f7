/*
 * Splits snapshot location texts of the form type:location:version, and matches bucket names
 * against an RE2 pattern. The location cases show that parts which are absent come back as empty
 * strings.
 */
#include "cmd/snapshots/sync/patterns.h"

#include <gtest/gtest.h>

namespace ostrim::cmd::snapshots::sync {
namespace {

TEST(Location, CapturesTypeLocationAndVersion) {
  struct Case {
    const char* text;
    const char* type;
    const char* location;
    const char* version;
  };
  const Case cases[] = {
      {"r2:bucket-name:v1", "r2", "bucket-name", "v1"},
      {"bucket-name", "", "bucket-name", ""},
      {"/data/snapshots", "", "/data/snapshots", ""},
      {"local:/data/snapshots", "local", "/data/snapshots", ""},
      {"bucket:v12", "bucket", "v12", ""},  // a lone second part is the location
      {"r2:bucket:x1", "r2", "bucket", ""},  // not a version: the match ends before it
      {"", "", "", ""},
  };
  init();
  for (const Case& c : cases) {
    // Even the empty text yields a Location, with three empty fields, so a failed parse stops the
    // test before got is dereferenced.
    std::optional<Location> got = parseLocation(c.text);
    ASSERT_TRUE(got) << c.text;
    EXPECT_EQ(got->type, c.type) << c.text;
    EXPECT_EQ(got->location, c.location) << c.text;
    EXPECT_EQ(got->version, c.version) << c.text;
  }
}

TEST(BucketName, CapturesWhatFollowsThePrefix) {
  std::string rest;
  EXPECT_TRUE(RE2::FullMatch("ostrim-v1-snapshots-mainnet", bucketNamePattern(), &rest));
  EXPECT_EQ(rest, "mainnet");
  // Several version digits and an empty suffix both match; rest must change from "mainnet" to "".
  EXPECT_TRUE(RE2::FullMatch("ostrim-v23-snapshots-", bucketNamePattern(), &rest));
  EXPECT_EQ(rest, "");
  // PartialMatch may match anywhere in the text, so a false result is stronger than a failed
  // FullMatch: the version is required and the prefix must start the text.
  EXPECT_FALSE(RE2::PartialMatch("ostrim-snapshots-mainnet", bucketNamePattern()));
  EXPECT_FALSE(RE2::PartialMatch("x-ostrim-v1-snapshots-mainnet", bucketNamePattern()));
}

}  // namespace
}  // namespace ostrim::cmd::snapshots::sync
