/*
 * Asks the processor through CPUID which instruction sets it offers and keeps the answer in a
 * static that X86() hands out.
 */
#include "cpu/cpu.h"

#if defined(__x86_64__)
#include <cpuid.h>
#endif

#include <cstdint>

namespace ostrim::cpu {
namespace {

#if defined(__x86_64__)
// XGETBV without requiring the whole translation unit to target XSAVE.
std::uint64_t xgetbv0() {
  std::uint32_t eax = 0;
  std::uint32_t edx = 0;
  __asm__ volatile("xgetbv" : "=a"(eax), "=d"(edx) : "c"(0));
  return (static_cast<std::uint64_t>(edx) << 32) | eax;
}

X86Features probe() {
  X86Features f;
  unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
  if (__get_cpuid(0, &eax, &ebx, &ecx, &edx) == 0) return f;
  const unsigned maxLeaf = eax;
  if (__get_cpuid(1, &eax, &ebx, &ecx, &edx) == 0) return f;
  f.HasSSE41 = (ecx & bit_SSE4_1) != 0;
  // Bits 1 and 2 of XCR0 tell that the system saves the XMM and YMM registers. OSXSAVE must be
  // tested first, because xgetbv faults without it.
  const bool osSavesYmm = (ecx & bit_OSXSAVE) != 0 && (xgetbv0() & 0x6) == 0x6;
  f.HasAVX = osSavesYmm && (ecx & bit_AVX) != 0;
  // Beyond the highest supported leaf CPUID returns unrelated data, so AVX2 and BMI2 stay false
  // there.
  if (maxLeaf >= 7) {
    __cpuid_count(7, 0, eax, ebx, ecx, edx);
    f.HasAVX2 = osSavesYmm && (ebx & bit_AVX2) != 0;
    f.HasBMI2 = (ebx & bit_BMI2) != 0;
  }
  return f;
}
#else
X86Features probe() { return {}; }
#endif

}  // namespace

const X86Features& X86() {
  static const X86Features features = probe();
  return features;
}

void init() { (void)X86(); }

}  // namespace ostrim::cpu
