#pragma once
// Enumeration values as text. Schema enumerations are open: a field may hold a number the schema
// does not name, and such a value reads as its signed decimal number rather than as "".

#include <string>

#include <google/protobuf/descriptor.h>
#include <google/protobuf/generated_enum_reflection.h>

namespace ostrim::proto {

// The schema name of number in enumeration, or the number in decimal when no value has it.
std::string EnumString(const google::protobuf::EnumDescriptor& enumeration, int number);

template <class Enum>
  requires google::protobuf::is_proto_enum<Enum>::value
std::string EnumString(Enum value) {
  return EnumString(*google::protobuf::GetEnumDescriptor<Enum>(), static_cast<int>(value));
}

}  // namespace ostrim::proto
