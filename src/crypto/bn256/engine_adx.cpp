// The BMI2 and ADX form: the Montgomery product as one block of MULX with two independent carry
// chains (ADCX on the carry flag, ADOX on the overflow flag). The instructions are written in
// assembly rather than enabled for the whole translation unit, so that nothing else here can pick
// up an instruction an older processor lacks.

#include "crypto/bn256/engine.h"

#if defined(__x86_64__)

#include <algorithm>
#include <bit>
#include <cstdint>
#include <span>
#include <vector>

#include "cpu/cpu.h"
#include "crypto/bn256/constants.h"
#include "crypto/bn256/gfp.h"
#include "crypto/bn256/invert.h"

namespace ostrim::crypto::bn256 {
namespace adx {
namespace {

constexpr const char* kFormName = "bmi2-adx";

// p's limbs, then the lowest limb of -p^-1 mod 2^256; the assembly reads them in place, so they
// cost no register.
alignas(64) constexpr u64 kModulus[5] = {P.limb[0], P.limb[1], P.limb[2], P.limb[3], np.limb[0]};

// One row of the operand-scanning product: t += a * b[I], then one limb of reduction, after which
// t0 holds zero and serves as the next row's top limb. t4 is zero on entry.
#define BN256_ROW(I, T0, T1, T2, T3, T4)         \
  "xorl %%eax, %%eax\n\t"                        \
  "movq %[b" #I "], %%rdx\n\t"                   \
  "mulxq %[a0], %%r13, %%r14\n\t"                \
  "adoxq %%r13, " T0 "\n\t"                      \
  "adcxq %%r14, " T1 "\n\t"                      \
  "mulxq %[a1], %%r13, %%r14\n\t"                \
  "adoxq %%r13, " T1 "\n\t"                      \
  "adcxq %%r14, " T2 "\n\t"                      \
  "mulxq %[a2], %%r13, %%r14\n\t"                \
  "adoxq %%r13, " T2 "\n\t"                      \
  "adcxq %%r14, " T3 "\n\t"                      \
  "mulxq %[a3], %%r13, %%r14\n\t"                \
  "adoxq %%r13, " T3 "\n\t"                      \
  "adcxq %%r14, " T4 "\n\t"                      \
  "adoxq %%rax, " T4 "\n\t"                      \
  "movq " T0 ", %%rdx\n\t"                       \
  "imulq %[m4], %%rdx\n\t"                       \
  "xorl %%eax, %%eax\n\t"                        \
  "mulxq %[m0], %%r13, %%r14\n\t"                \
  "adoxq %%r13, " T0 "\n\t"                      \
  "adcxq %%r14, " T1 "\n\t"                      \
  "mulxq %[m1], %%r13, %%r14\n\t"                \
  "adoxq %%r13, " T1 "\n\t"                      \
  "adcxq %%r14, " T2 "\n\t"                      \
  "mulxq %[m2], %%r13, %%r14\n\t"                \
  "adoxq %%r13, " T2 "\n\t"                      \
  "adcxq %%r14, " T3 "\n\t"                      \
  "mulxq %[m3], %%r13, %%r14\n\t"                \
  "adoxq %%r13, " T3 "\n\t"                      \
  "adcxq %%r14, " T4 "\n\t"                      \
  "adoxq %%rax, " T4 "\n\t"

[[gnu::always_inline]] inline void gfpMul(gfP& c, const gfP& a, const gfP& b) {
  __asm__(
      "xorl %%r8d, %%r8d\n\t"
      "xorl %%r9d, %%r9d\n\t"
      "xorl %%r10d, %%r10d\n\t"
      "xorl %%r11d, %%r11d\n\t"
      "xorl %%r12d, %%r12d\n\t"
      BN256_ROW(0, "%%r8", "%%r9", "%%r10", "%%r11", "%%r12")
      BN256_ROW(1, "%%r9", "%%r10", "%%r11", "%%r12", "%%r8")
      BN256_ROW(2, "%%r10", "%%r11", "%%r12", "%%r8", "%%r9")
      BN256_ROW(3, "%%r11", "%%r12", "%%r8", "%%r9", "%%r10")
      // The result, below 2p, is r12, r8, r9, r10 from low to high: subtract p unless it borrows.
      "movq %%r12, %%rax\n\t"
      "movq %%r8, %%rdx\n\t"
      "movq %%r9, %%r13\n\t"
      "movq %%r10, %%r14\n\t"
      "subq %[m0], %%rax\n\t"
      "sbbq %[m1], %%rdx\n\t"
      "sbbq %[m2], %%r13\n\t"
      "sbbq %[m3], %%r14\n\t"
      "cmovncq %%rax, %%r12\n\t"
      "cmovncq %%rdx, %%r8\n\t"
      "cmovncq %%r13, %%r9\n\t"
      "cmovncq %%r14, %%r10\n\t"
      "movq %%r12, %[c0]\n\t"
      "movq %%r8, %[c1]\n\t"
      "movq %%r9, %[c2]\n\t"
      "movq %%r10, %[c3]\n\t"
      // Every input is read before the first output is written, so c may be a or b.
      : [c0] "=m"(c.limb[0]), [c1] "=m"(c.limb[1]), [c2] "=m"(c.limb[2]), [c3] "=m"(c.limb[3])
      : [a0] "m"(a.limb[0]), [a1] "m"(a.limb[1]), [a2] "m"(a.limb[2]), [a3] "m"(a.limb[3]),
        [b0] "m"(b.limb[0]), [b1] "m"(b.limb[1]), [b2] "m"(b.limb[2]), [b3] "m"(b.limb[3]),
        [m0] "m"(kModulus[0]), [m1] "m"(kModulus[1]), [m2] "m"(kModulus[2]), [m3] "m"(kModulus[3]),
        [m4] "m"(kModulus[4])
      : "rax", "rdx", "r8", "r9", "r10", "r11", "r12", "r13", "r14", "cc");
}

#undef BN256_ROW

[[gnu::always_inline]] inline void gfpSquare(gfP& c, const gfP& a) { gfpMul(c, a, a); }

#include "crypto/bn256/engine.inc"

}  // namespace
}  // namespace adx

const Form* adxForm() {
  const auto& f = cpu::X86();
  return f.HasBMI2 && f.HasADX ? &adx::kForm : nullptr;
}

}  // namespace ostrim::crypto::bn256

#else

namespace ostrim::crypto::bn256 {
const Form* adxForm() { return nullptr; }
}  // namespace ostrim::crypto::bn256

#endif
