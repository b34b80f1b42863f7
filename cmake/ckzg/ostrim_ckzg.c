/*
 * Wraps c-kzg's settings together with an ownership flag and passes plain byte pointers on as
 * c-kzg's fixed-size types. Settings come either from borrowed G2 points or from a full setup that
 * c-kzg loads, and both kinds are released through the same free function, which reads the flag.
 * c-kzg's result codes are returned unchanged.
 */
#include "ostrim_ckzg.h"

#include <stdlib.h>
#include <string.h>

#include "ckzg.h"

struct ostrim_ckzg_settings {
  KZGSettings s;
  /* True only after load_trusted_setup succeeded; calloc leaves it false for settings that borrow
     their points. */
  bool owns;
};

ostrim_ckzg_settings *ostrim_ckzg_verifier_settings(const blst_p2 *g2, size_t n) {
  if (n < 2) return NULL;
  ostrim_ckzg_settings *out = calloc(1, sizeof *out);
  if (out == NULL) return NULL;
  /* Borrowed, not copied; the cast only drops const. The other tables stay null from calloc, so
     these settings cannot serve the proving calls. */
  out->s.g2_values_monomial = (g2_t *)g2;
  return out;
}

ostrim_ckzg_settings *ostrim_ckzg_load_trusted_setup(const uint8_t *g1_monomial,
                                                     const uint8_t *g1_lagrange,
                                                     const uint8_t *g2_monomial) {
  ostrim_ckzg_settings *out = calloc(1, sizeof *out);
  if (out == NULL) return NULL;
  /* No lengths are passed in, so the caller's buffers must hold 4096 * 48 = 196608 bytes for each
     G1 table and 65 * 96 = 6240 bytes for G2. */
  if (load_trusted_setup(&out->s, g1_monomial, (uint64_t)FIELD_ELEMENTS_PER_BLOB * 48,
                         g1_lagrange, (uint64_t)FIELD_ELEMENTS_PER_BLOB * 48, g2_monomial,
                         65 * 96, 0) != C_KZG_OK) {
    free(out);
    return NULL;
  }
  out->owns = true;
  return out;
}

void ostrim_ckzg_free(ostrim_ckzg_settings *s) {
  if (s == NULL) return;
  if (s->owns) free_trusted_setup(&s->s);
  free(s);
}

int ostrim_ckzg_verify_kzg_proof(bool *ok, const uint8_t commitment[48], const uint8_t z[32],
                                 const uint8_t y[32], const uint8_t proof[48],
                                 const ostrim_ckzg_settings *s) {
  return verify_kzg_proof(ok, (const Bytes48 *)commitment, (const Bytes32 *)z,
                          (const Bytes32 *)y, (const Bytes48 *)proof, &s->s);
}

int ostrim_ckzg_blob_to_commitment(uint8_t out[48], const uint8_t *blob,
                                   const ostrim_ckzg_settings *s) {
  return blob_to_kzg_commitment((KZGCommitment *)out, (const Blob *)blob, &s->s);
}

int ostrim_ckzg_compute_proof(uint8_t proof_out[48], uint8_t y_out[32], const uint8_t *blob,
                              const uint8_t z[32], const ostrim_ckzg_settings *s) {
  return compute_kzg_proof((KZGProof *)proof_out, (Bytes32 *)y_out, (const Blob *)blob,
                           (const Bytes32 *)z, &s->s);
}
