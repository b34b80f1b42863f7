// The torrent's tracker announcers and the announce loop of each.
#include <netdb.h>

#include <algorithm>

#include "torrent/client.h"
#include "torrent/peer_addr.h"
#include "torrent/torrent.h"
#include "torrent/tracker_scraper.h"

namespace torrent {

namespace {

using namespace std::chrono_literals;
using SysClock = std::chrono::system_clock;

// Holds the client's lock in shared mode for a scope. Code that needs the lock exclusively, such
// as addTrackerPeers, must not run inside that scope on the same thread.
struct sharedHold {
  explicit sharedHold(Client* c) : c(c) { c->rLock(); }
  ~sharedHold() { c->rUnlock(); }
  sharedHold(const sharedHold&) = delete;
  sharedHold& operator=(const sharedHold&) = delete;
  Client* c;
};

Result<std::vector<IP>> lookupHost(const std::string& host) {
  addrinfo hints{};
  // Without a socket type getaddrinfo may report each address once per type. The family stays
  // unspecified, so both IPv4 and IPv6 addresses come back.
  hints.ai_socktype = SOCK_DGRAM;
  addrinfo* res = nullptr;
  if (const int rc = ::getaddrinfo(host.c_str(), nullptr, &hints, &res); rc != 0) {
    return std::unexpected(ostrim::Errorf("lookup %s: %s", host, ::gai_strerror(rc)));
  }
  std::vector<IP> out;
  for (const addrinfo* a = res; a != nullptr; a = a->ai_next) {
    std::optional<IP> ip;
    if (a->ai_family == AF_INET) {
      const auto* sa = reinterpret_cast<const sockaddr_in*>(a->ai_addr);
      ip = net::IPFromBytes(std::span(reinterpret_cast<const std::uint8_t*>(&sa->sin_addr), 4));
    } else if (a->ai_family == AF_INET6) {
      const auto* sa = reinterpret_cast<const sockaddr_in6*>(a->ai_addr);
      ip = net::IPFromBytes(std::span(reinterpret_cast<const std::uint8_t*>(&sa->sin6_addr), 16));
    }
    // Keeps the resolver's order, which matters because getIp takes the first acceptable address.
    if (ip && std::find(out.begin(), out.end(), *ip) == out.end()) out.push_back(*ip);
  }
  ::freeaddrinfo(res);
  return out;
}

// The host name of a URL host part, without port or brackets.
std::string hostName(const std::string& host) {
  if (const auto hp = net::SplitHostPort(host)) return hp->host;
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') return host.substr(1, host.size() - 2);
  return host;
}

// Drops fractions of a second and leading zero units: 3725 s gives "1h2m5s", 65 s gives "1m5s",
// and 3600 s gives "1h0m0s".
std::string durationText(std::chrono::nanoseconds d) {
  auto s = std::chrono::duration_cast<std::chrono::seconds>(d).count();
  const auto h = s / 3600;
  const auto m = s / 60 % 60;
  s %= 60;
  if (h > 0) return ostrim::Sprintf("%dh%dm%ds", h, m, s);
  if (m > 0) return ostrim::Sprintf("%dm%ds", m, s);
  return ostrim::Sprintf("%ds", s);
}

}  // namespace

// Merges tier by tier, comparing with the tier as it stood before the call. A URL already present
// in a different tier is still added here, but startScrapingTracker keeps one announcer per URL,
// so it is not announced to twice.
void Torrent::addTrackers(const std::vector<std::vector<std::string>>& tiers) {
  auto& al = metainfo.AnnounceList;
  while (al.size() < tiers.size()) al.emplace_back();
  for (std::size_t i = 0; i < tiers.size(); ++i) {
    const std::vector<std::string> before = al[i];
    for (const auto& u : tiers[i]) {
      if (std::find(before.begin(), before.end(), u) == before.end()) al[i].push_back(u);
    }
  }
  startMissingTrackerScrapers();
  updateWantPeersEvent();
}

// Can be called repeatedly: URLs that already have an announcer are passed over.
void Torrent::startMissingTrackerScrapers() {
  if (cl->config->DisableTrackers) return;
  startScrapingTracker(metainfo.Announce);
  for (const auto& tier : metainfo.AnnounceList) {
    for (const auto& u : tier) startScrapingTracker(u);
  }
}

void Torrent::startScrapingTracker(const std::string& s) {
  if (s.empty()) return;
  auto u = url::Parse(s);
  if (!u) {
    if (!s.starts_with("*")) logger.Levelf(log::Level::Warning, "error parsing tracker url: %v", u.error());
    return;
  }
  if (u->Scheme == "udp") {
    startScrapingTracker("udp4" + s.substr(3));
    startScrapingTracker("udp6" + s.substr(3));
    return;
  }
  if (trackerAnnouncers.contains(s)) return;
  const auto& cfg = *cl->config;
  if (u->Scheme == "ws" || u->Scheme == "wss") {
    // Without websocketTrackers nothing is stored, so a later call tries the URL again.
    if (cl->websocketTrackers) trackerAnnouncers.emplace(s, startWebsocketAnnouncer(*u, s));
    return;
  }
  if (u->Scheme == "udp4" && (cfg.DisableIPv4Peers || cfg.DisableIPv4)) return;
  if (u->Scheme == "udp6" && cfg.DisableIPv6) return;
  // The scraper holds a strong reference to the torrent while the torrent's map holds the scraper.
  // Run breaks that cycle by resetting t as its last step.
  auto sc = std::make_shared<trackerScraper>(std::move(*u), s, shared_from_this());
  trackerAnnouncers.emplace(s, sc);
  cl->spawn([sc] { sc->Run(); });
}

bool Torrent::wantPeers() const {
  if (closed.isSet()) return false;
  // The limit itself still counts as low: with a low-water mark of 50, 50 candidates leave the
  // torrent wanting peers and 51 do not.
  if (peers.Len() > cl->config->TorrentPeersLowWater) return false;
  return wantOutgoingConns();
}

// Has to be called after anything that can change wantPeers or the presence of the info, since
// announcers otherwise sleep on with a wait worked out from the old state. Once the torrent is
// closed every call broadcasts, changed or not.
void Torrent::updateWantPeersEvent() {
  const bool want = wantPeers();
  // Announcers recompute their wait on a change of either, and see the close.
  if (want == wantPeersEventSet && haveInfo() == trackerWakeSawInfo && !closed.isSet()) return;
  wantPeersEventSet = want;
  trackerWakeSawInfo = haveInfo();
  trackerWake.broadcast();
}

tracker::AnnounceRequest Torrent::announceRequest(tracker::AnnounceEvent event) const {
  tracker::AnnounceRequest r;
  std::copy(infoHash.begin(), infoHash.end(), r.InfoHash_.begin());
  const auto& id = cl->PeerID_();
  std::copy(id.begin(), id.end(), r.PeerId.begin());
  r.Downloaded = stats.BytesReadUsefulData.Int64();
  r.Uploaded = stats.BytesWrittenData.Int64();
  // The size is unknown until the info arrives, and -1 says so.
  r.Left = haveInfo() ? bytesLeft() : -1;
  r.Event = event;
  r.Key = announceKey(id);
  // Asks for no peers when they are not wanted or there is no dialer to reach them with; the
  // announce still reports the torrent's progress.
  r.NumWant = wantPeers() && !cl->dialers.empty() ? 200 : 0;
  r.Port = static_cast<std::uint16_t>(cl->LocalPort());
  return r;
}

std::vector<std::pair<std::string, std::string>> Torrent::trackerStatusRows() const {
  std::vector<std::pair<std::string, std::string>> keyed;
  for (const auto& [u, a] : trackerAnnouncers) keyed.emplace_back(u, a->statusLine());
  const auto withoutScheme = [](const std::string& u) {
    const auto c = u.find(':');
    return c == std::string::npos ? u : u.substr(c + 1);
  };
  // Sorts by what follows the scheme, so the udp4 and udp6 entries of one tracker stand next to
  // each other; the full URL breaks the tie. Redaction comes afterwards and so does not affect the
  // order.
  std::sort(keyed.begin(), keyed.end(), [&](const auto& a, const auto& b) {
    return std::pair(withoutScheme(a.first), a.first) < std::pair(withoutScheme(b.first), b.first);
  });
  for (auto& [u, line] : keyed) u = "    " + ostrim::Sprintf("%q", tracker::RedactUrl(u));
  return keyed;
}

// Takes the client lock itself, so the caller must not hold it in any mode. The candidates are
// built before locking to keep the hold short.
void addTrackerPeers(Torrent& t, const std::vector<tracker::Peer>& peers) {
  std::vector<PeerInfo> ps;
  ps.reserve(peers.size());
  for (const auto& p : peers) {
    const auto ap = p.ToNetipAddrPort();
    if (!ap) continue;
    PeerInfo pi;
    // A shorter ID fills only the front of pi.Id and a longer one is cut to fit.
    std::copy_n(p.ID.begin(), std::min(p.ID.size(), pi.Id.size()), pi.Id.begin());
    pi.Addr = std::make_shared<ipPortAddr>(ap->first, ap->second);
    pi.Source = "Tr";
    ps.push_back(std::move(pi));
  }
  std::lock_guard lock(t.cl->_mu);
  t.addPeers(ps);
  t.maybeNewConns();
}

std::string trackerScraper::statusLine() const {
  // Uses the tracker's own interval. Run never waits less than a minute for one and may shorten a
  // long one, so the time shown is an estimate. Before the first announce Completed is the epoch,
  // which gives "anytime" and "never".
  const auto next = lastAnnounce.Completed + lastAnnounce.Interval - SysClock::now();
  const std::string nextText = next <= 0s ? "anytime" : durationText(next);
  std::string last;
  if (lastAnnounce.Err) {
    last = lastAnnounce.Err.message();
  } else if (lastAnnounce.Completed == SysClock::time_point{}) {
    last = "never";
  } else {
    last = ostrim::Sprintf("%d peers", lastAnnounce.NumPeers);
  }
  return ostrim::Sprintf("next ann: %v, last ann: %v", nextText, last);
}

// Resolves the name before taking the lock, because a lookup can block for long. It then returns
// the first address that is not blocked and fits the scheme's family; schemes other than udp4 and
// udp6 accept either family.
Result<net::IP> trackerScraper::getIp() const {
  const auto& cfg = *t->cl->config;
  auto ips = cfg.LookupTrackerIp ? cfg.LookupTrackerIp(hostName(u.Host)) : lookupHost(hostName(u.Host));
  if (!ips) return std::unexpected(ips.error());
  if (ips->empty()) return std::unexpected(ostrim::NewError("no ips"));
  const sharedHold hold(t->cl);
  if (t->cl->Closed().isSet()) return std::unexpected(ostrim::NewError("client is closed"));
  for (const auto& ip : *ips) {
    if (t->cl->ipIsBlocked(ip)) continue;
    const bool v4 = net::To4(ip).has_value();
    if (u.Scheme == "udp4" && !v4) continue;
    if (u.Scheme == "udp6" && v4) continue;
    return ip;
  }
  return std::unexpected(ostrim::NewError("no acceptable ips"));
}

// Puts the chosen address in place of the name, while announce still passes the name on for the
// host header and server name. A URL without an explicit port is returned unchanged.
std::string trackerScraper::trackerUrl(const net::IP& ip) const {
  const auto hp = net::SplitHostPort(u.Host);
  if (!hp || hp->port.empty()) return text;
  return tracker::WithHost(text, net::JoinHostPort(net::ipString(ip), hp->port));
}

trackerAnnounceResult trackerScraper::announce(const ostrim::Context& ctx, tracker::AnnounceEvent event) {
  trackerAnnounceResult ret;
  struct completer {
    trackerAnnounceResult& r;
    ~completer() { r.Completed = SysClock::now(); }
  } const complete{ret};
  // The limiter is keyed by tracker URL and belongs to the client, so torrents announcing to the
  // same tracker share its slots.
  auto ref = t->cl->activeAnnounceLimiter.GetRef(text);
  struct dropper {
    limiter::ActiveValueRef& ref;
    ~dropper() { ref.Drop(); }
  } const drop{ref};
  if (Error err = ref.C().Acquire(ctx)) {
    ret.Err = err;
    return ret;
  }
  // Declared only after Acquire succeeded, so a failed wait gives back no slot. Destruction runs
  // in reverse order: the slot is released before drop gives up the reference it is reached
  // through.
  struct releaser {
    limiter::Slots& s;
    ~releaser() { s.Release(); }
  } const release{ref.C()};
  const auto ip = getIp();
  if (!ip) {
    ret.Err = ostrim::Errorf("error getting ip: %s", ip.error());
    return ret;
  }
  tracker::Announce a;
  {
    // Held just long enough to take a consistent snapshot for the request. It must be gone before
    // the network call and before addTrackerPeers, which locks exclusively.
    const sharedHold hold(t->cl);
    a.Request = t->announceRequest(event);
  }
  const auto& cfg = *t->cl->config;
  // The timeout starts here, so time spent waiting for a slot or for the name lookup does not use
  // it up.
  auto [actx, cancel] = ostrim::Context::WithTimeout(ctx, tracker::kDefaultAnnounceTimeout);
  a.TrackerUrl = trackerUrl(*ip);
  a.HostHeader = u.Host;
  a.ServerName = hostName(u.Host);
  a.UserAgent = cfg.HTTPUserAgent;
  a.UdpNetwork = u.Scheme;
  a.ClientIp4 = cfg.PublicIp4;
  a.ClientIp6 = cfg.PublicIp6;
  a.Context = actx;
  a.Logger = t->logger;
  const std::string shown = tracker::RedactUrl(text);
  t->logger.Levelf(log::Level::Debug, "announcing to %q: event %q, left %d, numwant %d", shown,
                   a.Request.Event.String(), a.Request.Left, a.Request.NumWant);
  auto res = a.Do();
  cancel();
  if (!res) {
    t->logger.Levelf(log::Level::Debug, "announce to %q returned: %v", shown, res.error());
    ret.Err = ostrim::Errorf("announcing: %w", res.error());
    return ret;
  }
  t->logger.Levelf(log::Level::Debug, "announce to %q returned %d peers, interval %d", shown, res->Peers.size(),
                   res->Interval);
  addTrackerPeers(*t, res->Peers);
  ret.NumPeers = static_cast<int>(res->Peers.size());
  ret.Interval = std::chrono::seconds(res->Interval);
  return ret;
}

// Needs a context of its own because Run has cancelled its context by now. The timeout also covers
// the wait for a slot, and the result is dropped since nothing follows it.
void trackerScraper::announceStopped() {
  auto [ctx, cancel] = ostrim::Context::WithTimeout(ostrim::Context::Background(), tracker::kDefaultAnnounceTimeout);
  (void)announce(ctx, tracker::AnnounceEvent{tracker::AnnounceEvent::Stopped});
  cancel();
}

// Announces until the torrent closes, then once more with the stopped event. It runs as its own
// task and takes the client lock only for short steps, never across an announce or a wait.
void trackerScraper::Run() {
  auto [ctx, cancel] = ostrim::Context::WithCancel(ostrim::Context::Background());
  {
    // The test and the registration share one hold of the lock, so a close made under that lock is
    // either seen here or finds cancel in onClose.
    std::lock_guard lock(t->cl->_mu);
    // An announce in flight when the torrent closes is abandoned at once.
    if (t->closed.isSet()) {
      cancel();
    } else {
      t->onClose.push_back(cancel);
    }
  }
  tracker::AnnounceEvent event{tracker::AnnounceEvent::Started};
  for (bool open = true; open;) {
    const trackerAnnounceResult r = announce(ctx, event);
    // Only the first announce carries the started event, whatever its outcome; later ones are
    // plain periodic announces.
    event = {};
    {
      std::lock_guard lock(t->cl->_mu);
      lastAnnounce = r;
    }
    // Wait out the interval, recomputing it when the wake-up signal fires.
    for (bool recompute = true; recompute && open;) {
      recompute = false;
      std::chrono::nanoseconds interval;
      ostrim::BroadcastCond::Signal wake;
      bool wakeCounts = true;
      {
        std::lock_guard lock(t->cl->_mu);
        interval = std::max<std::chrono::nanoseconds>(r.Interval, 1min);
        // Taken under the same lock as the state read below, so a change made after the lock is
        // released still fires this signal and is not missed.
        wake = t->trackerWake.signal();
        // Take a tracker interval of 1800 s. If peers are wanted, a public torrent with its info
        // waits 60 s, a private one keeps 1800 s, and one without its info keeps 1800 s but
        // recomputes on a wake-up. If peers are not wanted, it waits 1800 s and recomputes on a
        // wake-up.
        if (t->wantPeersEventSet) {
          wakeCounts = false;
          if (interval > 1min) {
            if (!t->haveInfo()) {
              wakeCounts = true;  // the info's arrival
            } else if (!t->info->Private.value_or(false)) {
              interval = 1min;
            }
          }
        }
        open = !t->closed.isSet();
      }
      while (open) {
        // Measured from the end of the last announce, so recomputing does not restart the wait. If
        // the interval drops to 60 s after 600 s have passed, the remainder is negative, is
        // clamped to 0, and the next announce follows at once.
        const auto left = r.Completed + interval - SysClock::now();
        if (!wake->waitFor(std::max<std::chrono::nanoseconds>(left, 0ns))) break;
        std::lock_guard lock(t->cl->_mu);
        open = !t->closed.isSet();
        if (wakeCounts) {
          recompute = true;
          break;
        }
        // This wake-up changes nothing but possibly open, so the wait goes on with the same
        // interval. A fresh signal is needed because the old one has already fired.
        wake = t->trackerWake.signal();
      }
    }
  }
  cancel();
  announceStopped();
  // Lets the torrent go, so t must not be used past this point. statusLine reads only lastAnnounce
  // and still works.
  t.reset();
}

}  // namespace torrent
