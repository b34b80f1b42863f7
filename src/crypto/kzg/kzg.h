#pragma once
// EIP-4844 point evaluation: a KZG commitment belongs to a versioned hash and a proof opens the
// committed polynomial at z to y. One process-wide verification context serves every thread; it
// is built on first use, from the standard 4096-point trusted setup unless a setup file is set.

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace ostrim::kzg {

inline constexpr std::size_t kPointEvaluationInputLength = 192;

// "invalid input length": one value, the same on every failure.
const Error& ErrInvalidInputLength();

// The verifier's own refusals, wrapped by PointEvaluationPrecompile under
// "verify_kzg_proof error: ".
const Error& ErrInvalidCommitment();  // not a compressed G1 point of the prime-order subgroup
const Error& ErrInvalidProof();       // likewise for the proof
const Error& ErrNonCanonicalZ();      // z not below the scalar-field modulus
const Error& ErrNonCanonicalY();
const Error& ErrProofRejected();      // well formed, but the opening does not verify

// Builds the verification context once per process; later calls return at once. Any thread, any
// time. Without a setup file set, a failure to build from the built-in setup ends the process.
void InitKZGCtx();

// Whether the verification context exists yet.
bool KZGCtxBuilt();

// Reads the trusted-setup file at path (a JSON object with "g1_lagrange", 4096 compressed G1
// points, and "g2_monomial", at least 2 compressed G2 points, each as "0x"-prefixed hex) and
// builds the verification context from it, so that a bad file is refused here, never in the middle
// of a block. Errors: "could not read file, err: %v", "could not unmarshal, err: %v", "could not
// create KZG context, err: %v", and ErrSetupAlreadyBuilt once a context exists. An empty path
// keeps the built-in setup.
Error SetTrustedSetupFilePath(std::string_view path);

// "trusted setup path set after the KZG context was built".
const Error& ErrSetupAlreadyBuilt();

// The 192-byte precompile input (versioned hash, z, y, commitment, proof) checked; on success a
// new copy of the 64-byte output (4096, then the scalar-field modulus, both as 32-byte words).
Result<std::vector<std::uint8_t>> PointEvaluationPrecompile(std::span<const std::uint8_t> input);

}  // namespace ostrim::kzg
