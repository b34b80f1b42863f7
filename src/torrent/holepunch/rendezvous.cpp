/*
 * Plays each part in a holepunch: as relay it introduces two connected peers, as target it dials
 * when told to, and as the asking side it looks for relays. Received messages are counted, then
 * handled by kind, with replies queued on the connection and dials left to the swarm. Refusals go
 * back to the sender as error codes and are not failures here.
 */
#include "torrent/holepunch/rendezvous.h"

#include "base/format.h"

namespace torrent::holepunch {

namespace {

uh::Msg msgOf(uh::MsgType kind, const pp::NodeAddr& e, uh::ErrCode code = 0) { return {kind, e, code}; }

void rendezvous(const pp::NodeAddr& e, conn& s, swarm& w) {
  w.logger().Printf("got holepunch rendezvous request for %v from %p", e.String(), s.id());
  // Looked up first because the target has to be told where to dial the sender; without it no
  // introduction is possible.
  const auto from = s.dialAddr();
  if (!from) {
    w.logger().Levelf(log::Level::Warning, "error getting ut_holepunch rendezvous sender's dial address: %v",
                      from.error());
    s.send(msgOf(uh::MsgType::Error, e, uh::NoSuchPeer));
    return;
  }
  if (w.ownAddr(e)) {
    s.send(msgOf(uh::MsgType::Error, e, uh::NoSelf));
    return;
  }
  // Several connections can have the same dial address. Each is answered by itself, so with two,
  // one lacking support, the sender gets both an error and a connect.
  std::vector<conn*> targets;
  for (conn* c : w.conns()) {
    const auto a = c->dialAddr();
    if (a && *a == e) targets.push_back(c);
  }
  if (targets.empty()) {
    s.send(msgOf(uh::MsgType::Error, e, uh::NotConnected));
    return;
  }
  for (conn* t : targets) {
    if (!t->supportsHolepunch()) {
      s.send(msgOf(uh::MsgType::Error, e, uh::NoSupport));
      continue;
    }
    // Both ends are told to dial at about the same time, so that each one's outgoing packets open
    // its own NAT for the other.
    s.send(msgOf(uh::MsgType::Connect, e));
    t->send(msgOf(uh::MsgType::Connect, *from));
  }
}

}  // namespace

void countMessage(vars::Map& counters, const uh::Msg& m, std::string_view direction) {
  counters.Add(ostrim::Sprintf("holepunch %v %v messages %v", uh::String(m.Kind),
                               m.Endpoint.IP.size() == 4 ? "ipv4" : "ipv6", direction),
               1);
}

Error handleReceived(const uh::Msg& m, conn& s, swarm& w) {
  countMessage(w.counters(), m, "received");
  switch (m.Kind) {
    case uh::MsgType::Rendezvous:
      rendezvous(m.Endpoint, s, w);
      return nullptr;
    case uh::MsgType::Connect:
      w.logger().Printf("got holepunch connect request for %v from %p", m.Endpoint.String(), s.id());
      w.connect(m.Endpoint, s, s.flagsFor(m.Endpoint));
      return nullptr;
    case uh::MsgType::Error:
      w.counters().Add("holepunch error messages received", 1);
      w.logger().Levelf(log::Level::Debug, "received ut_holepunch error message from %v: %v", s.String(),
                        uh::ErrCodeText(m.ErrorCode));
      return nullptr;
  }
  return ostrim::Errorf("unhandled msg type %v", uh::String(m.Kind));
}

Error trySendRendezvous(const pp::NodeAddr& a, swarm& w) {
  bool sent = false;
  for (conn* c : w.conns()) {
    if (!c->supportsHolepunch()) continue;
    // A peer that exchanges peers but does not list the address is passed over; one without peer
    // exchange cannot be ruled out, so it is asked.
    if (c->supportsPex() && !c->saysConnectedTo(a)) continue;
    w.logger().Levelf(log::Level::Debug, "sent ut_holepunch rendezvous message to %v for %v", c->String(), a.String());
    c->send(msgOf(uh::MsgType::Rendezvous, a));
    sent = true;
  }
  if (!sent) return ostrim::NewError("no eligible relays");
  return nullptr;
}

}  // namespace torrent::holepunch
