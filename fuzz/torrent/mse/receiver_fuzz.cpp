// Runs the receiving side of stream encryption on arbitrary bytes from the peer. A peer key of 1
// makes the shared secret 1 whatever our side draws, so the seed corpus can reach every later
// step; nothing the peer sends may make the receiver read past its search windows or allocate
// beyond what 16-bit lengths allow.

#include <cstdint>
#include <cstdlib>

#include "torrent/io/io.h"
#include "torrent/mse/mse.h"

namespace io = torrent::io;
namespace mse = torrent::mse;

namespace {

// Reads the fuzz input, drops what is written.
class ScriptedConn final : public io::ReadWriter {
 public:
  explicit ScriptedConn(std::span<const std::uint8_t> in) : r_(in) {}
  io::IoResult Read(std::span<std::uint8_t> buf) override { return r_.Read(buf); }
  io::IoResult Write(std::span<const std::uint8_t> buf) override { return {buf.size(), {}}; }
  std::size_t Pos() const { return r_.Pos(); }

 private:
  io::BytesReader r_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const mse::CryptoMethod choice = data[0] & 3;
  ScriptedConn conn(std::span<const std::uint8_t>(data + 1, size - 1));
  const std::vector<std::uint8_t> skey(20, 'k');
  auto res = mse::ReceiveHandshakeEx(
      conn, mse::SliceIter({std::vector<std::uint8_t>(20, 'x'), skey}),
      [choice](mse::CryptoMethod) { return choice; });
  // Y, at most the longest pad and the hash, the obfuscated key, then fixed fields and two
  // 16-bit lengths with what they count.
  if (conn.Pos() > 96 + 512 + 20 + 20 + 14 + 65535 + 2 + 65535) std::abort();
  if (res) {
    if (res->SecretKey != skey) std::abort();
    std::vector<std::uint8_t> rest(4096);
    while (!res->Stream->Read(rest).err) {
    }
    (void)res->Stream->Write(rest);
  }
  return 0;
}
