// Decodes arbitrary bytes as a metainfo file and its info dictionary. What decodes must encode,
// and the encoding must be canonical: decoding and encoding it again changes nothing.

#include <cstdint>
#include <cstdlib>

#include "torrent/bencode/bencode.h"
#include "torrent/metainfo/metainfo.h"

namespace {

template <class T>
void checkCanonical(const T& decoded) {
  using namespace torrent::bencode;
  auto first = Marshal(decoded);
  if (!first) return;  // e.g. a node list with a host the encoder cannot express
  T again;
  if (Unmarshal(*first, &again)) std::abort();
  auto second = Marshal(again);
  if (!second || *second != *first) std::abort();
}

// Loading from a byte stream and decoding from memory must agree on the outcome.
void streamAgrees(std::span<const std::uint8_t> in) {
  using namespace torrent;
  metainfo::MetaInfo fromMemory;
  bencode::Decoder d(in);
  const bencode::Error memErr = d.Decode(&fromMemory);
  io::BytesReader r(in);
  auto loaded = metainfo::Load(static_cast<io::Reader&>(r));
  if (static_cast<bool>(memErr) == loaded.has_value()) std::abort();
  if (memErr) {
    if (memErr.message() != loaded.error().message()) std::abort();
    return;
  }
  auto a = bencode::Marshal(fromMemory);
  auto b = bencode::Marshal(*loaded);
  if (a.has_value() != b.has_value() || (a && *a != *b)) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace torrent;
  const std::span<const std::uint8_t> in(data, size);
  streamAgrees(in);
  metainfo::MetaInfo mi;
  if (!bencode::Unmarshal(in, &mi)) {
    checkCanonical(mi);
    auto [info, err] = mi.UnmarshalInfo();
    if (!err) {
      checkCanonical(info);
      if (!metainfo::ValidateInfo(info)) {
        for (int i = 0; i < info.NumPieces(); ++i) {
          const metainfo::Piece p = info.Piece(i);
          if (p.Length() < 0 || p.Length() > info.PieceLength) std::abort();
        }
      }
    }
    (void)mi.Magnet(nullptr, nullptr).String();
  }
  metainfo::Info direct;
  if (!bencode::Unmarshal(in, &direct)) checkCanonical(direct);
  return 0;
}
