/*
 * Writes the integers, strings and dynamic values of an encoding, every byte leaving through put,
 * where a failed or short write is thrown and so ends the nested calls at once.
 */
#include "torrent/bencode/encoder.h"

namespace torrent::bencode {

void Encoder::put(const std::uint8_t* p, std::size_t n) {
  // The body of an empty string ends here, so its possibly null pointer goes unused and the writer
  // gets no zero-length call.
  if (n == 0) return;
  if (out_ != nullptr) {
    out_->insert(out_->end(), p, p + n);
    return;
  }
  io::IoResult res = w_->Write(std::span<const std::uint8_t>(p, n));
  if (res.err) raise(res.err);
  if (res.n != n) raise(io::ErrShortWrite());
}

void Encoder::writeInt(std::int64_t v) {
  // The longest result, -9223372036854775808, has 20 characters, so to_chars cannot run out of
  // room and its error code needs no test.
  char scratch[64];
  const auto res = std::to_chars(scratch, scratch + sizeof scratch, v);
  put(std::string_view(scratch, static_cast<std::size_t>(res.ptr - scratch)));
}

void Encoder::writeUint(std::uint64_t v) {
  char scratch[64];
  const auto res = std::to_chars(scratch, scratch + sizeof scratch, v);
  put(std::string_view(scratch, static_cast<std::size_t>(res.ptr - scratch)));
}

void Encoder::writeString(std::span<const std::uint8_t> bytes) {
  // The length counts bytes: "spam" gives 4:spam, and an empty string gives 0: with no body.
  writeUint(bytes.size());
  putByte(':');
  put(bytes.data(), bytes.size());
}

void Encoder::writeValue(const Value& v) {
  struct Visit {
    Encoder& e;
    void operator()(std::monostate) const {
      raise(ostrim::MakeError<MarshalTypeError>(std::string(Value::goTypeName())));
    }
    void operator()(std::int64_t i) const {
      e.putByte('i');
      e.writeInt(i);
      e.putByte('e');
    }
    void operator()(const BigInt& b) const { e.reflectValue(b); }
    void operator()(const std::string& s) const { e.writeString(s); }
    void operator()(const Value::List& l) const {
      e.putByte('l');
      for (const Value& x : l) e.writeValue(x);
      e.putByte('e');
    }
    void operator()(const Value::Dict& d) const {
      e.putByte('d');
      for (const auto& [k, x] : d) {
        e.writeString(k);
        e.writeValue(x);
      }
      e.putByte('e');
    }
  };
  std::visit(Visit{*this}, v.variant());
}

}  // namespace torrent::bencode
