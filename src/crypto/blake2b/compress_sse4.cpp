// F for SSE4.1 (this file is compiled with -msse4.1).
#define BLAKE2B_VEC128_NAME fSSE4
#include "crypto/blake2b/compress_vec128.inc"
