/*
 * Routes compression to the best form of F for this processor. The flags are copied once from the
 * cpu module; chosen() turns them into a function pointer, which f() calls for a single block and
 * hashBlocks() for a run of them.
 */
#include "crypto/blake2b/compress.h"

#include <array>

#include "base/endian.h"
#include "cpu/cpu.h"
#include "crypto/blake2b/blake2b.h"

namespace ostrim::crypto::blake2b {
namespace {

struct Flags {
  bool useAVX2;
  bool useAVX;
  bool useSSE4;
};

const Flags& flags() {
#if defined(__x86_64__)
  static const Flags copied{cpu::X86().HasAVX2, cpu::X86().HasAVX, cpu::X86().HasSSE41};
#else
  static const Flags copied{false, false, false};
#endif
  return copied;
}

// The order is the preference: AVX2 wins even when all three flags are set.
CompressFunction chosen() {
  const Flags& use = flags();
  if (use.useAVX2) return fAVX2;
  if (use.useAVX) return fAVX;
  if (use.useSSE4) return fSSE4;
  return fGeneric;
}


}  // namespace

void f(std::array<std::uint64_t, 8>& h, const std::array<std::uint64_t, 16>& m, std::uint64_t c0,
       std::uint64_t c1, std::uint64_t flag, std::uint64_t rounds) {
  chosen()(h.data(), m.data(), c0, c1, flag, rounds);
}

void hashBlocks(std::array<std::uint64_t, 8>& h, std::array<std::uint64_t, 2>& c,
                std::uint64_t flag, std::span<const std::uint8_t> blocks) {
  const CompressFunction compress = chosen();
  std::uint64_t c0 = c[0], c1 = c[1];
  std::uint64_t m[16];
  // Bytes after the last whole block are ignored, so callers buffer them.
  for (std::size_t i = 0; i + BlockSize <= blocks.size(); i += BlockSize) {
    c0 += BlockSize;
    // A sum below 128 means the low word wrapped, so one carries into the high word.
    if (c0 < BlockSize) ++c1;
    for (int j = 0; j < 16; ++j) m[j] = loadLE64(blocks.data() + i + 8 * j);
    compress(h.data(), m, c0, c1, flag, 12);
  }
  c[0] = c0;
  c[1] = c1;
}

// Lists unavailable forms too; check the available field before calling one.
std::span<const CompressForm> compressForms() {
#if defined(__x86_64__)
  static const std::array<CompressForm, 4> forms{{
      {"AVX2", fAVX2, flags().useAVX2},
      {"AVX", fAVX, flags().useAVX},
      {"SSE4.1", fSSE4, flags().useSSE4},
      {"generic", fGeneric, true},
  }};
#else
  static const std::array<CompressForm, 1> forms{{{"generic", fGeneric, true}}};
#endif
  return forms;
}

}  // namespace ostrim::crypto::blake2b
