/*
 * Drives a set of simulated BitTorrent peers from one thread, over nonblocking sockets and poll.
 * Each pass of the loop opens the slots that are due, queues keep-alives, polls, then sends from a
 * slot's out buffer and parses what arrived in its in buffer. The lambdas in drive() share the
 * slots, which belong to that thread alone and so need no lock. Other threads see only the atomic
 * counters and the stop flag. A slot that closes is reset and given a time to reopen, so the load
 * goes on until Stop().
 */
#include "load_generator.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

namespace torrent::testing {
namespace {

using Clock = std::chrono::steady_clock;
// 1 length byte + 19 protocol bytes + 8 reserved + 20 infohash + 20 peer id = 68.
constexpr std::size_t handshakeLen = 68;
constexpr std::uint32_t blockLen = 16384;
constexpr auto keepAliveEvery = std::chrono::seconds(20);

void putU32(std::string& out, std::uint32_t v) {
  const std::uint32_t be = htonl(v);
  out.append(reinterpret_cast<const char*>(&be), 4);
}

// The caller must have checked that four bytes are there from at on. memcpy is used because at
// need not be aligned.
std::uint32_t getU32(const std::string& in, std::size_t at) {
  std::uint32_t be;
  std::memcpy(&be, in.data() + at, 4);
  return ntohl(be);
}

// The eight reserved bytes stay zero, so the peer offers no protocol extensions.
std::string handshake(const infohash::T& ih, std::size_t slot) {
  std::string out(1, '\x13');
  out += "BitTorrent protocol";
  out.append(8, '\0');
  out.append(reinterpret_cast<const char*>(ih.data()), ih.size());
  std::string id = "-LG0001-" + std::to_string(1000000000000 + slot);
  id.resize(20, '0');
  return out + id;
}

// The length prefix counts the id byte and the integers but not itself: a request (id 6) with
// three integers has length 13 and takes 17 bytes on the wire.
std::string message(std::uint8_t id, const std::vector<std::uint32_t>& ints = {}) {
  std::string out;
  putU32(out, static_cast<std::uint32_t>(1 + 4 * ints.size()));
  out.push_back(static_cast<char>(id));
  for (const auto v : ints) putU32(out, v);
  return out;
}

}  // namespace

std::string String(LoadKind k) {
  switch (k) {
    case LoadKind::Requester:
      return "requester";
    case LoadKind::Idle:
      return "idle";
    case LoadKind::Garbage:
      return "garbage";
    case LoadKind::BadMessage:
      return "bad message";
    case LoadKind::Churn:
      return "churn";
  }
  return "?";
}

// An fd of -1 means closed and waiting for openAt. The buffers outlive a single pass: in may end
// in the middle of a message, and out holds what the socket has not taken yet.
struct LoadGenerator::Slot {
  std::size_t index = 0;
  LoadKind kind = LoadKind::Idle;
  int fd = -1;
  bool connecting = false;
  bool handshaken = false;
  bool unchoked = false;
  std::string in;
  std::string out;
  std::uint64_t nextRequest = 0;
  Clock::time_point openAt{};
  Clock::time_point connectedAt{};
  Clock::time_point keepAliveAt{};
};

// The 5 is the number of LoadKind values, which index both vectors; a new kind needs both sizes
// raised. The thread starts in the body, once every member it uses is built.
LoadGenerator::LoadGenerator(LoadOptions opts) : opts_(std::move(opts)), handshakenByKind_(5), closedByKind_(5) {
  driver_ = std::thread([this] { drive(); });
}

LoadGenerator::~LoadGenerator() { Stop(); }

// The driver sees the flag after at most about one poll timeout (20 ms). The joinable check lets
// the destructor run after an explicit Stop().
void LoadGenerator::Stop() {
  stop_ = true;
  if (driver_.joinable()) driver_.join();
}

// Each counter is loaded on its own, so while the driver runs the values may belong to slightly
// different moments.
LoadCounts LoadGenerator::Counts() const {
  LoadCounts c;
  c.connects = connects_.load();
  c.handshakes = handshakes_.load();
  c.closedByClient = closedByClient_.load();
  c.blocks = blocks_.load();
  c.bytes = bytes_.load();
  c.slowestHandshake = Clock::duration(slowestHandshake_.load());
  return c;
}

std::int64_t LoadGenerator::ClosedByClient(LoadKind kind) const { return closedByKind_[static_cast<int>(kind)].load(); }

int LoadGenerator::Handshaken(LoadKind kind) const { return handshakenByKind_[static_cast<int>(kind)].load(); }

void LoadGenerator::drive() {
  std::vector<Slot> slots(opts_.slots.size());
  const auto now0 = Clock::now();
  for (std::size_t i = 0; i < slots.size(); ++i) {
    slots[i].index = i;
    slots[i].kind = opts_.slots[i];
    slots[i].openAt = now0;
  }
  const auto counter = [&](const Slot& s) -> std::atomic<int>& { return handshakenByKind_[static_cast<int>(s.kind)]; };
  // Replacing the whole slot keeps half-read input and unsent output from leaking into the next
  // connection. Only index and kind carry over, and the kind's live count drops only if the
  // handshake had been counted.
  const auto closeSlot = [&](Slot& s, Clock::duration reopenAfter) {
    if (s.fd >= 0) ::close(s.fd);
    if (s.handshaken) --counter(s);
    Slot fresh;
    fresh.index = s.index;
    fresh.kind = s.kind;
    s = std::move(fresh);
    s.openAt = Clock::now() + reopenAfter;
  };
  const auto closedByClient = [&](Slot& s) {
    ++closedByClient_;
    ++closedByKind_[static_cast<int>(s.kind)];
    closeSlot(s, std::chrono::milliseconds(50));
  };
  const auto open = [&](Slot& s) {
    s.fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (s.fd < 0) {
      s.openAt = Clock::now() + std::chrono::milliseconds(100);
      return;
    }
    sockaddr_in src{};
    src.sin_family = AF_INET;
    src.sin_addr.s_addr = htonl((127u << 24) | (77u << 16) | static_cast<std::uint32_t>(s.index / 250) << 8 |
                                static_cast<std::uint32_t>(1 + s.index % 250));
    sockaddr_in dst{};
    dst.sin_family = AF_INET;
    dst.sin_port = htons(opts_.port);
    dst.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // EINPROGRESS is the usual answer of a nonblocking connect; the end of the attempt shows up
    // later in poll.
    if (::bind(s.fd, reinterpret_cast<sockaddr*>(&src), sizeof src) != 0 ||
        (::connect(s.fd, reinterpret_cast<sockaddr*>(&dst), sizeof dst) != 0 && errno != EINPROGRESS)) {
      closeSlot(s, std::chrono::milliseconds(100));
      return;
    }
    ++connects_;
    s.connecting = true;
    s.connectedAt = Clock::now();
    // Every byte has its top bit set, so the first can never be 0x13, the length byte of a real
    // handshake. Slot 0 sends 0x80, 0xa5, 0xca and so on.
    if (s.kind == LoadKind::Garbage) {
      // Not the protocol string, and too short for an encryption handshake: the client waits for
      // the rest until its handshake deadline.
      for (std::size_t i = 0; i < 60; ++i) s.out.push_back(static_cast<char>(0x80 | (i * 37 + s.index)));
    } else {
      s.out = handshake(opts_.infoHash, s.index);
      if (s.kind == LoadKind::Requester) s.out += message(2);
    }
  };
  // Walks the torrent block by block, each slot starting seven blocks after the one before. With
  // 256 KiB pieces (16 blocks) and at least two pieces, slot 3 starts at n = 21, which is piece 1,
  // begin 5 * 16384 = 81920.
  const auto request = [&](Slot& s) {
    const std::uint64_t blocksPerPiece = static_cast<std::uint64_t>((opts_.pieceLength + blockLen - 1) / blockLen);
    const std::uint64_t n = s.nextRequest++ + s.index * 7;
    const auto piece = static_cast<std::uint32_t>(n / blocksPerPiece % static_cast<std::uint64_t>(opts_.numPieces));
    const auto begin = static_cast<std::uint32_t>(n % blocksPerPiece * blockLen);
    // The last piece may be short: with length 40000 and pieceLength 32768, piece 1 has 7232 bytes
    // and its only request asks for just those.
    const std::int64_t pieceEnd = std::min<std::int64_t>(opts_.length, (std::int64_t{piece} + 1) * opts_.pieceLength);
    const std::int64_t pieceLen = pieceEnd - std::int64_t{piece} * opts_.pieceLength;
    if (begin >= pieceLen) return;
    s.out += message(6, {piece, begin, static_cast<std::uint32_t>(std::min<std::int64_t>(blockLen, pieceLen - begin))});
  };
  // A Churn slot is already closed and reset when this returns, so the caller must look at fd
  // before touching the slot's data. That close is ours and is not counted as one by the client.
  const auto gotHandshake = [&](Slot& s) {
    s.handshaken = true;
    ++handshakes_;
    const auto took = (Clock::now() - s.connectedAt).count();
    if (took > slowestHandshake_.load()) slowestHandshake_ = took;
    ++counter(s);
    s.keepAliveAt = Clock::now() + keepAliveEvery;
    if (s.kind == LoadKind::Churn) {
      closeSlot(s, {});
    } else if (s.kind == LoadKind::BadMessage) {
      // Announces 2147483632 bytes but queues only 65 after the prefix, so the client has to judge
      // the message by its length alone.
      putU32(s.out, 0x7ffffff0);
      s.out.push_back(7);
      s.out.append(64, 'x');
    }
  };
  const auto readMessages = [&](Slot& s) {
    std::size_t at = 0;
    while (s.in.size() - at >= 4) {
      const std::uint32_t len = getU32(s.in, at);
      // The message is not all here yet; it stays in the buffer for the next read. A full block
      // takes 16397 bytes on the wire and can easily arrive in parts.
      if (s.in.size() - at - 4 < len) break;
      // A zero length is a keep-alive, which has no id byte to read; -1 matches none of the cases
      // below.
      const auto id = len == 0 ? -1 : static_cast<int>(static_cast<std::uint8_t>(s.in[at + 4]));
      // A repeated unchoke must not queue a second batch of requests on top of the first. After a
      // choke, the next unchoke queues a new batch.
      if (id == 1 && !s.unchoked) {
        s.unchoked = true;
        if (s.kind == LoadKind::Requester) {
          for (int i = 0; i < opts_.requestsInFlight; ++i) request(s);
        }
      } else if (id == 0) {
        s.unchoked = false;
      } else if (id == 7) {
        ++blocks_;
        if (s.kind == LoadKind::Requester && s.unchoked) request(s);
      }
      at += 4 + len;
    }
    s.in.erase(0, at);
  };

  std::vector<pollfd> pfds;
  std::vector<Slot*> polled;
  char buf[65536];
  while (!stop_) {
    const auto now = Clock::now();
    pfds.clear();
    polled.clear();
    for (auto& s : slots) {
      if (s.fd < 0 && now >= s.openAt) open(s);
      if (s.fd < 0) continue;
      if (s.handshaken && now >= s.keepAliveAt) {
        s.out.append(4, '\0');
        s.keepAliveAt = now + keepAliveEvery;
      }
      short events = POLLIN;
      // A socket with nothing to send is nearly always writable, so asking for POLLOUT regardless
      // would make poll return at once and the loop spin.
      if (s.connecting || !s.out.empty()) events |= POLLOUT;
      pfds.push_back(pollfd{s.fd, events, 0});
      polled.push_back(&s);
    }
    if (::poll(pfds.data(), pfds.size(), 20) <= 0) continue;
    for (std::size_t i = 0; i < pfds.size(); ++i) {
      Slot& s = *polled[i];
      const short re = pfds[i].revents;
      if (re == 0 || s.fd != pfds[i].fd) continue;
      // When there is still data to read, the hang-up is left to recv below, so the last bytes are
      // not lost.
      if ((re & (POLLERR | POLLHUP)) && !(re & POLLIN)) {
        closedByClient(s);
        continue;
      }
      if (re & POLLOUT) {
        s.connecting = false;
        // MSG_NOSIGNAL keeps a connection the client has closed from killing the process with
        // SIGPIPE. A partial send leaves the rest in out for the next pass.
        const ssize_t n = ::send(s.fd, s.out.data(), s.out.size(), MSG_NOSIGNAL);
        if (n > 0) s.out.erase(0, static_cast<std::size_t>(n));
      }
      if (!(re & POLLIN)) continue;
      const ssize_t n = ::recv(s.fd, buf, sizeof buf, 0);
      if (n <= 0) {
        if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
        closedByClient(s);
        continue;
      }
      bytes_ += n;
      s.in.append(buf, static_cast<std::size_t>(n));
      if (!s.handshaken) {
        if (s.in.size() < handshakeLen) continue;
        // Bytes after the handshake may already be messages, so they stay in the buffer for
        // readMessages.
        s.in.erase(0, handshakeLen);
        gotHandshake(s);
        if (s.fd < 0) continue;
      }
      readMessages(s);
    }
  }
  for (auto& s : slots) closeSlot(s, {});
}

}  // namespace torrent::testing
