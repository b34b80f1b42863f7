/*
 * Stores, signs and codes node records, and dispatches their checks to a scheme by the "id" entry.
 * The pairs stay strictly ascending by key, which the binary search behind Load and Set relies on.
 * The signature and the encoded bytes are set and cleared together, so a record that has one has
 * the other. A change through Set or SetSeq drops both, and the record must pass SetSig again
 * before EncodeRLP will write it.
 */
#include "p2p/enr/record.h"

#include <algorithm>
#include <utility>

#include "base/fatal.h"
#include "base/format.h"

namespace ostrim::p2p::enr {

// ---------------------------------------------------------------------------------------------
// Schemes

const IdentityScheme* SchemeMap::find(const std::string& name) const {
  const auto it = schemes_.find(name);
  return it == schemes_.end() ? nullptr : it->second.get();
}

std::vector<std::uint8_t> SchemeMap::NodeAddr(const Record& r) const {
  const IdentityScheme* s = find(r.IdentityScheme());
  return s ? s->NodeAddr(r) : std::vector<std::uint8_t>{};
}

Error SchemeMap::Verify(const Record& r, std::span<const std::uint8_t> sig) const {
  const IdentityScheme* s = find(r.IdentityScheme());
  // An unknown scheme gives the same error as a bad signature. A missing or malformed "id" is
  // looked up as "".
  return s ? s->Verify(r, sig) : ErrInvalidSig();
}

// ---------------------------------------------------------------------------------------------
// Record

void Record::invalidate() {
  // Only the loss of a signature raises the number: a signed record at 5 goes to 6 on the first
  // Set and stays at 6 for further ones until it is signed again.
  if (signature_) ++seq_;
  signature_.reset();
  raw_.reset();
}

void Record::SetSeq(std::uint64_t s) {
  signature_.reset();
  raw_.reset();
  seq_ = s;
}

std::size_t Record::search(const std::string& key) const {
  const auto it = std::lower_bound(pairs_.begin(), pairs_.end(), key,
                                   [](const pair& p, const std::string& k) { return p.k < k; });
  return static_cast<std::size_t>(it - pairs_.begin());
}

Error Record::Load(Entry& e) const {
  std::string key = e.ENRKey();
  const std::size_t i = search(key);
  // The search yields an insertion point, not a match, so both the end and a different key mean
  // absent.
  if (i == pairs_.size() || pairs_[i].k != key) {
    return MakeError<KeyError>(std::move(key), ErrNotFound());
  }
  rlp::Stream s(std::span<const std::uint8_t>(pairs_[i].v));
  Error err = e.DecodeRLP(s);
  // The stored value must be used up whole; bytes left after one item make the entry malformed.
  if (!err && s.unreadInput() > 0) err = rlp::ErrTrailingInput();
  if (err) return MakeError<KeyError>(std::move(key), std::move(err));
  return Error();
}

void Record::Set(const Entry& e) {
  std::string key = e.ENRKey();
  auto blob = rlp::EncodeToBytes(e);
  if (!blob) fatal(Errorf("enr: can't encode %s: %w", key, blob.error()).message());
  invalidate();

  // A fresh vector, so that a failure half-way never leaves the record's pairs half-changed.
  std::vector<pair> pairs = pairs_;
  // The index found in pairs_ also fits the copy, which still has the same elements. Inserting
  // there keeps the key order.
  const std::size_t i = search(key);
  if (i < pairs.size() && pairs[i].k == key) {
    pairs[i].v = rlp::RawValue(std::move(*blob));
  } else {
    pairs.insert(pairs.begin() + static_cast<std::ptrdiff_t>(i),
                 pair{std::move(key), rlp::RawValue(std::move(*blob))});
  }
  pairs_ = std::move(pairs);
}

Error Record::EncodeRLP(rlp::Writer& w) const {
  if (!raw_) return ErrEncodeUnsigned();
  return w.Write(*raw_).second;
}

namespace {

// Collects the parsed fields outside the Record, so that an error half-way leaves the record as it
// was.
struct Decoded {
  std::uint64_t seq = 0;
  std::vector<std::uint8_t> signature;
  std::vector<pair> pairs;
};

// Reads the record held in raw, which is one whole item already bounded in size.
Error decodeRecord(std::span<const std::uint8_t> raw, Decoded& dec) {
  rlp::Stream s(raw);
  if (auto size = s.List(); !size) return size.error();
  if (Error err = s.Decode(dec.signature)) return err;
  if (Error err = s.Decode(dec.seq)) return err;
  for (std::size_t i = 0;; ++i) {
    pair kv;
    if (Error err = s.Decode(kv.k)) {
      // The list ending where a key is due is the normal end; ending where a value is due means an
      // odd element, as in [signature, seq, "id"].
      if (err == rlp::ErrEndOfList()) break;
      return err;
    }
    if (Error err = s.Decode(kv.v)) {
      if (err == rlp::ErrEndOfList()) return ErrIncompletePair();
      return err;
    }
    if (i > 0) {
      const std::string& prev = dec.pairs.back().k;
      // Comparing with the previous key alone is enough for strict order. A repeat further back
      // shows up as unsorted: "a", "b", "a" fails at the third key with ErrNotSorted.
      if (kv.k == prev) return ErrDuplicateKey();
      if (kv.k < prev) return ErrNotSorted();
    }
    dec.pairs.push_back(std::move(kv));
  }
  return s.ListEnd();
}

}  // namespace

Error Record::DecodeRLP(rlp::Stream& s) {
  // The size is known from the header: refuse an oversized record before reading its body, so
  // that a peer cannot make us buffer more than the limit.
  const auto [kind, size, kerr] = s.Kind();
  if (kerr) return kerr;
  // Compared in two steps, as a header may announce a size near 2^64.
  if (kind != rlp::Kind::Byte &&
      (size > MaxRecordSize || rlp::headsize(size) + size > MaxRecordSize)) {
    // The header counts towards the limit: 297 bytes of content need a 3-byte header and just fit
    // in 300, while 298 make 301 and are refused. A single byte has no header and fails later, as
    // it is not a list.
    return ErrTooBig();
  }
  auto raw = s.Raw();
  if (!raw) return raw.error();

  Decoded dec;
  if (Error err = decodeRecord(*raw, dec)) return err;
  seq_ = dec.seq;
  signature_ = std::move(dec.signature);
  raw_ = std::move(*raw);
  pairs_ = std::move(dec.pairs);
  return Error();
}

std::string Record::IdentityScheme() const {
  ID id;
  if (Load(id)) return "";
  return id.value;
}

Error Record::VerifySignature(const enr::IdentityScheme& s) const {
  static const std::vector<std::uint8_t> kNone;
  // An unsigned record is passed on with an empty signature, so the scheme decides the outcome.
  return s.Verify(*this, signature_ ? *signature_ : kNone);
}

Error Record::SetSig(const enr::IdentityScheme* s, std::optional<std::vector<std::uint8_t>> sig) {
  if (s == nullptr && sig) {
    fatal("enr: invalid call to SetSig with non-nil signature but nil scheme");
  }
  if (s != nullptr && !sig) {
    fatal("enr: invalid call to SetSig with nil signature but non-nil scheme");
  }
  if (s == nullptr) {
    signature_.reset();
    raw_.reset();
    return Error();
  }
  // The scheme checks sig against the current number and pairs before anything is stored, so a
  // failure here or below keeps the earlier signature and bytes.
  if (Error err = s->Verify(*this, *sig)) return err;
  auto raw = rlp::EncodeToBytes(AppendElements({rlp::Any(*sig)}));
  if (!raw) return raw.error();
  if (raw->size() > MaxRecordSize) return ErrTooBig();
  signature_ = std::move(sig);
  raw_ = std::move(*raw);
  return Error();
}

std::vector<rlp::Any> Record::AppendElements(std::vector<rlp::Any> list) const {
  // Room for seq and two elements per pair: a list holding a signature, for a record of two pairs,
  // grows to 1 + 1 + 4 = 6.
  list.reserve(list.size() + 1 + 2 * pairs_.size());
  list.emplace_back(seq_);
  for (const pair& p : pairs_) {
    list.emplace_back(p.k);
    list.emplace_back(p.v);
  }
  return list;
}

}  // namespace ostrim::p2p::enr
