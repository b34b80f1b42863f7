// Parses arbitrary text as a magnet link. A link that parses prints a link that parses back to
// the same hash and trackers, and printing that again gives the same text. Names are not compared:
// the name is printed after any further "dn" values, so with several of them (or an empty first
// one) a later value becomes the name on the way back, and the text alternates between two forms.

#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "torrent/metainfo/magnet.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace torrent::metainfo;
  auto [m, err] = ParseMagnetUri(std::string_view(reinterpret_cast<const char*>(data), size));
  if (err) return 0;
  const std::string text = m.String();
  auto [again, err2] = ParseMagnetUri(text);
  if (err2) std::abort();
  if (again.InfoHash != m.InfoHash || again.Trackers != m.Trackers) std::abort();
  if (!m.Params.contains("dn") && again.String() != text) std::abort();
  return 0;
}
