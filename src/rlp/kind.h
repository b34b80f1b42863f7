#pragma once
// The kinds of RLP items.

#include <string>
#include <string_view>

namespace ostrim {
class FmtState;
}

namespace ostrim::rlp {

enum class Kind : int {
  Byte = 0,    // a single byte 0x00..0x7F that is its own encoding
  String = 1,
  List = 2,
};

// "Byte", "String", "List", or "Unknown(n)".
std::string KindString(Kind k);
void goFormat(FmtState& s, Kind k);

}  // namespace ostrim::rlp
