#pragma once
// Every multiplication form this processor can run, the portable one first.

#include <random>
#include <vector>

#include "common/math/bigint.h"
#include "crypto/bn256/engine.h"

namespace ostrim::crypto::bn256::testing {

inline std::vector<const Form*> runnableForms() {
  std::vector<const Form*> forms{&portableForm()};
  if (const Form* f = adxForm()) forms.push_back(f);
  return forms;
}

inline const math::BigInt& modulus() {
  static const math::BigInt p = math::BigInt::FromLimbs(P.limb);
  return p;
}

inline math::BigInt toBig(const gfP& e) { return math::BigInt::FromLimbs(e.limb); }

inline gfP fromBig(const math::BigInt& v) {
  gfP e{};
  for (std::size_t i = 0; i < v.LimbCount() && i < 4; ++i) e.limb[i] = v.Limb(i);
  return e;
}

// A uniformly random element below p (as stored limbs: any value below p is a valid Montgomery
// form of some element).
inline gfP randomElement(std::mt19937_64& rng) {
  for (;;) {
    gfP e{{rng(), rng(), rng(), rng() & 0x3fffffffffffffff}};
    if (toBig(e) < modulus()) return e;
  }
}

inline gfP2 randomGfP2(std::mt19937_64& rng) { return {randomElement(rng), randomElement(rng)}; }
inline gfP6 randomGfP6(std::mt19937_64& rng) { return {randomGfP2(rng), randomGfP2(rng), randomGfP2(rng)}; }
inline gfP12 randomGfP12(std::mt19937_64& rng) { return {randomGfP6(rng), randomGfP6(rng)}; }

}  // namespace ostrim::crypto::bn256::testing
