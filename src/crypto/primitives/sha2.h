#pragma once
// SHA-256, SHA-384 and SHA-512 (Nettle) as generic hash objects.

#include <memory>

#include "crypto/primitives/hash.h"

namespace ostrim::crypto::primitives {

std::unique_ptr<Hash> NewSHA256();
std::unique_ptr<Hash> NewSHA384();
std::unique_ptr<Hash> NewSHA512();

// Registers the three constructors under their identifiers; idempotent.
void init();

}  // namespace ostrim::crypto::primitives
