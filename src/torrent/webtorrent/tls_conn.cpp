/*
 * Wraps an open connection in a TLS client session. tlsClient configures the session, runs the
 * handshake under a deadline and returns the wrapper as a connection. The session itself never
 * touches the socket: fill feeds it received bytes, while flush and Write send what it produced.
 * handshake and Read repeat the same cycle of stepping the session, flushing its output and
 * filling its input until the step succeeds or fails.
 */
#include "torrent/webtorrent/tls_conn.h"

#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <array>
#include <mutex>

#include "base/error.h"

#include "base/format.h"
#include "torrent/net/ip.h"

namespace torrent::webtorrent {

using ostrim::Error;

namespace {

// Empties the calling thread's OpenSSL error queue, oldest first, joining entries as "a; b".
// Leaving entries behind would mislead a later SSL_get_error.
std::string opensslErrors() {
  std::string out;
  while (const unsigned long e = ::ERR_get_error()) {
    std::array<char, 256> buf{};
    ::ERR_error_string_n(e, buf.data(), buf.size());
    if (!out.empty()) out += "; ";
    out += buf.data();
  }
  return out.empty() ? "unknown error" : out;
}

struct sslDeleter {
  void operator()(SSL* s) const { ::SSL_free(s); }
};
struct ctxDeleter {
  void operator()(SSL_CTX* c) const { ::SSL_CTX_free(c); }
};

// The session runs on memory buffers: the socket is read and written outside the session's lock,
// so a blocked read leaves writes free. Everything the session emits is drained under writeMu_,
// which keeps the records on the wire in the order the session made them.
class tlsConn final : public net::Conn {
 public:
  tlsConn(net::ConnPtr raw, std::unique_ptr<SSL, sslDeleter> ssl) : raw_(std::move(raw)), ssl_(std::move(ssl)) {}

  Error handshake(const std::string& serverName) {
    for (;;) {
      int rc = 0, code = 0;
      {
        std::lock_guard l(mu_);
        rc = ::SSL_do_handshake(ssl_.get());
        // Asked under the same hold as the call it explains, since another thread using the
        // session could change the state it reads.
        code = ::SSL_get_error(ssl_.get(), rc);
      }
      // Sent before rc is looked at: the peer must get our message before we wait for its reply,
      // and a finished or failed step can leave last bytes or an alert to send.
      if (Error err = flush()) return err;
      if (rc == 1) return {};
      if (code != SSL_ERROR_WANT_READ) {
        const long vr = ::SSL_get_verify_result(ssl_.get());
        if (vr != X509_V_OK) {
          ::ERR_clear_error();
          return ostrim::Errorf("tls: certificate of %q not trusted: %s", serverName, ::X509_verify_cert_error_string(vr));
        }
        return ostrim::Errorf("tls: handshake: %s", opensslErrors());
      }
      if (Error err = fill()) return err;
    }
  }

  io::IoResult Read(std::span<std::uint8_t> buf) override {
    if (buf.empty()) return {};
    for (;;) {
      int rc = 0, code = 0;
      {
        std::lock_guard l(mu_);
        // SSL_read takes an int length, so a larger buffer is capped at 1 << 30 bytes; the caller
        // just gets a shorter read.
        rc = ::SSL_read(ssl_.get(), buf.data(), static_cast<int>(std::min<std::size_t>(buf.size(), 1 << 30)));
        code = rc > 0 ? SSL_ERROR_NONE : ::SSL_get_error(ssl_.get(), rc);
      }
      // A read can make the session answer (key updates, alerts).
      if (Error err = flush()) return {0, err};
      if (rc > 0) return {static_cast<std::size_t>(rc), {}};
      // The peer's TLS close message is the end of the stream; a socket that ends without one
      // surfaces through the error from fill.
      if (code == SSL_ERROR_ZERO_RETURN) return {0, io::ErrEOF()};
      if (code != SSL_ERROR_WANT_READ) return {0, ostrim::Errorf("tls: read: %s", opensslErrors())};
      if (Error err = fill()) return {0, err};
    }
  }

  io::IoResult Write(std::span<const std::uint8_t> buf) override {
    // Held from encryption to the end of the socket write; otherwise a flush by a reading thread
    // could put later records on the wire first.
    std::lock_guard w(writeMu_);
    std::string out;
    {
      std::lock_guard l(mu_);
      std::size_t done = 0;
      while (done < buf.size()) {
        std::size_t n = 0;
        if (::SSL_write_ex(ssl_.get(), buf.data() + done, buf.size() - done, &n) != 1) {
          return {done, ostrim::Errorf("tls: write: %s", opensslErrors())};
        }
        done += n;
      }
      out = drainLocked();
    }
    const io::IoResult r = raw_->Write(std::span(reinterpret_cast<const std::uint8_t*>(out.data()), out.size()));
    if (r.err) return {0, r.err};
    return {buf.size(), {}};
  }

  // These calls go to raw_ without taking either lock, so a blocked Read or Write does not delay
  // them.
  Error Close() override { return raw_->Close(); }
  Error Abort() override { return raw_->Abort(); }
  net::AddrPtr LocalAddr() const override { return raw_->LocalAddr(); }
  net::AddrPtr RemoteAddr() const override { return raw_->RemoteAddr(); }
  void SetReadDeadline(net::Clock::time_point t) override { raw_->SetReadDeadline(t); }
  void SetWriteDeadline(net::Clock::time_point t) override { raw_->SetWriteDeadline(t); }

 private:
  // The caller holds mu_. An empty memory buffer makes BIO_read return a value below 1, which ends
  // the loop: 40000 pending bytes come out as 16384, 16384 and 7232.
  std::string drainLocked() {
    std::string out;
    BIO* w = ::SSL_get_wbio(ssl_.get());
    std::array<char, 16384> chunk{};
    for (int n; (n = ::BIO_read(w, chunk.data(), static_cast<int>(chunk.size()))) > 0;) out.append(chunk.data(), static_cast<std::size_t>(n));
    return out;
  }

  Error flush() {
    std::lock_guard w(writeMu_);
    std::string out;
    {
      std::lock_guard l(mu_);
      out = drainLocked();
    }
    // With nothing to send, the socket is left alone.
    if (out.empty()) return {};
    return raw_->Write(std::span(reinterpret_cast<const std::uint8_t*>(out.data()), out.size())).err;
  }

  // One read from the socket into the session's input.
  Error fill() {
    std::array<std::uint8_t, 16384> chunk{};
    const io::IoResult r = raw_->Read(chunk);
    // Received bytes win over an error that came with them, so the session can process them first.
    if (r.n > 0) {
      std::lock_guard l(mu_);
      ::BIO_write(::SSL_get_rbio(ssl_.get()), chunk.data(), static_cast<int>(r.n));
      return {};
    }
    // No bytes and no error becomes an error of its own, or the loops in handshake and Read could
    // spin forever.
    return r.err ? r.err : io::ErrNoProgress();
  }

  net::ConnPtr raw_;
  std::mutex writeMu_;  // taken before mu_
  std::mutex mu_;
  // Also owns both memory buffers, which SSL_free releases.
  std::unique_ptr<SSL, sslDeleter> ssl_;
};

}  // namespace

net::Result<net::ConnPtr> tlsClient(net::ConnPtr raw, const std::string& serverName, const TlsConfig& cfg,
                                    net::Clock::time_point deadline) {
  // Needed only during setup: the session keeps its own reference to the context.
  std::unique_ptr<SSL_CTX, ctxDeleter> ctx(::SSL_CTX_new(::TLS_client_method()));
  if (!ctx) return std::unexpected(ostrim::Errorf("tls: %s", opensslErrors()));
  ::SSL_CTX_set_min_proto_version(ctx.get(), TLS1_2_VERSION);
  if (!cfg.InsecureSkipVerify) {
    const int ok = cfg.RootCAFile.empty() ? ::SSL_CTX_set_default_verify_paths(ctx.get())
                                          : ::SSL_CTX_load_verify_locations(ctx.get(), cfg.RootCAFile.c_str(), nullptr);
    if (ok != 1) return std::unexpected(ostrim::Errorf("tls: loading trusted roots: %s", opensslErrors()));
    ::SSL_CTX_set_verify(ctx.get(), SSL_VERIFY_PEER, nullptr);
  }
  std::unique_ptr<SSL, sslDeleter> ssl(::SSL_new(ctx.get()));
  if (!ssl) return std::unexpected(ostrim::Errorf("tls: %s", opensslErrors()));
  ::SSL_set_bio(ssl.get(), ::BIO_new(::BIO_s_mem()), ::BIO_new(::BIO_s_mem()));
  ::SSL_set_connect_state(ssl.get());
  // Server name indication carries host names only, so an IP literal is not sent there and is
  // matched against the certificate's IP entries below.
  const bool isIP = net::ParseIP(serverName).has_value();
  if (!isIP) ::SSL_set_tlsext_host_name(ssl.get(), serverName.c_str());
  // Ties the chain check to this server; without it a certificate issued for any other name under
  // a trusted root would pass.
  if (!cfg.InsecureSkipVerify) {
    X509_VERIFY_PARAM* param = ::SSL_get0_param(ssl.get());
    const int ok = isIP ? ::X509_VERIFY_PARAM_set1_ip_asc(param, serverName.c_str())
                        : ::X509_VERIFY_PARAM_set1_host(param, serverName.c_str(), serverName.size());
    if (ok != 1) return std::unexpected(ostrim::Errorf("tls: bad server name %q", serverName));
  }
  // Bounds the handshake's socket reads and writes; cleared after success so that it does not cut
  // off later traffic.
  raw->SetDeadline(deadline);
  auto c = std::make_shared<tlsConn>(std::move(raw), std::move(ssl));
  if (Error err = c->handshake(serverName)) {
    (void)c->Close();
    return std::unexpected(err);
  }
  c->SetDeadline(net::NoDeadline);
  return c;
}

}  // namespace torrent::webtorrent
