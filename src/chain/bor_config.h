#pragma once
// What a chain configuration needs to know of the bor engine's settings; the settings themselves
// live with the engine's configuration.

#include <cstdint>
#include <string>

#include "common/math/bigint.h"

namespace ostrim::chain {

class BorConfig {
 public:
  virtual ~BorConfig() = default;
  // The fork blocks as stored; nullptr when absent.
  virtual const math::BigInt* GetAgraBlock() const = 0;
  virtual const math::BigInt* GetNapoliBlock() const = 0;
  virtual bool IsAgra(std::uint64_t number) const = 0;
  virtual bool IsNapoli(std::uint64_t number) const = 0;
  virtual std::string String() const = 0;
};

}  // namespace ostrim::chain
