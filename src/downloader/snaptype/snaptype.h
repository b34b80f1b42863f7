#pragma once
// The snapshot type model: what kinds of snapshot files exist, how their versioned names look and
// which index files each kind carries.

#include <cstdint>
#include <string>
#include <vector>

#include <re2/re2.h>

#include "base/error.h"

namespace ostrim::downloader::snaptype {

// File-format version: the number after the "v" of a file name.
using Version = std::uint8_t;

struct Versions {
  Version Current = 0;
  Version MinSupported = 0;
};

// Identifies a snapshot type.
using Enum = int;

// One index kind of a snapshot type; it names the type's index files.
struct Index {
  std::string Name;
  int Offset = 0;
};

class Type;

// One parsed snapshot file name.
struct FileInfo {
  snaptype::Version Version = 0;
  std::uint64_t From = 0;
  std::uint64_t To = 0;
  std::string name;
  std::string Path;
  std::string Ext;
  const snaptype::Type* Type = nullptr;
};

class Type {
 public:
  virtual ~Type() = default;
  virtual snaptype::Enum Enum() const = 0;
  virtual const std::string& Name() const = 0;
  virtual snaptype::Versions Versions() const = 0;
  virtual const std::vector<Index>& Indexes() const = 0;
};

// A snapshot type with its fixed description.
class snapType final : public Type {
 public:
  snapType(snaptype::Enum e, std::string name, snaptype::Versions versions, std::vector<Index> indexes)
      : enum_(e), name_(std::move(name)), versions_(versions), indexes_(std::move(indexes)) {}

  snaptype::Enum Enum() const override { return enum_; }
  const std::string& Name() const override { return name_; }
  snaptype::Versions Versions() const override { return versions_; }
  const std::vector<Index>& Indexes() const override { return indexes_; }

 private:
  snaptype::Enum enum_;
  std::string name_;
  snaptype::Versions versions_;
  std::vector<Index> indexes_;
};

// The consensus-layer types: beacon blocks (8) and blob sidecars (9), version 1, one index each.
// The blob sidecars' index is named "blocksidecars": their index files carry that name.
const snapType& BeaconBlocksSnapType();
const snapType& BlobSidecarsSnapType();

// "^v([0-9]+)-([[:lower:]]+).([0-9]+)-([0-9]+).(.*)$": version, name, two numbers and the
// extension of names such as "v1-accounts.0-32.kv". The dots match any character.
const RE2& versionedNamePattern();

// "invalid compressed file name".
const Error& ErrBadSnapshotName();

}  // namespace ostrim::downloader::snaptype
