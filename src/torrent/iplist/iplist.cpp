#include "torrent/iplist/iplist.h"

#include "base/format.h"

namespace torrent::iplist {

namespace {

// Go prints an IPv4 address held in IPv6 form as plain IPv4.
std::string ipText(const IP& ip) {
  if (ip.is_v6() && ip.to_v6().is_v4_mapped()) {
    return boost::asio::ip::make_address_v4(boost::asio::ip::v4_mapped, ip.to_v6()).to_string();
  }
  return ip.to_string();
}

}  // namespace

std::string Range::String() const {
  return ostrim::Sprintf("%s-%s: %s", ipText(First), ipText(Last), Description);
}

}  // namespace torrent::iplist
