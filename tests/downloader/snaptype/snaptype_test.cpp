/*
 * Checks the file name pattern, the beacon block and blob sidecar snapshot types, and the names,
 * file records and disk checks that follow from them. A type builds segment and index names from a
 * version and a block range, and FileInfo carries that range together with the resulting path.
 * Enum reaches the same types by number and has a defined answer for numbers without a type.
 * Building indexes goes to a type's builder where it has one and otherwise comes back as an error,
 * as does extracting a range.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "downloader/snaptype/snaptype.h"

namespace ostrim::downloader::snaptype {
namespace {

// The pattern's groups in the order they occur. All are text, so numbers are compared as written,
// without conversion.
struct Captures {
  std::string version, name, from, to, ext;
};

// FullMatch has to consume the whole text, so trailing characters that no group accepts make it
// fail. The pointers are filled by position: their order must follow the groups of the pattern.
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

// Underscores stand here where the usual name has dots, and the captures still come out right. A
// match therefore does not prove that the separators are dots.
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
    // The record is reused between rows because only the result counts here; the name is printed
    // to tell which row failed.
    EXPECT_FALSE(match(name, c)) << name;
  }
}

TEST(SnapTypes, ConsensusLayerTypes) {
  // The numbers 8 and 9 are also the keys by which Enum finds these types, so changing them breaks
  // those lookups.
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

// Two separate calls have to compare equal, so that a caller can recognise this error by comparing
// with it.
TEST(SnapTypes, BadNameErrorIsOneValue) {
  EXPECT_EQ(ErrBadSnapshotName().message(), "invalid compressed file name");
  EXPECT_EQ(ErrBadSnapshotName(), ErrBadSnapshotName());
}

// The copies carry the same number and names but live at other addresses. Code that compares types
// by address, as the FileInfo checks below do, sees them as different types. The empty registries
// do not stop Enum(8) and Enum(9) from finding their types.
TEST(SnapTypes, SecondCopiesAreSeparateRecords) {
  EXPECT_NE(&BeaconBlocks(), &BeaconBlocksSnapType());
  EXPECT_NE(&BlobSidecars(), &BlobSidecarsSnapType());
  EXPECT_EQ(BeaconBlocks().Enum(), 8);
  EXPECT_EQ(BlobSidecars().Indexes()[0].Name, "blocksidecars");
  EXPECT_TRUE(RegisteredTypes().empty());
  EXPECT_TRUE(NamedTypes().empty());
  EXPECT_TRUE(IndexTypes().empty());
}

TEST(SnapTypes, FileAndIndexNames) {
  const Type& beacon = BeaconBlocksSnapType();
  const Type& blobs = BlobSidecarsSnapType();
  struct Case {
    std::string got, want;
  };
  // Names count in thousands of blocks, padded to six digits: 8800000 / 1000 gives 008800, while
  // 1234567890000 / 1000 keeps all ten digits. The version is taken as passed, so v2 is accepted
  // for a type whose current version is 1. An index list passed by the caller replaces the type's
  // own, and a number without a type yields an empty file name.
  const Case cases[] = {
      {beacon.FileName(1, 0, 500000), "v1-000000-000500-beaconblocks.seg"},
      {beacon.FileName(2, 8800000, 8900000), "v2-008800-008900-beaconblocks.seg"},
      {beacon.FileName(1, 1234567890000, 1234567990000), "v1-1234567890-1234567990-beaconblocks.seg"},
      {blobs.FileName(1, 8600000, 8700000), "v1-008600-008700-blobsidecars.seg"},
      {blobs.IdxFileName(1, 8600000, 8700000), "v1-008600-008700-blocksidecars.idx"},
      {beacon.IdxFileName(1, 0, 100000), "v1-000000-000100-beaconblocks.idx"},
      {beacon.IdxFileName(1, 0, 100000, std::vector<Index>{{"other", 1}}),
       "v1-000000-000100-other.idx"},
      {Enum(9).FileName(1, 0, 100000), "v1-000000-000100-blobsidecars.seg"},
      {Enum(8).String(), "beaconblocks"},
      {Enum(3).String(), "unknown snapshot type 3"},
      {Enum(3).FileName(1, 0, 100000), ""},
  };
  for (const Case& c : cases) EXPECT_EQ(c.got, c.want);
  // One name for each index of the type, built from the index name and not from the type name.
  EXPECT_EQ(blobs.IdxFileNames(1, 0, 100000),
            std::vector<std::string>{"v1-000000-000100-blocksidecars.idx"});
  EXPECT_EQ(Enum(8).Type(), &BeaconBlocksSnapType());
  EXPECT_EQ(Enum(9).Type(), &BlobSidecarsSnapType());
  // A number without a type gives null, so the result has to be checked before it is dereferenced.
  EXPECT_EQ(Enum(10).Type(), nullptr);
}

TEST(SnapTypes, FileInfoAndItsMethods) {
  // No version is passed: the record takes the type's current one. From and To keep full block
  // numbers, and only the name is shortened to thousands.
  const FileInfo f = BeaconBlocksSnapType().FileInfo("/snap", 100000, 200000);
  EXPECT_EQ(f.Version, 1);
  EXPECT_EQ(f.From, 100000u);
  EXPECT_EQ(f.To, 200000u);
  EXPECT_EQ(f.Name(), "v1-000100-000200-beaconblocks.seg");
  EXPECT_EQ(f.Path, "/snap/v1-000100-000200-beaconblocks.seg");
  EXPECT_EQ(f.Ext, ".seg");
  EXPECT_EQ(f.Type, &BeaconBlocksSnapType());
  EXPECT_EQ(f.Dir(), "/snap");
  EXPECT_EQ(f.Len(), 100000u);
  EXPECT_EQ(Enum(8).FileInfo("/snap", 100000, 200000).Path, f.Path);
  // An unknown number still returns a record, recognisable by its null Type.
  EXPECT_EQ(Enum(4).FileInfo("/snap", 1, 2).Type, nullptr);

  // As keeps the directory, version and range and changes only the type, which renames the file.
  const FileInfo blobs = f.As(BlobSidecarsSnapType());
  EXPECT_EQ(blobs.Path, "/snap/v1-000100-000200-blobsidecars.seg");
  EXPECT_EQ(blobs.Type, &BlobSidecarsSnapType());

  // One range starts later, the other has the same start and a later end; both have to sort after
  // f. With equal ranges "beaconblocks" comes before "blobsidecars".
  const FileInfo later = BeaconBlocksSnapType().FileInfo("/snap", 200000, 300000);
  const FileInfo longer = BeaconBlocksSnapType().FileInfo("/snap", 100000, 300000);
  EXPECT_LT(f.CompareTo(later), 0);
  EXPECT_GT(later.CompareTo(f), 0);
  EXPECT_LT(f.CompareTo(longer), 0);
  EXPECT_LT(f.CompareTo(blobs), 0);  // same range: by type name
  EXPECT_EQ(f.CompareTo(f), 0);
  EXPECT_EQ(FileInfo{.Path = "x.seg"}.Dir(), ".");
  // An end below the start gives length 0, not a negative or wrapped number.
  EXPECT_EQ((FileInfo{.From = 5, .To = 3}.Len()), 0u);
}

TEST(SnapTypes, IndexAndTorrentFilesOnDisk) {
  // mkdtemp overwrites the X characters in place, so this has to be a writable array.
  char tmpl[] = "/tmp/snaptype-XXXXXX";
  ASSERT_NE(::mkdtemp(tmpl), nullptr);
  const std::string dir = tmpl;
  const FileInfo f = BlobSidecarsSnapType().FileInfo(dir, 0, 100000);
  EXPECT_FALSE(BlobSidecarsSnapType().HasIndexFiles(f, nullptr));
  EXPECT_FALSE(f.TorrentFileExists());
  // The check looks for the index name, blocksidecars, and the one-byte content shows that
  // existence is enough. The temporary stream closes at the end of the statement, so the file is
  // there before the checks below.
  std::ofstream(dir + "/v1-000000-000100-blocksidecars.idx") << "x";
  // The torrent name is the whole segment path with .torrent appended, after .seg. The segment
  // itself is never created.
  std::ofstream(f.Path + ".torrent") << "x";
  EXPECT_TRUE(BlobSidecarsSnapType().HasIndexFiles(f, nullptr));
  EXPECT_TRUE(Enum(9).HasIndexFiles(f, nullptr));
  EXPECT_FALSE(Enum(2).HasIndexFiles(f, nullptr));
  EXPECT_TRUE(f.TorrentFileExists());
  // rmdir removes only an empty directory, so both files have to go first.
  std::remove((dir + "/v1-000000-000100-blocksidecars.idx").c_str());
  std::remove((f.Path + ".torrent").c_str());
  ::rmdir(dir.c_str());
}

// Records what a type passes to its builder. The empty Error it returns means success.
class CountingBuilder final : public IndexBuilder {
 public:
  Error Build(const Context&, const FileInfo& info, std::uint32_t salt, const chain::Config*,
              const std::string&, Progress*, log::Lvl, const log::LoggerPtr&) override {
    ++calls;
    lastSalt = salt;
    lastName = info.Name();
    return {};
  }
  int calls = 0;
  std::uint32_t lastSalt = 0;
  std::string lastName;
};

// Work that needs the index builder or the segment compressor is refused by name, never
// reported as done.
TEST(SnapTypes, UnsupportedWorkIsAnError) {
  const Context ctx = Context::Background();
  const FileInfo f = BeaconBlocksSnapType().FileInfo("/snap", 0, 100000);
  // An Error tests true when it holds a failure, so ASSERT_TRUE here demands the refusal.
  Error err = BeaconBlocksSnapType().BuildIndexes(ctx, f, nullptr, "/tmp", nullptr, log::LvlInfo,
                                                  nullptr);
  ASSERT_TRUE(err);
  EXPECT_EQ(err.message(), "beaconblocks: building indexes is not supported by this build");
  err = Enum(9).BuildIndexes(ctx, f, nullptr, "/tmp", nullptr, log::LvlInfo, nullptr);
  ASSERT_TRUE(err);
  EXPECT_EQ(err.message(), "blobsidecars: building indexes is not supported by this build");
  // No type belongs to 1, so the message names the number instead of a type.
  err = Enum(1).BuildIndexes(ctx, f, nullptr, "/tmp", nullptr, log::LvlInfo, nullptr);
  ASSERT_TRUE(err);
  EXPECT_EQ(err.message(), "build indexes: unknown snapshot type 1");

  // Stands in for a database that cannot be opened: BeginRo and View fail with "no database". That
  // text in the result below would mean the error came from here and not from the type's own
  // refusal.
  class NoDB final : public kv::RoDB {
   public:
    kv::TableCfg AllTables() const override { return {}; }
    Result<std::unique_ptr<kv::Tx>> BeginRo(const Context&) override {
      return std::unexpected(NewError("no database"));
    }
    void* CHandle() override { return nullptr; }
    void Close() override {}
    std::uint64_t PageSize() const override { return 0; }
    bool ReadOnly() const override { return true; }
    Error View(const Context&, const std::function<Error(kv::Tx&)>&) override {
      return NewError("no database");
    }
  } db;
  auto extracted = BlobSidecarsSnapType().ExtractRange(ctx, f, nullptr, db, nullptr, "/tmp", 1,
                                                       log::LvlInfo, nullptr);
  ASSERT_FALSE(extracted);
  EXPECT_EQ(extracted.error().message(),
            "blobsidecars: extracting a block range is not supported by this build");

  // A type given a builder hands the work to it with its current version.
  auto builder = std::make_shared<CountingBuilder>();
  // In {3, 1} the current version comes first and the oldest supported one second; the builder
  // therefore sees salt 3 and a v3 name. Blocks 0 to 1000 become 000000-000001.
  const snapType custom(20, "custom", {3, 1}, {Index{"custom", 0}}, builder);
  EXPECT_FALSE(custom.BuildIndexes(ctx, custom.FileInfo("/d", 0, 1000), nullptr, "/tmp", nullptr,
                                   log::LvlInfo, nullptr));
  EXPECT_EQ(builder->calls, 1);
  EXPECT_EQ(builder->lastSalt, 3u);
  EXPECT_EQ(builder->lastName, "v3-000000-000001-custom.seg");
}

}  // namespace
}  // namespace ostrim::downloader::snaptype
