// Dropping a torrent while its connections are busy serving: every task of a connection (read
// loop, writer, upload readers) may outlive the torrent's last owner and must not touch it after.

#include <gtest/gtest.h>

#include "conn_fixture.h"

namespace torrent::testing {
namespace {

using namespace std::chrono_literals;

constexpr std::uint32_t kPieceLen = 128 << 10;
constexpr std::uint32_t kBlockLen = 64 << 10;

// A peer that is unchoked and has asked for every 64 KiB block of the torrent, reading none.
RawPeer busyPeer(std::uint16_t port, const FixtureTorrent& f, char tag) {
  RawPeer p = RawPeer::connect(port, f.infoHash, tag);
  if (!p.getUnchoked()) throw std::runtime_error("never unchoked");
  std::vector<std::uint8_t> burst;
  for (std::uint32_t i = 0; i < static_cast<std::uint32_t>(f.info.NumPieces()); ++i) {
    for (std::uint32_t b = 0; b < kPieceLen; b += kBlockLen) {
      (void)types::Request(i, types::ChunkSpec{b, kBlockLen}).ToMsg(pp::MessageType::Request).AppendBinary(burst);
    }
  }
  p.sendRaw(burst);
  return p;
}

TEST(TorrentDrop, DropAndReAddWhileServing) {
  constexpr int kConns = 40;
  constexpr int kRounds = 30;
  const FixtureTorrent f = makeTorrent(patternBytes(4 * kPieceLen, 11), kPieceLen);
  auto tc = startClient(f, true);
  // The fixture's handle would keep every dropped torrent alive; only the client holds them here.
  auto st = tc->t->storageOpener;
  tc->t->Drop();
  tc->t.reset();
  for (int round = 0; round < kRounds; ++round) {
    SCOPED_TRACE(round);
    std::weak_ptr<Torrent> weak;
    std::vector<RawPeer> peers;
    {
      auto [t, isNew] = tc->cl->AddTorrentOpt(AddTorrentOpts{f.infoHash, st, 0, f.infoBytes});
      ASSERT_TRUE(isNew);
      weak = t;
      for (int i = 0; i < kConns; ++i) peers.push_back(busyPeer(tc->port, f, static_cast<char>('A' + i)));
      t->Drop();
    }
    // Every connection ends with the torrent, and nothing keeps the torrent for long.
    for (auto& p : peers) EXPECT_TRUE(p.closedByPeer(20s));
    const auto deadline = Clock::now() + 20s;
    while (!weak.expired() && Clock::now() < deadline) std::this_thread::sleep_for(5ms);
    EXPECT_TRUE(weak.expired());
  }
}

}  // namespace
}  // namespace torrent::testing
