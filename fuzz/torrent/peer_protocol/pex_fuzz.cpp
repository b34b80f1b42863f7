// Decodes arbitrary bytes as a peer-exchange message and walks it as a receiver does, taking
// each added peer's flags only where the sender gave them.

#include <cstdint>
#include <cstdlib>

#include "base/format.h"
#include "torrent/bencode/bencode.h"
#include "torrent/peer_protocol/pex.h"

namespace pp = torrent::peer_protocol;
namespace bencode = torrent::bencode;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  pp::PexMsg m;
  if (bencode::Unmarshal(std::span<const std::uint8_t>(data, size), &m)) return 0;
  std::size_t flagged = 0;
  for (std::size_t i = 0; i < m.Added.size(); ++i) {
    if (m.Added[i].IP.size() != 4) std::abort();
    flagged += m.AddedFlagsAt(i).has_value();
  }
  for (std::size_t i = 0; i < m.Added6.size(); ++i) {
    if (m.Added6[i].IP.size() != 16) std::abort();
    flagged += m.Added6FlagsAt(i).has_value();
  }
  if (flagged > m.AddedFlags.size() + m.Added6Flags.size()) std::abort();
  (void)ostrim::Sprintf("%v", m);
  const auto encoded = bencode::Marshal(m);
  if (!encoded) std::abort();
  pp::PexMsg again;
  if (bencode::Unmarshal(*encoded, &again) || !(again == m)) std::abort();
  return 0;
}
