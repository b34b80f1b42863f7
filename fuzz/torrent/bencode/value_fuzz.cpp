// Decodes arbitrary bytes as a dynamic value. The dynamic decoder accepts only canonical input
// (sorted keys, no leading zeros), so whatever it accepts must re-encode to the same bytes.
// Decoding from memory and from a byte stream are separate paths: both must agree on the value,
// the error text and, for raw capture, the bytes.

#include <cstdint>
#include <cstdlib>

#include "torrent/bencode/bencode.h"

namespace {

using namespace torrent;

template <class T>
std::pair<T, std::string> viaStream(std::span<const std::uint8_t> in) {
  io::BytesReader r(in);
  bencode::Scanner s(r);
  bencode::Decoder d(s);
  T v{};
  std::string err;
  if (bencode::Error e = d.Decode(&v)) {
    err = e.message();
  } else if (d.Offset != static_cast<std::int64_t>(in.size())) {
    err = ostrim::Sprintf("%d unused trailing bytes", static_cast<std::int64_t>(in.size()) - d.Offset);
  }
  return {std::move(v), err};
}

template <class T>
void agree(std::span<const std::uint8_t> in) {
  T fromMemory{};
  const bencode::Error e = bencode::Unmarshal(in, &fromMemory);
  auto [fromStream, streamErr] = viaStream<T>(in);
  if ((e ? e.message() : std::string()) != streamErr) std::abort();
  if (!e && !(fromMemory == fromStream)) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace torrent::bencode;
  const std::span<const std::uint8_t> in(data, size);
  agree<Value>(in);
  agree<Bytes>(in);
  agree<std::vector<std::int64_t>>(in);
  agree<std::map<std::string, std::string>>(in);
  Value v;
  if (Unmarshal(in, &v)) return 0;
  auto out = Marshal(v);
  if (!out) std::abort();
  if (out->size() != size || !std::equal(out->begin(), out->end(), data)) std::abort();
  return 0;
}
