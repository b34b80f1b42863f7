// F for AVX: the 128-bit form in VEX encoding (this file is compiled with -mavx).
#define BLAKE2B_VEC128_NAME fAVX
#include "crypto/blake2b/compress_vec128.inc"
