/*
 * Converts between KRPC datagrams and Msg. DecodeMsg parses the bencoding under limits taken from
 * the datagram, reads the common fields, then hands the one section that the message type names to
 * its own decoder. Those decoders share small typed lookups that keep three outcomes apart:
 * absent, present, and present but malformed. EncodeMsg goes the other way and writes whichever
 * sections are set. The compact address functions serve both directions and fix the byte layout.
 */
#include "torrent/dht/krpc.h"

#include <algorithm>
#include <cstring>

#include "base/format.h"
#include "torrent/bencode/bencode.h"

namespace torrent::dht {
namespace {

using bencode::Value;
using Dict = Value::Dict;

Error malformed(std::string_view what) { return ostrim::NewError("malformed krpc message: " + std::string(what)); }

// Null means absent. The pointer borrows from d, so it must not outlive the decoded Value.
const Value* find(const Dict& d, std::string_view key) {
  const auto it = d.find(key);
  return it == d.end() ? nullptr : &it->second;
}

// A string entry: absent is fine (nullopt with no error), a wrong type is not.
Result<std::optional<std::string>> optString(const Dict& d, std::string_view key, std::size_t maxLen) {
  const Value* v = find(d, key);
  if (!v) return std::optional<std::string>();
  const std::string* s = v->AsString();
  if (!s) return std::unexpected(malformed(std::string(key) + " is not a string"));
  if (s->size() > maxLen) return std::unexpected(malformed(std::string(key) + " too long"));
  return std::optional<std::string>(*s);
}

// Exactly 20 bytes or absent: 21 bytes already fail in optString's limit, 19 fail the size check
// here, and that check is what makes the memcpy stay within the string.
Result<std::optional<Id>> optId(const Dict& d, std::string_view key) {
  auto s = optString(d, key, 20);
  if (!s) return std::unexpected(s.error());
  // The outer Result was tested above; this tests the optional inside it, which is empty when the
  // key is absent.
  if (!*s) return std::optional<Id>();
  if ((*s)->size() != 20) return std::unexpected(malformed(std::string(key) + " is not 20 bytes"));
  Id id;
  std::memcpy(id.data(), (*s)->data(), 20);
  return std::optional<Id>(id);
}

// Checks the type but not the range: a port of -1 or 70000 comes through as it is, so whoever
// narrows the value must check it first.
Result<std::optional<std::int64_t>> optInt(const Dict& d, std::string_view key) {
  const Value* v = find(d, key);
  if (!v) return std::optional<std::int64_t>();
  const std::int64_t* i = v->AsInt();
  if (!i) return std::unexpected(malformed(std::string(key) + " is not an integer"));
  return std::optional<std::int64_t>(*i);
}

Result<Id> requiredId(const Dict& d) {
  auto id = optId(d, "id");
  if (!id) return std::unexpected(id.error());
  if (!*id) return std::unexpected(malformed("no id"));
  return **id;
}

// Only the id is required here, whatever the method. The other arguments stay optional, so a query
// handler must test for the ones its method needs.
Result<MsgArgs> decodeArgs(const Value* v) {
  if (!v || !v->AsDict()) return std::unexpected(malformed("query without arguments"));
  const Dict& d = *v->AsDict();
  MsgArgs a;
  auto id = requiredId(d);
  if (!id) return std::unexpected(id.error());
  a.ID = *id;
  auto target = optId(d, "target");
  auto ih = optId(d, "info_hash");
  auto token = optString(d, "token", MaxTokenLen);
  auto port = optInt(d, "port");
  auto implied = optInt(d, "implied_port");
  if (!target) return std::unexpected(target.error());
  if (!ih) return std::unexpected(ih.error());
  if (!token) return std::unexpected(token.error());
  if (!port) return std::unexpected(port.error());
  if (!implied) return std::unexpected(implied.error());
  a.Target = *target;
  a.InfoHash = *ih;
  a.Token = *token;
  a.Port = *port;
  // Any nonzero integer counts as set, and an absent key as not set.
  a.ImpliedPort = implied->value_or(0) != 0;
  // Entries that are not two-byte strings are passed over without failing the query, so "n4",
  // "xyz", "n6" gives "n4" and "n6". The two letters themselves are not checked.
  if (const Value* want = find(d, "want")) {
    const auto* list = want->AsList();
    if (!list) return std::unexpected(malformed("want is not a list"));
    // Only two families exist; more entries say nothing more.
    for (const auto& w : *list) {
      if (const auto* s = w.AsString(); s && a.Want.size() < 2 && s->size() == 2) a.Want.push_back(*s);
    }
  }
  return a;
}

// Only the id is required. Node lists, values and token may each be missing, because the answers
// to different methods carry different parts.
Result<Return> decodeReturn(const Value* v) {
  if (!v || !v->AsDict()) return std::unexpected(malformed("response without values"));
  const Dict& d = *v->AsDict();
  Return r;
  auto id = requiredId(d);
  if (!id) return std::unexpected(id.error());
  r.ID = *id;
  for (const bool v6 : {false, true}) {
    // No datagram can carry more entries than its own length allows, so these lists are bounded.
    auto s = optString(d, v6 ? "nodes6" : "nodes", 1 << 16);
    if (!s) return std::unexpected(s.error());
    if (!*s) continue;
    auto nodes = ParseCompactNodes(**s, v6);
    // A node list of the wrong length refuses the whole message, unlike an odd entry in values:
    // the nodes are packed in one string, so a wrong length leaves no reliable entry boundaries.
    if (!nodes) return std::unexpected(malformed(v6 ? "bad nodes6" : "bad nodes"));
    (v6 ? r.Nodes6 : r.Nodes) = std::move(*nodes);
  }
  if (const Value* values = find(d, "values")) {
    const auto* list = values->AsList();
    if (!list) return std::unexpected(malformed("values is not a list"));
    for (const auto& e : *list) {
      const auto* s = e.AsString();
      if (!s) return std::unexpected(malformed("value is not a string"));
      // Other clients' odd entries are skipped rather than failing the whole answer.
      if (auto a = ParseCompactAddr(*s)) r.Values.push_back(*a);
    }
  }
  auto token = optString(d, "token", MaxTokenLen);
  if (!token) return std::unexpected(token.error());
  r.Token = *token;
  return r;
}

// Expects a list of code and text. Entries after the second are ignored, and a long text is cut to
// 256 bytes instead of being refused.
Result<KrpcError> decodeError(const Value* v) {
  const auto* list = v ? v->AsList() : nullptr;
  if (!list || list->size() < 2) return std::unexpected(malformed("bad error"));
  const auto* code = (*list)[0].AsInt();
  const auto* text = (*list)[1].AsString();
  if (!code || !text) return std::unexpected(malformed("bad error"));
  return KrpcError{*code, text->substr(0, 256)};
}

// Network byte order whatever the host's: 6881 is 0x1ae1 and goes out as 0x1a, 0xe1.
void putU16(std::string& out, std::uint16_t v) {
  out.push_back(static_cast<char>(v >> 8));
  out.push_back(static_cast<char>(v & 0xff));
}

// The explicit length matters, as an id is raw bytes and may hold zeros.
std::string str(const Id& id) { return std::string(reinterpret_cast<const char*>(id.data()), id.size()); }

}  // namespace

std::string NodeAddr::String() const { return net::JoinHostPort(net::ipString(ip), std::to_string(port)); }

// The IP fills bytes 0 to 15 and the port the last two, high byte first, so keys sort by address
// and then by port.
std::array<std::uint8_t, 18> NodeAddr::Key() const {
  std::array<std::uint8_t, 18> k{};
  const auto b = net::To16(ip).to_bytes();
  std::copy(b.begin(), b.end(), k.begin());
  k[16] = static_cast<std::uint8_t>(port >> 8);
  k[17] = static_cast<std::uint8_t>(port);
  return k;
}

// Nothing in the output names the family; a reader tells it from the length, 6 bytes for IPv4 and
// 18 for IPv6.
std::string CompactAddr(const NodeAddr& a) {
  std::string out;
  if (const auto v4 = net::To4(a.ip)) {
    const auto b = v4->to_bytes();
    out.assign(b.begin(), b.end());
  } else {
    const auto b = a.ip.to_v6().to_bytes();
    out.assign(b.begin(), b.end());
  }
  putU16(out, a.port);
  return out;
}

std::optional<NodeAddr> ParseCompactAddr(std::string_view b) {
  // Has to come before the arithmetic below: on an empty text, size() - 2 would wrap around to a
  // huge length.
  if (b.size() != 6 && b.size() != 18) return std::nullopt;
  const auto ip = net::IPFromBytes(
      std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(b.data()), b.size() - 2));
  if (!ip) return std::nullopt;
  // Through uint8_t first, because a plain char may be signed and a byte such as 0xe1 would then
  // spread its sign over the high byte.
  const auto hi = static_cast<std::uint8_t>(b[b.size() - 2]);
  const auto lo = static_cast<std::uint8_t>(b[b.size() - 1]);
  return NodeAddr{*ip, static_cast<std::uint16_t>(hi << 8 | lo)};
}

std::string CompactNodes(std::span<const NodeInfo> nodes, bool v6) {
  std::string out;
  for (const auto& n : nodes) {
    const bool isV4 = net::To4(n.Addr.ip).has_value();
    // Equal flags mean the wrong family: an IPv4 node when v6 is asked for, or an IPv6 node when
    // it is not.
    if (isV4 == v6) continue;
    out += str(n.ID);
    out += CompactAddr(n.Addr);
  }
  return out;
}

std::optional<std::vector<NodeInfo>> ParseCompactNodes(std::string_view b, bool v6) {
  // A 20-byte id plus a compact address of 18 or 6 bytes.
  const std::size_t entry = v6 ? 38 : 26;
  // 52 bytes of IPv4 entries make two nodes, 53 are refused. An empty text passes and gives an
  // empty list, not nullopt.
  if (b.size() % entry != 0) return std::nullopt;
  std::vector<NodeInfo> out;
  out.reserve(b.size() / entry);
  for (std::size_t i = 0; i < b.size(); i += entry) {
    NodeInfo n;
    std::memcpy(n.ID.data(), b.data() + i, 20);
    auto a = ParseCompactAddr(b.substr(i + 20, entry - 20));
    if (!a) return std::nullopt;
    n.Addr = *a;
    out.push_back(n);
  }
  return out;
}

// On success exactly one of A, R and E is set, the one that Y names, so a caller that has looked
// at Y can use the matching section.
Result<Msg> DecodeMsg(std::span<const std::uint8_t> data) {
  bencode::Decoder dec(data);
  dec.MaxDepth = MaxMsgDepth;
  // No string inside can be longer than the datagram, so a length prefix that promises more is
  // refused.
  dec.MaxStrLen = static_cast<std::int64_t>(data.size());
  Value v;
  if (Error err = dec.Decode(&v)) return std::unexpected(ostrim::Errorf("decoding krpc message: %w", err));
  // The dictionary must fill the datagram exactly.
  if (dec.UnreadLen() != 0) return std::unexpected(malformed("trailing bytes"));
  const Dict* d = v.AsDict();
  if (!d) return std::unexpected(malformed("not a dictionary"));
  Msg m;
  auto t = optString(*d, "t", MaxTransactionIdLen);
  auto y = optString(*d, "y", 1);
  if (!t) return std::unexpected(t.error());
  if (!y) return std::unexpected(y.error());
  if (!*t || !*y) return std::unexpected(malformed("no transaction id or type"));
  m.T = **t;
  m.Y = **y;
  // ip and ro are extras: a wrong type or length leaves them unset and the message still counts,
  // whereas a bad t or y refuses it.
  if (auto ip = optString(*d, "ip", 18); ip && *ip) m.IP = ParseCompactAddr(**ip);
  if (auto ro = optInt(*d, "ro"); ro && *ro) m.ReadOnly = **ro == 1;
  if (m.Y == "q") {
    auto q = optString(*d, "q", 64);
    if (!q) return std::unexpected(q.error());
    if (!*q) return std::unexpected(malformed("query without method"));
    m.Q = **q;
    auto a = decodeArgs(find(*d, "a"));
    if (!a) return std::unexpected(a.error());
    m.A = std::move(*a);
  } else if (m.Y == "r") {
    auto r = decodeReturn(find(*d, "r"));
    if (!r) return std::unexpected(r.error());
    m.R = std::move(*r);
  } else if (m.Y == "e") {
    auto e = decodeError(find(*d, "e"));
    if (!e) return std::unexpected(e.error());
    m.E = std::move(*e);
  } else {
    return std::unexpected(malformed("unknown message type"));
  }
  return m;
}

// Y is written as given and not compared with the sections, so the caller must set it to match the
// one it fills. Q goes out only together with A.
std::vector<std::uint8_t> EncodeMsg(const Msg& m) {
  Dict d;
  d["t"] = m.T;
  d["y"] = m.Y;
  if (m.IP) d["ip"] = CompactAddr(*m.IP);
  if (m.ReadOnly) d["ro"] = 1;
  if (m.A) {
    d["q"] = m.Q;
    Dict a;
    a["id"] = str(m.A->ID);
    if (m.A->Target) a["target"] = str(*m.A->Target);
    if (m.A->InfoHash) a["info_hash"] = str(*m.A->InfoHash);
    if (m.A->Token) a["token"] = *m.A->Token;
    if (m.A->Port) a["port"] = *m.A->Port;
    // False is expressed by leaving the key out, which decodeArgs reads back as false; ro works
    // the same way.
    if (m.A->ImpliedPort) a["implied_port"] = 1;
    if (!m.A->Want.empty()) {
      Value::List w;
      for (const auto& s : m.A->Want) w.emplace_back(s);
      a["want"] = std::move(w);
    }
    d["a"] = std::move(a);
  }
  if (m.R) {
    Dict r;
    r["id"] = str(m.R->ID);
    // Nodes of the other family in this list are dropped by CompactNodes, so IPv6 nodes must be
    // put in Nodes6 to be sent.
    if (!m.R->Nodes.empty()) r["nodes"] = CompactNodes(m.R->Nodes, false);
    if (!m.R->Nodes6.empty()) r["nodes6"] = CompactNodes(m.R->Nodes6, true);
    if (!m.R->Values.empty()) {
      Value::List vs;
      for (const auto& a : m.R->Values) vs.emplace_back(CompactAddr(a));
      r["values"] = std::move(vs);
    }
    if (m.R->Token) r["token"] = *m.R->Token;
    d["r"] = std::move(r);
  }
  if (m.E) d["e"] = Value::List{Value(m.E->Code), Value(m.E->Msg)};
  return bencode::MustMarshal(Value(std::move(d)));
}

}  // namespace torrent::dht
