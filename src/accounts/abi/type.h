#pragma once
// The ABI type description the binding generator works from: kind, sizes, element and tuple
// members, and the canonical type text ("uint256", "bytes32", "address[]", "(uint8,string)").

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace ostrim::accounts::abi {

// Kinds of ABI types (Type::T).
enum : std::uint8_t {
  IntTy = 0,
  UintTy = 1,
  BoolTy = 2,
  StringTy = 3,
  SliceTy = 4,
  ArrayTy = 5,
  TupleTy = 6,
  AddressTy = 7,
  FixedBytesTy = 8,
  BytesTy = 9,
  HashTy = 10,
  FixedPointTy = 11,
  FunctionTy = 12,
};

struct Type {
  std::shared_ptr<const Type> Elem;  // element type of slices and arrays
  int Size = 0;                      // byte length of fixed bytes, length of fixed arrays
  std::uint8_t T = 0;                // the kind
  std::string stringKind;            // canonical type text

  std::string TupleRawName;                             // declared struct name, may be empty
  std::vector<std::shared_ptr<const Type>> TupleElems;  // member types, in order
  std::vector<std::string> TupleRawNames;               // member names as declared

  const std::string& String() const { return stringKind; }
};

}  // namespace ostrim::accounts::abi
