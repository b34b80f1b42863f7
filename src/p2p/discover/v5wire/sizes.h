#pragma once
// The fixed-layout parts of a discovery v5 packet and their encoded sizes. Fields go on the wire
// back to back in big-endian order, so a part's size is the sum of its fields' sizes, never the
// C++ object size (which may hold padding).

#include <array>
#include <cstddef>
#include <cstdint>

#include <boost/describe/members.hpp>
#include <boost/mp11/algorithm.hpp>

#include "p2p/enode/id.h"

namespace ostrim::p2p::discover::v5wire {

using Nonce = std::array<std::uint8_t, 12>;

// The unmasked head of every packet.
struct StaticHeader {
  std::array<std::uint8_t, 6> ProtocolID{};
  std::uint16_t Version = 0;
  std::uint8_t Flag = 0;
  v5wire::Nonce Nonce{};
  std::uint16_t AuthSize = 0;
};
BOOST_DESCRIBE_STRUCT(StaticHeader, (), (ProtocolID, Version, Flag, Nonce, AuthSize))

struct whoareyouAuthData {
  std::array<std::uint8_t, 16> IDNonce{};
  std::uint64_t RecordSeq = 0;
};
BOOST_DESCRIBE_STRUCT(whoareyouAuthData, (), (IDNonce, RecordSeq))

// The fixed start of a handshake's auth data; the signature and the key follow.
struct handshakeAuthDataHead {
  enode::ID SrcID;
  std::uint8_t SigSize = 0;
  std::uint8_t PubkeySize = 0;
};
BOOST_DESCRIBE_STRUCT(handshakeAuthDataHead, (), (SrcID, SigSize, PubkeySize))

struct messageAuthData {
  enode::ID SrcID;
};
BOOST_DESCRIBE_STRUCT(messageAuthData, (), (SrcID))

// The sum of the field sizes of a described record of fixed-size fields.
template <class T>
constexpr std::size_t packedSize() {
  std::size_t n = 0;
  boost::mp11::mp_for_each<boost::describe::describe_members<T, boost::describe::mod_public>>(
      [&](auto d) { n += sizeof(std::remove_cvref_t<decltype(T{}.*d.pointer)>); });
  return n;
}

inline constexpr std::size_t sizeofMaskingIV = 16;
inline constexpr std::size_t staticHeaderSize = packedSize<StaticHeader>();
inline constexpr std::size_t whoareyouAuthSize = packedSize<whoareyouAuthData>();
inline constexpr std::size_t handshakeAuthHeadSize = packedSize<handshakeAuthDataHead>();
inline constexpr std::size_t messageAuthSize = packedSize<messageAuthData>();
inline constexpr std::size_t staticPacketSize = staticHeaderSize + sizeofMaskingIV;

static_assert(sizeof(enode::ID) == enode::ID::kLength, "an ID is its bytes and nothing more");

}  // namespace ostrim::p2p::discover::v5wire
