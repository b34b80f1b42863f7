/*
 * Encodes and decodes the dynamic value, choosing the form by what is held or by the kind of the
 * next item.
 */
#include "rlp/any.h"

#include "rlp/decode.h"
#include "rlp/encode.h"

namespace ostrim::rlp::detail {

Error writeAny(const Any& v, EncBuffer& b) {
  if (!v.holder_) {
    b.listEnd(b.list());
    return Error();
  }
  return v.holder_->encode(b);
}

Error decodeAny(Stream& s, Any& v) {
  auto [kind, size, err] = s.Kind();
  if (err) return err;
  // Elements are themselves Any, so nested lists become nested vectors. v is assigned only after
  // success and keeps its old value on error.
  if (kind == Kind::List) {
    std::vector<Any> list;
    if (Error e = decodeListSlice(s, list)) return e;
    v = Any(std::move(list));
    return Error();
  }
  auto b = s.Bytes();
  if (!b) return b.error();
  v = Any(std::move(*b));
  return Error();
}

}  // namespace ostrim::rlp::detail
