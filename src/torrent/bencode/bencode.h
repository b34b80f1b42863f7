#pragma once
// Bencode (BEP 3): Marshal, MustMarshal and Unmarshal over the Encoder and Decoder.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/fatal.h"
#include "torrent/bencode/bytes.h"
#include "torrent/bencode/decoder.h"
#include "torrent/bencode/encoder.h"
#include "torrent/bencode/errors.h"
#include "torrent/bencode/value.h"

namespace torrent::bencode {

// The encoding of v; no bytes and the error on failure.
template <class T>
ostrim::Result<std::vector<std::uint8_t>> Marshal(const T& v) {
  std::vector<std::uint8_t> out;
  Encoder enc(out);
  if (Error err = enc.Encode(v)) return std::unexpected(err);
  return out;
}

inline ostrim::Result<std::vector<std::uint8_t>> Marshal(std::nullptr_t) {
  return std::vector<std::uint8_t>{};
}

// For values that cannot fail to encode (the engine's own messages): a failure stops the program.
template <class T>
std::vector<std::uint8_t> MustMarshal(const T& v) {
  auto out = Marshal(v);
  if (!out) ostrim::fatalf("expected nil; got %v", out.error());
  return std::move(*out);
}

// Decodes exactly one value from data into *v; bytes after it are an error.
template <class T>
Error Unmarshal(std::span<const std::uint8_t> data, T* v) {
  Decoder d(data);
  if (Error err = d.Decode(v)) return err;
  if (const std::size_t rest = d.UnreadLen(); rest != 0) {
    return ostrim::MakeError<ErrUnusedTrailingBytes>(static_cast<std::int64_t>(rest));
  }
  return {};
}

template <class T>
Error Unmarshal(std::string_view data, T* v) {
  return Unmarshal(std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(data.data()),
                                                 data.size()),
                   v);
}

template <class T>
Error Unmarshal(const std::vector<std::uint8_t>& data, T* v) {
  return Unmarshal(std::span<const std::uint8_t>(data), v);
}

// The bytes as text, for tests and logs.
inline std::string AsString(std::span<const std::uint8_t> b) {
  return std::string(reinterpret_cast<const char*>(b.data()), b.size());
}

}  // namespace torrent::bencode
