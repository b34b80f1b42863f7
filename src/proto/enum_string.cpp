/*
 * Looks the number up in the enumeration's descriptor; an unnamed 7 comes back as "7".
 */
#include "proto/enum_string.h"

namespace ostrim::proto {

std::string EnumString(const google::protobuf::EnumDescriptor& enumeration, int number) {
  if (const auto* value = enumeration.FindValueByNumber(number)) return value->name();
  return std::to_string(number);
}

}  // namespace ostrim::proto
