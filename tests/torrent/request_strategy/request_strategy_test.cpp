// The piece request order: its keys in turn, incremental upkeep, and the walk's two budgets.

#include "torrent/request_strategy/request_strategy.h"

#include <gtest/gtest.h>

#include <map>
#include <vector>

namespace torrent::request_strategy {
namespace {

// Only the first byte differs between two of these hashes, so the numbers passed in decide how
// they compare when the info hash is the tie-break.
infohash::T ih(std::uint8_t first) {
  infohash::T h{};
  h[0] = first;
  return h;
}

// The defaults describe a piece worth asking for: one chunk pending and requests allowed. A test
// turns off one or the other to have the walk pass over the piece.
struct fakePiece final : Piece {
  int pending = 1;
  bool request = true;
  int NumPendingChunks() const override { return pending; }
  bool Request() const override { return request; }
};

// Each piece is 100 bytes long, so the budgets in the tests read as multiples of 100. A key put in
// the order needs an entry in pieces, since at() throws for a missing index.
struct fakeTorrent final : Torrent {
  std::int64_t pieceLength = 100;
  std::map<int, fakePiece> pieces;
  // The return type is qualified because inside the class the plain name Piece means this method.
  const request_strategy::Piece& Piece(int i) const override { return pieces.at(i); }
  std::int64_t PieceLength() const override { return pieceLength; }
};

// By default neither budget applies: capacity counts only while capped is true, and a
// maxUnverified of 0 means no limit.
struct fakeInput final : Input {
  std::map<infohash::T, fakeTorrent> torrents;
  std::int64_t capacity = 0;
  bool capped = false;
  std::int64_t maxUnverified = 0;
  std::pair<std::int64_t, bool> Capacity() const override { return {capacity, capped}; }
  std::int64_t MaxUnverifiedBytes() const override { return maxUnverified; }
  const request_strategy::Torrent& Torrent(const infohash::T& h) const override { return torrents.at(h); }
};

struct walked {
  infohash::T ih;
  int index;
  friend bool operator==(const walked&, const walked&) = default;
};

// Keeps the pieces in the order the callback receives them, so comparing with a vector checks the
// sequence as well as the selection.
std::vector<walked> walk(const Input& in, const PieceRequestOrder& order) {
  std::vector<walked> out;
  GetRequestablePieces(in, order, [&](const infohash::T& h, int i, const PieceRequestOrderState&) {
    out.push_back({h, i});
  });
  return out;
}

std::vector<PieceRequestOrderKey> scan(const PieceRequestOrder& order) {
  std::vector<PieceRequestOrderKey> out;
  order.tree().Scan([&](const pieceRequestOrderItem& item) {
    out.push_back(item.key);
    // Returning false here would end the scan after the first item.
    return true;
  });
  return out;
}

TEST(PieceOrder, KeysDecideInTurn) {
  using P = PiecePriority;
  struct Case {
    const char* name;
    pieceRequestOrderItem first, second;
  };
  // An item reads {{index, info hash}, {availability, priority, partial}}. The expected winner is
  // given worse values in later keys: in the first row High wins despite availability 9 against 0,
  // not being partial, and the higher index and hash. A comparison that took the keys in another
  // order would fail.
  const Case cases[] = {
      {"higher priority first", {{9, ih(9)}, {9, P::High, false}}, {{0, ih(0)}, {0, P::Normal, true}}},
      {"partial first", {{9, ih(9)}, {9, P::Normal, true}}, {{0, ih(0)}, {0, P::Normal, false}}},
      {"rarer first", {{9, ih(9)}, {1, P::Normal, false}}, {{0, ih(0)}, {2, P::Normal, false}}},
      {"lower index first", {{1, ih(9)}, {2, P::Normal, false}}, {{2, ih(0)}, {2, P::Normal, false}}},
      {"lower info hash first", {{1, ih(1)}, {2, P::Now, false}}, {{1, ih(2)}, {2, P::Now, false}}},
  };
  for (const auto& c : cases) {
    // Both directions are checked, because a sorted tree needs a comparison that reverses when its
    // arguments are swapped.
    EXPECT_EQ(pieceOrderCompare(c.first, c.second), -1) << c.name;
    EXPECT_EQ(pieceOrderCompare(c.second, c.first), 1) << c.name;
    EXPECT_TRUE(c.first.Less(c.second)) << c.name;
    EXPECT_FALSE(c.second.Less(c.first)) << c.name;
  }
  const pieceRequestOrderItem same{{3, ih(3)}, {1, P::Normal, false}};
  EXPECT_EQ(pieceOrderCompare(same, same), 0);
}

TEST(PieceRequestOrder, AddUpdateDeleteKeepTreeAndKeysTogether) {
  PieceRequestOrder order(4);
  const PieceRequestOrderKey a{0, ih(1)}, b{1, ih(1)};
  // Add returns the state the key had before, so a new key yields an empty result.
  EXPECT_FALSE(order.Add(a, {2, PiecePriority::Normal, false}));
  EXPECT_FALSE(order.Add(b, {1, PiecePriority::Normal, false}));
  EXPECT_EQ(scan(order), (std::vector{b, a}));  // b is rarer

  // An unchanged state is a no-op that reports the old state.
  const auto same = order.Add(b, {1, PiecePriority::Normal, false});
  ASSERT_TRUE(same);
  EXPECT_EQ(same->Availability, 1);
  EXPECT_EQ(order.Len(), 2u);

  // Raising b's availability moves it behind a.
  const auto old = order.Update(b, {3, PiecePriority::Normal, false});
  ASSERT_TRUE(old);
  EXPECT_EQ(old->Availability, 1);
  EXPECT_EQ(scan(order), (std::vector{a, b}));
  EXPECT_EQ(order.state(b)->Availability, 3);

  // Delete tells whether the key was a member, so repeating it is harmless and returns false.
  EXPECT_TRUE(order.Delete(a));
  EXPECT_FALSE(order.Delete(a));
  EXPECT_EQ(scan(order), (std::vector{b}));
  EXPECT_EQ(order.Len(), 1u);
}

TEST(PieceRequestOrderDeathTest, UpdateOfNonMemberIsAnInternalError) {
  PieceRequestOrder order;
  // The order is empty, so any key is a non-member. EXPECT_DEATH runs the statement in a child
  // process and matches the text against its error output.
  EXPECT_DEATH(order.Update({0, ih(1)}, {}), "key should have been added already");
}

TEST(PieceRequestOrder, ScanStopsWhenAsked) {
  PieceRequestOrder order;
  for (int i = 0; i < 5; ++i) order.Add({i, ih(1)}, {});
  int seen = 0;
  // The callback returns true for the first item and false for the second, so three of the five
  // are never visited.
  order.tree().Scan([&](const pieceRequestOrderItem&) { return ++seen < 2; });
  EXPECT_EQ(seen, 2);
}

// Four pieces of one torrent, piece i with availability i; piece 1 is complete.
struct walkFixture {
  fakeInput in;
  PieceRequestOrder order;
  walkFixture() {
    auto& t = in.torrents[ih(1)];
    for (int i = 0; i < 4; ++i) {
      t.pieces[i] = fakePiece{};
      order.Add({i, ih(1)}, {i, PiecePriority::Normal, false});
    }
    // Only the piece changes; its key stays in the order, so the walk still meets it between
    // pieces 0 and 2.
    t.pieces[1].pending = 0;
  }
};

TEST(GetRequestablePieces, Budgets) {
  struct Case {
    const char* name;
    bool capped;
    std::int64_t capacity;
    std::int64_t maxUnverified;
    std::vector<int> want;
  };
  // Pieces are 100 bytes. With 300 of storage, pieces 0, 1 and 2 use it up and piece 3 no longer
  // fits; piece 1 is complete, so only 0 and 2 are reported. The unverified limit isn't spent on
  // piece 1: 200 covers both 0 and 2.
  const Case cases[] = {
      {"no budgets: every wanted piece, complete one skipped", false, 0, 0, {0, 2, 3}},
      {"storage below one piece: nothing", true, 99, 0, {}},
      {"storage of exactly one piece: the first", true, 100, 0, {0}},
      {"the complete piece still spends storage", true, 300, 0, {0, 2}},
      {"unverified limit below one piece: nothing", false, 0, 99, {}},
      {"unverified limit of two pieces: two", false, 0, 200, {0, 2}},
      {"both budgets, storage tighter", true, 200, 1000, {0}},
  };
  for (const auto& c : cases) {
    walkFixture f;
    f.in.capped = c.capped;
    f.in.capacity = c.capacity;
    f.in.maxUnverified = c.maxUnverified;
    std::vector<walked> want;
    for (int i : c.want) want.push_back({ih(1), i});
    EXPECT_EQ(walk(f.in, f.order), want) << c.name;
  }
}

TEST(GetRequestablePieces, UnrequestablePiecesAreSkippedAndReportedStateIsTheOrders) {
  walkFixture f;
  // The piece still has a pending chunk, so Request() alone rules it out.
  f.in.torrents[ih(1)].pieces[0].request = false;
  std::vector<std::pair<int, std::int64_t>> got;
  GetRequestablePieces(f.in, f.order, [&](const infohash::T&, int i, const PieceRequestOrderState& s) {
    got.emplace_back(i, s.Availability);
  });
  // The fixture gives piece i availability i, hence the equal pairs; piece 1 is absent because it
  // is complete.
  EXPECT_EQ(got, (std::vector<std::pair<int, std::int64_t>>{{2, 2}, {3, 3}}));
}

TEST(GetRequestablePieces, SharedOrderWalksTorrentsInOneGlobalOrder) {
  fakeInput in;
  PieceRequestOrder order;
  // Hash 2 is added before hash 1, so insertion order can't produce the expected result by
  // accident.
  for (std::uint8_t h : {2, 1}) {
    auto& t = in.torrents[ih(h)];
    for (int i = 0; i < 2; ++i) {
      t.pieces[i] = fakePiece{};
      order.Add({i, ih(h)}, {1, PiecePriority::Normal, false});
    }
  }
  // A rarer piece of the second torrent goes first; equal ones by index, then info hash.
  order.Update({1, ih(2)}, {0, PiecePriority::Normal, false});
  EXPECT_EQ(walk(in, order), (std::vector<walked>{{ih(2), 1}, {ih(1), 0}, {ih(2), 0}, {ih(1), 1}}));
  in.capped = true;
  // Both torrents draw on one storage budget: two pieces of 100 leave 50, too little for a third.
  // Separate budgets of 250 would have let all four through.
  in.capacity = 250;
  EXPECT_EQ(walk(in, order), (std::vector<walked>{{ih(2), 1}, {ih(1), 0}}));
}

}  // namespace
}  // namespace torrent::request_strategy
