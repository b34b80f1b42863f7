#pragma once
// Node records (EIP-778): a sequence number, a signature and a set of key/value pairs sorted by
// key. The RLP form of a signed record is [signature, seq, k, v, k, v, ...]; an identity scheme
// signs [seq, k, v, ...]. Records arrive from the network, so decoding bounds the size before it
// looks inside and checks the order of keys.
//
// A record has no lock: one thread builds or changes it at a time. Reading a signed record from
// several threads is safe, since no read changes it.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <memory>
#include <vector>

#include "base/error.h"
#include "p2p/enr/entry.h"
#include "p2p/enr/errors.h"
#include "rlp/rlp.h"

namespace ostrim::p2p::enr {

// The largest encoded record accepted or produced.
inline constexpr std::size_t MaxRecordSize = 300;

class Record;

// How a record's signature is checked and which address it names.
class IdentityScheme {
 public:
  virtual ~IdentityScheme() = default;
  // The node address the scheme derives from the record; empty when it cannot.
  virtual std::vector<std::uint8_t> NodeAddr(const Record& r) const = 0;
  // Nil when sig is a valid signature of the record's content.
  virtual Error Verify(const Record& r, std::span<const std::uint8_t> sig) const = 0;
};

// Known schemes by name. As a scheme of its own it dispatches on the record's "id": a record
// naming a scheme outside the map never verifies and has no address.
class SchemeMap final : public IdentityScheme {
 public:
  using Map = std::unordered_map<std::string, std::shared_ptr<const IdentityScheme>>;

  SchemeMap() = default;
  explicit SchemeMap(Map schemes) : schemes_(std::move(schemes)) {}

  std::vector<std::uint8_t> NodeAddr(const Record& r) const override;
  Error Verify(const Record& r, std::span<const std::uint8_t> sig) const override;

  // The scheme of that name, or nullptr.
  const IdentityScheme* find(const std::string& name) const;
  const Map& schemes() const { return schemes_; }

 private:
  Map schemes_;
};

struct pair {
  std::string k;
  rlp::RawValue v;  // the value's whole encoding
  friend bool operator==(const pair&, const pair&) = default;
};

class Record {
 public:
  // An unsigned record with sequence number 0 and no pairs.
  Record() = default;

  std::uint64_t Seq() const { return seq_; }
  // Sets the sequence number; the record becomes unsigned.
  void SetSeq(std::uint64_t s);

  // Decodes the value stored under e's key into e. Errors are KeyErrors: ErrNotFound() for a
  // missing key, else the decoder's error.
  Error Load(Entry& e) const;
  Error Load(Entry&& e) const { return Load(e); }
  // Stores e's value under its key, replacing any value there. A signed record becomes unsigned
  // with its sequence number raised. An entry that cannot be encoded ends the process.
  void Set(const Entry& e);

  // A copy of the signature; absent while unsigned.
  std::optional<std::vector<std::uint8_t>> Signature() const { return signature_; }

  // Writes the signed record exactly as it was signed or decoded.
  Error EncodeRLP(rlp::Writer& w) const;
  // Reads one record; on error the record is left as it was. The signature is not verified.
  Error DecodeRLP(rlp::Stream& s);

  // The "id" entry, or "" when it is missing or malformed.
  std::string IdentityScheme() const;
  Error VerifySignature(const enr::IdentityScheme& s) const;
  // Makes the record signed by (s, sig) after s verifies sig, or unsigned when both are absent.
  // One without the other is a programming error and ends the process.
  Error SetSig(const enr::IdentityScheme* s, std::optional<std::vector<std::uint8_t>> sig);

  // Appends seq and then each pair's key and value: the content a scheme signs.
  std::vector<rlp::Any> AppendElements(std::vector<rlp::Any> list) const;

  // The pairs in key order.
  const std::vector<pair>& pairs() const { return pairs_; }

 private:
  void invalidate();
  // The index of the first pair whose key is not below key.
  std::size_t search(const std::string& key) const;

  std::uint64_t seq_ = 0;
  std::optional<std::vector<std::uint8_t>> signature_;
  std::optional<std::vector<std::uint8_t>> raw_;
  std::vector<pair> pairs_;
};

}  // namespace ostrim::p2p::enr
