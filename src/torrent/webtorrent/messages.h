#pragma once
// The JSON messages exchanged with a WebSocket tracker. Keys are written in a fixed order and
// optional keys are left out when empty, as browser peers and trackers expect.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/json_decode.h"
#include "torrent/webtorrent/webrtc/webrtc.h"

namespace torrent::webtorrent {

constexpr auto jsonFields(std::type_identity<SessionDescription>) {
  return ostrim::JsonFields(ostrim::JsonField("type", &SessionDescription::type),
                            ostrim::JsonField("sdp", &SessionDescription::sdp));
}

struct Offer {
  std::string OfferID;  // byte string form
  SessionDescription Offer_;
};

// Byte strings (info hash, peer IDs, offer IDs) are held in their JSON text form.
struct AnnounceRequest {
  std::int64_t Numwant = 0;
  std::int64_t Uploaded = 0;
  std::int64_t Downloaded = 0;
  std::int64_t Left = 0;
  std::string Event;  // "" leaves the key out
  std::string Action = "announce";
  std::string InfoHash;
  std::string PeerID;
  std::vector<Offer> Offers;  // null when empty

  ostrim::Result<std::string> MarshalJSON() const;
};

struct AnnounceResponse {
  std::string InfoHash;
  std::string Action;
  std::optional<std::int64_t> Interval;
  std::optional<std::int64_t> Complete;
  std::optional<std::int64_t> Incomplete;
  std::string PeerID;
  std::string ToPeerID;
  std::optional<SessionDescription> Answer;
  std::optional<SessionDescription> Offer_;
  std::string OfferID;

  static constexpr auto jsonFields() {
    using R = AnnounceResponse;
    return ostrim::JsonFields(
        ostrim::JsonField("info_hash", &R::InfoHash), ostrim::JsonField("action", &R::Action),
        ostrim::JsonField("interval", &R::Interval), ostrim::JsonField("complete", &R::Complete),
        ostrim::JsonField("incomplete", &R::Incomplete), ostrim::JsonField("peer_id", &R::PeerID),
        ostrim::JsonField("to_peer_id", &R::ToPeerID), ostrim::JsonField("answer", &R::Answer),
        ostrim::JsonField("offer", &R::Offer_), ostrim::JsonField("offer_id", &R::OfferID));
  }
  ostrim::Result<std::string> MarshalJSON() const;
};

ostrim::Result<AnnounceResponse> decodeAnnounceResponse(std::string_view data);

}  // namespace torrent::webtorrent
