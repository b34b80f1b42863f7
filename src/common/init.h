#pragma once

namespace ostrim::common {

// Makes the shared big-integer constants and the hasher pool; idempotent and thread-safe.
void init();

// The hasher pool's part of init().
void initHasherPool();

}  // namespace ostrim::common
