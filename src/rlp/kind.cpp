/*
 * Names item kinds for messages; a value outside the enumeration, such as 7, gives "Unknown(7)"
 * instead of failing.
 */
#include "rlp/kind.h"

#include "base/format.h"

namespace ostrim::rlp {

std::string KindString(Kind k) {
  switch (k) {
    case Kind::Byte:
      return "Byte";
    case Kind::String:
      return "String";
    case Kind::List:
      return "List";
  }
  return Sprintf("Unknown(%d)", static_cast<int>(k));
}

void goFormat(FmtState& s, Kind k) { s.formatString(KindString(k)); }

}  // namespace ostrim::rlp
