#pragma once
// KRPC: the bencoded query, response and error messages that DHT nodes exchange over UDP, and the
// compact forms of node and peer addresses they carry. Decoding takes one datagram from anyone:
// every field is checked for type and length, and a message that does not fit is refused whole.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "torrent/net/ip.h"

namespace torrent::dht {

using ostrim::Error;
template <class T>
using Result = ostrim::Result<T>;

using Id = std::array<std::uint8_t, 20>;

struct NodeAddr {
  net::IP ip;
  std::uint16_t port = 0;
  friend bool operator==(const NodeAddr& a, const NodeAddr& b) { return a.port == b.port && net::ipEqual(a.ip, b.ip); }
  // "ip:port", the IP bracketed when it holds a colon.
  std::string String() const;
  // 16-byte IP and port: a key that treats an IPv4 address and its mapped form alike.
  std::array<std::uint8_t, 18> Key() const;
};

struct NodeInfo {
  Id ID{};
  NodeAddr Addr;
};

struct MsgArgs {
  Id ID{};
  std::optional<Id> Target;
  std::optional<Id> InfoHash;
  std::optional<std::string> Token;
  std::optional<std::int64_t> Port;
  bool ImpliedPort = false;
  // "n4", "n6": which address families of nodes the querier wants.
  std::vector<std::string> Want;
};

struct Return {
  Id ID{};
  std::vector<NodeInfo> Nodes;
  std::vector<NodeInfo> Nodes6;
  std::vector<NodeAddr> Values;
  std::optional<std::string> Token;
};

struct KrpcError {
  std::int64_t Code = 0;
  std::string Msg;
};

inline constexpr std::int64_t ErrorCodeGeneric = 201;
inline constexpr std::int64_t ErrorCodeProtocol = 203;
inline constexpr std::int64_t ErrorCodeMethodUnknown = 204;

struct Msg {
  std::string T;  // transaction id
  std::string Y;  // "q", "r" or "e"
  std::string Q;  // the method of a query
  std::optional<MsgArgs> A;
  std::optional<Return> R;
  std::optional<KrpcError> E;
  // The address the sender saw this message's recipient at.
  std::optional<NodeAddr> IP;
  bool ReadOnly = false;
};

// Longest transaction id accepted: ids are echoed back, and nobody needs more than a few bytes.
inline constexpr std::size_t MaxTransactionIdLen = 32;
// Longest token accepted or echoed.
inline constexpr std::size_t MaxTokenLen = 64;
// Deepest nesting a message can need (dict, list, string).
inline constexpr int MaxMsgDepth = 4;

Result<Msg> DecodeMsg(std::span<const std::uint8_t> data);
std::vector<std::uint8_t> EncodeMsg(const Msg& m);

// Compact forms: 4 or 16 address bytes then the port, big-endian.
std::string CompactAddr(const NodeAddr& a);
std::optional<NodeAddr> ParseCompactAddr(std::string_view b);
// Node entries of 26 (IPv4) or 38 (IPv6) bytes, concatenated. Entries of the other family are
// skipped when encoding.
std::string CompactNodes(std::span<const NodeInfo> nodes, bool v6);
std::optional<std::vector<NodeInfo>> ParseCompactNodes(std::string_view b, bool v6);

}  // namespace torrent::dht
