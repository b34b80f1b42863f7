/*
 * Gives each part of the sync report a struct that describes its own JSON form. A struct's
 * jsonFields() pairs a key with a member pointer, so a member left out of that list has no key in
 * the exchange. SyncStatistics holds the other records, directly or through lists and a map, and
 * element types are declared before the structs that hold them. Records that derive from Info also
 * return a handle through Type(), which TypeOf builds from goTypeName(); the rest are plain parts
 * and cannot be passed as an Info.
 */
#pragma once
// The records of the node's "/debug/snapshot-sync" report. The node serves them and diag reads
// them; the JSON keys are part of that exchange. Lists and maps the node may leave out are
// optional, so that a missing one is written back as null rather than as an empty value.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json_decode.h"
#include "diagnostics/type.h"

namespace ostrim::diagnostics {

struct SyncStages {
  // No value and an empty list are different states here, so test the optional before reading it;
  // dereferencing it while it holds nothing is undefined behaviour.
  std::optional<std::vector<std::string>> StagesList;
  std::uint64_t CurrentStage = 0;

  // TypeOf keeps this view in a static descriptor, so the name must have static storage; a string
  // literal has it, while a view of a temporary string would dangle.
  static std::string_view goTypeName() { return "diagnostics.SyncStages"; }
  static constexpr auto jsonFields() {
    return JsonFields(JsonField("stagesList", &SyncStages::StagesList),
                      JsonField("currentStage", &SyncStages::CurrentStage));
  }
};

struct SegmentPeer {
  std::string Url;
  std::uint64_t DownloadRate = 0;

  static std::string_view goTypeName() { return "diagnostics.SegmentPeer"; }
  static constexpr auto jsonFields() {
    return JsonFields(JsonField("url", &SegmentPeer::Url),
                      JsonField("downloadRate", &SegmentPeer::DownloadRate));
  }
};

struct SegmentDownloadStatistics : Info {
  std::string Name;
  // Starts at zero, so a share such as DownloadedBytes / TotalBytes needs a check for zero first.
  // Integer division also rounds down: 50 / 200 is 0, while 50 * 100 / 200 gives 25 percent.
  std::uint64_t TotalBytes = 0;
  std::uint64_t DownloadedBytes = 0;
  std::optional<std::vector<SegmentPeer>> Webseeds;
  std::optional<std::vector<SegmentPeer>> Peers;

  // The return type is qualified because the method's own name, Type, hides the class inside this
  // struct.
  diagnostics::Type Type() const override { return TypeOf<SegmentDownloadStatistics>(); }
  static std::string_view goTypeName() { return "diagnostics.SegmentDownloadStatistics"; }
  static constexpr auto jsonFields() {
    using S = SegmentDownloadStatistics;
    return JsonFields(JsonField("name", &S::Name), JsonField("totalBytes", &S::TotalBytes),
                      JsonField("downloadedBytes", &S::DownloadedBytes),
                      JsonField("webseeds", &S::Webseeds), JsonField("peers", &S::Peers));
  }
};

struct SnapshotDownloadStatistics : Info {
  std::uint64_t Downloaded = 0;
  std::uint64_t Total = 0;
  double TotalTime = 0;
  std::uint64_t DownloadRate = 0;
  std::uint64_t UploadRate = 0;
  // A plain count here, while the same key, "peers", holds a list in SegmentDownloadStatistics;
  // the two need different decoding.
  std::int32_t Peers = 0;
  std::int32_t Files = 0;
  std::uint64_t Connections = 0;
  std::uint64_t Alloc = 0;
  std::uint64_t Sys = 0;
  bool DownloadFinished = false;
  // The map key is stored apart from the Name inside each record, so a change to one does not
  // reach the other.
  std::optional<std::map<std::string, SegmentDownloadStatistics>> SegmentsDownloading;
  std::int32_t TorrentMetadataReady = 0;

  diagnostics::Type Type() const override { return TypeOf<SnapshotDownloadStatistics>(); }
  static std::string_view goTypeName() { return "diagnostics.SnapshotDownloadStatistics"; }
  static constexpr auto jsonFields() {
    using S = SnapshotDownloadStatistics;
    return JsonFields(
        JsonField("downloaded", &S::Downloaded), JsonField("total", &S::Total),
        JsonField("totalTime", &S::TotalTime), JsonField("downloadRate", &S::DownloadRate),
        JsonField("uploadRate", &S::UploadRate), JsonField("peers", &S::Peers),
        JsonField("files", &S::Files), JsonField("connections", &S::Connections),
        JsonField("alloc", &S::Alloc), JsonField("sys", &S::Sys),
        JsonField("downloadFinished", &S::DownloadFinished),
        JsonField("segmentsDownloading", &S::SegmentsDownloading),
        JsonField("torrentMetadataReady", &S::TorrentMetadataReady));
  }
};

// Not an Info, so it has no virtual methods and no Type() of its own; it travels as an element of
// SnapshotIndexingStatistics::Segments.
struct SnapshotSegmentIndexingStatistics {
  std::string SegmentName;
  std::int64_t Percent = 0;
  std::uint64_t Alloc = 0;
  std::uint64_t Sys = 0;

  static std::string_view goTypeName() { return "diagnostics.SnapshotSegmentIndexingStatistics"; }
  static constexpr auto jsonFields() {
    using S = SnapshotSegmentIndexingStatistics;
    return JsonFields(JsonField("segmentName", &S::SegmentName), JsonField("percent", &S::Percent),
                      JsonField("alloc", &S::Alloc), JsonField("sys", &S::Sys));
  }
};

struct SnapshotIndexingStatistics : Info {
  std::optional<std::vector<SnapshotSegmentIndexingStatistics>> Segments;
  double TimeElapsed = 0;

  diagnostics::Type Type() const override { return TypeOf<SnapshotIndexingStatistics>(); }
  static std::string_view goTypeName() { return "diagnostics.SnapshotIndexingStatistics"; }
  static constexpr auto jsonFields() {
    using S = SnapshotIndexingStatistics;
    return JsonFields(JsonField("segments", &S::Segments),
                      JsonField("timeElapsed", &S::TimeElapsed));
  }
};

struct BlockExecutionStatistics : Info {
  // Both bounds are unsigned: To - From wraps to a huge number when To is the smaller, so compare
  // them before subtracting.
  std::uint64_t From = 0;
  std::uint64_t To = 0;
  std::uint64_t BlockNumber = 0;
  double BlkPerSec = 0;
  double TxPerSec = 0;
  double MgasPerSec = 0;
  double GasState = 0;
  std::uint64_t Batch = 0;
  std::uint64_t Alloc = 0;
  std::uint64_t Sys = 0;
  double TimeElapsed = 0;

  diagnostics::Type Type() const override { return TypeOf<BlockExecutionStatistics>(); }
  static std::string_view goTypeName() { return "diagnostics.BlockExecutionStatistics"; }
  static constexpr auto jsonFields() {
    using S = BlockExecutionStatistics;
    return JsonFields(JsonField("from", &S::From), JsonField("to", &S::To),
                      JsonField("blockNumber", &S::BlockNumber),
                      JsonField("blkPerSec", &S::BlkPerSec), JsonField("txPerSec", &S::TxPerSec),
                      JsonField("mgasPerSec", &S::MgasPerSec),
                      JsonField("gasState", &S::GasState), JsonField("batch", &S::Batch),
                      JsonField("alloc", &S::Alloc), JsonField("sys", &S::Sys),
                      JsonField("timeElapsed", &S::TimeElapsed));
  }
};

// The answer of "/debug/snapshot-sync".
struct SyncStatistics {
  // Member and type share a name; without the qualifier the declaration would change what
  // SyncStages means within the struct, which is ill-formed.
  diagnostics::SyncStages SyncStages;
  SnapshotDownloadStatistics SnapshotDownload;
  SnapshotIndexingStatistics SnapshotIndexing;
  BlockExecutionStatistics BlockExecution;

  static std::string_view goTypeName() { return "diagnostics.SyncStatistics"; }
  static constexpr auto jsonFields() {
    using S = SyncStatistics;
    return JsonFields(JsonField("syncStages", &S::SyncStages),
                      JsonField("snapshotDownload", &S::SnapshotDownload),
                      JsonField("snapshotIndexing", &S::SnapshotIndexing),
                      JsonField("blockExecution", &S::BlockExecution));
  }
};

}  // namespace ostrim::diagnostics
