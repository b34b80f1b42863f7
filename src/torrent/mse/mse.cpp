/*
 * Runs either side of the encrypted handshake on a connection and returns a stream for the traffic
 * after it. Both sides exchange Diffie-Hellman values, derive the shared secret and send a random
 * pad. The initiator then shows which skey it wants and offers methods; the receiver finds the
 * key, picks a method and answers. Handshake output goes through a QueuedWriter, finished before
 * Do returns because the resulting Stream writes straight to the connection. Each direction has
 * its own RC4 keystream, which must advance over exactly the bytes sent that way, so cipher state
 * passes from the handshake into the Stream.
 */
#include "torrent/mse/mse.h"

#include <gmp.h>
#include <nettle/sha1.h>
#include <sys/random.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <optional>

#include "base/fatal.h"
#include "base/format.h"
#include "base/immortal.h"
#include "torrent/io/queued_writer.h"
#include "torrent/mse/rc4.h"
#include "torrent/vars/vars.h"

namespace torrent::mse {

namespace {

using Bytes = std::vector<std::uint8_t>;
using Digest = std::array<std::uint8_t, SHA1_DIGEST_SIZE>;

// 768 bits are 96 bytes, the fixed width of a public value and of the shared secret on the wire
// and in the hashes.
constexpr std::size_t kKeyLen = 96;
constexpr std::uint8_t kVC[8] = {};
// The keystream both ciphers skip before their first use.
constexpr std::size_t kDiscard = 1024;

// The 768-bit prime every MSE implementation uses, with generator 2.
constexpr const char* kPrimeHex =
    "FFFFFFFFFFFFFFFFC90FDAA22168C234C4C6628B80DC1CD129024E088A67CC74020BBEA63B139B22514A08798E3404"
    "DDEF9519B3CD3A431B302B0A6DF25F14374FE1356D6D51C245E485B576625E7EC6F44C42E9A63A36210000000000090563";

// A GMP integer with a destructor.
class Mpz {
 public:
  Mpz() { mpz_init(v_); }
  ~Mpz() { mpz_clear(v_); }
  Mpz(const Mpz&) = delete;
  Mpz& operator=(const Mpz&) = delete;
  mpz_ptr get() { return v_; }
  mpz_srcptr get() const { return v_; }

  void setBytes(std::span<const std::uint8_t> b) { mpz_import(v_, b.size(), 1, 1, 1, 0, b.data()); }
  // Exactly kKeyLen bytes big-endian, leading zeros included.
  std::array<std::uint8_t, kKeyLen> bytes() const {
    std::array<std::uint8_t, kKeyLen> out{};
    // Bits rounded up to bytes. The number is then written right-aligned: one of 95 bytes starts
    // at offset 1 and leaves a leading zero, without which the two sides could hash different
    // texts for the same secret.
    const std::size_t n = (mpz_sizeinbase(v_, 2) + 7) / 8;
    if (n > kKeyLen) ostrim::fatal("mse: number wider than the key length");
    std::size_t written = 0;
    mpz_export(out.data() + (kKeyLen - n), &written, 1, 1, 1, 0, v_);
    // GMP gives zero a size of one digit but exports no words for it, so a zero value is let
    // through here and stays as the zeros already in out.
    if (written != n && mpz_sgn(v_) != 0) ostrim::fatal("mse: number export came out short");
    return out;
  }

 private:
  mpz_t v_;
};

const Mpz& prime() {
  static ostrim::Immortal<Mpz> p;
  // The initialiser of a function-local static runs once, even with several threads calling, so
  // the number is parsed a single time and only read afterwards.
  static const bool ready = [] {
    if (mpz_set_str(p.get().get(), kPrimeHex, 16) != 0) ostrim::fatal("mse: bad built-in prime");
    return true;
  }();
  (void)ready;
  return p.get();
}

void secureRandom(std::span<std::uint8_t> out) {
  std::size_t got = 0;
  while (got < out.size()) {
    // getrandom may deliver fewer bytes than asked for, so the loop goes on from got; an
    // interrupted call is simply repeated.
    const ssize_t n = ::getrandom(out.data() + got, out.size() - got, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      ostrim::fatalf("mse: no secure random source: %v", std::strerror(errno));
    }
    got += static_cast<std::size_t>(n);
  }
}

// Uniform in [0, kMaxPadLen].
std::size_t randomPadLen() {
  constexpr std::uint32_t kSpan = kMaxPadLen + 1;
  // The largest multiple of 513 that fits: 4294967295 - 480 = 4294966815. Values from there up are
  // drawn again, since keeping them would make the small remainders slightly more likely.
  constexpr std::uint32_t kLimit = UINT32_MAX - UINT32_MAX % kSpan;
  for (;;) {
    std::uint32_t v = 0;
    secureRandom(std::span(reinterpret_cast<std::uint8_t*>(&v), sizeof v));
    if (v < kLimit) return v % kSpan;
  }
}

// Hashes the parts one after another as if they were joined, with no separators or lengths. Each
// part must be contiguous with one-byte elements, because std::size is taken as the byte count.
template <class... Parts>
Digest hash(const Parts&... parts) {
  sha1_ctx ctx;
  sha1_init(&ctx);
  auto add = [&](std::span<const std::uint8_t> b) { sha1_update(&ctx, b.size(), b.data()); };
  (add(std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(std::data(parts)),
                                     std::size(parts))),
   ...);
  Digest d;
  sha1_digest(&ctx, d.size(), d.data());
  return d;
}

constexpr std::string_view req1 = "req1", req2 = "req2", req3 = "req3";

Digest xorDigests(const Digest& a, const Digest& b) {
  Digest out;
  for (std::size_t i = 0; i < out.size(); ++i) out[i] = a[i] ^ b[i];
  return out;
}

// The label keeps the two directions apart: "keyA" for initiator to receiver, "keyB" for the way
// back. Both sides must skip the same kDiscard bytes, or nothing decrypts.
Rc4 newCipher(std::string_view which, std::span<const std::uint8_t> s,
              std::span<const std::uint8_t> skey) {
  const Digest key = hash(which, s, skey);
  Rc4 c(key);
  c.Discard(kDiscard);
  return c;
}

void putUint32(Bytes& out, std::uint32_t v) {
  // Most significant byte first: 2 is appended as 0, 0, 0, 2.
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(v >> shift));
}

void putUint16(Bytes& out, std::size_t v) {
  out.push_back(static_cast<std::uint8_t>(v >> 8));
  out.push_back(static_cast<std::uint8_t>(v));
}

std::uint32_t getUint32(const std::uint8_t* p) {
  // Without the casts the bytes would be promoted to int, and a first byte of 128 or more would be
  // shifted into the sign bit.
  return static_cast<std::uint32_t>(p[0]) << 24 | static_cast<std::uint32_t>(p[1]) << 16 |
         static_cast<std::uint32_t>(p[2]) << 8 | p[3];
}

std::uint16_t getUint16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] << 8 | p[1]); }

// Decrypts what it reads from the connection in place.
class CipherReader final : public io::Reader {
 public:
  CipherReader(Rc4 c, io::Reader& r) : c_(c), r_(r) {}
  io::IoResult Read(std::span<std::uint8_t> buf) override {
    io::IoResult res = r_.Read(buf);
    // Only the bytes that arrived are decrypted, also when an error comes with them; touching more
    // would push the keystream ahead of the peer's.
    c_.XorInPlace(buf.first(res.n));
    return res;
  }
  Rc4& cipher() { return c_; }

 private:
  // A copy of the cipher it was given. Once reading has begun only cipher() has the current
  // position, and the original is stale.
  Rc4 c_;
  io::Reader& r_;
};

// Skips n bytes of r without keeping them.
Error discard(io::Reader& r, std::size_t n) {
  std::uint8_t scratch[512];
  while (n > 0) {
    const std::size_t step = std::min(n, sizeof scratch);
    if (io::IoResult res = io::ReadFull(r, std::span(scratch, step)); res.err) return res.err;
    n -= step;
  }
  return {};
}

// What the caller reads and writes once the handshake is over: the receiver's copy of the
// initial payload first, then the connection, each way through its cipher when RC4 was chosen.
class Stream final : public io::ReadWriter {
 public:
  Stream(io::ReadWriter& conn, Bytes prefix, std::optional<Rc4> readCipher,
         std::optional<Rc4> writeCipher)
      : conn_(conn),
        prefix_(std::move(prefix)),
        readCipher_(std::move(readCipher)),
        writeCipher_(std::move(writeCipher)) {}

  io::IoResult Read(std::span<std::uint8_t> buf) override {
    // While prefix bytes remain, a read is served from them alone and may be short, so data
    // already at hand never waits for the connection.
    if (prefixPos_ < prefix_.size()) {
      const std::size_t n = std::min(buf.size(), prefix_.size() - prefixPos_);
      std::copy_n(prefix_.begin() + static_cast<std::ptrdiff_t>(prefixPos_), n, buf.begin());
      prefixPos_ += n;
      if (prefixPos_ == prefix_.size()) {
        // Swapping with an empty vector releases the memory, which clear() would keep for the life
        // of the stream.
        Bytes().swap(prefix_);
        prefixPos_ = 0;
      }
      return {n, {}};
    }
    io::IoResult res = conn_.Read(buf);
    if (readCipher_) readCipher_->XorInPlace(buf.first(res.n));
    return res;
  }

  io::IoResult Write(std::span<const std::uint8_t> buf) override {
    if (!writeCipher_) return conn_.Write(buf);
    if (spent_) return {0, errSpent()};
    // Reused so that a steady stream does not allocate per write.
    if (scratch_.size() < buf.size()) scratch_.resize(buf.size());
    const std::span<std::uint8_t> out(scratch_.data(), buf.size());
    writeCipher_->XorKeyStream(out, buf);
    // If 60 of 100 bytes go out, the cipher is at 100 and the peer at 60, so later encrypted
    // writes are refused. Plaintext writes have no such state and return earlier.
    io::IoResult res = conn_.Write(out);
    // The keystream has run ahead of what the peer got: nothing later could be decrypted.
    if (res.n < buf.size()) spent_ = true;
    return res;
  }

 private:
  static const Error& errSpent() {
    static const Error e =
        ostrim::NewError("mse: an earlier short write left the cipher out of step with the peer");
    return e;
  }

  io::ReadWriter& conn_;
  Bytes prefix_;
  std::size_t prefixPos_ = 0;
  std::optional<Rc4> readCipher_;
  std::optional<Rc4> writeCipher_;
  Bytes scratch_;
  bool spent_ = false;
};

// Reads until the last pattern.size() bytes read equal pattern. The limit on how far to look is
// the reader's own.
Error readUntil(io::Reader& r, std::span<const std::uint8_t> pattern) {
  const std::size_t n = pattern.size();
  Bytes window(n);
  std::size_t have = 0;
  for (;;) {
    // Asks only for the bytes the window lacks, so nothing after the pattern is consumed; the
    // caller reads on from exactly there.
    if (io::IoResult res = io::ReadFull(r, std::span(window).subspan(have)); res.err) {
      return res.err;
    }
    // The longest tail of the window that could begin the pattern.
    std::size_t keep = n;
    // Trying the longest tail first is what keeps overlapping matches. For the pattern "aab" and
    // the window "aaa", keep becomes 2, one more byte is read, and a "b" completes the match.
    // Keeping less would skip past it.
    for (; keep > 0; --keep) {
      if (std::equal(window.end() - static_cast<std::ptrdiff_t>(keep), window.end(),
                     pattern.begin())) {
        break;
      }
    }
    if (keep == n) return {};
    std::copy(window.end() - static_cast<std::ptrdiff_t>(keep), window.end(), window.begin());
    have = keep;
  }
}

// The counter map "mseCryptoProvides". crypto_provide is whatever 32 bits the peer sent, so the
// map bounds its distinct keys.
vars::Map& counts() {
  static const auto m = vars::NewMap("mseCryptoProvides");
  return *m;
}

void countCryptoProvides(CryptoMethod provides) { counts().Add(ostrim::Sprintf("%x", provides), 1); }

// One handshake, used once. The caller fills the fields of its role before Do; they are views and
// pointers, so what they refer to must outlive that call.
class Handshake {
 public:
  Handshake(io::ReadWriter& conn, bool initer) : conn_(conn), initer_(initer), writer_(conn) {}

  Result<Handshaken> Do() {
    Result<Handshaken> res = run();
    // The writer is finished after a failed run too. Its error is reported only when the run
    // itself succeeded, so a protocol error is not hidden by a write error.
    Error writeErr = writer_.Finish();
    if (res && writeErr) return std::unexpected(writeErr);
    return res;
  }

  // Initiator.
  std::span<const std::uint8_t> skey;
  std::span<const std::uint8_t> ia;
  CryptoMethod cryptoProvides = 0;
  // Receiver.
  const SecretKeyIter* skeys = nullptr;
  const CryptoSelector* chooseMethod = nullptr;

 private:
  Result<Handshaken> run() {
    if (Error err = establishS()) {
      return std::unexpected(ostrim::Errorf("error while establishing secret: %w", err));
    }
    // The pad's length is not announced. The peer finds its end by searching for the bytes that
    // follow: the req1 hash on the receiver's side, the encrypted VC on the initiator's.
    Bytes pad(randomPadLen());
    secureRandom(pad);
    if (Error err = writer_.Post(std::move(pad))) return std::unexpected(err);
    return initer_ ? initerSteps() : receiverSteps();
  }

  Error establishS() {
    // The private exponent x has 160 bits. Y is 2^x mod P, and the peer's Y raised to x gives both
    // sides the same secret.
    std::array<std::uint8_t, 20> xBytes;
    secureRandom(xBytes);
    Mpz x, y;
    x.setBytes(xBytes);
    mpz_set_ui(y.get(), 2);
    mpz_powm(y.get(), y.get(), x.get(), prime().get());
    const auto yBytes = y.bytes();
    // Sent before the peer's Y is read: both sides run these same steps, and if each read first
    // they would wait for each other.
    writer_.Post(Bytes(yBytes.begin(), yBytes.end()));
    std::array<std::uint8_t, kKeyLen> peerY;
    if (io::IoResult res = io::ReadFull(conn_, peerY); res.err) {
      return ostrim::Errorf("error reading Y: %w", res.err);
    }
    Mpz py, s;
    py.setBytes(peerY);
    mpz_powm(s.get(), py.get(), x.get(), prime().get());
    s_ = s.bytes();
    return {};
  }

  Result<Handshaken> initerSteps() {
    const Digest r1 = hash(req1, s_);
    writer_.Post(Bytes(r1.begin(), r1.end()));
    // The receiver knows the secret, so it can compute the req3 half and test candidate keys
    // against the rest; skey itself is not sent.
    const Digest obfuscated = xorDigests(hash(req2, skey), hash(req3, s_));
    writer_.Post(Bytes(obfuscated.begin(), obfuscated.end()));

    const std::size_t padLen = randomPadLen();
    if (ia.size() > kMaxInitialPayload) {
      static const Error err = ostrim::NewError("initial payload too large");
      return std::unexpected(err);
    }
    // The layout is VC (8), methods (4), pad length (2), pad, payload length (2), payload. A pad
    // of 10 and a payload of 68 make 94 bytes, encrypted in one go so that enc ends where the
    // stream's writes must begin.
    Bytes b(std::begin(kVC), std::end(kVC));
    putUint32(b, cryptoProvides);
    putUint16(b, padLen);
    b.resize(b.size() + padLen);
    putUint16(b, ia.size());
    b.insert(b.end(), ia.begin(), ia.end());
    Rc4 enc = newCipher("keyA", s_, skey);
    enc.XorInPlace(b);
    if (Error err = writer_.Post(std::move(b))) return std::unexpected(err);

    Rc4 dec = newCipher("keyB", s_, skey);
    std::array<std::uint8_t, 8> eVC;
    // The receiver's answer opens with VC under "keyB", so its encrypted form can be computed
    // beforehand and searched for. This also moves dec past those 8 bytes, to where the methods
    // field starts.
    dec.XorKeyStream(eVC, kVC);
    // At most 512 pad bytes and the 8 of VC, 520 in all, are searched.
    io::LimitedReader limited(conn_, static_cast<std::int64_t>(kMaxPadLen + eVC.size()));
    if (Error err = readUntil(limited, eVC)) {
      if (err == io::ErrEOF()) {
        static const Error sync = ostrim::NewError("failed to synchronize on VC");
        return std::unexpected(sync);
      }
      return std::unexpected(ostrim::Errorf("error reading until VC: %s", err));
    }

    CipherReader r(dec, conn_);
    std::array<std::uint8_t, 6> head;
    if (io::IoResult res = io::ReadFull(r, head); res.err) return std::unexpected(res.err);
    const CryptoMethod selected = getUint32(head.data());
    // The pad is read through the cipher rather than skipped on the connection, because the
    // keystream has to cover it as well.
    if (Error err = discard(r, getUint16(head.data() + 4))) return std::unexpected(err);

    Handshaken out;
    // Limits the answer to what was offered. If both bits remain the value is 3, which matches
    // neither case and is refused like 0.
    out.Method = selected & cryptoProvides;
    switch (out.Method) {
      case CryptoMethodPlaintext:
        out.Stream = std::make_unique<Stream>(conn_, Bytes(), std::nullopt, std::nullopt);
        return out;
      case CryptoMethodRC4:
        out.Stream = std::make_unique<Stream>(conn_, Bytes(), r.cipher(), enc);
        return out;
      default:
        return std::unexpected(ostrim::Errorf("receiver chose unsupported method: %x", selected));
    }
  }

  Result<Handshaken> receiverSteps() {
    const Digest r1 = hash(req1, s_);
    // The same bound as on the other side, with a 20-byte hash: 512 + 20 = 532 bytes.
    io::LimitedReader limited(conn_, static_cast<std::int64_t>(kMaxPadLen + r1.size()));
    if (Error err = readUntil(limited, r1)) {
      if (err == io::ErrEOF()) {
        static const Error sync = ostrim::NewError("failed to synchronize on S hash");
        return std::unexpected(sync);
      }
      return std::unexpected(err);
    }
    Digest got;
    if (io::IoResult res = io::ReadFull(conn_, got); res.err) return std::unexpected(res.err);
    const Digest expectXor = hash(req3, s_);
    Bytes matched;
    bool found = false;
    (*skeys)([&](std::span<const std::uint8_t> k) {
      // Answering true asks the iterator for the next key, false ends the search. The match is
      // copied because the span belongs to the iterator.
      if (xorDigests(hash(req2, k), expectXor) != got) return true;
      matched.assign(k.begin(), k.end());
      found = true;
      return false;
    });
    if (!found) {
      static const Error err = ostrim::NewError("no skey matched");
      return std::unexpected(err);
    }

    CipherReader r(newCipher("keyA", s_, matched), conn_);
    // VC (8), methods (4) and pad length (2). The payload length comes after the variable pad, so
    // it needs a read of its own.
    std::array<std::uint8_t, 14> head;
    if (io::IoResult res = io::ReadFull(r, head); res.err) return std::unexpected(res.err);
    const CryptoMethod provides = getUint32(head.data() + 8);
    // Counted before a method is chosen, so offers that end in a refusal are included.
    countCryptoProvides(provides);
    const CryptoMethod chosen = (*chooseMethod)(provides);
    if (Error err = discard(r, getUint16(head.data() + 12))) return std::unexpected(err);
    std::array<std::uint8_t, 2> iaLen;
    if (io::IoResult res = io::ReadFull(r, iaLen); res.err) return std::unexpected(res.err);
    // A 16-bit length, so at most 65535 bytes are allocated.
    Bytes initial(getUint16(iaLen.data()));
    if (!initial.empty()) {
      if (io::IoResult res = io::ReadFull(r, initial); res.err) return std::unexpected(res.err);
    }

    Bytes reply(head.begin(), head.begin() + 8);
    putUint32(reply, chosen);
    const std::size_t padLen = randomPadLen();
    putUint16(reply, padLen);
    reply.resize(reply.size() + padLen);
    Rc4 enc = newCipher("keyB", s_, matched);
    enc.XorInPlace(reply);
    if (Error err = writer_.Post(std::move(reply))) return std::unexpected(err);

    Handshaken out;
    out.Method = chosen;
    out.SecretKey = std::move(matched);
    switch (chosen) {
      case CryptoMethodPlaintext:
        out.Stream = std::make_unique<Stream>(conn_, std::move(initial), std::nullopt, std::nullopt);
        return out;
      case CryptoMethodRC4:
        // r.cipher() has advanced past the initial payload and enc past the reply, so both
        // continue at the first stream byte. The payload is already decrypted and is handed over
        // as the prefix.
        out.Stream = std::make_unique<Stream>(conn_, std::move(initial), r.cipher(), enc);
        return out;
      default: {
        static const Error err = ostrim::NewError("chosen crypto method is not supported");
        return std::unexpected(err);
      }
    }
  }

  io::ReadWriter& conn_;
  bool initer_;
  // The shared secret, set by establishS before either side's steps derive hashes and ciphers from
  // it.
  std::array<std::uint8_t, kKeyLen> s_{};
  io::QueuedWriter writer_;
};

}  // namespace

Result<Handshaken> InitiateHandshake(io::ReadWriter& rw, std::span<const std::uint8_t> skey,
                                     std::span<const std::uint8_t> initialPayload,
                                     CryptoMethod cryptoProvides) {
  Handshake h(rw, true);
  h.skey = skey;
  h.ia = initialPayload;
  h.cryptoProvides = cryptoProvides;
  return h.Do();
}

Result<Handshaken> ReceiveHandshakeEx(io::ReadWriter& rw, const SecretKeyIter& skeys,
                                      const CryptoSelector& selectCrypto) {
  Handshake h(rw, false);
  h.skeys = &skeys;
  h.chooseMethod = &selectCrypto;
  return h.Do();
}

SecretKeyIter SliceIter(std::vector<std::vector<std::uint8_t>> keys) {
  // The closure owns the keys, so the spans it passes out stay valid as long as the returned
  // function object does.
  return [keys = std::move(keys)](const std::function<bool(std::span<const std::uint8_t>)>& cb) {
    for (const auto& k : keys) {
      if (!cb(k)) return;
    }
  };
}

std::map<std::string, std::int64_t> CryptoProvidesCounts() {
  std::map<std::string, std::int64_t> out;
  counts().Do([&](std::string_view k, const vars::Var& v) {
    // Entries of the map that are not integers are left out.
    if (const auto* i = dynamic_cast<const vars::Int*>(&v)) out.emplace(k, i->Value());
  });
  return out;
}

}  // namespace torrent::mse
