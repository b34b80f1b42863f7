#pragma once
// Message stream encryption: a Diffie-Hellman exchange keyed by the info hash that hides the
// BitTorrent handshake, and optionally the whole stream, behind RC4.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "base/error.h"
#include "torrent/io/io.h"

namespace torrent::mse {

using ostrim::Error;
template <class T>
using Result = ostrim::Result<T>;

// A set of methods: crypto_provide from the initiator, crypto_select from the receiver.
using CryptoMethod = std::uint32_t;
inline constexpr CryptoMethod CryptoMethodPlaintext = 1;
inline constexpr CryptoMethod CryptoMethodRC4 = 2;
inline constexpr CryptoMethod AllSupportedCrypto = CryptoMethodPlaintext | CryptoMethodRC4;

// The receiver's choice among the methods the initiator offered.
using CryptoSelector = std::function<CryptoMethod(CryptoMethod provided)>;
// Calls its argument with one candidate secret key after another until it answers false.
using SecretKeyIter =
    std::function<void(const std::function<bool(std::span<const std::uint8_t>)>& callback)>;

// The largest random pad either side sends before the hashes; the search windows are this plus
// the length of what is searched for.
inline constexpr std::size_t kMaxPadLen = 512;

// Largest initial payload the initiator can carry.
inline constexpr std::size_t kMaxInitialPayload = 65535;

struct Handshaken {
  // Reads and writes plaintext for the caller; refers to, and never closes, the connection.
  std::unique_ptr<io::ReadWriter> Stream;
  CryptoMethod Method = 0;
  // The receiver: the candidate key that matched.
  std::vector<std::uint8_t> SecretKey;
};

// The dialling side: skey is the info hash wanted, initialPayload (at most 65535 bytes) travels
// encrypted inside the handshake.
Result<Handshaken> InitiateHandshake(io::ReadWriter& rw, std::span<const std::uint8_t> skey,
                                     std::span<const std::uint8_t> initialPayload,
                                     CryptoMethod cryptoProvides);

// The accepting side: finds which candidate key the peer used. The initiator's initial payload
// comes first from the returned stream.
Result<Handshaken> ReceiveHandshakeEx(io::ReadWriter& rw, const SecretKeyIter& skeys,
                                      const CryptoSelector& selectCrypto);

// A SecretKeyIter over a fixed list of keys.
SecretKeyIter SliceIter(std::vector<std::vector<std::uint8_t>> keys);

// How many handshakes have reached crypto_provide, by its value in lower-case hexadecimal (the
// process-wide counter map "mseCryptoProvides"; values past its bound of distinct keys are
// counted under "(other)").
std::map<std::string, std::int64_t> CryptoProvidesCounts();

}  // namespace torrent::mse
