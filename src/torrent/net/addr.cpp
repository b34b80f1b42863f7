/*
 * Matches by prefix, so "tcp4" and "udp6" count while "utp" does not.
 */
#include "torrent/net/addr.h"

namespace torrent::net {

bool isTcpOrUdp(std::string_view network) {
  return network.starts_with("tcp") || network.starts_with("udp");
}

}  // namespace torrent::net
