#include <gtest/gtest.h>

#include "torrent/client.h"
#include "torrent/storage/memory.h"
#include "torrent/tracker/tracker.h"
#include "torrent/tracker_scraper.h"
#include "torrent_fixture.h"

namespace torrent {
namespace {

using Tiers = std::vector<std::vector<std::string>>;

// A client whose trackers all resolve to nothing, so announcers start and fail at once.
struct Fixture {
  explicit Fixture(const std::function<void(ClientConfig&)>& tweak = {}) {
    auto cfg = testing::loopbackClientConfig();
    cfg->Logger = log::Logger({capture});
    cfg->LookupTrackerIp = [](const std::string&) -> Result<std::vector<IP>> { return std::vector<IP>{}; };
    if (tweak) tweak(*cfg);
    auto made = Client::New(cfg);
    if (!made) throw std::runtime_error(made.error().message());
    cl = *made;
    infohash::T ih{};
    ih[0] = 1;
    t = cl->AddTorrentInfoHash(ih).first;
  }
  ~Fixture() { cl->Close(); }
  std::vector<std::string> announcers() {
    std::lock_guard lock(cl->_mu);
    std::vector<std::string> out;
    for (const auto& [u, a] : t->trackerAnnouncers) out.push_back(u);
    return out;
  }
  void add(const Tiers& tiers) {
    std::lock_guard lock(cl->_mu);
    t->addTrackers(tiers);
  }
  std::shared_ptr<testing::CaptureHandler> capture = std::make_shared<testing::CaptureHandler>();
  std::shared_ptr<Client> cl;
  std::shared_ptr<Torrent> t;
};

TEST(TrackerScheduling, MergingTiers) {
  Fixture f;
  f.add({{"http://a.invalid/announce"}, {"http://b.invalid/announce", "http://b.invalid/announce"}});
  f.add({{"http://a.invalid/announce", "http://c.invalid/announce"}, {}, {"http://d.invalid/announce"}});
  const Tiers want = {{"http://a.invalid/announce", "http://c.invalid/announce"},
                      {"http://b.invalid/announce", "http://b.invalid/announce"},
                      {"http://d.invalid/announce"}};
  {
    std::lock_guard lock(f.cl->_mu);
    EXPECT_EQ(Tiers(f.t->metainfo.AnnounceList.begin(), f.t->metainfo.AnnounceList.end()), want);
  }
  f.add(want);
  std::lock_guard lock(f.cl->_mu);
  EXPECT_EQ(Tiers(f.t->metainfo.AnnounceList.begin(), f.t->metainfo.AnnounceList.end()), want);
  EXPECT_EQ(f.t->trackerAnnouncers.size(), 4u);
}

TEST(TrackerScheduling, WhichUrlsGetAnnouncers) {
  struct Case {
    std::function<void(ClientConfig&)> tweak;
    std::vector<std::string> want;
  };
  const std::vector<std::string> urls = {"udp://t.invalid:1/x", "ws://w.invalid/", "*not a url%", "http://h.invalid/a"};
  for (const Case& c : {
           Case{{}, {"http://h.invalid/a", "udp4://t.invalid:1/x", "udp6://t.invalid:1/x", "ws://w.invalid/"}},
           Case{[](ClientConfig& c) { c.DisableIPv6 = true; }, {"http://h.invalid/a", "udp4://t.invalid:1/x", "ws://w.invalid/"}},
           Case{[](ClientConfig& c) { c.DisableIPv4 = c.DisableIPv6 = true; }, {"http://h.invalid/a", "ws://w.invalid/"}},
           // WebSocket trackers need a WebRTC stack.
           Case{[](ClientConfig& c) { c.WebRtc = nullptr; }, {"http://h.invalid/a", "udp4://t.invalid:1/x", "udp6://t.invalid:1/x"}},
           Case{[](ClientConfig& c) { c.DisableTrackers = true; }, {}},
       }) {
    Fixture f(c.tweak);
    f.add({urls});
    EXPECT_EQ(f.announcers(), c.want);
  }
  Fixture f;
  f.add({{"http://bad host/%zz"}});
  EXPECT_TRUE(f.capture->has(log::Level::Warning, "error parsing tracker url: "));
  EXPECT_FALSE(f.capture->has(log::Level::Warning, "not a url"));
}

TEST(TrackerScheduling, TheAnnounceRequest) {
  Fixture f;
  std::lock_guard lock(f.cl->_mu);
  const auto r = f.t->announceRequest(tracker::AnnounceEvent{tracker::AnnounceEvent::Started});
  EXPECT_EQ(r.Left, -1);  // no info yet
  EXPECT_EQ(r.Event.v, tracker::AnnounceEvent::Started);
  EXPECT_EQ(r.Port, f.cl->LocalPort());
  EXPECT_EQ(r.InfoHash_[0], 1);
  const auto& id = f.cl->PeerID_();
  EXPECT_EQ(static_cast<std::uint32_t>(r.Key), (std::uint32_t{id[16]} << 24) | (id[17] << 16) | (id[18] << 8) | id[19]);
  EXPECT_TRUE(r.NumWant == 0 || r.NumWant == 200);
  EXPECT_EQ(r.NumWant == 200, f.t->wantPeers() && !f.cl->dialers.empty());
}

TEST(TrackerScheduling, AddressAndUrlToAnnounceTo) {
  std::vector<IP> ips = {*net::ParseIP("10.0.0.1"), *net::ParseIP("2001:db8::1")};
  Fixture f([&](ClientConfig& c) {
    c.LookupTrackerIp = [&](const std::string&) -> Result<std::vector<IP>> { return ips; };
  });
  struct Case {
    std::string url;
    std::string want;
  };
  for (const Case& c : {
           Case{"udp4://t.invalid:6969/announce", "udp4://10.0.0.1:6969/announce"},
           Case{"udp6://t.invalid:6969/announce", "udp6://[2001:db8::1]:6969/announce"},
           Case{"http://user:pw@t.invalid:80/a?b", "http://user:pw@10.0.0.1:80/a?b"},
           Case{"http://t.invalid/announce", "http://t.invalid/announce"},
       }) {
    auto u = url::Parse(c.url);
    ASSERT_TRUE(u);
    trackerScraper s(*u, c.url, f.t);
    const auto ip = s.getIp();
    ASSERT_TRUE(ip) << c.url << ": " << ip.error().message();
    EXPECT_EQ(s.trackerUrl(*ip), c.want);
  }
  ips.clear();
  trackerScraper none(*url::Parse("http://t.invalid/"), "http://t.invalid/", f.t);
  EXPECT_EQ(none.getIp().error().message(), "no ips");
  ips = {*net::ParseIP("10.0.0.1")};
  trackerScraper v6(*url::Parse("udp6://t.invalid:1"), "udp6://t.invalid:1", f.t);
  EXPECT_EQ(v6.getIp().error().message(), "no acceptable ips");
}

}  // namespace
}  // namespace torrent
