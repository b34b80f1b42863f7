#pragma once
// Session descriptions for a peer connection that carries data channels only: one application
// section, ICE credentials, the DTLS fingerprint and role, the SCTP port and every candidate inline.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace torrent::webtorrent::sdp {

using ostrim::Error;
template <class T>
using Result = ostrim::Result<T>;

// Descriptions longer than this are refused before parsing.
inline constexpr std::size_t MaxDescriptionLen = 64 * 1024;
// Candidates kept from one description; a peer has no use for more.
inline constexpr std::size_t MaxCandidates = 32;
// What we accept in one data-channel message, as we advertise it.
inline constexpr std::uint64_t LocalMaxMessageSize = 256 * 1024;

// a=setup: who starts the DTLS handshake.
enum class Setup { ActPass, Active, Passive };

struct Candidate {
  std::string foundation;
  std::uint32_t component = 1;
  std::uint32_t priority = 0;
  std::string address;  // numeric IPv4 or IPv6
  std::uint16_t port = 0;
  std::string type;  // host, srflx, prflx, relay
};

struct Description {
  std::string iceUfrag;
  std::string icePwd;
  std::array<std::uint8_t, 32> fingerprint{};  // sha-256 of the DTLS certificate
  Setup setup = Setup::ActPass;
  std::uint16_t sctpPort = 5000;
  // 0: the peer takes messages of any size.
  std::uint64_t maxMessageSize = 65536;
  std::string mid = "0";
  // The older form ("DTLS/SCTP 5000" with a=sctpmap) some peers still write; an answer mirrors it.
  bool legacySctpMap = false;
  std::vector<Candidate> candidates;
};

Result<Description> Parse(std::string_view text);
std::string Write(const Description& d);

// "AB:CD:..." as written after "a=fingerprint:sha-256 ".
std::string FingerprintText(const std::array<std::uint8_t, 32>& fp);

}  // namespace torrent::webtorrent::sdp
