/*
 * Provides a scheme whose check ignores both record and signature, and the map that pairs it with
 * V4ID, so that a record's own "id" entry picks which of the two judges it.
 */
#include "p2p/enode/null_scheme.h"

#include <memory>

#include "p2p/enode/id.h"
#include "p2p/enode/idscheme.h"

namespace ostrim::p2p::enode {

Error NullID::Verify(const enr::Record&, std::span<const std::uint8_t>) const { return Error(); }

std::vector<std::uint8_t> NullID::NodeAddr(const enr::Record& r) const {
  ID loaded;
  if (r.Load(enr::WithEntry("nulladdr", loaded))) return ID().Bytes();
  return loaded.Bytes();
}

const enr::SchemeMap& testSchemes() {
  static const enr::SchemeMap m(enr::SchemeMap::Map{
      {"v4", std::make_shared<V4ID>()},
      {"null", std::make_shared<NullID>()},
  });
  return m;
}

}  // namespace ostrim::p2p::enode
