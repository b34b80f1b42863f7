/*
 * Turns magnet links and metainfo into a TorrentSpec, merges specs into a live torrent, and
 * fetches metainfo from source URLs while the info is still unknown. MergeSpec hands a spec's
 * sources to UseSources, which spawns one fetch per URL; each fetched metainfo becomes a spec
 * again and goes back through MergeSpec if its info hash matches. The activeSources map, under its
 * own mutex, both prevents duplicate fetches and holds the functions that cancel them.
 */
#include "base/format.h"
#include "torrent/client.h"
#include "torrent/torrent.h"

namespace torrent {

Result<TorrentSpec> TorrentSpecFromMagnetUri(std::string_view uri) {
  auto [m, err] = metainfo::ParseMagnetUri(uri);
  if (err) return std::unexpected(err);
  TorrentSpec spec;
  // All the link's trackers go into a single tier.
  spec.Trackers = {m.Trackers};
  spec.DisplayName = m.DisplayName;
  spec.InfoHash = m.InfoHash;
  const auto values = [&](const char* key) {
    const auto it = m.Params.find(key);
    return it == m.Params.end() ? std::vector<std::string>{} : it->second;
  };
  spec.Webseeds = values("ws");
  spec.Sources = values("xs");
  // Both "xs" and "as" links end up as sources, with the "xs" ones first.
  for (auto& s : values("as")) spec.Sources.push_back(std::move(s));
  spec.PeerAddrs = values("x.pe");
  return spec;
}

// Returns a filled spec even when the info does not unmarshal: hash and info bytes come from the
// raw data, and only the display name is left out. The caller must check the error separately.
std::pair<TorrentSpec, Error> TorrentSpecFromMetaInfoErr(const metainfo::MetaInfo& mi) {
  auto [info, infoErr] = mi.UnmarshalInfo();
  TorrentSpec spec;
  for (const auto& tier : mi.UpvertedAnnounceList()) spec.Trackers.push_back(tier);
  spec.InfoHash = mi.HashInfoBytes();
  const auto raw = mi.InfoBytes.span();
  spec.InfoBytes = std::vector<std::uint8_t>(raw.begin(), raw.end());
  if (!infoErr) spec.DisplayName = info.Name;
  for (const auto& url : mi.UrlList) spec.Webseeds.push_back(url);
  for (const auto& node : mi.Nodes) spec.DhtNodes.push_back(node);
  Error err;
  if (infoErr) err = ostrim::Errorf("unmarshalling info: %w", infoErr);
  return {std::move(spec), err};
}

// Takes the client lock only after the info, DHT nodes and sources are dealt with, so it must be
// called without that lock. An error does not roll back what was merged before it.
Error Torrent::MergeSpec(const TorrentSpec& spec) {
  if (!spec.DisplayName.empty()) SetDisplayName(spec.DisplayName);
  if (spec.InfoBytes) {
    if (Error err = SetInfoBytes(*spec.InfoBytes)) return err;
  }
  cl->AddDhtNodes(spec.DhtNodes);
  UseSources(spec.Sources);
  std::lock_guard lock(cl->_mu);
  initialPieceCheckDisabled = spec.DisableInitialPieceCheck;
  for (const auto& url : spec.Webseeds) addWebSeed(url);
  // Peer addresses come with the link, from whoever wrote it: ordinary candidates, not trusted ones.
  for (const auto& addr : spec.PeerAddrs) addPeer(StringAddr{addr}, false);
  if (spec.ChunkSize != 0) return ostrim::NewError("chunk size cannot be changed for existing Torrent");
  addTrackers(spec.Trackers);
  maybeNewConns();
  // Through the switches, so that peers follow at once.
  if (spec.DisallowDataDownload != dataDownloadDisallowed) {
    if (spec.DisallowDataDownload) {
      disallowDataDownloadLocked();
    } else {
      allowDataDownloadLocked();
    }
  }
  if (spec.DisallowDataUpload != dataUploadDisallowed) {
    if (spec.DisallowDataUpload) {
      disallowDataUploadLocked();
    } else {
      allowDataUploadLocked();
    }
  }
  return nullptr;
}

void Torrent::UseSources(const std::vector<std::string>& sources) {
  if (GotInfo()->isSet() || closed.isSet()) return;
  for (const auto& url : sources) {
    {
      std::lock_guard lock(activeSourcesMu);
      // The null entry reserves the URL before the task starts, so a second call with the same URL
      // starts no second fetch. The task erases it at the end, after which the URL may be used
      // again.
      if (!activeSources.emplace(url, nullptr).second) continue;
    }
    cl->spawn([self = shared_from_this(), url] {
      const Error err = self->useActiveTorrentSource(url);
      {
        std::lock_guard lock(self->activeSourcesMu);
        self->activeSources.erase(url);
      }
      const bool failed = err && !ostrim::Is(err, ostrim::ErrCanceled());
      self->logger.Levelf(failed ? log::Level::Warning : log::Level::Debug, "used torrent source %q [err=%v]", url,
                          err);
    });
  }
}

void Torrent::cancelSourceFetches() {
  std::lock_guard lock(activeSourcesMu);
  for (auto& [url, cancel] : activeSources) {
    // The function is null between the reservation in UseSources and the registration in
    // useActiveTorrentSource; the test made right after registration covers that gap.
    if (cancel) cancel();
  }
}

Error Torrent::useActiveTorrentSource(const std::string& url) {
  auto [ctx, cancel] = ostrim::Context::WithCancel(ostrim::Context::Background());
  {
    std::lock_guard lock(activeSourcesMu);
    activeSources[url] = cancel;
  }
  // Registered before the test, so the info's arrival or a close cannot slip between the two.
  if (GotInfo()->isSet() || closed.isSet()) cancel();
  auto mi = getTorrentSource(ctx, url, cl->httpClient);
  if (!mi) {
    cancel();
    return mi.error();
  }
  auto [spec, err] = TorrentSpecFromMetaInfoErr(*mi);
  if (err) {
    cancel();
    return err;
  }
  // A source names its torrent by the hash of the info it carries; anything it says about
  // another torrent, trackers and peers included, is not merged into this one.
  if (spec.InfoHash != infoHash) {
    cancel();
    return ostrim::Errorf("torrent source is for info hash %v, not %v", spec.InfoHash.HexString(),
                          infoHash.HexString());
  }
  // A spec built from metainfo has no Sources, so this merge cannot start further fetches.
  err = MergeSpec(spec);
  cancel();
  return err;
}

Result<metainfo::MetaInfo> getTorrentSource(const ostrim::Context& ctx, const std::string& url,
                                            const httpget::Options& httpClient) {
  auto resp = httpget::Get(ctx, url, httpClient);
  if (!resp) return std::unexpected(resp.error());
  if (resp->StatusCode != 200) {
    return std::unexpected(ostrim::Errorf("unexpected response status code: %v", resp->StatusCode));
  }
  io::BytesReader r(resp->Body);
  return metainfo::Load(static_cast<io::ByteScanner&>(r));
}

}  // namespace torrent
