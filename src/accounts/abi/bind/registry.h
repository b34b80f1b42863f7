#pragma once
// Shared steps of the converters of both languages.

#include <string>

#include "accounts/abi/bind/bind.h"

namespace ostrim::accounts::abi::bind {

// The registry key of a tuple type.
std::string tupleIdentity(const abi::Type& kind);

// The registered struct's name of a tuple; an unregistered tuple is a fault of the generator's
// driver and stops the process.
const std::string& registeredStructName(const abi::Type& kind, const StructRegistry& structs);

// Registers the tuple (nested tuples first, through structType) unless it is there, and returns
// its struct name. Unnamed tuples are called unnamedPrefix + the number of structs registered
// before them.
std::string registerTuple(const abi::Type& kind, StructRegistry& structs, TypeBinder structType,
                          NameNormaliser fieldName, std::string_view unnamedPrefix);

// The element type of a slice or array; a missing one is a fault of the driver.
const abi::Type& elementOf(const abi::Type& kind);

}  // namespace ostrim::accounts::abi::bind
