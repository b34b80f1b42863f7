#pragma once
// The snapshot type model: what kinds of snapshot files exist, how their versioned names look and
// which index files each kind carries.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <re2/re2.h>

#include "base/context.h"
#include "base/error.h"
#include "kv/tables/interfaces.h"
#include "log/logger.h"

namespace ostrim::chain {
struct Config;
}

namespace ostrim::downloader::snaptype {

// File-format version: the number after the "v" of a file name.
using Version = std::uint8_t;

struct Versions {
  Version Current = 0;
  Version MinSupported = 0;
};

class Type;
struct FileInfo;
struct Progress;

// A snapshot type's identifier with the operations of the type it names. The types are found in
// the registry by enum, then among the consensus-layer types; an unknown enum names none.
class Enum {
 public:
  constexpr Enum() = default;
  constexpr Enum(int v) : v_(v) {}  // NOLINT: an identifier is a number
  constexpr operator int() const { return v_; }

  // The named type, or nullptr.
  const snaptype::Type* Type() const;
  // The type's name, or "unknown snapshot type <n>".
  std::string String() const;
  // The operations of the named type; an unknown enum gives an error, an empty name, an empty
  // FileInfo and false.
  Error BuildIndexes(const Context& ctx, const struct FileInfo& info, const chain::Config* config,
                     const std::string& tmpDir, Progress* p, log::Lvl lvl,
                     const log::LoggerPtr& logger) const;
  struct FileInfo FileInfo(const std::string& dir, std::uint64_t from, std::uint64_t to) const;
  std::string FileName(Version version, std::uint64_t from, std::uint64_t to) const;
  bool HasIndexFiles(const struct FileInfo& info, const log::LoggerPtr& logger) const;

 private:
  int v_ = 0;
};

// One index kind of a snapshot type; it names the type's index files.
struct Index {
  std::string Name;
  int Offset = 0;
};

// One parsed snapshot file name.
struct FileInfo {
  snaptype::Version Version = 0;
  std::uint64_t From = 0;
  std::uint64_t To = 0;
  std::string name;
  std::string Path;
  std::string Ext;
  const snaptype::Type* Type = nullptr;

  // The same range as a file of type t, in the same directory.
  struct FileInfo As(const snaptype::Type& t) const;
  // Orders by From, then To, then type name: negative, 0 or positive.
  int CompareTo(const struct FileInfo& o) const;
  // The directory of Path.
  std::string Dir() const;
  // The number of blocks (or slots) covered: To - From, 0 when To is below From.
  std::uint64_t Len() const;
  const std::string& Name() const { return name; }
  // Whether Path with ".torrent" appended exists.
  bool TorrentFileExists() const;
};

// What index building reports while it runs.
struct Progress {
  std::string Name;
  std::atomic<std::uint64_t> Processed{0};
  std::atomic<std::uint64_t> Total{0};
};

// Gives the first key of a range (range extraction starts there).
using FirstKeyGetter = std::function<std::uint64_t(const Context&)>;
// Receives one extracted word.
using WordCollector = std::function<Error(std::span<const std::uint8_t>)>;

// Builds the index files of one segment.
class IndexBuilder {
 public:
  virtual ~IndexBuilder() = default;
  virtual Error Build(const Context& ctx, const struct FileInfo& info, std::uint32_t salt,
                      const chain::Config* config, const std::string& tmpDir, Progress* p,
                      log::Lvl lvl, const log::LoggerPtr& logger) = 0;
};

// Reads the records of a block range from the database, word by word.
class RangeExtractor {
 public:
  virtual ~RangeExtractor() = default;
  virtual Result<std::uint64_t> Extract(const Context& ctx, std::uint64_t from, std::uint64_t to,
                                        const FirstKeyGetter& firstKey, kv::RoDB& db,
                                        const chain::Config* config, const WordCollector& collect,
                                        int workers, log::Lvl lvl,
                                        const log::LoggerPtr& logger) = 0;
};

// The error of an operation whose work (the index builder, the segment compressor) is not part
// of this build: "<type>: <operation> is not supported by this build".
Error ErrNotSupported(std::string_view typeName, std::string_view operation);

class Type {
 public:
  virtual ~Type() = default;
  virtual Error BuildIndexes(const Context& ctx, const struct FileInfo& info,
                             const chain::Config* config, const std::string& tmpDir, Progress* p,
                             log::Lvl lvl, const log::LoggerPtr& logger) const = 0;
  virtual snaptype::Enum Enum() const = 0;
  virtual Result<std::uint64_t> ExtractRange(const Context& ctx, const struct FileInfo& info,
                                             const FirstKeyGetter& firstKey, kv::RoDB& db,
                                             const chain::Config* config,
                                             const std::string& tmpDir, int workers,
                                             log::Lvl lvl,
                                             const log::LoggerPtr& logger) const = 0;
  virtual struct FileInfo FileInfo(const std::string& dir, std::uint64_t from,
                                   std::uint64_t to) const = 0;
  virtual std::string FileName(Version version, std::uint64_t from, std::uint64_t to) const = 0;
  virtual bool HasIndexFiles(const struct FileInfo& info, const log::LoggerPtr& logger) const = 0;
  virtual std::string IdxFileName(Version version, std::uint64_t from, std::uint64_t to,
                                  std::span<const Index> index = {}) const = 0;
  virtual std::vector<std::string> IdxFileNames(Version version, std::uint64_t from,
                                                std::uint64_t to) const = 0;
  virtual const std::vector<Index>& Indexes() const = 0;
  virtual const std::string& Name() const = 0;
  virtual snaptype::Versions Versions() const = 0;
};

// A snapshot type with its fixed description. File names have the form
// v<version>-<from/1000, six digits>-<to/1000, six digits>-<name>.seg; index files end in the
// index's name and ".idx" instead.
class snapType final : public Type {
 public:
  snapType(snaptype::Enum e, std::string name, snaptype::Versions versions,
           std::vector<Index> indexes, std::shared_ptr<snaptype::IndexBuilder> indexBuilder = {},
           std::shared_ptr<snaptype::RangeExtractor> rangeExtractor = {})
      : enum_(e),
        name_(std::move(name)),
        versions_(versions),
        indexes_(std::move(indexes)),
        indexBuilder_(std::move(indexBuilder)),
        rangeExtractor_(std::move(rangeExtractor)) {}

  // Runs the type's index builder with the current version; a type without one cannot build.
  Error BuildIndexes(const Context& ctx, const struct FileInfo& info, const chain::Config* config,
                     const std::string& tmpDir, Progress* p, log::Lvl lvl,
                     const log::LoggerPtr& logger) const override;
  snaptype::Enum Enum() const override { return enum_; }
  // Writing a segment needs the segment compressor, which this build does not have.
  Result<std::uint64_t> ExtractRange(const Context& ctx, const struct FileInfo& info,
                                     const FirstKeyGetter& firstKey, kv::RoDB& db,
                                     const chain::Config* config, const std::string& tmpDir,
                                     int workers, log::Lvl lvl,
                                     const log::LoggerPtr& logger) const override;
  // The current version's file of the range in dir.
  struct FileInfo FileInfo(const std::string& dir, std::uint64_t from,
                           std::uint64_t to) const override;
  std::string FileName(Version version, std::uint64_t from, std::uint64_t to) const override;
  // Whether every index file of the segment exists beside it.
  bool HasIndexFiles(const struct FileInfo& info, const log::LoggerPtr& logger) const override;
  // The file of the first index given, or of the type's first index.
  std::string IdxFileName(Version version, std::uint64_t from, std::uint64_t to,
                          std::span<const Index> index = {}) const override;
  std::vector<std::string> IdxFileNames(Version version, std::uint64_t from,
                                        std::uint64_t to) const override;
  const std::vector<Index>& Indexes() const override { return indexes_; }
  const std::string& Name() const override { return name_; }
  snaptype::Versions Versions() const override { return versions_; }

 private:
  snaptype::Enum enum_;
  std::string name_;
  snaptype::Versions versions_;
  std::vector<Index> indexes_;
  std::shared_ptr<snaptype::IndexBuilder> indexBuilder_;
  std::shared_ptr<snaptype::RangeExtractor> rangeExtractor_;
};

// Registries of snapshot types by enum, by name and by index name. The consensus-layer types are
// not entered; this build registers no others, so they stay empty.
const std::unordered_map<int, const Type*>& RegisteredTypes();
const std::unordered_map<std::string, const Type*>& NamedTypes();
const std::unordered_map<std::string, const Type*>& IndexTypes();

// The consensus-layer types: beacon blocks (8) and blob sidecars (9), version 1, one index each.
// The blob sidecars' index is named "blocksidecars": their index files carry that name.
const snapType& BeaconBlocksSnapType();
const snapType& BlobSidecarsSnapType();
// Copies of the two records made at start, separate objects with the same description.
const snapType& BeaconBlocks();
const snapType& BlobSidecars();

// "^v([0-9]+)-([[:lower:]]+).([0-9]+)-([0-9]+).(.*)$": version, name, two numbers and the
// extension of names such as "v1-accounts.0-32.kv". The dots match any character.
const RE2& versionedNamePattern();

// "invalid compressed file name".
const Error& ErrBadSnapshotName();

}  // namespace ostrim::downloader::snaptype
