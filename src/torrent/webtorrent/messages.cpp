/*
 * Turns tracker announces into JSON text and parses a tracker's responses back. Both MarshalJSON
 * methods write key by key through a JsonWriter into a local string, which finish then hands on or
 * replaces with the writer's error. Parsing takes its keys from the jsonFields tables in the
 * header.
 */
#include "torrent/webtorrent/messages.h"

#include "base/json.h"

namespace torrent::webtorrent {

namespace {

void writeSessionDescription(ostrim::JsonWriter& w, const SessionDescription& d) {
  w.beginObject();
  w.key("type");
  w.string(d.type);
  w.key("sdp");
  w.string(d.sdp);
  w.endObject();
}

// The writer's error is looked at just once, here, so the calls before it go unchecked; text
// written up to a failure is dropped.
ostrim::Result<std::string> finish(const ostrim::JsonWriter& w, std::string out) {
  if (w.error()) return std::unexpected(w.error());
  return out;
}

}  // namespace

ostrim::Result<std::string> AnnounceRequest::MarshalJSON() const {
  std::string out;
  ostrim::JsonWriter w(out);
  w.beginObject();
  w.key("numwant");
  w.integer(Numwant);
  w.key("uploaded");
  w.integer(Uploaded);
  w.key("downloaded");
  w.integer(Downloaded);
  w.key("left");
  w.integer(Left);
  if (!Event.empty()) {
    w.key("event");
    w.string(Event);
  }
  w.key("action");
  w.string(Action);
  w.key("info_hash");
  w.string(InfoHash);
  w.key("peer_id");
  w.string(PeerID);
  w.key("offers");
  // A Stopped announce carries no offers, so it goes out with "numwant":0 and "offers":null, not
  // an empty array.
  if (Offers.empty()) {
    w.null();
  } else {
    w.beginArray();
    for (const auto& o : Offers) {
      w.beginObject();
      w.key("offer_id");
      w.string(o.OfferID);
      w.key("offer");
      writeSessionDescription(w, o.Offer_);
      w.endObject();
    }
    w.endArray();
  }
  w.endObject();
  return finish(w, std::move(out));
}

ostrim::Result<std::string> AnnounceResponse::MarshalJSON() const {
  std::string out;
  ostrim::JsonWriter w(out);
  const auto text = [&](std::string_view k, const std::string& v) {
    if (v.empty()) return;
    w.key(k);
    w.string(v);
  };
  // Tests presence, not value: a count of 0 is still written as "complete":0, while an unset one
  // leaves no key.
  const auto number = [&](std::string_view k, const std::optional<std::int64_t>& v) {
    if (!v) return;
    w.key(k);
    w.integer(*v);
  };
  const auto description = [&](std::string_view k, const std::optional<SessionDescription>& v) {
    if (!v) return;
    w.key(k);
    writeSessionDescription(w, *v);
  };
  w.beginObject();
  // These two keys are written even when their strings are empty, unlike the ones below.
  w.key("info_hash");
  w.string(InfoHash);
  w.key("action");
  w.string(Action);
  number("interval", Interval);
  number("complete", Complete);
  number("incomplete", Incomplete);
  text("peer_id", PeerID);
  text("to_peer_id", ToPeerID);
  description("answer", Answer);
  description("offer", Offer_);
  text("offer_id", OfferID);
  w.endObject();
  return finish(w, std::move(out));
}

ostrim::Result<AnnounceResponse> decodeAnnounceResponse(std::string_view data) {
  AnnounceResponse r;
  // On an error the partly filled r is discarded.
  if (ostrim::Error err = ostrim::JsonUnmarshal(data, r)) return std::unexpected(err);
  return r;
}

}  // namespace torrent::webtorrent
