#include "accounts/abi/names.h"

namespace ostrim::accounts::abi {

std::string ToCamelCase(std::string_view input) {
  std::string out;
  out.reserve(input.size());
  bool startOfPart = true;
  for (const char c : input) {
    if (c == '_') {
      startOfPart = true;
      continue;
    }
    // Identifiers of contract ABIs are ASCII; other bytes pass through unchanged.
    out.push_back(startOfPart && c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c);
    startOfPart = false;
  }
  return out;
}

}  // namespace ostrim::accounts::abi
