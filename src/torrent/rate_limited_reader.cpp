#include "torrent/rate_limited_reader.h"

#include <algorithm>

namespace torrent {

io::IoResult rateLimitedReader::Read(std::span<std::uint8_t> buf) {
  if (l->Limit() != rate::Inf) {
    // Never more than the bucket can pay for at once; a bucket of no burst still lets one
    // byte through per wait, so the stream cannot stall for good.
    const auto burst = static_cast<std::size_t>(std::max<std::int64_t>(l->Burst(), 1));
    if (burst < buf.size()) buf = buf.first(burst);
  }
  const io::IoResult res = r.Read(buf);
  if (res.n > 0) (void)l->WaitN(ostrim::Context::Background(), static_cast<std::int64_t>(res.n));
  lastRead = std::chrono::steady_clock::now();
  return res;
}

}  // namespace torrent
