// Decodes an HTTP tracker's announce body: whatever a tracker sends ends in a response or an
// error, never in a crash, a deep recursion or an allocation beyond the body's size.

#include <cstdint>
#include <cstdlib>

#include "torrent/tracker/http/http.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto r = torrent::tracker::http::DecodeAnnounceResponse({data, size});
  if (r) {
    // Every decoded peer came from at least 6 bytes of the body, or from a dictionary.
    if (r->Peers.size() > size) std::abort();
  } else if (r.error().message().empty()) {
    std::abort();
  }
  return 0;
}
