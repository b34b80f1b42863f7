/*
 * Records which generated struct stands for each ABI tuple: registerTuple fills the registry
 * depth-first, registeredStructName only reads it, and both use the key from tupleIdentity.
 * Malformed tuples and failed lookups stop the process instead of returning an error.
 */
#include "accounts/abi/bind/registry.h"

#include "base/fatal.h"

namespace ostrim::accounts::abi::bind {

// Joining name and type text keeps apart tuples that share only one of the two.
std::string tupleIdentity(const abi::Type& kind) { return kind.TupleRawName + kind.String(); }

const std::string& registeredStructName(const abi::Type& kind, const StructRegistry& structs) {
  const auto it = structs.find(tupleIdentity(kind));
  if (it == structs.end()) fatalf("abi/bind: tuple %s is not registered", kind.String());
  return it->second.Name;
}

std::string registerTuple(const abi::Type& kind, StructRegistry& structs, TypeBinder structType,
                          NameNormaliser fieldName, std::string_view unnamedPrefix) {
  const std::string id = tupleIdentity(kind);
  if (const auto it = structs.find(id); it != structs.end()) return it->second.Name;
  if (kind.TupleRawNames.size() != kind.TupleElems.size()) {
    fatalf("abi/bind: tuple %s has %d members but %d names", kind.String(),
           kind.TupleElems.size(), kind.TupleRawNames.size());
  }
  tmplStruct s;
  for (std::size_t i = 0; i < kind.TupleElems.size(); ++i) {
    if (!kind.TupleElems[i]) fatalf("abi/bind: tuple %s has a member without type", kind.String());
    const abi::Type& elem = *kind.TupleElems[i];
    // This call may itself add structs to the registry, so members are registered before their
    // parent.
    std::string type = structType(elem, structs);
    s.Fields.push_back(tmplField{std::move(type), fieldName(kind.TupleRawNames[i]), elem});
  }
  // The size is read after the members are in: an unnamed tuple holding one new unnamed tuple
  // becomes Struct1 and the inner one Struct0.
  s.Name = kind.TupleRawName.empty() ? std::string(unnamedPrefix) + std::to_string(structs.size())
                                     : kind.TupleRawName;
  std::string name = s.Name;
  structs.emplace(id, std::move(s));
  return name;
}

const abi::Type& elementOf(const abi::Type& kind) {
  if (!kind.Elem) fatalf("abi/bind: %s has no element type", kind.String());
  return *kind.Elem;
}

}  // namespace ostrim::accounts::abi::bind
