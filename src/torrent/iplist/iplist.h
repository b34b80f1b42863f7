#pragma once
// The IP block list as the engine consults it.

#include <cstddef>
#include <optional>
#include <string>

#include <boost/asio/ip/address.hpp>

namespace torrent::iplist {

using IP = boost::asio::ip::address;

// One blocked address range, both ends included.
struct Range {
  IP First;
  IP Last;
  std::string Description;

  // "%s-%s: %s".
  std::string String() const;
};

class Ranger {
 public:
  virtual ~Ranger() = default;
  // The range holding ip, if any.
  virtual std::optional<Range> Lookup(const IP& ip) const = 0;
  virtual std::size_t NumRanges() const = 0;
};

}  // namespace torrent::iplist
