/* The few c-kzg-4844 calls this project makes, behind names of its own: c-kzg's headers include
 * "common/bytes.h" and the like, which would resolve to this project's headers of the same names. */
#pragma once

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#include "blst.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct ostrim_ckzg_settings ostrim_ckzg_settings;

/* Settings that can only verify: verification reads nothing of a setup but [tau]G2, g2[1].
 * g2 (n >= 2 points) must outlive the settings. NULL when out of memory. */
ostrim_ckzg_settings *ostrim_ckzg_verifier_settings(const blst_p2 *g2, size_t n);

/* Full settings for proving, from the setup's compressed points (4096 G1 monomial, 4096 G1
 * Lagrange, 65 G2 monomial); NULL when c-kzg refuses them. */
ostrim_ckzg_settings *ostrim_ckzg_load_trusted_setup(const uint8_t *g1_monomial,
                                                     const uint8_t *g1_lagrange,
                                                     const uint8_t *g2_monomial);

void ostrim_ckzg_free(ostrim_ckzg_settings *s);

/* c-kzg's verify_kzg_proof: 0 (C_KZG_OK) with *ok set, or c-kzg's non-zero error code. */
int ostrim_ckzg_verify_kzg_proof(bool *ok, const uint8_t commitment[48], const uint8_t z[32],
                                 const uint8_t y[32], const uint8_t proof[48],
                                 const ostrim_ckzg_settings *s);

/* c-kzg's blob_to_kzg_commitment and compute_kzg_proof over a 131072-byte blob. */
int ostrim_ckzg_blob_to_commitment(uint8_t out[48], const uint8_t *blob,
                                   const ostrim_ckzg_settings *s);
int ostrim_ckzg_compute_proof(uint8_t proof_out[48], uint8_t y_out[32], const uint8_t *blob,
                              const uint8_t z[32], const ostrim_ckzg_settings *s);

#ifdef __cplusplus
}
#endif
