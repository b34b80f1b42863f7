#pragma once
// The SSDP search (UPnP device architecture, section 1.3): an M-SEARCH datagram to the search
// address, and the answers that arrive within the search window.

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.h"
#include "base/error.h"
#include "p2p/netutil/ip.h"

namespace ostrim::p2p::nat {

struct SsdpAnswer {
  netutil::IP from;  // the address the answer came from
  std::string st;
  std::string location;
  std::string usn;
};

struct SsdpSearchOptions {
  // IPv4 "address:port" the search goes to: the SSDP multicast group on the LAN; tests point it
  // at a responder of their own.
  std::string address = "239.255.255.250:1900";
  // How long answers are collected; devices spread their answers over MX seconds.
  std::chrono::milliseconds window{2000};
  // Distinct locations kept, the first ones to answer.
  std::size_t maxAnswers = 16;
};

// The answers for the search target st, one per location, in order of arrival. Ends early (with
// what has arrived) when ctx ends.
Result<std::vector<SsdpAnswer>> SsdpSearch(const Context& ctx, std::string_view st,
                                           const SsdpSearchOptions& options);

// One answer datagram ("HTTP/1.1 200 OK" and its headers); none for anything else.
std::optional<SsdpAnswer> ParseSsdpAnswer(std::string_view datagram);

// The search datagram for st.
std::string SsdpSearchRequest(std::string_view hostPort, std::string_view st, int mx);

}  // namespace ostrim::p2p::nat
