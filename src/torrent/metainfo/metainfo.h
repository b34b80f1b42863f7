#pragma once
// Metainfo (".torrent") files: the info dictionary kept raw for hashing, trackers, DHT nodes and
// web seeds.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "torrent/bencode/bytes.h"
#include "torrent/bencode/seq.h"
#include "torrent/bencode/traits.h"
#include "torrent/io/io.h"
#include "torrent/metainfo/info.h"
#include "torrent/metainfo/magnet.h"
#include "torrent/types/infohash/infohash.h"

namespace torrent::metainfo {

// Tiers of tracker URLs.
using AnnounceList = bencode::Seq<std::vector<std::string>>;

// Whether the list replaces the single announce URL: some URL is not empty, or some URL exists
// and the announce URL is empty.
bool OverridesAnnounce(const AnnounceList& al, std::string_view announce);
// Every URL once, in order of first appearance.
std::vector<std::string> DistinctValues(const AnnounceList& al);
AnnounceList Clone(const AnnounceList& al);

// A DHT bootstrap node, "host:port". Read from a string, or from a list of host and port.
struct Node : std::string {
  using std::string::string;
  Node() = default;
  explicit Node(std::string s) : std::string(std::move(s)) {}

  Error UnmarshalBencode(std::span<const std::uint8_t> raw);
  Result<std::vector<std::uint8_t>> MarshalBencode() const;
  static std::string_view goTypeName() { return "metainfo.Node"; }
};

// Web-seed URLs. Read from a list of strings or from a single string; written as a list.
struct UrlList : bencode::Seq<std::string> {
  using bencode::Seq<std::string>::Seq;

  Error UnmarshalBencode(std::span<const std::uint8_t> raw);
  Result<std::vector<std::uint8_t>> MarshalBencode() const;
  static std::string_view goTypeName() { return "metainfo.UrlList"; }
};


struct MetaInfo {
  bencode::Bytes InfoBytes;
  std::string Announce;
  metainfo::AnnounceList AnnounceList;
  bencode::Seq<Node> Nodes;
  std::int64_t CreationDate = 0;  // seconds since 1970-01-01 UTC
  std::string Comment;
  std::string CreatedBy;
  std::string Encoding;
  metainfo::UrlList UrlList;

  // Encodes the metainfo to w.
  Error Write(io::Writer& w) const;
  // CreatedBy = the engine's name, CreationDate = now.
  void SetDefaults();
  // Decodes InfoBytes; the info is given as far as it was filled, also with an error.
  std::pair<Info, Error> UnmarshalInfo() const;
  // The SHA-1 of InfoBytes as held: the torrent's info hash.
  infohash::T HashInfoBytes() const;
  // AnnounceList when it overrides Announce; else one tier with Announce, or nothing.
  metainfo::AnnounceList UpvertedAnnounceList() const;
  // The magnet link of this torrent (the given info hash, or HashInfoBytes).
  struct Magnet Magnet(const infohash::T* infoHash, const Info* info) const;

  static std::string_view goTypeName() { return "metainfo.MetaInfo"; }
};
BOOST_DESCRIBE_STRUCT(MetaInfo, (),
                      (InfoBytes, Announce, AnnounceList, Nodes, CreationDate, Comment, CreatedBy,
                       Encoding, UrlList))
inline constexpr std::array<bencode::FieldTag, 9> kMetaInfoTags{{
    {"InfoBytes", "info,omitempty"},
    {"Announce", "announce,omitempty"},
    {"AnnounceList", "announce-list,omitempty"},
    {"Nodes", "nodes,omitempty,ignore_unmarshal_type_error"},
    {"CreationDate", "creation date,omitempty,ignore_unmarshal_type_error"},
    {"Comment", "comment,omitempty"},
    {"CreatedBy", "created by,omitempty"},
    {"Encoding", "encoding,omitempty"},
    {"UrlList", "url-list,omitempty"},
}};
constexpr std::span<const bencode::FieldTag> bencodeTags(const MetaInfo*) { return kMetaInfoTags; }

// The text SetDefaults writes into CreatedBy.
inline constexpr std::string_view kCreatedBy = "ostrim torrent";

// Decodes one metainfo from r; bytes after it are left unread.
Result<MetaInfo> Load(io::ByteScanner& r);
Result<MetaInfo> Load(io::Reader& r);
Result<MetaInfo> LoadFromFile(const std::string& path);

}  // namespace torrent::metainfo
