/*
 * quorvel: Nostr proof of work, events, keys and the primitives under them.
 *
 * The whole public interface of libquorvel, as plain C. Unless a function
 * says otherwise, buffers are caller-owned, sizes are in bytes and outputs
 * may be used only after the function reports success.
 */
#ifndef QUORVEL_H
#define QUORVEL_H

#include <stddef.h>
#include <stdint.h>
#include <time.h>

#include <cjson/cJSON.h>

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Status codes ------------------------------------------------------ */

#define NOSTR_SUCCESS 0
#define NOSTR_ERROR_INVALID_INPUT (-1)
#define NOSTR_ERROR_CRYPTO_FAILED (-2)
#define NOSTR_ERROR_MEMORY_FAILED (-3)
#define NOSTR_ERROR_IO_FAILED (-4)
#define NOSTR_ERROR_NETWORK_FAILED (-5)
#define NOSTR_ERROR_NIP04_INVALID_FORMAT (-10)
#define NOSTR_ERROR_NIP04_DECRYPT_FAILED (-11)
#define NOSTR_ERROR_NIP04_BUFFER_TOO_SMALL (-12)
#define NOSTR_ERROR_NIP44_INVALID_FORMAT (-13)
#define NOSTR_ERROR_NIP44_DECRYPT_FAILED (-14)
#define NOSTR_ERROR_NIP44_BUFFER_TOO_SMALL (-15)

/* Returns a constant, never-null text for a status code. */
const char *nostr_strerror(int error);

/* ---- Library lifecycle ------------------------------------------------- */

/* Starts the library (creates the curve context). NOSTR_SUCCESS, or
 * NOSTR_ERROR_CRYPTO_FAILED. Call from one thread, before any other use. */
int nostr_init(void);
/* Stops the library. Call after every other library call has returned. */
void nostr_cleanup(void);

/* 0 when the curve context exists afterwards, -1 otherwise. */
int nostr_crypto_init(void);
void nostr_crypto_cleanup(void);

/* ---- Curve adapter (1 on success, 0 on failure) ------------------------ */

typedef struct {
    unsigned char data[64];
} nostr_secp256k1_pubkey;

typedef struct {
    unsigned char data[96];
} nostr_secp256k1_keypair;

typedef struct {
    unsigned char data[64];
} nostr_secp256k1_xonly_pubkey;

/* Same shape as the curve library's ECDH hash callback. */
typedef int (*nostr_secp256k1_ecdh_hash_function)(unsigned char *output, const unsigned char *x32,
                                                  const unsigned char *y32, void *data);

int nostr_secp256k1_context_create(void);
void nostr_secp256k1_context_destroy(void);
int nostr_secp256k1_ec_seckey_verify(const unsigned char *seckey32);
int nostr_secp256k1_ec_pubkey_create(nostr_secp256k1_pubkey *pubkey, const unsigned char *seckey32);
int nostr_secp256k1_keypair_create(nostr_secp256k1_keypair *keypair, const unsigned char *seckey32);
int nostr_secp256k1_keypair_xonly_pub(nostr_secp256k1_xonly_pubkey *pubkey,
                                      const nostr_secp256k1_keypair *keypair);
int nostr_secp256k1_xonly_pubkey_parse(nostr_secp256k1_xonly_pubkey *pubkey,
                                       const unsigned char *input32);
int nostr_secp256k1_xonly_pubkey_serialize(unsigned char *output32,
                                           const nostr_secp256k1_xonly_pubkey *pubkey);
/* aux_rand32 may be null. */
int nostr_secp256k1_schnorrsig_sign32(unsigned char *sig64, const unsigned char *msg32,
                                      const nostr_secp256k1_keypair *keypair,
                                      const unsigned char *aux_rand32);
int nostr_secp256k1_schnorrsig_verify(const unsigned char *sig64, const unsigned char *msg32,
                                      const nostr_secp256k1_xonly_pubkey *pubkey);
int nostr_secp256k1_ec_pubkey_serialize_compressed(unsigned char *output33,
                                                   const nostr_secp256k1_pubkey *pubkey);
int nostr_secp256k1_ec_seckey_tweak_add(unsigned char *seckey32, const unsigned char *tweak32);
int nostr_secp256k1_ec_pubkey_parse(nostr_secp256k1_pubkey *pubkey, const unsigned char *input,
                                    size_t input_len);
/* hashfp and data may be null (the curve library's default hash is used). */
int nostr_secp256k1_ecdh(unsigned char *output, const nostr_secp256k1_pubkey *pubkey,
                         const unsigned char *seckey32, nostr_secp256k1_ecdh_hash_function hashfp,
                         void *data);
/* Fills buf from the system's random device: 1 when all len bytes arrived. */
int nostr_secp256k1_get_random_bytes(unsigned char *buf, size_t len);

/* ---- Keys and signatures (0 on success, -1 on failure) ----------------- */

int nostr_ec_private_key_verify(const unsigned char *private_key32);
/* Writes the 32-byte x-only public key. */
int nostr_ec_public_key_from_private_key(const unsigned char *private_key32,
                                         unsigned char *public_key32);
/* BIP-340 signature of a 32-byte message, deterministic (no aux randomness). */
int nostr_schnorr_sign(const unsigned char *private_key32, const unsigned char *msg32,
                       unsigned char *sig64);
int nostr_ec_sign(const unsigned char *private_key32, const unsigned char *msg32,
                  unsigned char *sig64);

/* ---- SHA-2 and HMAC (0 on success, -1 on failure) ---------------------- */

int nostr_sha256(const unsigned char *data, size_t len, unsigned char *hash32);
int nostr_sha512(const unsigned char *data, size_t len, unsigned char *hash64);
int nostr_hmac_sha256(const unsigned char *key, size_t key_len, const unsigned char *data,
                      size_t data_len, unsigned char *output32);
int nostr_hmac_sha512(const unsigned char *key, size_t key_len, const unsigned char *data,
                      size_t data_len, unsigned char *output64);

/* ---- Hex and key texts -------------------------------------------------- */

#define NOSTR_INPUT_UNKNOWN 0
#define NOSTR_INPUT_MNEMONIC 1
#define NOSTR_INPUT_HEX 2
#define NOSTR_INPUT_NSEC 3

/* hex must hold 2 * len + 1 characters; pointers are not checked. */
void nostr_bytes_to_hex(const unsigned char *bytes, size_t len, char *hex);
/* 0 when hex is exactly 2 * len hex digits and all were converted, else -1. */
int nostr_hex_to_bytes(const char *hex, unsigned char *bytes, size_t len);
/* One of NOSTR_INPUT_*. */
int nostr_detect_input_type(const char *input);
/* Hex or nsec text to a valid private key: NOSTR_SUCCESS,
 * NOSTR_ERROR_INVALID_INPUT or NOSTR_ERROR_CRYPTO_FAILED. */
int nostr_decode_nsec(const char *input, unsigned char *private_key32);
/* Hex or npub text to 32 bytes: 0 or -1. */
int nostr_decode_npub(const char *input, unsigned char *public_key32);
/* Bech32 text of a 32-byte key; output holds strlen(prefix) + 60 bytes. */
int nostr_key_to_bech32(const unsigned char *key32, const char *prefix, char *output);

/* ---- Events and proof of work ------------------------------------------ */

/* A new signed NIP-01 event the caller deletes, or NULL. tags is only read;
 * created_at 0 means now. */
cJSON *nostr_create_and_sign_event(int kind, const char *content, const cJSON *tags,
                                   const unsigned char *private_key32, time_t created_at);

typedef void (*nostr_pow_progress_callback)(int difficulty, uint64_t nonce, void *user_data);

/* NIP-13 search over nonces 0 to 9999999; on success rewrites event with
 * the winning id, sig, tags and created_at. Appends progress to "debug.log". */
int nostr_add_proof_of_work(cJSON *event, const unsigned char *private_key32, int target_difficulty,
                            nostr_pow_progress_callback progress_callback, void *user_data);

/* Settings of one search by nostr_add_proof_of_work_with_options. Zero every
 * field you do not set: each zero means what nostr_add_proof_of_work does. */
typedef struct {
    int target_difficulty;         /* leading zero bits asked for; negative means 4 */
    uint64_t start_nonce;          /* the first nonce tried */
    uint64_t nonce_step;           /* distance between nonces tried; 0 means 1 */
    uint64_t max_attempts;         /* attempts before giving up; 0 means 10000000 */
    const int *stop;               /* optional: once *stop is non-zero the search ends, failing;
                                    * read every 10000 attempts, with the clock */
    int64_t deadline;              /* optional: seconds since the epoch at which the search
                                    * ends, failing, checked with the clock; 0 means none */
    unsigned progress_log_seconds; /* 0: a progress line before every 10000th attempt;
                                    * else at most one per this many seconds */
    nostr_pow_progress_callback progress_callback;
    void *user_data;
    uint64_t attempts; /* out: the attempts made */
} nostr_pow_options;

/* The NIP-13 search of nostr_add_proof_of_work with the nonces
 * start_nonce + k * nonce_step for attempt k. A search stopped through
 * `stop` or `deadline` returns NOSTR_ERROR_CRYPTO_FAILED with the event
 * untouched and writes no failure line. */
int nostr_add_proof_of_work_with_options(cJSON *event, const unsigned char *private_key32,
                                         nostr_pow_options *options);

#ifdef __cplusplus
}
#endif

#endif /* QUORVEL_H */
