/*
 * Loads and writes torrent metainfo and derives the info hash, tracker tiers and magnet link from
 * it. Loading from a path opens and buffers the file, then passes through Load to the bencode
 * decoder. Node and UrlList bring their own decoding because their fields come in more than one
 * form. InfoBytes stays raw, and both the hash and the decoded Info are computed from it on
 * demand.
 */
#include "torrent/metainfo/metainfo.h"

#include <fcntl.h>

#include <chrono>
#include <set>

#include "torrent/bencode/bencode.h"
#include "torrent/io/file.h"
#include "torrent/metainfo/magnet.h"

namespace torrent::metainfo {

bool OverridesAnnounce(const AnnounceList& al, std::string_view announce) {
  for (const auto& tier : al) {
    for (const std::string& url : tier) {
      // With the announce URL "a", the list {{""}} gives false and {{"", "b"}} gives true. With no
      // announce URL even {{""}} gives true, while empty tiers count for nothing.
      if (!url.empty() || announce.empty()) return true;
    }
  }
  return false;
}

std::vector<std::string> DistinctValues(const AnnounceList& al) {
  std::vector<std::string> out;
  std::set<std::string, std::less<>> seen;
  for (const auto& tier : al) {
    for (const std::string& url : tier) {
      // The set only answers whether a URL was seen; the vector keeps the order. {{a, b}, {b, c}}
      // gives a, b, c.
      if (seen.insert(url).second) out.push_back(url);
    }
  }
  return out;
}

AnnounceList Clone(const AnnounceList& al) { return al; }

Error Node::UnmarshalBencode(std::span<const std::uint8_t> raw) {
  bencode::Value v;
  if (Error err = bencode::Unmarshal(raw, &v)) return err;
  if (const std::string* s = v.AsString()) {
    assign(*s);
    return {};
  }
  if (const bencode::Value::List* l = v.AsList()) {
    // Elements after the second are ignored.
    if (l->size() < 2) return ostrim::Errorf("node list has %d elements, want host and port", l->size());
    const std::string* host = (*l)[0].AsString();
    if (host == nullptr) return ostrim::Errorf("node host is a %s, want a string", (*l)[0].TypeName());
    const std::int64_t* port = (*l)[1].AsInt();
    if (port == nullptr) return ostrim::Errorf("node port is a %s, want an integer", (*l)[1].TypeName());
    // A colon in the host means an IPv6 literal, which needs brackets to keep its colons apart
    // from the port's: "::1" with 6881 becomes "[::1]:6881".
    if (host->find(':') != std::string::npos) {
      assign("[" + *host + "]:" + std::to_string(*port));
    } else {
      assign(*host + ":" + std::to_string(*port));
    }
    return {};
  }
  return ostrim::Errorf("unsupported type: %s", v.TypeName());
}

Result<std::vector<std::uint8_t>> Node::MarshalBencode() const {
  // The cast presents the value as its plain string base rather than as a Node, whose own encoding
  // method is this one.
  return bencode::Marshal(static_cast<const std::string&>(*this));
}

Error UrlList::UnmarshalBencode(std::span<const std::uint8_t> raw) {
  if (raw.empty()) return {};
  // A bencoded list starts with 'l'; anything else is decoded as a single string.
  if (raw[0] == 'l') {
    std::vector<std::string> list;
    Error err = bencode::Unmarshal(raw, &list);
    // What was decoded before an error is kept, and the error is still returned.
    assign(list.begin(), list.end());
    SetPresent();
    return err;
  }
  std::string one;
  Error err = bencode::Unmarshal(raw, &one);
  clear();
  push_back(err ? std::string() : one);
  return err;
}

Result<std::vector<std::uint8_t>> UrlList::MarshalBencode() const {
  return bencode::Marshal(static_cast<const std::vector<std::string>&>(*this));
}

Error MetaInfo::Write(io::Writer& w) const {
  bencode::Encoder enc(w);
  return enc.Encode(*this);
}

void MetaInfo::SetDefaults() {
  CreatedBy = std::string(kCreatedBy);
  // Whole seconds; the cast drops the fraction.
  CreationDate = std::chrono::duration_cast<std::chrono::seconds>(
                     std::chrono::system_clock::now().time_since_epoch())
                     .count();
}

std::pair<Info, Error> MetaInfo::UnmarshalInfo() const {
  Info info;
  Error err = bencode::Unmarshal(InfoBytes.span(), &info);
  return {std::move(info), err};
}

// The hash must cover the original bytes: encoding a decoded Info again could drop unknown keys or
// change their order, and so name a different torrent.
infohash::T MetaInfo::HashInfoBytes() const { return infohash::HashBytes(InfoBytes.span()); }

AnnounceList MetaInfo::UpvertedAnnounceList() const {
  if (OverridesAnnounce(AnnounceList, Announce)) return AnnounceList;
  if (!Announce.empty()) return {{Announce}};
  return {};
}

// Inside the class the name Magnet means this method, so the type has to be written as struct
// Magnet. Tiers are flattened, since a magnet holds a plain list of trackers.
struct Magnet MetaInfo::Magnet(const infohash::T* infoHash, const Info* info) const {
  struct Magnet m;
  m.Trackers = DistinctValues(UpvertedAnnounceList());
  if (info != nullptr) m.DisplayName = info->BestName();
  m.InfoHash = infoHash != nullptr ? *infoHash : HashInfoBytes();
  // The key stays even when empty: it writes no pair, though it still counts as a parameter.
  m.Params["ws"] = UrlList;
  return m;
}

Result<MetaInfo> Load(io::ByteScanner& r) {
  MetaInfo mi;
  bencode::Decoder d(r);
  if (Error err = d.Decode(&mi)) return std::unexpected(err);
  return mi;
}

Result<MetaInfo> Load(io::Reader& r) {
  bencode::Scanner s(r);
  // The scanner wraps the plain reader so that the ByteScanner overload can do the decoding.
  return Load(s);
}

Result<MetaInfo> LoadFromFile(const std::string& path) {
  auto f = io::File::Open(path, O_RDONLY);
  if (!f) return std::unexpected(f.error());
  // Buffering may take more from the file than the metainfo needs; that does no harm here, as the
  // file is closed afterwards and used by nobody else.
  io::BufferedReader buffered(**f, 4096);
  Result<MetaInfo> mi = Load(buffered);
  (*f)->Close();
  return mi;
}

}  // namespace torrent::metainfo
