/*
 * Runs one SCTP association over usrsctp with packets carried by a handler instead of by the
 * network. Connect registers the handler under a number, and usrsctp hands that number back on
 * callbacks, where it is looked up again. Packets from the peer enter through Input, Poll turns
 * what became readable into messages and events, and outgoing packets leave through connOutput to
 * the handler. Socket calls share one lock that Close takes exclusively, so the socket cannot
 * vanish under a running call.
 */
#include "torrent/webtorrent/webrtc/sctp.h"

#include <arpa/inet.h>
#include <usrsctp.h>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <unordered_map>

#include "base/format.h"
#include "base/immortal.h"

namespace torrent::webtorrent::webrtc {
namespace {

// Smaller than any DTLS record we may send, so an SCTP packet never needs IP fragmentation.
constexpr std::uint32_t PathMtu = 1150;
// Kept as an int because setOpt passes the value's own size, and the buffer options take an int.
constexpr int SocketBuffer = 1 << 20;
constexpr std::uint16_t Streams = 1024;

// Maps the numbers given to usrsctp to handlers. A late callback with an old number finds nothing,
// where a raw pointer would dangle. Numbers start at 1, so 0 can mean "not registered" in Close.
struct Registry {
  std::mutex mu;
  std::uintptr_t next = 1;
  std::unordered_map<std::uintptr_t, std::weak_ptr<SctpHandler>> handlers;

  // Returns an owning pointer, so the handler outlives the callback using it, and the mutex is
  // released before the handler is called.
  std::shared_ptr<SctpHandler> find(std::uintptr_t id) {
    std::lock_guard lk(mu);
    const auto it = handlers.find(id);
    return it == handlers.end() ? nullptr : it->second.lock();
  }
};

Registry& registry() {
  static ostrim::Immortal<Registry> r;
  return r.get();
}

// The address usrsctp passes is the association's number cast to a pointer; it must not be
// dereferenced. With the handler gone the packet is dropped and success is still reported.
int connOutput(void* addr, void* buf, std::size_t len, std::uint8_t, std::uint8_t) {
  if (auto h = registry().find(reinterpret_cast<std::uintptr_t>(addr))) {
    h->sctpOutput({static_cast<const std::uint8_t*>(buf), len});
  }
  return 0;
}

void upcall(struct socket* so, void* arg, int) {
  const auto h = registry().find(reinterpret_cast<std::uintptr_t>(arg));
  if (!h) return;
  const int events = usrsctp_get_events(so);
  if (events & (SCTP_EVENT_READ | SCTP_EVENT_ERROR)) h->sctpReadable();
  if (events & SCTP_EVENT_WRITE) h->sctpWritable();
}

void initOnce() {
  // A function-local static runs its initialiser once even when several threads connect at the
  // same time.
  static const bool done = [] {
    usrsctp_init(0, connOutput, nullptr);
    // WebRTC peers do not take part in ECN. The CRC-32c stays: peers check it even under DTLS.
    usrsctp_sysctl_set_sctp_ecn_enable(0);
    return true;
  }();
  (void)done;
}

// The size comes from T, so the argument must have exactly the type the option expects.
template <class T>
void setOpt(struct socket* s, int level, int name, const T& v) {
  usrsctp_setsockopt(s, level, name, &v, sizeof v);
}

// Both ends of an association use the same number as address and differ only in port.
sockaddr_conn connAddr(std::uintptr_t id, std::uint16_t port) {
  sockaddr_conn a{};
  a.sconn_family = AF_CONN;
  a.sconn_port = htons(port);
  a.sconn_addr = reinterpret_cast<void*>(id);
  return a;
}

}  // namespace

// One shared instance, so that callers can tell a full buffer from a real failure.
const Error& SctpAssociation::ErrWouldBlock() {
  static const Error e = ostrim::NewError("sctp: send buffer full");
  return e;
}

Result<std::unique_ptr<SctpAssociation>> SctpAssociation::Connect(std::weak_ptr<SctpHandler> handler,
                                                                   std::uint16_t localPort, std::uint16_t remotePort,
                                                                   std::size_t maxMessage) {
  initOnce();
  std::unique_ptr<SctpAssociation> a(new SctpAssociation());
  a->maxMessage_ = maxMessage;
  {
    Registry& r = registry();
    std::lock_guard lk(r.mu);
    a->id_ = r.next++;
    // The handler must be registered before usrsctp_connect, which may already send the first
    // packet through connOutput.
    r.handlers.emplace(a->id_, std::move(handler));
  }
  usrsctp_register_address(reinterpret_cast<void*>(a->id_));
  struct socket* s = usrsctp_socket(AF_CONN, SOCK_STREAM, IPPROTO_SCTP, nullptr, nullptr, 0, nullptr);
  if (s == nullptr) {
    // Saved before Close, whose own calls may overwrite errno.
    const int err = errno;
    a->Close();
    return std::unexpected(ostrim::Errorf("sctp: socket: %v", std::strerror(err)));
  }
  // From here on Close also releases the socket, so the error paths below need nothing more.
  a->sock_ = s;
  usrsctp_set_non_blocking(s, 1);
  usrsctp_set_upcall(s, upcall, reinterpret_cast<void*>(a->id_));
  // Linger on with zero time makes usrsctp_close abort the association instead of shutting it down
  // gradually.
  setOpt(s, SOL_SOCKET, SO_LINGER, linger{1, 0});
  setOpt(s, SOL_SOCKET, SO_SNDBUF, SocketBuffer);
  setOpt(s, SOL_SOCKET, SO_RCVBUF, SocketBuffer);
  setOpt(s, IPPROTO_SCTP, SCTP_NODELAY, 1);
  // Poll takes the stream and protocol from this record and skips data that comes without it.
  setOpt(s, IPPROTO_SCTP, SCTP_RECVRCVINFO, 1);
  sctp_assoc_value reset{};
  reset.assoc_id = SCTP_ALL_ASSOC;
  reset.assoc_value = SCTP_ENABLE_RESET_STREAM_REQ | SCTP_ENABLE_CHANGE_ASSOC_REQ;
  setOpt(s, IPPROTO_SCTP, SCTP_ENABLE_STREAM_RESET, reset);
  // Without these subscriptions Poll would see no notifications, and so no Up or StreamReset.
  for (const std::uint16_t type : {SCTP_ASSOC_CHANGE, SCTP_STREAM_RESET_EVENT}) {
    sctp_event ev{};
    ev.se_assoc_id = SCTP_ALL_ASSOC;
    ev.se_type = type;
    ev.se_on = 1;
    setOpt(s, IPPROTO_SCTP, SCTP_EVENT, ev);
  }
  sctp_initmsg init{};
  init.sinit_num_ostreams = Streams;
  init.sinit_max_instreams = Streams;
  setOpt(s, IPPROTO_SCTP, SCTP_INITMSG, init);
  sctp_paddrparams pp{};
  pp.spp_pathmtu = PathMtu;
  // Discovery is off, so the path MTU stays at the fixed value.
  pp.spp_flags = SPP_PMTUD_DISABLE;
  setOpt(s, IPPROTO_SCTP, SCTP_PEER_ADDR_PARAMS, pp);

  sockaddr_conn local = connAddr(a->id_, localPort);
  if (usrsctp_bind(s, reinterpret_cast<sockaddr*>(&local), sizeof local) < 0) {
    const int err = errno;
    a->Close();
    return std::unexpected(ostrim::Errorf("sctp: bind: %v", std::strerror(err)));
  }
  sockaddr_conn remote = connAddr(a->id_, remotePort);
  // The socket is non-blocking, so EINPROGRESS is the normal start; the outcome comes later from
  // Poll as Up or Down.
  if (usrsctp_connect(s, reinterpret_cast<sockaddr*>(&remote), sizeof remote) < 0 && errno != EINPROGRESS) {
    const int err = errno;
    a->Close();
    return std::unexpected(ostrim::Errorf("sctp: connect: %v", std::strerror(err)));
  }
  return a;
}

SctpAssociation::~SctpAssociation() { Close(); }

void SctpAssociation::Input(std::span<const std::uint8_t> packet) {
  std::shared_lock lk(mu_);
  if (sock_ == nullptr) return;
  // usrsctp may call the handler on this thread while mu_ is held, so a handler must not call
  // Close from its callbacks.
  usrsctp_conninput(reinterpret_cast<void*>(id_), packet.data(), packet.size(), 0);
}

// The shared lock does not keep two Polls apart, yet both would use readBuf_ and partial_; hence
// one thread at a time.
Result<std::vector<SctpAssociation::Item>> SctpAssociation::Poll(std::size_t maxItems) {
  std::shared_lock lk(mu_);
  std::vector<Item> items;
  if (sock_ == nullptr) return items;
  std::vector<std::uint8_t>& buf = readBuf_;
  if (buf.empty()) buf.resize(64 * 1024);
  // A result of maxItems entries may mean that more is waiting.
  while (items.size() < maxItems) {
    sctp_rcvinfo rcv{};
    socklen_t infoLen = sizeof rcv;
    unsigned int infoType = 0;
    int flags = 0;
    sockaddr_conn from{};
    socklen_t fromLen = sizeof from;
    const ssize_t n = usrsctp_recvv(sock_, buf.data(), buf.size(), reinterpret_cast<sockaddr*>(&from), &fromLen, &rcv,
                                    &infoLen, &infoType, &flags);
    if (n < 0) {
      if (errno == EWOULDBLOCK || errno == EAGAIN) break;
      items.emplace_back(Event{Event::Down});
      break;
    }
    if (n == 0) {
      items.emplace_back(Event{Event::Down});
      break;
    }
    // A message larger than the buffer comes in pieces: 150000 bytes take at least three reads,
    // such as 65536, 65536 and 18928, and only the last has MSG_EOR.
    const std::span<const std::uint8_t> got(buf.data(), static_cast<std::size_t>(n));
    if (flags & MSG_NOTIFICATION) {
      if (static_cast<std::size_t>(n) < 8) continue;
      sctp_notification note;
      // Copied out because the byte buffer need not be aligned for the struct; the smaller size
      // bounds both sides.
      std::memcpy(&note, got.data(), std::min(got.size(), sizeof note));
      if (note.sn_header.sn_type == SCTP_ASSOC_CHANGE) {
        const auto state = note.sn_assoc_change.sac_state;
        if (state == SCTP_COMM_UP) items.emplace_back(Event{Event::Up});
        else if (state == SCTP_COMM_LOST || state == SCTP_SHUTDOWN_COMP || state == SCTP_CANT_STR_ASSOC) {
          items.emplace_back(Event{Event::Down});
        }
      } else if (note.sn_header.sn_type == SCTP_STREAM_RESET_EVENT) {
        const auto& r = note.sn_strreset_event;
        if (r.strreset_flags & SCTP_STREAM_RESET_INCOMING_SSN) {
          const std::size_t count = (std::min<std::size_t>(r.strreset_length, got.size()) - offsetof(sctp_stream_reset_event, strreset_stream_list)) / sizeof(std::uint16_t);
          for (std::size_t i = 0; i < count; ++i) {
            std::uint16_t sid;
            std::memcpy(&sid, got.data() + offsetof(sctp_stream_reset_event, strreset_stream_list) + i * 2, 2);
            items.emplace_back(Event{Event::StreamReset, sid});
          }
        }
      }
      continue;
    }
    if (infoType != SCTP_RECVV_RCVINFO) continue;
    const std::pair<std::uint16_t, std::uint32_t> of{rcv.rcv_sid, ntohl(rcv.rcv_ppid)};
    if (partialOf_ && *partialOf_ != of) partial_.clear();
    partialOf_ = of;
    // Checked before appending, so partial_ never grows past maxMessage_.
    if (partial_.size() + got.size() > maxMessage_) {
      partial_.clear();
      partialOf_.reset();
      return std::unexpected(ostrim::Errorf("sctp: message exceeds %v bytes", maxMessage_));
    }
    partial_.insert(partial_.end(), got.begin(), got.end());
    if (flags & MSG_EOR) {
      items.emplace_back(Message{of.first, of.second, std::move(partial_)});
      // A moved-from vector has no promised content, so it is emptied before the next message.
      partial_.clear();
      partialOf_.reset();
    }
  }
  return items;
}

Error SctpAssociation::Send(std::uint16_t sid, std::uint32_t ppid, std::span<const std::uint8_t> data) {
  std::shared_lock lk(mu_);
  if (sock_ == nullptr) return ostrim::NewError("sctp: association closed");
  sctp_sendv_spa spa{};
  spa.sendv_flags = SCTP_SEND_SNDINFO_VALID;
  spa.sendv_sndinfo.snd_sid = sid;
  // usrsctp carries this field as it stands, so it is put in network order here and turned back in
  // Poll.
  spa.sendv_sndinfo.snd_ppid = htonl(ppid);
  const ssize_t n = usrsctp_sendv(sock_, data.data(), data.size(), nullptr, 0, &spa, sizeof spa, SCTP_SENDV_SPA, 0);
  if (n < 0) {
    if (errno == EWOULDBLOCK || errno == EAGAIN) return ErrWouldBlock();
    return ostrim::Errorf("sctp: send: %v", std::strerror(errno));
  }
  if (static_cast<std::size_t>(n) != data.size()) {
    return ostrim::Errorf("sctp: sent %v bytes of a %v-byte message", n, data.size());
  }
  return nullptr;
}

void SctpAssociation::Close() {
  {
    std::unique_lock lk(mu_);
    if (sock_ != nullptr) {
      // Detached first, so that closing does not call back into the handler as readable or
      // writable.
      usrsctp_set_upcall(sock_, nullptr, nullptr);
      usrsctp_close(sock_);
      sock_ = nullptr;
    }
  }
  // A zero number means an earlier Close finished, which lets the destructor repeat the call.
  if (id_ == 0) return;
  usrsctp_deregister_address(reinterpret_cast<void*>(id_));
  Registry& r = registry();
  std::lock_guard lk(r.mu);
  // Erased only after usrsctp_close, because the abort packet still needs the handler to reach the
  // peer.
  r.handlers.erase(id_);
  id_ = 0;
}

}  // namespace torrent::webtorrent::webrtc
