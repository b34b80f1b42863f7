#pragma once
// The BLAKE2b compression function F with a caller-chosen round count, in a portable form and in
// forms for the x86 vector instruction sets. All forms give identical results for every input.
//
// This header is also included by the translation units compiled for AVX and AVX2, so it declares
// only: an inline function or template instantiated there could be emitted with vector
// instructions and picked by the linker for callers on any processor.

#include <cstdint>

namespace ostrim::crypto::blake2b {

// h: 8 words, updated in place; m: 16 message words; c0, c1: the low and high halves of the byte
// counter; flag: XORed whole into state word 14 (all ones marks the last block); rounds: any count,
// the permutations starting over at sigma 0 after sigma 9.
using CompressFunction = void (*)(std::uint64_t* h, const std::uint64_t* m, std::uint64_t c0,
                                  std::uint64_t c1, std::uint64_t flag, std::uint64_t rounds);

void fGeneric(std::uint64_t* h, const std::uint64_t* m, std::uint64_t c0, std::uint64_t c1,
              std::uint64_t flag, std::uint64_t rounds);
// The vector forms; each may run only where its instruction set is available.
void fSSE4(std::uint64_t* h, const std::uint64_t* m, std::uint64_t c0, std::uint64_t c1,
           std::uint64_t flag, std::uint64_t rounds);
void fAVX(std::uint64_t* h, const std::uint64_t* m, std::uint64_t c0, std::uint64_t c1,
          std::uint64_t flag, std::uint64_t rounds);
void fAVX2(std::uint64_t* h, const std::uint64_t* m, std::uint64_t c0, std::uint64_t c1,
           std::uint64_t flag, std::uint64_t rounds);

// The RFC 7693 initialisation words (SHA-512's initial hash value).
inline constexpr std::uint64_t iv[8] = {
    0x6a09e667f3bcc908, 0xbb67ae8584caa73b, 0x3c6ef372fe94f82b, 0xa54ff53a5f1d36f1,
    0x510e527fade682d1, 0x9b05688c2b3e6c1f, 0x1f83d9abfb41bd6b, 0x5be0cd19137e2179,
};

// The ten message permutations of RFC 7693, each row reordered as the first operands of the four
// column mixes, their second operands, then the same for the four diagonal mixes.
inline constexpr std::uint8_t precomputed[10][16] = {
    {0, 2, 4, 6, 1, 3, 5, 7, 8, 10, 12, 14, 9, 11, 13, 15},
    {14, 4, 9, 13, 10, 8, 15, 6, 1, 0, 11, 5, 12, 2, 7, 3},
    {11, 12, 5, 15, 8, 0, 2, 13, 10, 3, 7, 9, 14, 6, 1, 4},
    {7, 3, 13, 11, 9, 1, 12, 14, 2, 5, 4, 15, 6, 10, 0, 8},
    {9, 5, 2, 10, 0, 7, 4, 15, 14, 11, 6, 3, 1, 12, 8, 13},
    {2, 6, 0, 8, 12, 10, 11, 3, 4, 7, 15, 1, 13, 5, 14, 9},
    {12, 1, 14, 4, 5, 15, 13, 10, 0, 6, 9, 8, 7, 3, 2, 11},
    {13, 7, 12, 3, 11, 14, 1, 9, 5, 15, 8, 2, 0, 4, 6, 10},
    {6, 14, 11, 0, 15, 9, 3, 8, 12, 13, 1, 10, 2, 7, 4, 5},
    {10, 8, 7, 1, 2, 4, 6, 5, 15, 9, 3, 13, 11, 14, 12, 0},
};

}  // namespace ostrim::crypto::blake2b
