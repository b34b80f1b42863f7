#include "downloader/snaptype/snaptype.h"

#include "base/fatal.h"

namespace ostrim::downloader::snaptype {

const snapType& BeaconBlocksSnapType() {
  static const snapType t(8, "beaconblocks", {1, 1}, {Index{"beaconblocks", 0}});
  return t;
}

const snapType& BlobSidecarsSnapType() {
  static const snapType t(9, "blobsidecars", {1, 1}, {Index{"blocksidecars", 0}});
  return t;
}

const RE2& versionedNamePattern() {
  static const RE2 re("^v([0-9]+)-([[:lower:]]+).([0-9]+)-([0-9]+).(.*)$", RE2::Quiet);
  static const bool compiled = re.ok() || (fatalf("snaptype: bad file-name pattern: %s", re.error()), false);
  (void)compiled;
  return re;
}

const Error& ErrBadSnapshotName() {
  static const Error e = NewError("invalid compressed file name");
  return e;
}

}  // namespace ostrim::downloader::snaptype
