#pragma once
// The processor features that pick the vector forms of the hot cryptographic kernels. They are
// read once, on first use or at start, and never change afterwards.

namespace ostrim::cpu {

struct X86Features {
  // AVX and AVX2 count only where the operating system saves the 256-bit register state.
  bool HasAVX = false;
  bool HasAVX2 = false;
  bool HasBMI2 = false;
  bool HasSSE41 = false;
};

// The features of the processor this process runs on; all false off x86-64.
const X86Features& X86();

// Reads the features; idempotent and thread-safe.
void init();

}  // namespace ostrim::cpu
