#pragma once
// The fork flags at one block, read once per block by the virtual machine.

#include "common/math/bigint.h"

namespace ostrim::chain {

struct Rules {
  math::BigInt ChainID;  // never absent: zero when the configuration has none
  bool IsHomestead = false;
  bool IsTangerineWhistle = false;
  bool IsSpuriousDragon = false;
  bool IsByzantium = false;
  bool IsConstantinople = false;
  bool IsPetersburg = false;
  bool IsIstanbul = false;
  bool IsBerlin = false;
  bool IsLondon = false;
  bool IsShanghai = false;
  bool IsCancun = false;
  bool IsNapoli = false;
  bool IsPrague = false;
  bool IsOsaka = false;
  bool IsAura = false;

  friend bool operator==(const Rules&, const Rules&) = default;
};

}  // namespace ostrim::chain
