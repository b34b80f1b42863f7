#pragma once
// DTLS 1.2 over datagrams that ICE carries: the process's self-signed certificate, and one
// session per peer connection. Received datagrams go in, records to send come out; the caller
// moves them, so no lock of ours is held while a socket is written.

#include <array>
#include <deque>
#include <cstdint>
#include <mutex>
#include <optional>
#include <span>
#include <vector>

#include "base/error.h"

typedef struct ssl_st SSL;

namespace torrent::webtorrent::webrtc {

using ostrim::Error;
template <class T>
using Result = ostrim::Result<T>;
using Datagram = std::vector<std::uint8_t>;
using Fingerprint = std::array<std::uint8_t, 32>;

// sha-256 of the process's certificate (an ECDSA P-256 key made on first use).
const Fingerprint& LocalFingerprint();

class DtlsSession {
 public:
  explicit DtlsSession(bool client);
  ~DtlsSession();
  DtlsSession(const DtlsSession&) = delete;
  DtlsSession& operator=(const DtlsSession&) = delete;

  struct Output {
    std::vector<Datagram> toSend;   // records for the peer, in order
    std::vector<Datagram> received; // decrypted application data (SCTP packets)
    bool handshakeDone = false;     // the handshake completed during this call
    bool closed = false;            // the peer sent close_notify
    Error err;                      // the session failed
  };
  // Starts the handshake (a client sends its first flight).
  Output Start();
  Output Input(std::span<const std::uint8_t> datagram);
  // Retransmits a lost flight when its timer has run out.
  Output HandleTimeout();
  Output Send(std::span<const std::uint8_t> data);
  Output Shutdown();
  bool Established() const;
  // The sha-256 of the peer's certificate, once the handshake is done.
  std::optional<Fingerprint> PeerFingerprint() const;

 private:
  Output drive(Output out);
  void collect(Output& out);

  mutable std::mutex mu_;
  SSL* ssl_;
  bool established_ = false;
  bool failed_ = false;
  std::deque<Datagram> in_;    // the BIO's read queue
  std::vector<Datagram> out_;  // the BIO's write queue
  friend struct DtlsBio;
};

}  // namespace torrent::webtorrent::webrtc
