/*
 * Camel-cases a name, then lower-cases its first character if that is an ASCII capital.
 */
#include "accounts/abi/bind/bind.h"

namespace ostrim::accounts::abi::bind {

std::string decapitalise(std::string_view input) {
  std::string out = abi::ToCamelCase(input);
  if (!out.empty() && out[0] >= 'A' && out[0] <= 'Z') out[0] = static_cast<char>(out[0] - 'A' + 'a');
  return out;
}

}  // namespace ostrim::accounts::abi::bind
