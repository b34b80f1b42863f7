/*
 * Encodes a header as an RLP list and decodes it again, item by item. The list's length comes
 * before its items, so EncodeRLP first gets the exact payload size from encodingSizeWith and then
 * writes the same items; the two must agree on each of them, or the prefix is wrong and the list
 * cannot be read. The seal form is chosen by AuRaSeal on writing and by the size of the next item
 * on reading. After the seal, DecodeRLP takes the trailing fields in their fixed order until the
 * list ends.
 */
#include <array>
#include <cstring>
#include <string_view>

#include "base/format.h"
#include "rlp/rlp.h"
#include "types/header.h"

namespace ostrim::types {

namespace {

// The payload length of an integer item beyond its first byte.
std::size_t intLen(std::uint64_t x) { return x < 128 ? 0 : rlp::intsize(x); }

// The whole length of a string item.
std::size_t stringLen(std::span<const std::uint8_t> b) {
  // An empty string is the single byte 0x80. One byte below 0x80 is its own item, a larger one
  // needs a header: 0x7f takes 1 byte, 0x80 takes 2.
  if (b.empty()) return 1;
  if (b.size() == 1) return b[0] < 0x80 ? 1 : 2;
  if (b.size() < 56) return b.size() + 1;
  // From 56 bytes on, the length has bytes of its own: 55 bytes take 56 in all, 56 take 56 + 1 + 1
  // = 58, and 1024 take 1024 + 1 + 2 = 1027.
  return b.size() + 1 + rlp::intsize(b.size());
}

Error checkBig(std::string_view name, const std::optional<math::BigInt>& v) {
  if (!v) return {};
  if (v->Sign() < 0) return Errorf("encode header %s: %w", name, rlp::ErrNegativeBigInt());
  if (v->BitLen() > 256) return Errorf("encode header %s: %w", name, rlp::ErrBigIntTooLarge());
  return {};
}

// The integer items carry magnitudes only, and the decoder reads at most 256 bits: a negative
// value would share its encoding (and hash) with its magnitude, a wider one has no item at all.
Error checkEncodable(const Header& h) {
  if (Error err = checkBig("Difficulty", h.Difficulty)) return err;
  if (Error err = checkBig("Number", h.Number)) return err;
  return checkBig("BaseFee", h.BaseFee);
}

// Takes the length of the encoded key-value pairs from the caller, because EncodeRLP has them
// encoded already and writes those same bytes later.
std::size_t encodingSizeWith(const Header& h, std::size_t keyValsLen) {
  // Five hashes at 33, the coinbase at 21, the bloom at 259 and the difficulty's first byte.
  std::size_t n = 446;
  if (h.Difficulty) n += rlp::BigIntLenExcludingHead(*h.Difficulty);
  n += 1;
  if (h.Number) n += rlp::BigIntLenExcludingHead(*h.Number);
  // One byte for the header or the value itself, then the rest: a limit of 100 adds 1, and
  // 30000000, which needs four bytes, adds 5.
  n += 1 + intLen(h.GasLimit);
  n += 1 + intLen(h.GasUsed);
  n += 1 + intLen(h.Time);
  n += stringLen(h.Extra);
  if (!h.AuRaSeal.empty()) {
    n += 1 + intLen(h.AuRaStep) + stringLen(h.AuRaSeal);
  } else {
    n += 33 + 9;
  }
  if (h.BaseFee) n += 1 + rlp::BigIntLenExcludingHead(*h.BaseFee);
  if (h.WithdrawalsHash) n += 33;
  if (h.BlobGasUsed) n += 1 + intLen(*h.BlobGasUsed);
  if (h.ExcessBlobGas) n += 1 + intLen(*h.ExcessBlobGas);
  if (h.ParentBeaconBlockRoot) n += 33;
  if (h.Verkle) n += stringLen(h.VerkleProof) + keyValsLen;
  return n;
}

Error writeAll(rlp::Writer& w, std::span<const std::uint8_t> data) {
  auto [n, err] = w.Write(data);
  return err;
}

// Items of a fixed size: their header byte and bytes through the scratch buffer.
Error writeFixed(rlp::Writer& w, std::span<std::uint8_t> buf, std::span<const std::uint8_t> v) {
  // One header byte is enough for up to 55 bytes: 32 bytes give 0xA0, 20 give 0x94. Not for
  // one-byte values, since those below 0x80 have no header. buf needs one byte more than v.
  buf[0] = static_cast<std::uint8_t>(0x80 + v.size());
  std::memcpy(buf.data() + 1, v.data(), v.size());
  return writeAll(w, buf.first(1 + v.size()));
}

const math::BigInt* ptr(const std::optional<math::BigInt>& v) { return v ? &*v : nullptr; }

}  // namespace

Error EncodeStructSizePrefix(std::uint64_t size, rlp::Writer& w, std::span<std::uint8_t> b) {
  if (size < 56) {
    b[0] = static_cast<std::uint8_t>(0xC0 + size);
    return writeAll(w, b.first(1));
  }
  // The long form: for 600, putint writes 0x02 0x58 and returns 2, so the first byte is 0xF7 + 2 =
  // 0xF9. A 64-bit size takes at most eight bytes, hence the nine of scratch.
  const std::size_t n = rlp::putint(b.data() + 1, size);
  b[0] = static_cast<std::uint8_t>(0xF7 + n);
  return writeAll(w, b.first(1 + n));
}

std::size_t Header::EncodingSize() const {
  std::size_t keyValsLen = 0;
  if (Verkle) {
    if (auto kv = rlp::EncodeToBytes(VerkleKeyVals)) keyValsLen = kv->size();
  }
  return encodingSizeWith(*this, keyValsLen);
}

Error Header::EncodeRLP(rlp::Writer& w) const {
  if (Error err = checkEncodable(*this)) return err;
  // The pairs are encoded before the first write, because the list prefix needs their length and a
  // failure here must leave w untouched.
  std::vector<std::uint8_t> keyVals;
  if (Verkle) {
    auto kv = rlp::EncodeToBytes(VerkleKeyVals);
    if (!kv) return kv.error();
    keyVals = std::move(*kv);
  }

  // Room for the largest fixed item, 32 bytes and a header. Each item overwrites the last one, so
  // w has to use the bytes during Write.
  std::array<std::uint8_t, 33> scratch{};
  const std::span<std::uint8_t> b(scratch);
  if (Error err = EncodeStructSizePrefix(encodingSizeWith(*this, keyVals.size()), w, b)) return err;
  if (Error err = writeFixed(w, b, ParentHash.span())) return err;
  if (Error err = writeFixed(w, b, UncleHash.span())) return err;
  if (Error err = writeFixed(w, b, Coinbase.span())) return err;
  if (Error err = writeFixed(w, b, Root.span())) return err;
  if (Error err = writeFixed(w, b, TxHash.span())) return err;
  if (Error err = writeFixed(w, b, ReceiptHash.span())) return err;
  // The bloom's header: 0xB7 + 2 for a two-byte length, then 0x0100 = 256. The bloom is too long
  // for the scratch buffer and is written directly.
  b[0] = 0xB9;
  b[1] = 0x01;
  b[2] = 0x00;
  if (Error err = writeAll(w, b.first(3))) return err;
  if (Error err = writeAll(w, Bloom.span())) return err;
  if (Error err = rlp::EncodeBigInt(ptr(Difficulty), w, b)) return err;
  if (Error err = rlp::EncodeBigInt(ptr(Number), w, b)) return err;
  if (Error err = rlp::EncodeInt(GasLimit, w, b)) return err;
  if (Error err = rlp::EncodeInt(GasUsed, w, b)) return err;
  if (Error err = rlp::EncodeInt(Time, w, b)) return err;
  if (Error err = rlp::EncodeString(Extra, w, b)) return err;
  // The same test as in encodingSizeWith; changing one without the other breaks the length prefix.
  if (!AuRaSeal.empty()) {
    if (Error err = rlp::EncodeInt(AuRaStep, w, b)) return err;
    if (Error err = rlp::EncodeString(AuRaSeal, w, b)) return err;
  } else {
    if (Error err = writeFixed(w, b, MixDigest.span())) return err;
    if (Error err = writeFixed(w, b, Nonce.span())) return err;
  }
  if (BaseFee) {
    if (Error err = rlp::EncodeBigInt(&*BaseFee, w, b)) return err;
  }
  if (WithdrawalsHash) {
    if (Error err = writeFixed(w, b, WithdrawalsHash->span())) return err;
  }
  if (BlobGasUsed) {
    if (Error err = rlp::EncodeInt(*BlobGasUsed, w, b)) return err;
  }
  if (ExcessBlobGas) {
    if (Error err = rlp::EncodeInt(*ExcessBlobGas, w, b)) return err;
  }
  if (ParentBeaconBlockRoot) {
    if (Error err = writeFixed(w, b, ParentBeaconBlockRoot->span())) return err;
  }
  if (Verkle) {
    if (Error err = rlp::EncodeString(VerkleProof, w, b)) return err;
    // Already a complete RLP item with its own header, so it is written as it is; EncodeString
    // would wrap it in another one.
    if (Error err = writeAll(w, keyVals)) return err;
  }
  return {};
}

namespace {

Error readFixed(rlp::Stream& s, std::string_view name, std::span<std::uint8_t> out) {
  auto b = s.Bytes();
  if (!b) return Errorf("read %s: %w", name, b.error());
  // The length must match exactly, with no padding or cutting: a 19-byte coinbase is an error, and
  // out is not touched.
  if (b->size() != out.size()) return Errorf("wrong size for %s: %d", name, b->size());
  std::memcpy(out.data(), b->data(), out.size());
  return {};
}

Error readBig(rlp::Stream& s, std::string_view name, std::optional<math::BigInt>& out) {
  auto b = s.Uint256Bytes();
  if (!b) return Errorf("read %s: %w", name, b.error());
  // Sets the optional even for zero, so a header decoded without error has a difficulty and a
  // number.
  out = math::BigInt::FromBytes(*b);
  return {};
}

Error readUint(rlp::Stream& s, std::string_view name, std::uint64_t& out) {
  auto v = s.Uint();
  if (!v) return Errorf("read %s: %w", name, v.error());
  out = *v;
  return {};
}

Error readBytes(rlp::Stream& s, std::string_view name, std::vector<std::uint8_t>& out) {
  auto b = s.Bytes();
  if (!b) return Errorf("read %s: %w", name, b.error());
  out = std::move(*b);
  return {};
}

bool isEndOfList(const Error& err) { return Is(err, rlp::ErrEndOfList()); }

// The list ended where the optional field name would start: the field is absent and decoding
// ends. Fields after it keep their values. A header that stops early carries no Verkle fields,
// so it is no longer marked as expecting them; otherwise it would not encode back into what was
// read.
Error closeAt(rlp::Stream& s, std::string_view name, bool& verkle) {
  if (Error err = s.ListEnd()) return Errorf("close header struct (no %s): %w", name, err);
  verkle = false;
  return {};
}

}  // namespace

Error Header::DecodeRLP(rlp::Stream& s) {
  if (auto size = s.List(); !size) return size.error();
  if (Error err = readFixed(s, "ParentHash", std::span(ParentHash.data(), 32))) return err;
  if (Error err = readFixed(s, "UncleHash", std::span(UncleHash.data(), 32))) return err;
  if (Error err = readFixed(s, "Coinbase", std::span(Coinbase.data(), 20))) return err;
  if (Error err = readFixed(s, "Root", std::span(Root.data(), 32))) return err;
  if (Error err = readFixed(s, "TxHash", std::span(TxHash.data(), 32))) return err;
  if (Error err = readFixed(s, "ReceiptHash", std::span(ReceiptHash.data(), 32))) return err;
  if (Error err = readFixed(s, "Bloom", std::span(Bloom.data(), BloomByteLength))) return err;
  if (Error err = readBig(s, "Difficulty", Difficulty)) return err;
  if (Error err = readBig(s, "Number", Number)) return err;
  if (Error err = readUint(s, "GasLimit", GasLimit)) return err;
  if (Error err = readUint(s, "GasUsed", GasUsed)) return err;
  if (Error err = readUint(s, "Time", Time)) return err;
  if (Error err = readBytes(s, "Extra", Extra)) return err;

  // Looks at the next item without taking it. Size tells the two forms apart: a mix digest has 32
  // bytes, while a step is an integer of at most 8. Any other size is read as AuRa, so a 31-byte
  // digest fails with an error about AuRaStep.
  const rlp::Stream::KindResult seal = s.Kind();
  if (seal.err) return Errorf("read MixDigest: %w", seal.err);
  if (seal.size == 32) {
    if (auto b = s.Bytes(); !b) {
      return Errorf("read MixDigest: %w", b.error());
    } else {
      std::memcpy(MixDigest.data(), b->data(), 32);
    }
    if (Error err = readFixed(s, "Nonce", std::span(Nonce.data(), BlockNonce::kLength))) return err;
    // The header now holds this seal form only, so that it encodes back into what was read.
    AuRaStep = 0;
    AuRaSeal.clear();
  } else {
    if (Error err = readUint(s, "AuRaStep", AuRaStep)) return err;
    if (Error err = readBytes(s, "AuRaSeal", AuRaSeal)) return err;
    // An empty seal would make the header encode in the proof-of-work form.
    if (AuRaSeal.empty()) return Errorf("wrong size for AuRaSeal: %d", 0);
    MixDigest = common::Hash();
    Nonce = BlockNonce();
  }

  // The optional fields share this pattern: a value is stored, the end of the list clears the
  // field and finishes, and another error is returned. A list that ends after the base fee sets
  // BaseFee, clears WithdrawalsHash and returns.
  if (auto b = s.Uint256Bytes(); !b) {
    if (!isEndOfList(b.error())) return Errorf("read BaseFee: %w", b.error());
    BaseFee.reset();
    return closeAt(s, "BaseFee", Verkle);
  } else {
    BaseFee = math::BigInt::FromBytes(*b);
  }
  if (auto b = s.Bytes(); !b) {
    if (!isEndOfList(b.error())) return Errorf("read WithdrawalsHash: %w", b.error());
    WithdrawalsHash.reset();
    return closeAt(s, "WithdrawalsHash", Verkle);
  } else {
    if (b->size() != 32) return Errorf("wrong size for WithdrawalsHash: %d", b->size());
    WithdrawalsHash = common::BytesToHash(*b);
  }
  if (auto v = s.Uint(); !v) {
    if (!isEndOfList(v.error())) return Errorf("read BlobGasUsed: %w", v.error());
    BlobGasUsed.reset();
    return closeAt(s, "BlobGasUsed", Verkle);
  } else {
    BlobGasUsed = *v;
  }
  if (auto v = s.Uint(); !v) {
    if (!isEndOfList(v.error())) return Errorf("read ExcessBlobGas: %w", v.error());
    ExcessBlobGas.reset();
    return closeAt(s, "ExcessBlobGas", Verkle);
  } else {
    ExcessBlobGas = *v;
  }
  if (auto b = s.Bytes(); !b) {
    if (!isEndOfList(b.error())) return Errorf("read ParentBeaconBlockRoot: %w", b.error());
    ParentBeaconBlockRoot.reset();
    return closeAt(s, "ParentBeaconBlockRoot", Verkle);
  } else {
    if (b->size() != 32) return Errorf("wrong size for ParentBeaconBlockRoot: %d", b->size());
    ParentBeaconBlockRoot = common::BytesToHash(*b);
  }

  // Reached only when all five optional fields were read. If Verkle was not set beforehand, items
  // that follow make the ListEnd below fail.
  if (Verkle) {
    if (Error err = readBytes(s, "VerkleProof", VerkleProof)) return err;
    // Raw takes the whole list with its header, which is the form DecodeBytes reads and EncodeRLP
    // wrote.
    auto raw = s.Raw();
    if (!raw) return raw.error();
    if (Error err = rlp::DecodeBytes(*raw, VerkleKeyVals)) return err;
  }
  if (Error err = s.ListEnd()) return Errorf("close header struct: %w", err);
  return {};
}

}  // namespace ostrim::types
