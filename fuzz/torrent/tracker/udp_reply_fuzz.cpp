// Routes a datagram as a UDP tracker's reply and reads its body as every reply kind: nothing a
// datagram holds may crash the reader or reach a request it was not sent for.

#include <cstdint>
#include <cstdlib>

#include "torrent/tracker/udp/conn_client.h"

namespace udp = torrent::tracker::udp;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> in(data, size);
  udp::Dispatcher d;
  const auto tx = d.NewTransaction();
  (void)d.Dispatch(in);
  d.End(*tx);
  if (d.Live() != 0) std::abort();
  const auto body = in.subspan(std::min<std::size_t>(8, size));
  (void)udp::ReadConnectionId(body);
  for (const bool ipv6 : {false, true}) {
    const auto r = udp::ReadAnnounceReply(body, ipv6);
    if (r && r->Peers.size() * (ipv6 ? 18 : 6) + 12 != body.size()) std::abort();
  }
  if (const auto s = udp::ReadScrapeReply(body, 4); s && s->size() > 4) std::abort();
  return 0;
}
