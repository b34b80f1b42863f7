/*
 * Runs OpenSSL's DTLS without a socket: a custom BIO reads from the session's in_ queue and writes
 * to its out_ queue, and calls made under mu_ return the records to send in an Output. Start and
 * Input go through drive, which advances the handshake and then drains decrypted data;
 * HandleTimeout, Send and Shutdown work on the SSL directly and collect what it wrote. Sessions
 * share one process-wide context and certificate. Once failed_ is set, a session cannot be used
 * again.
 */
#include "torrent/webtorrent/webrtc/dtls.h"

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <cstring>
#include <string>

#include "base/fatal.h"
#include "base/format.h"
#include "base/immortal.h"

namespace torrent::webtorrent::webrtc {

// DTLS records must fit the path: below the smallest MTU ICE will meet, with room for IP and UDP.
constexpr long LinkMtu = 1200;

namespace {

struct Identity {
  SSL_CTX* ctx = nullptr;
  Fingerprint fingerprint{};
};

// Reports the oldest queued error and drops the rest, so that leftovers cannot be taken for the
// failure of a later call on this thread.
std::string sslErrorText() {
  const unsigned long e = ERR_get_error();
  ERR_clear_error();
  if (e == 0) return "unknown error";
  char buf[256];
  ERR_error_string_n(e, buf, sizeof buf);
  return buf;
}

Identity makeIdentity() {
  Identity id;
  EVP_PKEY* key = EVP_EC_gen("P-256");
  X509* cert = X509_new();
  if (key == nullptr || cert == nullptr) ostrim::fatal("webrtc: making the dtls key: " + sslErrorText());
  // The version field counts from zero, so 2 means X.509 v3.
  X509_set_version(cert, 2);
  ASN1_INTEGER* serial = X509_get_serialNumber(cert);
  std::uint8_t rnd[8];
  RAND_bytes(rnd, sizeof rnd);
  ASN1_INTEGER_set_uint64(serial, (std::uint64_t(rnd[0] & 0x7f) << 56) | (std::uint64_t(rnd[1]) << 48) | rnd[2]);
  // Starting a day in the past lets a peer whose clock runs some hours behind still see the
  // certificate as valid.
  X509_gmtime_adj(X509_getm_notBefore(cert), -24 * 3600);
  X509_gmtime_adj(X509_getm_notAfter(cert), 365L * 24 * 3600);
  X509_NAME* name = X509_get_subject_name(cert);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("WebRTC"), -1, -1, 0);
  X509_set_issuer_name(cert, name);
  X509_set_pubkey(cert, key);
  // The signature covers the fields set above, so they must all be in place by now. Issuer and
  // subject are equal because the certificate is signed with its own key.
  if (X509_sign(cert, key, EVP_sha256()) == 0) ostrim::fatal("webrtc: signing the dtls certificate: " + sslErrorText());
  unsigned int len = 0;
  // The digest covers the signature too, so it has to follow the signing; otherwise it would not
  // match what a peer computes from the certificate it receives.
  X509_digest(cert, EVP_sha256(), id.fingerprint.data(), &len);

  id.ctx = SSL_CTX_new(DTLS_method());
  SSL_CTX_set_min_proto_version(id.ctx, DTLS1_2_VERSION);
  SSL_CTX_use_certificate(id.ctx, cert);
  SSL_CTX_use_PrivateKey(id.ctx, key);
  // Any certificate is accepted here; it is bound to the session by the fingerprint the peer sent
  // in its description, checked once the handshake is done.
  SSL_CTX_set_verify(id.ctx, SSL_VERIFY_PEER | SSL_VERIFY_FAIL_IF_NO_PEER_CERT, [](int, X509_STORE_CTX*) { return 1; });
  SSL_CTX_set_cipher_list(id.ctx,
                          "ECDHE-ECDSA-AES128-GCM-SHA256:ECDHE-RSA-AES128-GCM-SHA256:ECDHE-ECDSA-AES256-GCM-SHA384:"
                          "ECDHE-RSA-AES256-GCM-SHA384:ECDHE-ECDSA-CHACHA20-POLY1305:ECDHE-RSA-CHACHA20-POLY1305:"
                          "ECDHE-ECDSA-AES128-SHA:ECDHE-RSA-AES128-SHA");
  SSL_CTX_set_read_ahead(id.ctx, 1);
  // The context holds its own references to the certificate and key, so these can be dropped.
  X509_free(cert);
  EVP_PKEY_free(key);
  return id;
}

const Identity& identity() {
  // The local static builds the identity once, even when several threads arrive together, so the
  // fingerprint put in descriptions is that of the certificate the sessions present.
  static ostrim::Immortal<Identity> id(makeIdentity());
  return id.get();
}

}  // namespace

// The BIO under a session: datagrams in and out of the session's queues, one per call.
struct DtlsBio {
  static int write(BIO* b, const char* data, int len) {
    auto* s = static_cast<DtlsSession*>(BIO_get_data(b));
    s->out_.emplace_back(reinterpret_cast<const std::uint8_t*>(data), reinterpret_cast<const std::uint8_t*>(data) + len);
    return len;
  }
  static int read(BIO* b, char* data, int len) {
    auto* s = static_cast<DtlsSession*>(BIO_get_data(b));
    BIO_clear_retry_flags(b);
    if (s->in_.empty()) {
      // The retry flag makes SSL_get_error report WANT_READ, which drive takes as waiting for the
      // next datagram. Without it an empty queue would look like a fatal error.
      BIO_set_retry_read(b);
      return -1;
    }
    Datagram d = std::move(s->in_.front());
    s->in_.pop_front();
    // As on a datagram socket, whatever exceeds len is lost and the next read starts with the next
    // datagram.
    const int n = std::min<int>(len, static_cast<int>(d.size()));
    std::memcpy(data, d.data(), static_cast<std::size_t>(n));
    return n;
  }
  static long ctrl(BIO* b, int cmd, long, void*) {
    auto* s = static_cast<DtlsSession*>(BIO_get_data(b));
    switch (cmd) {
      case BIO_CTRL_FLUSH:
        return 1;
      case BIO_CTRL_DGRAM_QUERY_MTU:
      case BIO_CTRL_DGRAM_GET_FALLBACK_MTU:
        return LinkMtu;
      case BIO_CTRL_PENDING:
        return s->in_.empty() ? 0 : static_cast<long>(s->in_.front().size());
      case BIO_CTRL_WPENDING:
        return 0;
      default:
        return 0;
    }
  }
  static int create(BIO* b) {
    BIO_set_init(b, 1);
    return 1;
  }
  static BIO_METHOD* method() {
    static BIO_METHOD* m = [] {
      BIO_METHOD* bm = BIO_meth_new(BIO_get_new_index() | BIO_TYPE_SOURCE_SINK, "webrtc dtls");
      BIO_meth_set_write(bm, write);
      BIO_meth_set_read(bm, read);
      BIO_meth_set_ctrl(bm, ctrl);
      BIO_meth_set_create(bm, create);
      return bm;
    }();
    return m;
  }
};

const Fingerprint& LocalFingerprint() { return identity().fingerprint; }

DtlsSession::DtlsSession(bool client) : ssl_(SSL_new(identity().ctx)) {
  BIO* bio = BIO_new(DtlsBio::method());
  // The BIO keeps a bare pointer to this session, which therefore must stay at one address for as
  // long as ssl_ lives.
  BIO_set_data(bio, this);
  // Using one BIO for both directions hands over its single reference, so SSL_free releases it as
  // well.
  SSL_set_bio(ssl_, bio, bio);
  SSL_set_options(ssl_, SSL_OP_NO_QUERY_MTU);
  DTLS_set_link_mtu(ssl_, LinkMtu);
  if (client) SSL_set_connect_state(ssl_);
  else SSL_set_accept_state(ssl_);
}

DtlsSession::~DtlsSession() { SSL_free(ssl_); }

void DtlsSession::collect(Output& out) {
  for (Datagram& d : out_) out.toSend.push_back(std::move(d));
  out_.clear();
}

// A handshake that completes here falls through to the read loop in the same call, so data that is
// already readable is not left until the next datagram. WANT_READ and WANT_WRITE mean no progress
// for now, while other handshake errors fail the session for good.
DtlsSession::Output DtlsSession::drive(Output out) {
  if (failed_) {
    out.err = ostrim::NewError("dtls: session failed");
    return out;
  }
  if (!established_) {
    ERR_clear_error();
    const int r = SSL_do_handshake(ssl_);
    if (r == 1) {
      established_ = true;
      out.handshakeDone = true;
    } else {
      const int e = SSL_get_error(ssl_, r);
      if (e != SSL_ERROR_WANT_READ && e != SSL_ERROR_WANT_WRITE) {
        failed_ = true;
        out.err = ostrim::Errorf("dtls handshake: %v", sslErrorText());
      }
    }
  }
  while (established_ && !failed_) {
    // A DTLS record holds at most 16,384 bytes of plaintext, so one read takes a whole record and
    // each entry of received keeps its boundaries.
    std::uint8_t buf[16384];
    ERR_clear_error();
    const int n = SSL_read(ssl_, buf, sizeof buf);
    if (n > 0) {
      out.received.emplace_back(buf, buf + n);
      continue;
    }
    const int e = SSL_get_error(ssl_, n);
    if (e == SSL_ERROR_ZERO_RETURN) {
      out.closed = true;
    } else if (e != SSL_ERROR_WANT_READ && e != SSL_ERROR_WANT_WRITE) {
      failed_ = true;
      out.err = ostrim::Errorf("dtls: %v", sslErrorText());
    }
    break;
  }
  // This also runs after a failure, so that an alert OpenSSL has written still reaches the peer.
  collect(out);
  return out;
}

DtlsSession::Output DtlsSession::Start() {
  std::lock_guard lk(mu_);
  return drive({});
}

DtlsSession::Output DtlsSession::Input(std::span<const std::uint8_t> datagram) {
  std::lock_guard lk(mu_);
  // A peer cannot queue more than a handful of datagrams here: each call drains what it added.
  in_.emplace_back(datagram.begin(), datagram.end());
  Output out = drive({});
  in_.clear();
  return out;
}

DtlsSession::Output DtlsSession::HandleTimeout() {
  std::lock_guard lk(mu_);
  Output out;
  // The flight timer matters during the handshake alone; lost application data is left to SCTP.
  // Calls before the timer has run out send nothing.
  if (!established_ && !failed_) {
    DTLSv1_handle_timeout(ssl_);
    collect(out);
  }
  return out;
}

DtlsSession::Output DtlsSession::Send(std::span<const std::uint8_t> data) {
  std::lock_guard lk(mu_);
  Output out;
  if (!established_ || failed_) {
    out.err = ostrim::NewError("dtls: session not established");
    return out;
  }
  ERR_clear_error();
  const int n = SSL_write(ssl_, data.data(), static_cast<int>(data.size()));
  // The BIO accepts each write at once and never asks for a retry, so a result of zero or less is
  // treated as final.
  if (n <= 0) {
    failed_ = true;
    out.err = ostrim::Errorf("dtls: %v", sslErrorText());
  }
  collect(out);
  return out;
}

DtlsSession::Output DtlsSession::Shutdown() {
  std::lock_guard lk(mu_);
  Output out;
  // The close_notify lands in out_ and is returned for sending. Setting failed_ afterwards makes a
  // later Send fail and a second Shutdown return nothing, though Established still reports true.
  if (established_ && !failed_) SSL_shutdown(ssl_);
  failed_ = true;
  collect(out);
  return out;
}

bool DtlsSession::Established() const {
  std::lock_guard lk(mu_);
  return established_;
}

std::optional<Fingerprint> DtlsSession::PeerFingerprint() const {
  std::lock_guard lk(mu_);
  // This call returns a reference of our own, hence the X509_free below. It is null until the
  // peer's certificate has arrived.
  X509* cert = SSL_get1_peer_certificate(ssl_);
  if (cert == nullptr) return std::nullopt;
  Fingerprint fp{};
  unsigned int len = 0;
  X509_digest(cert, EVP_sha256(), fp.data(), &len);
  X509_free(cert);
  return fp;
}

}  // namespace torrent::webtorrent::webrtc
