/*
 * Speaks NAT-PMP to one gateway through libnatpmp, to read the public address and to add or remove
 * a mapping. Each request builds an Exchange, whose run sends through a callback and then waits
 * for an answer, a library error or the end of the context. The answer's type is checked before
 * its union is read. Requests share nothing but the gateway address.
 */
#include "p2p/nat/natpmp_client.h"

#define ENABLE_STRNATPMPERR
#include <natpmp.h>
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cstring>
#include <functional>

#include "base/format.h"

namespace ostrim::p2p::nat {

namespace {

Error natpmpError(int code) {
  return NewError(Sprintf("NAT-PMP: %s (%d)", strnatpmperr(code), code));
}

// One request and its answer on a socket of its own, so that a late answer to an earlier
// request can never be taken for this one's.
class Exchange {
 public:
  // A constructor cannot return an error, so a failure is kept in err_ and run reports it before
  // sending.
  explicit Exchange(const netutil::UDPAddr& gw) {
    const auto v4 = gw.ip.To4();
    if (!v4 || gw.port <= 0 || gw.port > 65535) {
      err_ = NewError(Sprintf("NAT-PMP: bad gateway address %v", gw));
      return;
    }
    in_addr_t addr = 0;
    // The four bytes are already in network order, as in_addr_t needs, so they are copied without
    // htonl.
    std::memcpy(&addr, v4->bytes().data(), 4);
    const int r = initnatpmp(&p_, 1, addr);
    if (r < 0) {
      err_ = natpmpError(r);
      return;
    }
    // Set before the connect below, so the destructor also closes the socket when that connect
    // fails.
    open_ = true;
    if (gw.port != kNatPmpPort) {
      // The library always talks to the standard port; point its socket elsewhere.
      sockaddr_in sa{};
      sa.sin_family = AF_INET;
      sa.sin_port = htons(static_cast<std::uint16_t>(gw.port));
      sa.sin_addr.s_addr = addr;
      if (::connect(p_.s, reinterpret_cast<const sockaddr*>(&sa), sizeof sa) != 0) {
        err_ = natpmpError(NATPMP_ERR_CONNECTERR);
      }
    }
  }
  Exchange(const Exchange&) = delete;
  Exchange& operator=(const Exchange&) = delete;
  ~Exchange() {
    if (open_) closenatpmp(&p_);
  }

  Result<natpmpresp_t> run(const Context& ctx, const std::function<int(natpmp_t*)>& send) {
    if (err_) return std::unexpected(err_);
    if (const int r = send(&p_); r < 0) return std::unexpected(natpmpError(r));
    natpmpresp_t resp{};
    while (true) {
      if (ctx.done()) return std::unexpected(ctx.err());
      timeval tv{};
      if (getnatpmprequesttimeout(&p_, &tv) < 0) return std::unexpected(natpmpError(NATPMP_ERR_GETTIMEOFDAYERR));
      // Time left until the next resend, capped at 50 ms so that ctx is checked often: 250 ms left
      // waits 50, 20 ms waits 20. An overdue resend gives 0, since poll would take a negative
      // value as endless.
      const long waitMs = std::clamp<long>(tv.tv_sec * 1000 + tv.tv_usec / 1000, 0, 50);
      pollfd pfd{p_.s, POLLIN, 0};
      ::poll(&pfd, 1, static_cast<int>(waitMs));
      // Called after a poll timeout too, because it also resends the request when that is due.
      const int r = readnatpmpresponseorretry(&p_, &resp);
      if (r == NATPMP_TRYAGAIN) continue;
      if (r < 0) return std::unexpected(natpmpError(r));
      return resp;
    }
  }

 private:
  natpmp_t p_{};
  bool open_ = false;
  Error err_;
};

}  // namespace

Result<std::array<std::uint8_t, 4>> NatPmpClient::GetExternalAddress(const Context& ctx) const {
  Exchange ex(gateway_);
  Result<natpmpresp_t> resp = ex.run(ctx, [](natpmp_t* p) { return sendpublicaddressrequest(p); });
  if (!resp) return std::unexpected(resp.error());
  if (resp->type != NATPMP_RESPTYPE_PUBLICADDRESS) {
    return std::unexpected(NewError("NAT-PMP: unexpected answer type"));
  }
  std::array<std::uint8_t, 4> out{};
  std::memcpy(out.data(), &resp->pnu.publicaddress.addr, 4);
  return out;
}

Result<PortMapping> NatPmpClient::AddPortMapping(std::string_view protocol,
                                                 std::uint16_t internalPort,
                                                 std::uint16_t requestedExternalPort,
                                                 std::uint32_t lifetime,
                                                 const Context& ctx) const {
  // The match is on lower case alone, so callers lower the name first, as Pmp does.
  int proto = 0;
  if (protocol == "udp") proto = NATPMP_PROTOCOL_UDP;
  else if (protocol == "tcp") proto = NATPMP_PROTOCOL_TCP;
  else return std::unexpected(NewError("unknown protocol " + std::string(protocol)));
  Exchange ex(gateway_);
  Result<natpmpresp_t> resp = ex.run(ctx, [&](natpmp_t* p) {
    return sendnewportmappingrequest(p, proto, internalPort, requestedExternalPort, lifetime);
  });
  if (!resp) return std::unexpected(resp.error());
  const int want = proto == NATPMP_PROTOCOL_UDP ? NATPMP_RESPTYPE_UDPPORTMAPPING
                                                : NATPMP_RESPTYPE_TCPPORTMAPPING;
  if (resp->type != want) return std::unexpected(NewError("NAT-PMP: unexpected answer type"));
  // The gateway may grant another external port or lifetime than requested, so its values are
  // returned, not the arguments.
  return PortMapping{resp->pnu.newportmapping.privateport,
                     resp->pnu.newportmapping.mappedpublicport, resp->pnu.newportmapping.lifetime};
}

}  // namespace ostrim::p2p::nat
