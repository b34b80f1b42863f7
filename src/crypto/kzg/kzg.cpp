/*
 * Checks KZG opening proofs for the point-evaluation precompile against one process-wide verifier
 * context. Setup JSON, linked into the library or read from a file, is parsed into SetupJSON,
 * turned into curve points by newContext and released into State. Both ways of building go through
 * the same once_flag, so whichever finishes first fixes the context until the process ends, and a
 * setup file has to be set before the first evaluation that reaches InitKZGCtx. From then on the
 * context is only read. When the verifier reports an error, the arguments are examined again just
 * to name the cause.
 */
#include "crypto/kzg/kzg.h"

#include <nettle/sha2.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>

#include <ostrim_ckzg.h>

#include "base/fatal.h"
#include "base/format.h"
#include "base/immortal.h"
#include "base/json_decode.h"
#include "common/hexutil/hex.h"

// The standard setup's JSON text, assembled into the library (trusted_setup.S).
extern "C" const char ostrim_kzg_trusted_setup_json[];
extern "C" const char ostrim_kzg_trusted_setup_json_end[];

namespace ostrim::kzg {
namespace {

constexpr std::size_t kFieldElementsPerBlob = 4096;
constexpr std::size_t kG1Bytes = 48;
constexpr std::size_t kG2Bytes = 96;
// Takes the place of the first byte of the commitment's SHA-256 digest in a versioned hash.
constexpr std::uint8_t kBlobCommitmentVersion = 0x01;
// The standard setup takes under 1 MB with both G1 forms; a setting naming a device or a huge file
// must not read without end.
constexpr std::size_t kMaxSetupFileSize = 16 << 20;

// Big-endian, so that a byte-wise comparison orders values as numbers; belowModulus depends on
// this.
constexpr std::array<std::uint8_t, 32> kBlsModulus = {
    0x73, 0xed, 0xa7, 0x53, 0x29, 0x9d, 0x7d, 0x48, 0x33, 0x39, 0xd8, 0x08, 0x09, 0xa1, 0xd8, 0x05,
    0x53, 0xbd, 0xa4, 0x02, 0xff, 0xfe, 0x5b, 0xfe, 0xff, 0xff, 0xff, 0xff, 0x00, 0x00, 0x00, 0x01};

// Two big-endian 32-byte words. 4096 is 0x1000, so byte 30 is 0x10, byte 31 is 0x00 and bytes 0 to
// 29 stay zero; the modulus fills bytes 32 to 63.
constexpr std::array<std::uint8_t, 64> kPrecompileReturnValue = [] {
  std::array<std::uint8_t, 64> out{};
  out[30] = kFieldElementsPerBlob >> 8;
  out[31] = kFieldElementsPerBlob & 0xff;
  for (std::size_t i = 0; i < 32; ++i) out[32 + i] = kBlsModulus[i];
  return out;
}();

// The two point lists as hex text. Counts, lengths and curve membership are left to newContext.
struct SetupJSON {
  std::vector<std::string> g1Lagrange;
  std::vector<std::string> g2Monomial;

  static constexpr auto jsonFields() {
    return JsonFields(JsonField("g1_lagrange", &SetupJSON::g1Lagrange),
                      JsonField("g2_monomial", &SetupJSON::g2Monomial));
  }
  static std::string_view goTypeName() { return "kzg.JSONTrustedSetup"; }
};

// Verification needs only [tau]G2 of the setup; the G1 points are decoded to refuse a file that
// could not serve a prover either, and then dropped.
struct Context {
  Context() = default;
  // Not copyable, since a second owner of settings would free it twice.
  Context(const Context&) = delete;
  Context& operator=(const Context&) = delete;
  // The body runs before the members are destroyed, so the points outlive the settings built from
  // them.
  ~Context() { ostrim_ckzg_free(settings); }

  std::vector<blst_p2> g2Monomial;
  ostrim_ckzg_settings* settings = nullptr;
};

// Decodes one hex point and insists on its exact length: the blst decoders take a bare pointer and
// read a fixed 48 or 96 bytes, so a shorter buffer would be read past its end. Errors carry the
// list's name and the index, as in "g1_lagrange point 7: 47 bytes, want 48".
Result<std::vector<std::uint8_t>> decodePoint(const std::string& text, std::size_t size,
                                              std::string_view group, std::size_t index) {
  auto bytes = hexutil::Decode(text);
  if (!bytes) return std::unexpected(Errorf("%s point %d: %w", group, index, bytes.error()));
  if (bytes->size() != size) {
    return std::unexpected(
        Errorf("%s point %d: %d bytes, want %d", group, index, bytes->size(), size));
  }
  return bytes;
}

// Builds a context or returns the first error found; on an early return the unique_ptr frees what
// was made so far. The counts are checked before the thousands of points are decoded.
Result<std::unique_ptr<Context>> newContext(const SetupJSON& setup) {
  if (setup.g1Lagrange.size() != kFieldElementsPerBlob) {
    return std::unexpected(Errorf("g1_lagrange holds %d points, want %d",
                                  setup.g1Lagrange.size(), kFieldElementsPerBlob));
  }
  // In the monomial list entry 0 is the generator and entry 1 is [tau]G2, the one verification
  // needs, hence at least 2.
  if (setup.g2Monomial.size() < 2) {
    return std::unexpected(
        Errorf("g2_monomial holds %d points, want at least 2", setup.g2Monomial.size()));
  }
  for (std::size_t i = 0; i < setup.g1Lagrange.size(); ++i) {
    auto bytes = decodePoint(setup.g1Lagrange[i], kG1Bytes, "g1_lagrange", i);
    if (!bytes) return std::unexpected(bytes.error());
    // Scratch space, overwritten for each point; only the decoder's verdict is kept.
    blst_p1_affine point;
    if (blst_p1_uncompress(&point, bytes->data()) != BLST_SUCCESS) {
      return std::unexpected(Errorf("g1_lagrange point %d is not a compressed G1 point", i));
    }
  }
  auto ctx = std::make_unique<Context>();
  ctx->g2Monomial.resize(setup.g2Monomial.size());
  for (std::size_t i = 0; i < setup.g2Monomial.size(); ++i) {
    auto bytes = decodePoint(setup.g2Monomial[i], kG2Bytes, "g2_monomial", i);
    if (!bytes) return std::unexpected(bytes.error());
    blst_p2_affine point;
    // Decompression alone accepts curve points outside the prime-order subgroup, so membership is
    // tested separately.
    if (blst_p2_uncompress(&point, bytes->data()) != BLST_SUCCESS ||
        !blst_p2_affine_in_g2(&point)) {
      return std::unexpected(Errorf("g2_monomial point %d is not a compressed G2 point", i));
    }
    blst_p2_from_affine(&ctx->g2Monomial[i], &point);
  }
  ctx->settings = ostrim_ckzg_verifier_settings(ctx->g2Monomial.data(), ctx->g2Monomial.size());
  if (ctx->settings == nullptr) return std::unexpected(NewError("out of memory"));
  return ctx;
}

struct State {
  // Guards the writing of path, ctx and built, by either way of building.
  std::once_flag once;
  std::string path;
  // Written once under `once`, read-only afterwards; never freed, as threads may verify until the
  // process ends.
  const Context* ctx = nullptr;
  // Set after ctx, so that KZGCtxBuilt can ask without running or waiting on the once_flag, which
  // cannot be queried.
  std::atomic<bool> built{false};
};

State& state() {
  // Made on first use, which the language keeps thread-safe and independent of the order of static
  // initialization.
  static Immortal<State> s;
  return s.get();
}

// Runs inside call_once. It returns only with ctx set, as failure ends the process, so code after
// InitKZGCtx needs no null check.
void buildBuiltIn(State& s) {
  // The length is the distance between the two symbols; no terminating zero is relied on.
  std::string_view json(ostrim_kzg_trusted_setup_json,
                        ostrim_kzg_trusted_setup_json_end - ostrim_kzg_trusted_setup_json);
  SetupJSON setup;
  Error err = JsonUnmarshal(json, setup);
  if (!err) {
    auto ctx = newContext(setup);
    if (ctx) {
      s.ctx = ctx->release();
      s.built.store(true, std::memory_order_release);
      return;
    }
    err = ctx.error();
  }
  fatalf("could not create context, err : %v", err);
}

// Reads in 64 KiB pieces and checks the limit after each, so an endless device is given up at most
// one piece past 16 MiB. A file of exactly 16777216 bytes is still accepted.
Result<std::string> readFile(const std::string& path) {
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> f(std::fopen(path.c_str(), "rb"), &std::fclose);
  if (!f) return std::unexpected(Errorf("open %s: %s", path, std::strerror(errno)));
  std::string text;
  char buf[1 << 16];
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f.get())) > 0) {
    text.append(buf, n);
    if (text.size() > kMaxSetupFileSize) {
      return std::unexpected(Errorf("%s is larger than %d bytes", path, kMaxSetupFileSize));
    }
  }
  // fread returns 0 both at the end and on failure; ferror tells them apart.
  if (std::ferror(f.get())) return std::unexpected(Errorf("read %s: %s", path, std::strerror(errno)));
  return text;
}

// b must hold 32 big-endian bytes. The modulus itself is refused, as the comparison is strict.
bool belowModulus(const std::uint8_t* b) {
  return std::memcmp(b, kBlsModulus.data(), kBlsModulus.size()) < 0;
}

// b must hold 48 bytes.
bool validG1(const std::uint8_t* b) {
  blst_p1_affine point;
  return blst_p1_uncompress(&point, b) == BLST_SUCCESS && blst_p1_affine_in_g1(&point);
}

// c-kzg answers bad arguments with one code; callers deserve to know which argument it was.
const Error& diagnoseBadArgs(const std::uint8_t* commitment, const std::uint8_t* z,
                             const std::uint8_t* y, const std::uint8_t* proof) {
  // The order decides which error is given when several arguments are bad: commitment, z, y, then
  // proof.
  if (!validG1(commitment)) return ErrInvalidCommitment();
  if (!belowModulus(z)) return ErrNonCanonicalZ();
  if (!belowModulus(y)) return ErrNonCanonicalY();
  if (!validG1(proof)) return ErrInvalidProof();
  // Reached when every argument passes here although the verifier returned an error.
  static const Error unknown = NewError("invalid arguments");
  return unknown;
}

}  // namespace

// This and the error functions below each keep one static value, made on first call, so a given
// failure yields the same object every time.
const Error& ErrInvalidInputLength() {
  static const Error e = NewError("invalid input length");
  return e;
}
const Error& ErrInvalidCommitment() {
  static const Error e = NewError("commitment is not a compressed G1 point of the subgroup");
  return e;
}
const Error& ErrInvalidProof() {
  static const Error e = NewError("proof is not a compressed G1 point of the subgroup");
  return e;
}
const Error& ErrNonCanonicalZ() {
  static const Error e = NewError("z is not below the scalar-field modulus");
  return e;
}
const Error& ErrNonCanonicalY() {
  static const Error e = NewError("y is not below the scalar-field modulus");
  return e;
}
const Error& ErrProofRejected() {
  static const Error e = NewError("can not verify opening proof");
  return e;
}
const Error& ErrSetupAlreadyBuilt() {
  static const Error e = NewError("trusted setup path set after the KZG context was built");
  return e;
}

// Concurrent first callers wait until the build is done, and call_once makes the finished ctx
// visible to them. It does nothing if a setup file has already installed a context.
void InitKZGCtx() {
  State& s = state();
  std::call_once(s.once, [&s] { buildBuiltIn(s); });
}

// The acquire load pairs with the release stores made after ctx is written. Asking never starts a
// build.
bool KZGCtxBuilt() { return state().built.load(std::memory_order_acquire); }

// All that can fail happens before call_once, so a bad file leaves the flag unused and the
// built-in setup can still be built later.
Error SetTrustedSetupFilePath(std::string_view path) {
  if (path.empty()) return nullptr;
  const std::string p(path);
  auto text = readFile(p);
  if (!text) return Errorf("could not read file, err: %v", text.error());
  SetupJSON setup;
  if (Error err = JsonUnmarshal(*text, setup)) return Errorf("could not unmarshal, err: %v", err);
  auto ctx = newContext(setup);
  if (!ctx) return Errorf("could not create KZG context, err: %v", ctx.error());
  State& s = state();
  // Stays false when the flag was already used; the new context then still belongs to the
  // unique_ptr and is freed on return.
  bool installed = false;
  std::call_once(s.once, [&] {
    s.path = p;
    s.ctx = ctx->release();
    s.built.store(true, std::memory_order_release);
    installed = true;
  });
  return installed ? Error() : ErrSetupAlreadyBuilt();
}

Result<std::vector<std::uint8_t>> PointEvaluationPrecompile(std::span<const std::uint8_t> input) {
  if (input.size() != kPointEvaluationInputLength) {
    return std::unexpected(ErrInvalidInputLength());
  }
  // Layout: versioned hash at 0, z at 32, y at 64, the 48-byte commitment at 96 and the 48-byte
  // proof at 144, which ends at 192.
  const std::uint8_t* z = input.data() + 32;
  const std::uint8_t* y = input.data() + 64;
  const std::uint8_t* commitment = input.data() + 96;
  const std::uint8_t* proof = input.data() + 144;

  std::uint8_t versioned[SHA256_DIGEST_SIZE];
  sha256_ctx sha;
  sha256_init(&sha);
  sha256_update(&sha, kG1Bytes, commitment);
  sha256_digest(&sha, sizeof versioned, versioned);
  // With the version byte in place, one comparison covers both the version and the remaining 31
  // digest bytes.
  versioned[0] = kBlobCommitmentVersion;
  if (std::memcmp(versioned, input.data(), sizeof versioned) != 0) {
    return std::unexpected(NewError("mismatched versioned hash"));
  }

  // Comes after the cheap hash check, so a mismatch never triggers a context build, and before ctx
  // is dereferenced below.
  InitKZGCtx();
  bool ok = false;
  const int ret =
      ostrim_ckzg_verify_kzg_proof(&ok, commitment, z, y, proof, state().ctx->settings);
  // A zero ret with ok false means well-formed arguments whose proof does not hold; a nonzero ret
  // means the verifier could not decide.
  if (ret != 0 || !ok) {
    const Error& cause = ret == 0 ? ErrProofRejected() : diagnoseBadArgs(commitment, z, y, proof);
    return std::unexpected(Errorf("verify_kzg_proof error: %w", cause));
  }
  return std::vector<std::uint8_t>(kPrecompileReturnValue.begin(), kPrecompileReturnValue.end());
}

}  // namespace ostrim::kzg
