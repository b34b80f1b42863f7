#pragma once
// The machine's interface addresses, each with the mask of its network.

#include <functional>
#include <vector>

#include "base/error.h"
#include "p2p/netutil/ip.h"

namespace ostrim::p2p::nat {

// Every IP address of every interface (the interface's own address with its network's mask),
// interfaces in index order.
Result<std::vector<netutil::IPNet>> InterfaceAddrs();

// Where the back ends learn the interface addresses; tests give fixed ones.
using InterfaceAddrsFunc = std::function<Result<std::vector<netutil::IPNet>>()>;

}  // namespace ostrim::p2p::nat
