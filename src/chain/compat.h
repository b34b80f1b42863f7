#pragma once
// The answer of a failed compatibility check between a stored and a new chain configuration.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "base/error.h"
#include "chain/fork.h"

namespace ostrim::chain {

class ConfigCompatError : public ErrorImpl {
 public:
  ConfigCompatError(std::string what, ForkValue stored, ForkValue newValue, std::uint64_t rewindTo)
      : What(std::move(what)),
        StoredConfig(std::move(stored)),
        NewConfig(std::move(newValue)),
        RewindTo(rewindTo) {}

  // "mismatching London fork block in database (have 100, want 200, rewindto 99)".
  std::string message() const override;

  std::string What;        // which fork
  ForkValue StoredConfig;  // the stored configuration's value
  ForkValue NewConfig;     // the new configuration's value
  std::uint64_t RewindTo;  // the block the chain must go back to
};

// The error for a conflicting pair: the rewind target is one below the lower of the two values
// (the one present when the other is absent), and 0 when that is 0 or both are absent.
std::shared_ptr<const ConfigCompatError> newCompatError(std::string what, const ForkValue& stored,
                                                        const ForkValue& newValue);

}  // namespace ostrim::chain
