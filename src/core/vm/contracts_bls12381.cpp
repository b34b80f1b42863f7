/*
 * Prices and runs elliptic-curve operations on BLS12-381 for EVM calls, with blst doing the
 * arithmetic. Each Run checks the input length, decodes field elements or points, computes, and
 * encodes the result, stopping at the first error it meets. Additions accept points that are
 * merely on the curve, while multiplications, multi-exponentiations and the pairing also demand
 * the prime-order subgroup. RequiredGas looks at no more than the input's length, so input that
 * Run refuses still gets a price. Nothing is kept between calls.
 */
#include "core/vm/contracts_bls12381.h"

#include <array>
#include <cstring>
#include <memory>

#include "core/vm/errors.h"

namespace ostrim::vm {
namespace {

// The other lengths follow from this one: 128 bytes for a G1 point, 256 for a G2 point because
// each of its coordinates is two field elements, 160 and 288 for a point with its scalar, and 384
// for a pairing pair.
constexpr std::size_t kFieldElementLength = 64;
constexpr std::size_t kFieldElementPadding = 16;
constexpr std::size_t kG1PointLength = 2 * kFieldElementLength;
constexpr std::size_t kG2PointLength = 4 * kFieldElementLength;
constexpr std::size_t kScalarLength = 32;
constexpr std::size_t kG1MulPairLength = kG1PointLength + kScalarLength;
constexpr std::size_t kG2MulPairLength = kG2PointLength + kScalarLength;
constexpr std::size_t kPairingPairLength = kG1PointLength + kG2PointLength;

constexpr std::uint64_t kG1AddGas = 500;
// The two multiplication prices also serve as the price per pair of a multi-exponentiation, before
// its discount.
constexpr std::uint64_t kG1MulGas = 12000;
constexpr std::uint64_t kG2AddGas = 800;
constexpr std::uint64_t kG2MulGas = 45000;
constexpr std::uint64_t kPairingBaseGas = 65000;
constexpr std::uint64_t kPairingPerPairGas = 43000;
constexpr std::uint64_t kMapG1Gas = 5500;
constexpr std::uint64_t kMapG2Gas = 75000;

// Entry k - 1 holds the per-mille factor for k pairs. It starts above 1000, so one pair sent as a
// multi-exponentiation costs 12000 * 1200 / 1000 = 14400 in G1 against 12000 for the plain
// multiplication.
constexpr std::array<std::uint64_t, 128> kMultiExpDiscount = {
    1200, 888, 764, 641, 594, 547, 500, 453, 438, 423, 408, 394, 379, 364, 349, 334, 330, 326, 322,
    318,  314, 310, 306, 302, 298, 294, 289, 285, 281, 277, 273, 269, 268, 266, 265, 263, 262, 260,
    259,  257, 256, 254, 253, 251, 250, 248, 247, 245, 244, 242, 241, 239, 238, 236, 235, 233, 232,
    231,  229, 228, 226, 225, 223, 222, 221, 220, 219, 219, 218, 217, 216, 216, 215, 214, 213, 213,
    212,  211, 211, 210, 209, 208, 208, 207, 206, 205, 205, 204, 203, 202, 202, 201, 200, 199, 199,
    198,  197, 196, 196, 195, 194, 193, 193, 192, 191, 191, 190, 189, 188, 188, 187, 186, 185, 185,
    184,  183, 182, 182, 181, 180, 179, 179, 178, 177, 176, 176, 175, 174};

// p, big-endian.
constexpr std::array<std::uint8_t, 48> kFieldModulus = {
    0x1a, 0x01, 0x11, 0xea, 0x39, 0x7f, 0xe6, 0x9a, 0x4b, 0x1b, 0xa7, 0xb6, 0x43, 0x4b, 0xac, 0xd7,
    0x64, 0x77, 0x4b, 0x84, 0xf3, 0x85, 0x12, 0xbf, 0x67, 0x30, 0xd2, 0xa0, 0xf6, 0xb0, 0xf6, 0x24,
    0x1e, 0xab, 0xff, 0xfe, 0xb1, 0x53, 0xff, 0xff, 0xb9, 0xfe, 0xff, 0xff, 0xff, 0xff, 0xaa, 0xab};

using Bytes = std::span<const std::uint8_t>;

// Counts whole pairs only, so a ragged length is priced by its floor and left for Run to refuse.
// The division by 1000 comes last because most factors are below 1000 and would round to 0 on
// their own. Two G1 pairs cost 2 * 12000 * 888 / 1000 = 21312.
std::uint64_t multiExpGas(std::size_t length, std::size_t pairLength, std::uint64_t mulGas) {
  const std::uint64_t k = length / pairLength;
  // The discount lookup indexes k - 1, so zero pairs must not reach it.
  if (k == 0) return 0;
  return k * mulGas * bls12381MultiExpDiscount(k) / 1000;
}

Error notOnCurve() { return NewError("invalid point: not on curve"); }

// Reads c0 and then c1, the order in which encodePointG2 writes them. The caller must pass at
// least 128 bytes, since subspan does no checking of its own.
Result<blst_fp2> decodeFp2(Bytes in) {
  blst_fp2 out;
  for (int i = 0; i < 2; ++i) {
    auto fe = decodeBLS12381FieldElement(in.subspan(i * kFieldElementLength, kFieldElementLength));
    if (!fe) return std::unexpected(fe.error());
    out.fp[i] = *fe;
  }
  return out;
}

// blst's additions and multiplications work on projective points, while decoding gives affine
// ones.
blst_p1 fromAffine(const blst_p1_affine& a) {
  blst_p1 p;
  blst_p1_from_affine(&p, &a);
  return p;
}
blst_p2 fromAffine(const blst_p2_affine& a) {
  blst_p2 p;
  blst_p2_from_affine(&p, &a);
  return p;
}

// blst's multiplication takes the scalar as little-endian bytes.
std::array<std::uint8_t, kScalarLength> littleEndian(Bytes bigEndian) {
  // The lowest byte comes last in the input, so out[0] takes bigEndian[31]. The argument must hold
  // at least 32 bytes.
  std::array<std::uint8_t, kScalarLength> out;
  for (std::size_t i = 0; i < kScalarLength; ++i) out[i] = bigEndian[kScalarLength - 1 - i];
  return out;
}

// A subgroup point for the multiplications: decoded, on the curve and in the prime-order
// subgroup, where every scalar form of blst agrees with plain repeated addition.
Result<blst_p1_affine> decodeSubgroupG1(Bytes in) {
  // A decoding error skips the subgroup test and is returned unchanged, so a point off the curve
  // is reported as such and not as a subgroup failure.
  auto p = decodePointG1(in);
  if (p && !blst_p1_affine_in_g1(&*p)) return std::unexpected(errBLSG1Subgroup());
  return p;
}
Result<blst_p2_affine> decodeSubgroupG2(Bytes in) {
  auto p = decodePointG2(in);
  if (p && !blst_p2_affine_in_g2(&*p)) return std::unexpected(errBLSG2Subgroup());
  return p;
}

// Overloads for both groups let runMultiExp be written once as a template.
bool isInfinity(const blst_p1_affine& p) { return blst_p1_affine_is_inf(&p); }
bool isInfinity(const blst_p2_affine& p) { return blst_p2_affine_is_inf(&p); }

// Scalars are reduced modulo r, below 2^255.
void multiExp(blst_p1* out, const blst_p1_affine* const points[], std::size_t n,
              const std::uint8_t* const scalars[]) {
  // blst gives the scratch size in bytes. The division rounds down, so the extra limb covers any
  // remainder.
  auto scratch = std::make_unique_for_overwrite<limb_t[]>(
      blst_p1s_mult_pippenger_scratch_sizeof(n) / sizeof(limb_t) + 1);
  blst_p1s_mult_pippenger(out, points, n, scalars, 255, scratch.get());
}
void multiExp(blst_p2* out, const blst_p2_affine* const points[], std::size_t n,
              const std::uint8_t* const scalars[]) {
  auto scratch = std::make_unique_for_overwrite<limb_t[]>(
      blst_p2s_mult_pippenger_scratch_sizeof(n) / sizeof(limb_t) + 1);
  blst_p2s_mult_pippenger(out, points, n, scalars, 255, scratch.get());
}

// The sum of scalar (reduced modulo r) times point over the pairs of the input.
template <class Point, class Affine>
Result<std::vector<std::uint8_t>> runMultiExp(Bytes input, std::size_t pointLength,
                                              Result<Affine> (*decode)(Bytes),
                                              std::vector<std::uint8_t> (*encode)(const Point&)) {
  // The same code serves both groups: decode brings the subgroup check and encode the output
  // format. Input shorter than one pair is priced at 0 and refused below, as is empty input.
  const std::size_t pairLength = pointLength + kScalarLength;
  if (input.empty() || input.size() % pairLength != 0) {
    return std::unexpected(errBLSInputLength());
  }
  const std::size_t k = input.size() / pairLength;
  // Both vectors get their full size here and never grow, because the pointer lists built below
  // point into them.
  std::vector<Affine> points(k);
  std::vector<blst_scalar> scalars(k);
  for (std::size_t i = 0; i < k; ++i) {
    const Bytes pair = input.subspan(i * pairLength, pairLength);
    auto p = decode(pair.first(pointLength));
    if (!p) return std::unexpected(p.error());
    points[i] = *p;
    // Reduces the scalar modulo r and stores it as little-endian bytes. The 255 bits given to the
    // multiplication would miss the top bit of an unreduced 256-bit scalar.
    blst_scalar_from_be_bytes(&scalars[i], pair.data() + pointLength, kScalarLength);
  }
  // blst's small-input path precomputes multiples of every point and cannot take the point at
  // infinity, which adds nothing anyway.
  std::vector<const Affine*> pointRefs;
  std::vector<const std::uint8_t*> scalarRefs;
  pointRefs.reserve(k);
  scalarRefs.reserve(k);
  for (std::size_t i = 0; i < k; ++i) {
    if (isInfinity(points[i])) continue;
    pointRefs.push_back(&points[i]);
    scalarRefs.push_back(scalars[i].b);
  }
  // All-zero coordinates are the point at infinity, so when every pair was skipped the result is
  // the all-zero encoding and blst is not called with zero points.
  Point sum{};
  if (!pointRefs.empty()) {
    multiExp(&sum, pointRefs.data(), pointRefs.size(), scalarRefs.data());
  }
  return encode(sum);
}

}  // namespace

// k must be at least 1. For example, k = 2 reads entry 1, which is 888, while k = 128 and k = 5000
// both give 174.
std::uint64_t bls12381MultiExpDiscount(std::uint64_t k) {
  return k <= kMultiExpDiscount.size() ? kMultiExpDiscount[k - 1] : kMultiExpDiscount.back();
}

Result<blst_fp> decodeBLS12381FieldElement(Bytes in) {
  if (in.size() != kFieldElementLength) {
    return std::unexpected(NewError("invalid field element length"));
  }
  // The padding is tested before the value, so an element with both faults reports the top-bytes
  // error.
  for (std::size_t i = 0; i < kFieldElementPadding; ++i) {
    if (in[i] != 0) return std::unexpected(errBLSFieldElementTopBytes());
  }
  // Big-endian strings of equal length compare bytewise in numeric order, so memcmp decides value
  // >= p. The value p itself is refused, which leaves one accepted encoding per element.
  const std::uint8_t* value = in.data() + kFieldElementPadding;
  // blst would reduce a value not below p without a word.
  if (std::memcmp(value, kFieldModulus.data(), kFieldModulus.size()) >= 0) {
    return std::unexpected(NewError("invalid fp.Element encoding"));
  }
  blst_fp out;
  blst_fp_from_bendian(&out, value);
  return out;
}

Result<blst_p1_affine> decodePointG1(Bytes in) {
  if (in.size() != kG1PointLength) return std::unexpected(NewError("invalid g1 point length"));
  blst_p1_affine p;
  auto x = decodeBLS12381FieldElement(in.first(kFieldElementLength));
  if (!x) return std::unexpected(x.error());
  auto y = decodeBLS12381FieldElement(in.subspan(kFieldElementLength));
  if (!y) return std::unexpected(y.error());
  p.x = *x;
  p.y = *y;
  // blst's check accepts (0, 0) as its affine form of infinity, though it does not satisfy y^2 =
  // x^3 + 4. That is how the all-zero encoding gets through.
  if (!blst_p1_affine_on_curve(&p)) return std::unexpected(notOnCurve());
  return p;
}

// Same steps as decodePointG1, with each coordinate an Fp2 element of 128 bytes. An error in x is
// reported before y is looked at.
Result<blst_p2_affine> decodePointG2(Bytes in) {
  if (in.size() != kG2PointLength) return std::unexpected(NewError("invalid g2 point length"));
  blst_p2_affine p;
  auto x = decodeFp2(in.first(2 * kFieldElementLength));
  if (!x) return std::unexpected(x.error());
  auto y = decodeFp2(in.subspan(2 * kFieldElementLength));
  if (!y) return std::unexpected(y.error());
  p.x = *x;
  p.y = *y;
  if (!blst_p2_affine_on_curve(&p)) return std::unexpected(notOnCurve());
  return p;
}

// The buffer starts as zeros, which already forms the padding of each element and the whole
// encoding of infinity.
std::vector<std::uint8_t> encodePointG1(const blst_p1& p) {
  std::vector<std::uint8_t> out(kG1PointLength, 0);
  if (blst_p1_is_inf(&p)) return out;
  blst_p1_affine a;
  blst_p1_to_affine(&a, &p);
  // Each element is written 16 bytes into its 64-byte slot: x at 0 + 16 and y at 64 + 16 = 80.
  blst_bendian_from_fp(out.data() + 16, &a.x);
  blst_bendian_from_fp(out.data() + 80, &a.y);
  return out;
}

std::vector<std::uint8_t> encodePointG2(const blst_p2& p) {
  std::vector<std::uint8_t> out(kG2PointLength, 0);
  if (blst_p2_is_inf(&p)) return out;
  blst_p2_affine a;
  blst_p2_to_affine(&a, &p);
  // Four slots in the order x.c0, x.c1, y.c0, y.c1, starting at 0, 64, 128 and 192, each plus 16
  // bytes of padding.
  blst_bendian_from_fp(out.data() + 16, &a.x.fp[0]);
  blst_bendian_from_fp(out.data() + 80, &a.x.fp[1]);
  blst_bendian_from_fp(out.data() + 144, &a.y.fp[0]);
  blst_bendian_from_fp(out.data() + 208, &a.y.fp[1]);
  return out;
}

std::uint64_t bls12381G1Add::RequiredGas(Bytes) const { return kG1AddGas; }

Result<std::vector<std::uint8_t>> bls12381G1Add::Run(Bytes input) const {
  if (input.size() != 2 * kG1PointLength) return std::unexpected(errBLSInputLength());
  auto a = decodePointG1(input.first(kG1PointLength));
  if (!a) return std::unexpected(a.error());
  auto b = decodePointG1(input.subspan(kG1PointLength));
  if (!b) return std::unexpected(b.error());
  blst_p1 sum = fromAffine(*a);
  // The add-or-double form is needed because the inputs may be equal or at infinity, and the plain
  // addition formula breaks down for a point added to itself.
  blst_p1_add_or_double_affine(&sum, &sum, &*b);
  return encodePointG1(sum);
}

std::uint64_t bls12381G1Mul::RequiredGas(Bytes) const { return kG1MulGas; }

Result<std::vector<std::uint8_t>> bls12381G1Mul::Run(Bytes input) const {
  if (input.size() != kG1MulPairLength) return std::unexpected(errBLSInputLength());
  auto p = decodeSubgroupG1(input.first(kG1PointLength));
  if (!p) return std::unexpected(p.error());
  const auto scalar = littleEndian(input.subspan(kG1PointLength));
  blst_p1 product = fromAffine(*p);
  // All 256 bits are used without reduction. The point's order divides r, so the result is the
  // same as for the reduced scalar: r + 1 gives back the point itself.
  blst_p1_mult(&product, &product, scalar.data(), 8 * kScalarLength);
  return encodePointG1(product);
}

std::uint64_t bls12381G1MultiExp::RequiredGas(Bytes input) const {
  return multiExpGas(input.size(), kG1MulPairLength, kG1MulGas);
}

Result<std::vector<std::uint8_t>> bls12381G1MultiExp::Run(Bytes input) const {
  return runMultiExp<blst_p1, blst_p1_affine>(input, kG1PointLength, &decodeSubgroupG1,
                                              &encodePointG1);
}

std::uint64_t bls12381G2Add::RequiredGas(Bytes) const { return kG2AddGas; }

Result<std::vector<std::uint8_t>> bls12381G2Add::Run(Bytes input) const {
  if (input.size() != 2 * kG2PointLength) return std::unexpected(errBLSInputLength());
  auto a = decodePointG2(input.first(kG2PointLength));
  if (!a) return std::unexpected(a.error());
  auto b = decodePointG2(input.subspan(kG2PointLength));
  if (!b) return std::unexpected(b.error());
  blst_p2 sum = fromAffine(*a);
  // As in G1, the two points may be equal, so the form that also doubles is required.
  blst_p2_add_or_double_affine(&sum, &sum, &*b);
  return encodePointG2(sum);
}

std::uint64_t bls12381G2Mul::RequiredGas(Bytes) const { return kG2MulGas; }

Result<std::vector<std::uint8_t>> bls12381G2Mul::Run(Bytes input) const {
  if (input.size() != kG2MulPairLength) return std::unexpected(errBLSInputLength());
  auto p = decodeSubgroupG2(input.first(kG2PointLength));
  if (!p) return std::unexpected(p.error());
  const auto scalar = littleEndian(input.subspan(kG2PointLength));
  blst_p2 product = fromAffine(*p);
  // The scalar is unreduced here too, which the subgroup check in decodeSubgroupG2 makes
  // equivalent to reducing it modulo r.
  blst_p2_mult(&product, &product, scalar.data(), 8 * kScalarLength);
  return encodePointG2(product);
}

std::uint64_t bls12381G2MultiExp::RequiredGas(Bytes input) const {
  return multiExpGas(input.size(), kG2MulPairLength, kG2MulGas);
}

Result<std::vector<std::uint8_t>> bls12381G2MultiExp::Run(Bytes input) const {
  return runMultiExp<blst_p2, blst_p2_affine>(input, kG2PointLength, &decodeSubgroupG2,
                                              &encodePointG2);
}

// Two pairs, 768 bytes, cost 65000 + 2 * 43000 = 151000. A length of 400 is priced as one pair,
// and Run then refuses it.
std::uint64_t bls12381Pairing::RequiredGas(Bytes input) const {
  return kPairingBaseGas + kPairingPerPairGas * (input.size() / kPairingPairLength);
}

Result<std::vector<std::uint8_t>> bls12381Pairing::Run(Bytes input) const {
  if (input.empty() || input.size() % kPairingPairLength != 0) {
    return std::unexpected(errBLSInputLength());
  }
  const std::size_t k = input.size() / kPairingPairLength;
  // Sized once and never resized, so the pointers collected in ps and qs stay valid until the
  // Miller loop.
  std::vector<blst_p1_affine> g1(k);
  std::vector<blst_p2_affine> g2(k);
  std::vector<const blst_p1_affine*> ps;
  std::vector<const blst_p2_affine*> qs;
  for (std::size_t i = 0; i < k; ++i) {
    const Bytes pair = input.subspan(i * kPairingPairLength, kPairingPairLength);
    auto p = decodePointG1(pair.first(kG1PointLength));
    if (!p) return std::unexpected(p.error());
    auto q = decodePointG2(pair.subspan(kG1PointLength));
    if (!q) return std::unexpected(q.error());
    // Subgroup tests run after both points have decoded, so a malformed G2 point is reported ahead
    // of a G1 point outside its subgroup.
    if (!blst_p1_affine_in_g1(&*p)) return std::unexpected(errBLSG1Subgroup());
    if (!blst_p2_affine_in_g2(&*q)) return std::unexpected(errBLSG2Subgroup());
    g1[i] = *p;
    g2[i] = *q;
    // A pair with the point at infinity contributes the identity; the Miller loop cannot take it.
    if (blst_p1_affine_is_inf(&g1[i]) || blst_p2_affine_is_inf(&g2[i])) continue;
    ps.push_back(&g1[i]);
    qs.push_back(&g2[i]);
  }
  std::vector<std::uint8_t> out(32, 0);
  // If every pair was skipped, the product is empty and equals one, so the answer is true without
  // calling blst.
  bool one = true;
  if (!ps.empty()) {
    blst_fp12 loop, result;
    // The Miller loops of all pairs are multiplied into one value, so a single final
    // exponentiation settles the whole product. blst takes the G2 list first, and ps and qs must
    // match index by index.
    blst_miller_loop_n(&loop, qs.data(), ps.data(), ps.size());
    blst_final_exp(&result, &loop);
    one = blst_fp12_is_one(&result);
  }
  out[31] = one ? 1 : 0;
  return out;
}

std::uint64_t bls12381MapFpToG1::RequiredGas(Bytes) const { return kMapG1Gas; }

Result<std::vector<std::uint8_t>> bls12381MapFpToG1::Run(Bytes input) const {
  if (input.size() != kFieldElementLength) return std::unexpected(errBLSInputLength());
  auto u = decodeBLS12381FieldElement(input);
  if (!u) return std::unexpected(u.error());
  blst_p1 out;
  // The last argument is an optional second element whose image blst would add in; null maps just
  // u. blst also clears the cofactor, so the result lies in the subgroup and the multiplications
  // accept it.
  blst_map_to_g1(&out, &*u, nullptr);
  return encodePointG1(out);
}

std::uint64_t bls12381MapFp2ToG2::RequiredGas(Bytes) const { return kMapG2Gas; }

Result<std::vector<std::uint8_t>> bls12381MapFp2ToG2::Run(Bytes input) const {
  if (input.size() != 2 * kFieldElementLength) return std::unexpected(errBLSInputLength());
  // The length check above guarantees the 128 bytes that decodeFp2 slices.
  auto u = decodeFp2(input);
  if (!u) return std::unexpected(u.error());
  blst_p2 out;
  blst_map_to_g2(&out, &*u, nullptr);
  return encodePointG2(out);
}

}  // namespace ostrim::vm
