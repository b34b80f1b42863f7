// F for AVX2 (this file is compiled with -mavx2): each row of four state words in one register.
// Like the 128-bit forms, everything but fAVX2 has internal linkage.

#include <immintrin.h>

#include <cstdint>

#include "crypto/blake2b/compress.h"

namespace ostrim::crypto::blake2b {
namespace {

// Lane j of each register belongs to column j of the 4x4 state: a holds v0 to v3 and d holds v12
// to v15, so one mix handles four columns at once.
struct Rows {
  __m256i a, b, c, d;
};

#define BLAKE2B_INLINE __attribute__((always_inline)) inline

BLAKE2B_INLINE __m256i ror32(__m256i x) {
  // Swapping the 32-bit halves of each 64-bit word rotates it by 32.
  return _mm256_shuffle_epi32(x, _MM_SHUFFLE(2, 3, 0, 1));
}
BLAKE2B_INLINE __m256i ror24(__m256i x) {
  // Result byte i of each word is source byte (i + 3) mod 8, a right rotation by 24 bits. The
  // index list appears twice because the shuffle works within each 128-bit half.
  return _mm256_shuffle_epi8(
      x, _mm256_setr_epi8(3, 4, 5, 6, 7, 0, 1, 2, 11, 12, 13, 14, 15, 8, 9, 10, 3, 4, 5, 6, 7, 0,
                          1, 2, 11, 12, 13, 14, 15, 8, 9, 10));
}
BLAKE2B_INLINE __m256i ror16(__m256i x) {
  return _mm256_shuffle_epi8(
      x, _mm256_setr_epi8(2, 3, 4, 5, 6, 7, 0, 1, 10, 11, 12, 13, 14, 15, 8, 9, 2, 3, 4, 5, 6, 7,
                          0, 1, 10, 11, 12, 13, 14, 15, 8, 9));
}
BLAKE2B_INLINE __m256i ror63(__m256i x) {
  // Rotating right by 63 is rotating left by 1: x + x shifts left and x >> 63 fills the vacated
  // bit 0.
  return _mm256_xor_si256(_mm256_srli_epi64(x, 63), _mm256_add_epi64(x, x));
}

BLAKE2B_INLINE __m256i quad(const std::uint64_t* m, int i0, int i1, int i2, int i3) {
  // The intrinsic takes its highest lane first, so the reversed arguments put m[i0] in lane 0.
  return _mm256_set_epi64x(static_cast<long long>(m[i3]), static_cast<long long>(m[i2]),
                           static_cast<long long>(m[i1]), static_cast<long long>(m[i0]));
}

BLAKE2B_INLINE void mix(Rows& r, __m256i x, __m256i y) {
  r.a = _mm256_add_epi64(_mm256_add_epi64(r.a, r.b), x);
  r.d = ror32(_mm256_xor_si256(r.d, r.a));
  r.c = _mm256_add_epi64(r.c, r.d);
  r.b = ror24(_mm256_xor_si256(r.b, r.c));
  r.a = _mm256_add_epi64(_mm256_add_epi64(r.a, r.b), y);
  r.d = ror16(_mm256_xor_si256(r.d, r.a));
  r.c = _mm256_add_epi64(r.c, r.d);
  r.b = ror63(_mm256_xor_si256(r.b, r.c));
}

template <int I>
BLAKE2B_INLINE void round(Rows& r, const std::uint64_t* m) {
  constexpr const std::uint8_t* s = precomputed[I];
  mix(r, quad(m, s[0], s[1], s[2], s[3]), quad(m, s[4], s[5], s[6], s[7]));
  // Rotate rows b, c and d left by one, two and three words so the diagonals become columns.
  r.b = _mm256_permute4x64_epi64(r.b, _MM_SHUFFLE(0, 3, 2, 1));
  r.c = _mm256_permute4x64_epi64(r.c, _MM_SHUFFLE(1, 0, 3, 2));
  r.d = _mm256_permute4x64_epi64(r.d, _MM_SHUFFLE(2, 1, 0, 3));
  // Lane 0 now holds v0, v5, v10 and v15, the first diagonal.
  mix(r, quad(m, s[8], s[9], s[10], s[11]), quad(m, s[12], s[13], s[14], s[15]));
  // Put the words back in their columns, which the next round and the final fold into h both
  // expect: b moved left by one, so three more steps complete the turn.
  r.b = _mm256_permute4x64_epi64(r.b, _MM_SHUFFLE(2, 1, 0, 3));
  r.c = _mm256_permute4x64_epi64(r.c, _MM_SHUFFLE(1, 0, 3, 2));
  r.d = _mm256_permute4x64_epi64(r.d, _MM_SHUFFLE(0, 3, 2, 1));
}

#undef BLAKE2B_INLINE

}  // namespace

void fAVX2(std::uint64_t* h, const std::uint64_t* m, std::uint64_t c0, std::uint64_t c1,
           std::uint64_t flag, std::uint64_t rounds) {
  const auto load = [](const std::uint64_t* p) {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
  };
  Rows r{load(h), load(h + 4), load(iv),
         _mm256_xor_si256(load(iv + 4), _mm256_set_epi64x(0, static_cast<long long>(flag),
                                                          static_cast<long long>(c1),
                                                          static_cast<long long>(c0)))};
  for (;;) {
// The break must leave the for loop itself, so the step cannot be wrapped in a do-while. With
// rounds = 12, steps 0 to 9 run, then 0 and 1 again; with 0, none runs.
#define BLAKE2B_STEP(i)   \
  if (rounds == 0) break; \
  --rounds;               \
  round<i>(r, m);
    BLAKE2B_STEP(0) BLAKE2B_STEP(1) BLAKE2B_STEP(2) BLAKE2B_STEP(3) BLAKE2B_STEP(4)
    BLAKE2B_STEP(5) BLAKE2B_STEP(6) BLAKE2B_STEP(7) BLAKE2B_STEP(8) BLAKE2B_STEP(9)
#undef BLAKE2B_STEP
  }
  __m256i* out = reinterpret_cast<__m256i*>(h);
  // This store changes only h[0] to h[3], so the load of h + 4 below still reads the old state.
  _mm256_storeu_si256(out, _mm256_xor_si256(load(h), _mm256_xor_si256(r.a, r.c)));
  _mm256_storeu_si256(out + 1, _mm256_xor_si256(load(h + 4), _mm256_xor_si256(r.b, r.d)));
}

}  // namespace ostrim::crypto::blake2b
