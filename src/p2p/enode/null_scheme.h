#pragma once
// The identity scheme "null", for tests: it accepts every record as validly signed and takes the
// node address from the record itself. Nothing that handles records from other nodes may use it
// or testSchemes(); those go through knownSchemes() (idscheme.h).

#include <cstdint>
#include <span>
#include <vector>

#include "base/error.h"
#include "p2p/enr/record.h"

namespace ostrim::p2p::enode {

class NullID final : public enr::IdentityScheme {
 public:
  // Always nil.
  Error Verify(const enr::Record& r, std::span<const std::uint8_t> sig) const override;
  // The "nulladdr" entry read as an ID; 32 zero bytes when it is missing or malformed.
  std::vector<std::uint8_t> NodeAddr(const enr::Record& r) const override;
};

// "v4" and "null", for tests only.
const enr::SchemeMap& testSchemes();

}  // namespace ostrim::p2p::enode
