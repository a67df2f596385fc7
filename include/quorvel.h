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
#define NOSTR_ERROR_NIP19_CHECKSUM (-16)    /* bech32 text with a bad checksum */
#define NOSTR_ERROR_NIP19_PREFIX (-17)      /* bech32 text of another entity */
#define NOSTR_ERROR_NIP19_TLV (-18)         /* a missing, misplaced or oversized TLV entry */
#define NOSTR_ERROR_NIP19_BUFFER_TOO_SMALL (-19)

/* Returns a constant, never-null text for a status code. */
const char *nostr_strerror(int error);

/* ---- Library lifecycle ------------------------------------------------- */

/* Starts the library (creates the curve context). NOSTR_SUCCESS, or
 * NOSTR_ERROR_CRYPTO_FAILED. Call from one thread, before any other use. */
int nostr_init(void);
/* Stops the library. Call after every other library call has returned. */
void nostr_cleanup(void);

/* The name of the SHA-256 engine the proof-of-work search uses on this CPU,
 * such as "avx512", "shani_multi", "shani", "avx2" or "portable": one that
 * passed its self-test against the portable code.
 * Returns a static text, never NULL and never to be freed; picks the engine
 * first if nothing has yet. Safe from any thread. */
const char *nostr_search_engine_name(void);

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

/* ---- NIP-19 entities (status codes) ------------------------------------ */

/* The longest entity text read or written, in characters (BIP-173's 90 is
 * too short for relays and identifiers). */
#define NOSTR_NIP19_MAX_TEXT 5000
/* Relays kept per entity; an entity with more is refused. */
#define NOSTR_NIP19_MAX_RELAYS 16
/* A relay URL or an naddr identifier: at most 255 bytes, NUL-terminated. */
#define NOSTR_NIP19_MAX_VALUE 255

typedef struct {
    unsigned char pubkey[32];
    size_t relay_count;
    char relays[NOSTR_NIP19_MAX_RELAYS][NOSTR_NIP19_MAX_VALUE + 1];
} nostr_nprofile;

typedef struct {
    unsigned char id[32];
    size_t relay_count;
    char relays[NOSTR_NIP19_MAX_RELAYS][NOSTR_NIP19_MAX_VALUE + 1];
    int has_author; /* author is set */
    unsigned char author[32];
    int has_kind; /* kind is set */
    uint32_t kind;
} nostr_nevent;

typedef struct {
    char identifier[NOSTR_NIP19_MAX_VALUE + 1]; /* the "d" tag; may be empty */
    unsigned char pubkey[32];
    uint32_t kind;
    size_t relay_count;
    char relays[NOSTR_NIP19_MAX_RELAYS][NOSTR_NIP19_MAX_VALUE + 1];
} nostr_naddr;

/* Encoders: write the NUL-terminated bech32 text ("note1...", "nprofile1...",
 * "nevent1...", "naddr1...") into output, of output_size bytes (the text
 * needs at most NOSTR_NIP19_MAX_TEXT + 1). TLV entries are written from the
 * highest type down, relays in order, as common implementations do.
 * Returns NOSTR_SUCCESS; NOSTR_ERROR_INVALID_INPUT for a NULL argument, a
 * relay_count above NOSTR_NIP19_MAX_RELAYS or a relay or identifier longer
 * than NOSTR_NIP19_MAX_VALUE; NOSTR_ERROR_NIP19_BUFFER_TOO_SMALL when the
 * text does not fit (output then holds nothing usable).
 * Decoders: read a NUL-terminated text (lower or upper case, not mixed) of
 * at most NOSTR_NIP19_MAX_TEXT characters into the record, ignoring TLV
 * types they do not know. Returns NOSTR_SUCCESS; NOSTR_ERROR_INVALID_INPUT
 * for a NULL argument or text that is not bech32; NOSTR_ERROR_NIP19_CHECKSUM;
 * NOSTR_ERROR_NIP19_PREFIX for another entity's text; NOSTR_ERROR_NIP19_TLV
 * for a required entry missing, an entry of the wrong size, a relay or
 * identifier holding a NUL byte, or more relays than the record holds. The
 * record may be used only on success. */
int nostr_note_encode(const unsigned char id32[32], char *output, size_t output_size);
int nostr_note_decode(const char *text, unsigned char id32[32]);
int nostr_nprofile_encode(const nostr_nprofile *profile, char *output, size_t output_size);
int nostr_nprofile_decode(const char *text, nostr_nprofile *profile);
int nostr_nevent_encode(const nostr_nevent *event, char *output, size_t output_size);
int nostr_nevent_decode(const char *text, nostr_nevent *event);
int nostr_naddr_encode(const nostr_naddr *address, char *output, size_t output_size);
int nostr_naddr_decode(const char *text, nostr_naddr *address);

/* ---- Key derivation (0 on success, -1 on failure) ---------------------- */

/* HKDF-SHA256 (RFC 5869). A null or empty salt means 32 zero bytes. */
int nostr_hkdf_extract(const unsigned char *salt, size_t salt_len, const unsigned char *ikm,
                       size_t ikm_len, unsigned char *prk32);
/* okm_len from 1 to 8160; a null info pointer means empty info. */
int nostr_hkdf_expand(const unsigned char *prk, size_t prk_len, const unsigned char *info,
                      size_t info_len, unsigned char *okm, size_t okm_len);
int nostr_hkdf(const unsigned char *salt, size_t salt_len, const unsigned char *ikm,
               size_t ikm_len, const unsigned char *info, size_t info_len, unsigned char *okm,
               size_t okm_len);
/* PBKDF2-HMAC-SHA512; output_len must be a non-zero multiple of 64. */
int nostr_pbkdf2_hmac_sha512(const unsigned char *password, size_t password_len,
                             const unsigned char *salt, size_t salt_len, int iterations,
                             unsigned char *output, size_t output_len);
/* Deterministic nonce of RFC 6979 (HMAC-SHA256) over the secp256k1 order. */
int nostr_rfc6979_generate_k(const unsigned char *private_key32, const unsigned char *hash32,
                             unsigned char *k32);

/* ---- Mnemonics and hierarchical keys ------------------------------------ */

/* The 2048 BIP-39 English words, in list order. */
extern const char *const BIP39_WORDLIST[2048];

typedef struct {
    unsigned char private_key[32];
    unsigned char public_key[33]; /* compressed */
    unsigned char chain_code[32];
    uint32_t depth;
    uint32_t parent_fingerprint; /* first 4 bytes of SHA-256 of the parent's public key */
    uint32_t child_number;
} nostr_bip32_key;

/* 16 to 32 bytes of entropy to words; mnemonic holds 9 bytes per word. */
int nostr_bip39_mnemonic_from_bytes(const unsigned char *entropy, size_t entropy_len,
                                    char *mnemonic);
/* 0 for 12, 15, 18, 21 or 24 listed words (the checksum is not checked). */
int nostr_bip39_mnemonic_validate(const char *mnemonic);
/* 0 when mnemonic (NUL-terminated; words separated by spaces, at most 1023
 * characters read) is 12, 15, 18, 21 or 24 listed words whose BIP-39 checksum
 * matches; -1 otherwise, NULL included. Each word is looked up in time that
 * does not depend on it; the check stops at the first word not listed. */
int nostr_bip39_mnemonic_check(const char *mnemonic);
/* seed_len must be 64; passphrase may be null. */
int nostr_bip39_mnemonic_to_seed(const char *mnemonic, const char *passphrase,
                                 unsigned char *seed, size_t seed_len);
int nostr_bip32_key_from_seed(const unsigned char *seed, size_t seed_len,
                              nostr_bip32_key *master);
/* child must not be parent. */
int nostr_bip32_derive_child(const nostr_bip32_key *parent, uint32_t index,
                             nostr_bip32_key *child);
int nostr_bip32_derive_path(const nostr_bip32_key *master, const uint32_t *path, size_t path_len,
                            nostr_bip32_key *key);
/* The NIP-06 key pair m/44'/1237'/account'/0/0: a status code. account is 0 to 2147483647;
 * a negative one gives NOSTR_ERROR_INVALID_INPUT and leaves both outputs untouched. */
int nostr_derive_keys_from_mnemonic(const char *mnemonic, int account,
                                    unsigned char *private_key32, unsigned char *public_key32);

/* ---- Key generation (status codes) ------------------------------------- */

int nostr_generate_keypair(unsigned char *private_key32, unsigned char *public_key32);
/* mnemonic_size must be at least 256 and account 0 to 2147483647; otherwise
 * NOSTR_ERROR_INVALID_INPUT and the mnemonic and both keys are left untouched. */
int nostr_generate_mnemonic_and_keys(char *mnemonic, size_t mnemonic_size, int account,
                                     unsigned char *private_key32, unsigned char *public_key32);

/* ---- Ciphers and base64 ------------------------------------------------- */

typedef struct {
    uint8_t round_keys[240]; /* AES-256 key schedule, w[0] to w[59] */
    uint8_t iv[16];          /* CBC chaining value */
} AES_context;

void AES_init_ctx(AES_context *ctx, const uint8_t *key32);
void AES_init_ctx_iv(AES_context *ctx, const uint8_t *key32, const uint8_t *iv16);
void AES_ctx_set_iv(AES_context *ctx, const uint8_t *iv16);
/* In place; length is a multiple of 16. */
void AES_CBC_encrypt_buffer(AES_context *ctx, uint8_t *buf, size_t length);
void AES_CBC_decrypt_buffer(AES_context *ctx, uint8_t *buf, size_t length);

void chacha20_quarter_round(uint32_t state[16], int a, int b, int c, int d);
void chacha20_init_state(uint32_t state[16], const uint8_t key[32], uint32_t counter,
                         const uint8_t nonce[12]);
void chacha20_serialize_state(const uint32_t state[16], uint8_t output[64]);
/* Always 0. */
int chacha20_block(const uint8_t key[32], uint32_t counter, const uint8_t nonce[12],
                   uint8_t output[64]);
/* 0, or -1 when the block counter wraps; input and output may be the same buffer. */
int chacha20_encrypt(const uint8_t key[32], uint32_t counter, const uint8_t nonce[12],
                     const uint8_t *input, uint8_t *output, size_t length);

/* Characters written (without the NUL), or 0 when output_size is too small. */
size_t base64_encode(const unsigned char *data, size_t len, char *output, size_t output_size);

/* ---- Direct messages (status codes) ------------------------------------ */

/* The unhashed x coordinate shared by the two keys: 0 or -1. */
int ecdh_shared_secret(const unsigned char *private_key32, const unsigned char *public_key32,
                       unsigned char *shared_secret32);

int nostr_nip04_encrypt(const unsigned char *sender_private_key32,
                        const unsigned char *recipient_public_key32, const char *plaintext,
                        char *output, size_t output_size);
int nostr_nip04_decrypt(const unsigned char *recipient_private_key32,
                        const unsigned char *sender_public_key32, const char *payload,
                        char *output, size_t output_size);

int nostr_nip44_encrypt(const unsigned char *sender_private_key32,
                        const unsigned char *recipient_public_key32, const char *plaintext,
                        char *output, size_t output_size);
/* nonce32 is zeroed when encryption fails after the message keys exist. */
int nostr_nip44_encrypt_with_nonce(const unsigned char *sender_private_key32,
                                   const unsigned char *recipient_public_key32,
                                   const char *plaintext, unsigned char *nonce32, char *output,
                                   size_t output_size);
int nostr_nip44_decrypt(const unsigned char *recipient_private_key32,
                        const unsigned char *sender_public_key32, const char *payload,
                        char *output, size_t output_size);

/* ---- Events and proof of work ------------------------------------------ */

/* A new signed NIP-01 event the caller deletes, or NULL. tags is only read;
 * created_at 0 means now. */
cJSON *nostr_create_and_sign_event(int kind, const char *content, const cJSON *tags,
                                   const unsigned char *private_key32, time_t created_at);

/* The NIP-01 id of event: the SHA-256 of [0,pubkey,created_at,kind,tags,content]
 * from the members of exactly those names, printed as the search prints them.
 * Returns NOSTR_SUCCESS; NOSTR_ERROR_INVALID_INPUT when an argument is NULL or
 * a member is missing or of the wrong type (pubkey and content strings,
 * created_at and kind numbers, tags an array), id32 untouched;
 * NOSTR_ERROR_MEMORY_FAILED when memory runs out.
 * event: read only, kept by the caller. id32: out, 32 bytes. */
int nostr_event_id(const cJSON *event, unsigned char id32[32]);

/* Whether event is a valid, signed NIP-01 event. Returns NOSTR_SUCCESS;
 * NOSTR_ERROR_INVALID_INPUT for a NULL or malformed event: not an object, a
 * member of the seven below missing or given twice, "id" or "pubkey" not 64
 * lowercase hex digits, "sig" not 128 hex digits, "created_at" or "kind" not
 * an integer below 10^15 in size, "tags" not an array of arrays of strings,
 * "content" not a string; NOSTR_ERROR_CRYPTO_FAILED when "id" is not the hash
 * of the members, or "sig" not a BIP-340 signature of it by "pubkey";
 * NOSTR_ERROR_MEMORY_FAILED when memory runs out. Needs nostr_init.
 * event: read only, kept by the caller. */
int nostr_verify_event(const cJSON *event);

/* The NIP-13 difficulty of an id: its leading zero bits, 0 to 256; -1 when
 * id32 (32 bytes) is NULL. */
int nostr_leading_zero_bits(const unsigned char id32[32]);

/* Why nostr_add_proof_of_work would refuse event before its first attempt, as
 * one English sentence without a final full stop (a static text, never to be
 * freed), or NULL when it can search it. event: read only; may be NULL. */
const char *nostr_pow_event_problem(const cJSON *event);

typedef void (*nostr_pow_progress_callback)(int difficulty, uint64_t nonce, void *user_data);

/* NIP-13 search over nonces 0 to 9999999. On success the event carries the
 * signer's "pubkey" (in the place of its own, else appended), then the
 * winning "id", "sig", "tags" and "created_at" last; it verifies as printed.
 * Before any attempt, NOSTR_ERROR_INVALID_INPUT (event untouched, nothing
 * logged) for an event that could not be printed as it is signed: not an
 * object; two members of one name; "kind" or "content" missing or not
 * spelled in lower case, two spellings of a NIP-01 member; no "created_at"
 * or "tags"; a "kind" that is not an integer of 32 bits; a "content" that is
 * not a string; a tag that is not an array of strings; a name or string that
 * is not valid UTF-8. Appends progress to "debug.log". */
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
 * start_nonce + k * nonce_step for attempt k. Nonces never pass 2^64 - 1:
 * the search ends at the last one that fits, as if max_attempts ended there.
 * When it fails, `attempts` tells why: max_attempts (or the attempts left
 * below 2^64) with NOSTR_ERROR_CRYPTO_FAILED means the nonces were used up,
 * and the next search may go on from start_nonce + attempts * nonce_step;
 * fewer with NOSTR_ERROR_CRYPTO_FAILED means it was stopped through `stop`
 * or `deadline` (event untouched, no failure line) or signing failed;
 * NOSTR_ERROR_MEMORY_FAILED means memory ran out. */
int nostr_add_proof_of_work_with_options(cJSON *event, const unsigned char *private_key32,
                                         nostr_pow_options *options);

#ifdef __cplusplus
}
#endif

#endif /* QUORVEL_H */
