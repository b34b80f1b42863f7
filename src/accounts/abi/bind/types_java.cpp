/*
 * Turns ABI types into Java type names, and into the name fragments used in accessors. Lists are
 * named by arrayBindingJava from the already converted element, and fixed lengths are dropped.
 * bindStructTypeJava registers tuples, which the plain and topic converters then expect to find.
 */
#include <re2/re2.h>

#include "accounts/abi/bind/bind.h"
#include "accounts/abi/bind/int_pattern.h"
#include "accounts/abi/bind/registry.h"
#include "base/format.h"

namespace ostrim::accounts::abi::bind {
namespace {

// Java lists of a type are separate classes named by the plural of the element's name.
std::string arrayBindingJava(const std::string& inner) {
  // Lists nest by applying this again: uint256[][] goes from BigInt to BigInts and then to
  // BigInts[].
  if (inner == "BigInt") return "BigInts";
  if (inner == "String") return "Strings";
  if (inner == "byte[]") return "Binaries";
  if (inner == "Address") return "Addresses";
  if (inner == "boolean") return "Bools";
  return inner + "[]";
}

}  // namespace

std::string bindBasicTypeJava(const abi::Type& kind) {
  switch (kind.T) {
    case abi::IntTy:
    case abi::UintTy: {
      std::string u, size;
      // A missing u or size leaves its string empty, so a signed type skips the unsigned case
      // below.
      if (!RE2::PartialMatch(kind.String(), intPattern(), &u, &size)) return "BigInt";
      // Java has no unsigned integers: every unsigned width needs a big integer.
      if (u == "u") return "BigInt";
      if (size == "8") return "byte";
      if (size == "16") return "short";
      if (size == "32") return "int";
      if (size == "64") return "long";
      return "BigInt";
    }
    case abi::BoolTy:
      return "boolean";
    case abi::StringTy:
      return "String";
    case abi::AddressTy:
      return "Address";
    case abi::FixedBytesTy:
    case abi::BytesTy:
      return "byte[]";
    case abi::FunctionTy:
      return "byte[24]";
    default:
      return kind.String();
  }
}

std::string bindTypeJava(const abi::Type& kind, StructRegistry& structs) {
  switch (kind.T) {
    case abi::TupleTy:
      return registeredStructName(kind, structs);
    case abi::ArrayTy:
    case abi::SliceTy:
      // Arrays and slices give the same text: int64[3] and int64[] both become long[].
      return arrayBindingJava(bindTypeJava(elementOf(kind), structs));
    default:
      return bindBasicTypeJava(kind);
  }
}

std::string bindTopicTypeJava(const abi::Type& kind, StructRegistry& structs) {
  std::string bound = bindTypeJava(kind, structs);
  // Lists of these types carry other names by now, such as Strings or Binaries, and pass
  // unchanged.
  if (bound == "String" || bound == "byte[]") bound = "Hash";
  return bound;
}

std::string bindStructTypeJava(const abi::Type& kind, StructRegistry& structs) {
  switch (kind.T) {
    case abi::TupleTy:
      // Field names start in lower case here, unlike in the Go structs, and unnamed tuples are
      // numbered as Class0, Class1 and so on.
      return registerTuple(kind, structs, &bindStructTypeJava, &decapitalise, "Class");
    case abi::ArrayTy:
    case abi::SliceTy:
      return arrayBindingJava(bindStructTypeJava(elementOf(kind), structs));
    default:
      return bindBasicTypeJava(kind);
  }
}

std::string namedTypeJava(const std::string& javaKind, const abi::Type& solKind) {
  if (javaKind == "byte[]") return "Binary";
  if (javaKind == "boolean") return "Bool";
  std::string u, size, array;
  // The ABI text is needed because the Java name has lost the width: uint64 is already BigInt, yet
  // must give Uint64. Types without an integer in their text, such as address, keep their Java
  // name.
  if (!RE2::PartialMatch(solKind.String(), intArrayPattern(), &u, &size, &array)) return javaKind;
  // Other widths keep the Java name too, so uint256 gives BigInt and uint256[] gives BigInts.
  if (size != "8" && size != "16" && size != "32" && size != "64") return javaKind;
  if (array.empty()) return capitalise(Sprintf("%sint%s", u, size));
  // A list takes a plural s, so uint64[] gives Uint64s.
  return capitalise(Sprintf("%sint%ss", u, size));
}

}  // namespace ostrim::accounts::abi::bind
