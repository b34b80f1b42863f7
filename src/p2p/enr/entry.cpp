/*
 * Codes the "id" entry as one RLP string; a read error is wrapped with the type's name and leaves
 * value untouched.
 */
#include "p2p/enr/entry.h"

namespace ostrim::p2p::enr {

namespace {
std::string idTypeName() { return "enr.ID"; }
}  // namespace

Error ID::EncodeRLP(rlp::Writer& w) const { return rlp::Encode(w, value); }

Error ID::DecodeRLP(rlp::Stream& s) {
  auto b = s.Bytes();
  if (!b) return rlp::wrapStreamError(b.error(), &idTypeName);
  value.assign(b->begin(), b->end());
  return Error();
}

}  // namespace ostrim::p2p::enr
