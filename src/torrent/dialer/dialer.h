#pragma once
// A way to open outgoing connections.

#include <memory>
#include <string>
#include <string_view>

#include "base/context.h"
#include "torrent/net/conn.h"

namespace torrent::dialer {

class T {
 public:
  virtual ~T() = default;
  virtual net::Result<net::ConnPtr> Dial(const ostrim::Context& ctx, std::string_view addr) = 0;
  // The network name under which its connections are recorded.
  virtual std::string DialerNetwork() const = 0;
};

using Ptr = std::shared_ptr<T>;

}  // namespace torrent::dialer
