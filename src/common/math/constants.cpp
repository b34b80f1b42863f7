/*
 * Serves shared big-integer constants out of one function-local static struct. The first accessor
 * call or init() builds the whole struct, with concurrent callers waiting for it; later calls just
 * return references into it.
 */
#include "common/math/constants.h"

#include "common/math/parse.h"

namespace ostrim::math {

namespace {

struct Constants {
  // Declaration order is the order the values are made in.
  BigInt twoPow255 = BigPow(2, 255);
  BigInt twoPow256 = BigPow(2, 256);
  // Reads twoPow256, so it must be declared after it.
  BigInt twoPow256Minus1 = twoPow256 - BigInt(1);
  BigInt twoPow63 = BigPow(2, 63);
  BigInt maxUint256Big = twoPow256Minus1;
  BigInt maxInt63Big = twoPow63 - BigInt(1);
};

const Constants& constants() {
  static const Constants c;
  return c;
}

}  // namespace

const BigInt& TwoPow255() { return constants().twoPow255; }
const BigInt& TwoPow256() { return constants().twoPow256; }
const BigInt& TwoPow256Minus1() { return constants().twoPow256Minus1; }
const BigInt& TwoPow63() { return constants().twoPow63; }
const BigInt& MaxUint256Big() { return constants().maxUint256Big; }
const BigInt& MaxInt63Big() { return constants().maxInt63Big; }

void init() { (void)constants(); }

}  // namespace ostrim::math
