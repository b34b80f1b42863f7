/*
 * Exercises the encoding of DHT messages in both directions. Valid messages are decoded and
 * compared field by field, or encoded and decoded again, while a table of malformed ones must each
 * yield an error instead of a message. The compact node lists carried inside answers are also
 * checked on their own, for size, byte order and address family.
 */
#include "torrent/dht/krpc.h"

#include <gtest/gtest.h>

namespace torrent::dht {
namespace {

// Only a view: the string must outlive its use. A temporary passed directly inside a DecodeMsg
// call lives until that call has returned.
std::span<const std::uint8_t> bytes(std::string_view s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

Id idOf(char c) {
  Id id;
  id.fill(static_cast<std::uint8_t>(c));
  return id;
}

TEST(Krpc, QueryRoundTripsByteForByte) {
  // The get_peers example exchange, as other nodes put it on the wire.
  const std::string wire =
      "d1:ad2:id20:abcdefghij01234567899:info_hash20:mnopqrstuvwxyz123456e1:q9:get_peers1:t2:aa1:y1:qe";
  auto m = DecodeMsg(bytes(wire));
  ASSERT_TRUE(m) << m.error().message();
  EXPECT_EQ(m->Y, "q");
  EXPECT_EQ(m->Q, "get_peers");
  EXPECT_EQ(m->T, "aa");
  // Both the arguments and the hash within them are optional, so they are checked before being
  // dereferenced.
  ASSERT_TRUE(m->A && m->A->InfoHash);
  EXPECT_EQ(std::string(m->A->InfoHash->begin(), m->A->InfoHash->end()), "mnopqrstuvwxyz123456");
  const auto out = EncodeMsg(*m);
  // Exact equality is possible because bencoded dictionaries have their keys in sorted order, here
  // a, q, t, y, leaving one valid spelling.
  EXPECT_EQ(std::string(out.begin(), out.end()), wire);
}

TEST(Krpc, ResponseWithNodesValuesTokenAndIp) {
  Msg m;
  m.T = "xy";
  m.Y = "r";
  m.IP = NodeAddr{*net::ParseIP("10.0.0.7"), 6881};
  Return r;
  r.ID = idOf('a');
  // 65535 is the largest port that fits the two bytes of a compact address, so a signed or
  // narrowed conversion would show up here.
  r.Nodes = {{idOf('b'), {*net::ParseIP("1.2.3.4"), 1000}}, {idOf('c'), {*net::ParseIP("5.6.7.8"), 65535}}};
  r.Nodes6 = {{idOf('d'), {*net::ParseIP("2001:db8::1"), 7}}};
  // Unlike nodes, which are split by family into two lists, values mixes IPv4 and IPv6 entries and
  // has to keep their order.
  r.Values = {{*net::ParseIP("9.9.9.9"), 80}, {*net::ParseIP("2001:db8::2"), 81}};
  r.Token = "tok";
  m.R = r;
  auto back = DecodeMsg(EncodeMsg(m));
  ASSERT_TRUE(back) << back.error().message();
  ASSERT_TRUE(back->R && back->IP);
  EXPECT_EQ(*back->IP, *m.IP);
  EXPECT_EQ(back->R->ID, r.ID);
  ASSERT_EQ(back->R->Nodes.size(), 2u);
  EXPECT_EQ(back->R->Nodes[1].Addr, r.Nodes[1].Addr);
  EXPECT_EQ(back->R->Nodes[1].ID, idOf('c'));
  ASSERT_EQ(back->R->Nodes6.size(), 1u);
  EXPECT_EQ(back->R->Nodes6[0].Addr, r.Nodes6[0].Addr);
  EXPECT_EQ(back->R->Values, r.Values);
  EXPECT_EQ(back->R->Token, "tok");
}

TEST(Krpc, ErrorMessage) {
  auto m = DecodeMsg(bytes("d1:eli201e23:A Generic Error Ocurrede1:t2:aa1:y1:ee"));
  ASSERT_TRUE(m && m->E);
  EXPECT_EQ(m->E->Code, 201);
  EXPECT_EQ(m->E->Msg, "A Generic Error Ocurred");
}

TEST(Krpc, HostileInputIsRefused) {
  // A key and its value without the surrounding dictionary, to be spliced in after "d1:ad" or
  // "d1:rd". That keeps the rest of a message well formed, so a case fails for the reason it
  // names.
  const std::string id = "2:id20:abcdefghij0123456789";
  // 40000 is 1538 entries of 26 bytes with 12 bytes left over, so the list is large and also of a
  // wrong size.
  const std::string huge(40000, 'x');
  const struct {
    const char* name;
    std::string wire;
  } cases[] = {
      {"empty", ""},
      {"not bencode", "hello"},
      {"truncated", "d1:t2:aa1:y1:q"},
      {"not a dict", "li1ei2ee"},
      {"no transaction id", "d1:y1:qe"},
      {"transaction id not a string", "d1:ti5e1:y1:qe"},
      {"transaction id too long", "d1:t40:" + std::string(40, 't') + "1:y1:re"},
      {"unknown type", "d1:t2:aa1:y1:ze"},
      {"query without method", "d1:ad" + id + "e1:t2:aa1:y1:qe"},
      {"query without args", "d1:q4:ping1:t2:aa1:y1:qe"},
      {"args not a dict", "d1:ali1ee1:q4:ping1:t2:aa1:y1:qe"},
      {"id too short", "d1:ad2:id3:abce1:q4:ping1:t2:aa1:y1:qe"},
      {"id an integer", "d1:ad2:idi5ee1:q4:ping1:t2:aa1:y1:qe"},
      {"target of 19 bytes", "d1:ad" + id + "6:target19:0123456789012345678e1:q9:find_node1:t2:aa1:y1:qe"},
      {"port a string", "d1:ad" + id + "4:port2:80e1:q13:announce_peer1:t2:aa1:y1:qe"},
      {"want not a list", "d1:ad" + id + "4:want2:n4e1:q4:ping1:t2:aa1:y1:qe"},
      {"response without body", "d1:t2:aa1:y1:re"},
      {"nodes not a multiple of 26", "d1:rd" + id + "5:nodes25:" + std::string(25, 'n') + "e1:t2:aa1:y1:re"},
      {"nodes a list", "d1:rd" + id + "5:nodesle" + "e1:t2:aa1:y1:re"},
      {"values not a list", "d1:rd" + id + "6:values6:abcdefe1:t2:aa1:y1:re"},
      {"value an integer", "d1:rd" + id + "6:valuesli5eee1:t2:aa1:y1:re"},
      {"token too long", "d1:rd" + id + "5:token100:" + std::string(100, 'k') + "e1:t2:aa1:y1:re"},
      {"error not a list", "d1:e3:bad1:t2:aa1:y1:ee"},
      {"error too short", "d1:eli201ee1:t2:aa1:y1:ee"},
      {"nested too deep", "d1:ad" + id + "4:wantllll2:n4eeeee1:q4:ping1:t2:aa1:y1:qe"},
      {"trailing bytes", "d1:t2:aa1:y1:eee"},
      {"length beyond the datagram", "d1:t2:aa1:y1:r1:rd2:id99999999:abce"},
      {"huge nodes list of the wrong size", "d1:rd" + id + "5:nodes40000:" + huge + "e1:t2:aa1:y1:re"},
  };
  for (const auto& c : cases) EXPECT_FALSE(DecodeMsg(bytes(c.wire))) << c.name;
}

TEST(Krpc, OddValuesAreSkippedAndWantIsBounded) {
  // A values entry of the wrong size says nothing usable, but the rest of the answer stands.
  const std::string wire = std::string("d1:rd2:id20:abcdefghij01234567896:valuesl6:\x01\x02\x03\x04", 47) +
                           std::string("\x00\x50", 2) + "3:abcee1:t2:aa1:y1:re";
  // The pieces of wire carry explicit lengths, 47 and 2, because the port's high byte is zero and
  // a plain C string would end there.
  auto m = DecodeMsg(bytes(wire));
  ASSERT_TRUE(m) << m.error().message();
  ASSERT_EQ(m->R->Values.size(), 1u);
  // Four address bytes and then the port, high byte first: 0x00 0x50 is 80. The three-byte "abc"
  // after it is the entry that gets dropped.
  EXPECT_EQ(m->R->Values[0].String(), "1.2.3.4:80");
  auto q = DecodeMsg(bytes("d1:ad2:id20:abcdefghij01234567894:wantl2:n42:n62:n42:n4ee1:q4:ping1:t2:aa1:y1:qe"));
  ASSERT_TRUE(q);
  // The list has four entries, n4, n6, n4 and n4, and only two are kept, so repeats cannot make it
  // grow.
  EXPECT_EQ(q->A->Want.size(), 2u);
}

TEST(Krpc, CompactNodes) {
  const std::vector<NodeInfo> nodes = {{idOf('x'), {*net::ParseIP("127.0.0.1"), 6881}},
                                       {idOf('y'), {*net::ParseIP("::1"), 6882}}};
  // The flag selects the family: false takes only the IPv4 node and true only the IPv6 one, so
  // each result holds a single entry.
  const auto v4 = CompactNodes(nodes, false);
  ASSERT_EQ(v4.size(), 26u);
  // After the 20 id bytes come four of address and two of port, 26 in all; 0x1ae1 is 6881.
  EXPECT_EQ(v4.substr(20), std::string("\x7f\x00\x00\x01\x1a\xe1", 6));
  const auto back = ParseCompactNodes(v4, false);
  ASSERT_TRUE(back && back->size() == 1);
  EXPECT_EQ((*back)[0].Addr, nodes[0].Addr);
  // An IPv6 entry is 20 + 16 + 2 bytes.
  EXPECT_EQ(CompactNodes(nodes, true).size(), 38u);
  // Dropping one byte leaves 25, which is no whole number of entries, so the list is refused as a
  // whole.
  EXPECT_FALSE(ParseCompactNodes(v4.substr(1), false));
}

}  // namespace
}  // namespace torrent::dht
