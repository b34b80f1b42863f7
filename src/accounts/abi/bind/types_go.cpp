/*
 * Turns ABI types into Go type text. Arrays and slices add their prefix and recurse into the
 * element, and the other non-tuple kinds end in bindBasicTypeGo. Tuples go two ways:
 * bindStructTypeGo registers them, while bindTypeGo and bindTopicTypeGo only look them up and so
 * must run later.
 */
#include <re2/re2.h>

#include "accounts/abi/bind/bind.h"
#include "accounts/abi/bind/int_pattern.h"
#include "accounts/abi/bind/registry.h"
#include "base/fatal.h"
#include "base/format.h"

namespace ostrim::accounts::abi::bind {

std::string bindBasicTypeGo(const abi::Type& kind) {
  switch (kind.T) {
    case abi::IntTy:
    case abi::UintTy: {
      std::string u, size;
      if (RE2::PartialMatch(kind.String(), intPattern(), &u, &size)) {
        // Only widths that Go has natively keep their name: uint64 stays uint64, but uint24 and
        // uint256 fall through to *big.Int.
        if (size == "8" || size == "16" || size == "32" || size == "64") {
          return Sprintf("%sint%s", u, size);
        }
      }
      return "*big.Int";
    }
    case abi::AddressTy:
      return "libcommon.Address";
    case abi::FixedBytesTy:
      return Sprintf("[%d]byte", kind.Size);
    case abi::BytesTy:
      return "[]byte";
    case abi::FunctionTy:
      return "[24]byte";
    default:
      return kind.String();
  }
}

std::string bindTypeGo(const abi::Type& kind, StructRegistry& structs) {
  switch (kind.T) {
    case abi::TupleTy:
      return registeredStructName(kind, structs);
    case abi::ArrayTy:
      // The outer dimension is written first, so a slice of uint8[3] becomes [][3]uint8.
      return Sprintf("[%d]", kind.Size) + bindTypeGo(elementOf(kind), structs);
    case abi::SliceTy:
      return "[]" + bindTypeGo(elementOf(kind), structs);
    default:
      return bindBasicTypeGo(kind);
  }
}

std::string bindTopicTypeGo(const abi::Type& kind, StructRegistry& structs) {
  // The whole text is compared below, so []string is left as it is.
  std::string bound = bindTypeGo(kind, structs);
  // Indexed parameters of dynamic type are stored in the log as their hash.
  if (bound == "string" || bound == "[]byte") bound = "libcommon.Hash";
  return bound;
}

std::string bindStructTypeGo(const abi::Type& kind, StructRegistry& structs) {
  switch (kind.T) {
    case abi::TupleTy:
      // Passing this function on as the member converter also registers tuples nested inside
      // members, arrays and slices.
      return registerTuple(kind, structs, &bindStructTypeGo, &abi::ToCamelCase, "Struct");
    case abi::ArrayTy:
      return Sprintf("[%d]", kind.Size) + bindStructTypeGo(elementOf(kind), structs);
    case abi::SliceTy:
      return "[]" + bindStructTypeGo(elementOf(kind), structs);
    default:
      return bindBasicTypeGo(kind);
  }
}

std::string namedTypeGo(const std::string&, const abi::Type&) {
  fatal("this shouldn't be needed");
}

}  // namespace ostrim::accounts::abi::bind
