/*
 * Wraps a libnice agent with one stream of one UDP component. The constructor sets options and
 * connects the callbacks; Gather then collects candidates, LocalCandidates and LocalCredentials
 * supply the local description, and SetRemote passes in the peer's. State changes and datagrams
 * come back through IceSignals to the handler. Calls such as Send hold mu_ shared while they use
 * agent_, and Stop takes it exclusively to clear the pointer, after which they fail or do nothing.
 */
#include "torrent/webtorrent/webrtc/ice.h"

#include <netdb.h>
#include <sys/socket.h>
#include <nice/agent.h>

#include <cstring>
#include <mutex>

#include "base/format.h"
#include "torrent/webtorrent/webrtc/loop.h"

namespace torrent::webtorrent::webrtc {

// C callbacks for libnice, with the IceAgent as user data. They use that pointer unchecked, so
// Stop has to detach them before the object goes away.
struct IceSignals {
  static void gatheringDone(NiceAgent*, guint, gpointer data) { static_cast<IceAgent*>(data)->handler_->iceGatheringDone(); }
  static void stateChanged(NiceAgent*, guint, guint, guint state, gpointer data) {
    auto* a = static_cast<IceAgent*>(data);
    // A component can pass through both CONNECTED and READY, so connected_ makes sure iceConnected
    // is reported once. The buffers are enlarged first, before the handler can start traffic.
    if ((state == NICE_COMPONENT_STATE_CONNECTED || state == NICE_COMPONENT_STATE_READY) && !a->connected_) {
      a->connected_ = true;
      a->enlargeBuffers();
      a->handler_->iceConnected();
    } else if (state == NICE_COMPONENT_STATE_FAILED) {
      a->handler_->iceFailed();
    }
  }
  static void received(NiceAgent*, guint, guint, guint len, gchar* buf, gpointer data) {
    // The span points into libnice's buffer, so a handler that needs the bytes after the callback
    // must copy them.
    static_cast<IceAgent*>(data)->handler_->iceData({reinterpret_cast<const std::uint8_t*>(buf), len});
  }
};

// Returns the first STUN entry that resolves; entries of other schemes, malformed ones and failed
// lookups are skipped. The lookup blocks the calling thread.
std::optional<StunServer> StunServerOf(const std::vector<std::string>& iceServers) {
  for (const std::string& url : iceServers) {
    if (!url.starts_with("stun:")) continue;
    std::string hostPort = url.substr(5);
    if (const auto q = hostPort.find('?'); q != std::string::npos) hostPort.resize(q);
    std::string host = hostPort, port = "3478";
    // In "[a:b]:3479" the closing bracket is at index 4, so the host is "a:b" and the port starts
    // at index 6. Without brackets, a single colon splits host from port, while several mean a
    // bare IPv6 address, kept whole with the default port.
    if (!hostPort.empty() && hostPort.front() == '[') {
      const auto close = hostPort.find(']');
      if (close == std::string::npos) continue;
      host = hostPort.substr(1, close - 1);
      if (close + 1 < hostPort.size() && hostPort[close + 1] == ':') port = hostPort.substr(close + 2);
    } else if (const auto colon = hostPort.rfind(':'); colon != std::string::npos && hostPort.find(':') == colon) {
      host = hostPort.substr(0, colon);
      port = hostPort.substr(colon + 1);
    }
    addrinfo hints{};
    hints.ai_socktype = SOCK_DGRAM;
    addrinfo* res = nullptr;
    if (host.empty() || getaddrinfo(host.c_str(), port.c_str(), &hints, &res) != 0 || res == nullptr) continue;
    char ip[NI_MAXHOST], serv[NI_MAXSERV];
    // The lookup result is turned back into a numeric address because the agent's stun-server
    // property takes an IP, not a name.
    const int r = getnameinfo(res->ai_addr, res->ai_addrlen, ip, sizeof ip, serv, sizeof serv, NI_NUMERICHOST | NI_NUMERICSERV);
    freeaddrinfo(res);
    if (r != 0) continue;
    return StunServer{ip, static_cast<std::uint16_t>(std::atoi(serv))};
  }
  return std::nullopt;
}

IceAgent::IceAgent(IceHandler* handler, bool controlling, const std::optional<StunServer>& stun,
                   const std::vector<std::string>& localAddresses)
    : handler_(handler), agent_(nice_agent_new_full(Loop::Get().Context(), NICE_COMPATIBILITY_RFC5245,
                                                    NICE_AGENT_OPTION_NONE)) {
  // Keepalives sent as connectivity checks expect an answer, so a peer that has gone silent can
  // bring the component to the failed state and so to iceFailed.
  g_object_set(agent_, "controlling-mode", controlling ? TRUE : FALSE, "ice-tcp", FALSE, "upnp", FALSE,
               "keepalive-conncheck", TRUE, nullptr);
  if (stun) g_object_set(agent_, "stun-server", stun->ip.c_str(), "stun-server-port", guint(stun->port), nullptr);
  // Strings that do not parse as addresses are skipped. If none is added, libnice gathers on the
  // local interfaces it finds itself.
  for (const std::string& a : localAddresses) {
    NiceAddress addr;
    nice_address_init(&addr);
    if (nice_address_set_from_string(&addr, a.c_str())) nice_agent_add_local_address(agent_, &addr);
  }
  g_signal_connect(agent_, "candidate-gathering-done", G_CALLBACK(IceSignals::gatheringDone), this);
  g_signal_connect(agent_, "component-state-changed", G_CALLBACK(IceSignals::stateChanged), this);
  stream_ = nice_agent_add_stream(agent_, 1);
  nice_agent_attach_recv(agent_, stream_, 1, Loop::Get().Context(), IceSignals::received, this);
}

IceAgent::~IceAgent() { Stop(); }

// The kernel's default UDP buffers hold a fraction of an SCTP window: a burst that overflows them
// is lost and halves the sender's congestion window.
void IceAgent::enlargeBuffers() {
  static constexpr int Size = 2 << 20;
  GSocket* s = nice_agent_get_selected_socket(agent_, stream_, 1);
  if (s == nullptr) return;
  const int fd = g_socket_get_fd(s);
  // The results are ignored because the larger buffers are a best effort: the kernel may cap the 2
  // MiB request, and the connection works with less.
  setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &Size, sizeof Size);
  setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &Size, sizeof Size);
  g_object_unref(s);
}

void IceAgent::Stop() {
  NiceAgent* agent;
  {
    // The exclusive lock waits for calls in progress, then clears the pointer so that later ones
    // see a stopped agent. The teardown runs outside the lock, so a callback that calls Send
    // meanwhile does not deadlock. A second Stop, such as the destructor's, finds null and
    // returns.
    std::unique_lock lk(mu_);
    agent = agent_;
    agent_ = nullptr;
  }
  if (agent == nullptr) return;
  // Receiving and signals are detached before the stream is removed, because both carry this
  // object's pointer.
  nice_agent_attach_recv(agent, stream_, 1, Loop::Get().Context(), nullptr, nullptr);
  g_signal_handlers_disconnect_by_data(agent, this);
  nice_agent_remove_stream(agent, stream_);
  g_object_unref(agent);
}

Error IceAgent::Gather() {
  std::shared_lock lk(mu_);
  if (agent_ == nullptr || !nice_agent_gather_candidates(agent_, stream_)) {
    return ostrim::NewError("ice: gathering candidates failed");
  }
  return nullptr;
}

std::vector<sdp::Candidate> IceAgent::LocalCandidates() const {
  std::shared_lock lk(mu_);
  std::vector<sdp::Candidate> out;
  if (agent_ == nullptr) return out;
  GSList* list = nice_agent_get_local_candidates(agent_, stream_, 1);
  for (GSList* i = list; i != nullptr; i = i->next) {
    const auto* c = static_cast<const NiceCandidate*>(i->data);
    if (c->transport != NICE_CANDIDATE_TRANSPORT_UDP) continue;
    char ip[NICE_ADDRESS_STRING_LEN];
    nice_address_to_string(&c->addr, ip);
    const char* type = c->type == NICE_CANDIDATE_TYPE_HOST ? "host"
                       : c->type == NICE_CANDIDATE_TYPE_SERVER_REFLEXIVE ? "srflx"
                       : c->type == NICE_CANDIDATE_TYPE_PEER_REFLEXIVE ? "prflx"
                                                                         : "relay";
    out.push_back({c->foundation, 1, c->priority, ip, static_cast<std::uint16_t>(nice_address_get_port(&c->addr)), type});
  }
  // The list and its candidates are copies owned by the caller, so both are freed here.
  g_slist_free_full(list, reinterpret_cast<GDestroyNotify>(nice_candidate_free));
  return out;
}

std::pair<std::string, std::string> IceAgent::LocalCredentials() const {
  std::shared_lock lk(mu_);
  gchar* ufrag = nullptr;
  gchar* pwd = nullptr;
  std::pair<std::string, std::string> out;
  // On failure the pair stays empty, and g_free accepts the null pointers.
  if (agent_ != nullptr && nice_agent_get_local_credentials(agent_, stream_, &ufrag, &pwd)) out = {ufrag, pwd};
  g_free(ufrag);
  g_free(pwd);
  return out;
}

Error IceAgent::SetRemote(const std::string& ufrag, const std::string& pwd, const std::vector<sdp::Candidate>& candidates) {
  std::shared_lock lk(mu_);
  if (agent_ == nullptr) return ostrim::NewError("ice: agent stopped");
  // Credentials go in before the candidates, since the connectivity checks that candidates set off
  // are authenticated with them.
  if (!nice_agent_set_remote_credentials(agent_, stream_, ufrag.c_str(), pwd.c_str())) {
    return ostrim::NewError("ice: setting remote credentials failed");
  }
  GSList* list = nullptr;
  for (const sdp::Candidate& sc : candidates) {
    // A type other than the three named here is treated as a relay candidate.
    const NiceCandidateType type = sc.type == "host"    ? NICE_CANDIDATE_TYPE_HOST
                                   : sc.type == "srflx" ? NICE_CANDIDATE_TYPE_SERVER_REFLEXIVE
                                   : sc.type == "prflx" ? NICE_CANDIDATE_TYPE_PEER_REFLEXIVE
                                                        : NICE_CANDIDATE_TYPE_RELAYED;
    NiceCandidate* c = nice_candidate_new(type);
    c->stream_id = stream_;
    c->component_id = 1;
    c->transport = NICE_CANDIDATE_TRANSPORT_UDP;
    c->priority = sc.priority;
    std::strncpy(c->foundation, sc.foundation.c_str(), NICE_CANDIDATE_MAX_FOUNDATION - 1);
    // An address that is not a literal IP, such as an mDNS name, drops just that candidate and the
    // rest are still used.
    if (!nice_address_set_from_string(&c->addr, sc.address.c_str())) {
      nice_candidate_free(c);
      continue;
    }
    nice_address_set_port(&c->addr, sc.port);
    list = g_slist_append(list, c);
  }
  // No parsed candidate gives 0 and a libnice failure gives a negative number; both end in the
  // error below.
  const int added = list == nullptr ? 0 : nice_agent_set_remote_candidates(agent_, stream_, 1, list);
  g_slist_free_full(list, reinterpret_cast<GDestroyNotify>(nice_candidate_free));
  if (added <= 0) return ostrim::NewError("ice: no usable remote candidate");
  return nullptr;
}

void IceAgent::Send(std::span<const std::uint8_t> datagram) {
  std::shared_lock lk(mu_);
  if (agent_ == nullptr) return;
  // The result is ignored: a datagram that cannot be sent counts as lost, and recovery is left to
  // the protocols above.
  nice_agent_send(agent_, stream_, 1, static_cast<guint>(datagram.size()), reinterpret_cast<const gchar*>(datagram.data()));
}

std::optional<std::pair<IceEndpoint, IceEndpoint>> IceAgent::SelectedPair() const {
  std::shared_lock lk(mu_);
  NiceCandidate* local = nullptr;
  NiceCandidate* remote = nullptr;
  // The returned candidates still belong to the agent, so they are not freed, and their addresses
  // are copied out while the lock is held.
  if (agent_ == nullptr || !nice_agent_get_selected_pair(agent_, stream_, 1, &local, &remote)) return std::nullopt;
  const auto endpoint = [](const NiceCandidate* c) {
    char ip[NICE_ADDRESS_STRING_LEN];
    nice_address_to_string(&c->addr, ip);
    return IceEndpoint{ip, static_cast<std::uint16_t>(nice_address_get_port(&c->addr))};
  };
  return std::pair{endpoint(local), endpoint(remote)};
}

}  // namespace torrent::webtorrent::webrtc
