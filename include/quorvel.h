/*
 * quorvel: Nostr proof of work, events, keys and the primitives under them.
 *
 * The whole public interface of libquorvel, as plain C. Every function has a
 * doc comment right above it: what it does, what it returns, and per argument
 * its size, whether it may be NULL and which way it goes (in, out, in/out).
 * Throughout:
 * - Sizes are in bytes; a name ending in a number (key32, sig64) points to
 *   exactly that many bytes. Texts are NUL-terminated.
 * - Buffers are the caller's, and stay so: the library keeps no pointer to
 *   them after the call. Secrets it writes there (keys, shared secrets, key
 *   schedules) are the caller's to wipe.
 * - An output may be used only when the function reports success; a failure
 *   may leave it partly written unless the function says it is untouched.
 * - An argument "not NULL" is required; where NULL is checked, Returns
 *   says what it gives. Where one "may be NULL", its line says what NULL
 *   means.
 * - "Needs nostr_init": the function uses the curve context, and fails (it
 *   never crashes) while the library is stopped.
 * - Between nostr_init and nostr_cleanup, every function but those that
 *   start or stop the library may run in several threads at once, as long
 *   as no two calls share an output.
 *
 * Argument order:
 * - The curve wrappers (nostr_secp256k1_*) keep libsecp256k1's order:
 *   outputs first, then in/outs, then inputs.
 * - Every other function takes the thing it works on first (an event, a
 *   cipher state, also one it only sets up), then its inputs, then its
 *   outputs; the search's options, settings in and a count out, come last.
 *   The two nostr_generate_mnemonic_and_keys functions write the mnemonic
 *   first, before the account they derive and its keys.
 * - A length follows the pointer it measures (data, len; output,
 *   output_size). chacha20_encrypt's one length, last, measures both its
 *   input and its output.
 *
 * Results, by family:
 * - Status codes (NOSTR_SUCCESS, or a negative NOSTR_ERROR_*): the
 *   library's operations: nostr_init, nostr_decode_nsec and
 *   nostr_key_to_bech32, the NIP-19 entities, the NIP-06 key pair, key
 *   generation, the NIP-49 encrypted keys, NIP-04, NIP-44, the event id and check, and the
 *   proof-of-work search.
 * - 0 on success, -1 on any failure: the primitives: nostr_crypto_init,
 *   keys and signatures, SHA-2 and HMAC, nostr_hex_to_bytes,
 *   nostr_decode_npub, HKDF, PBKDF2, the RFC 6979 nonce, BIP-39 and
 *   BIP-32, the ChaCha20 block and stream, and ecdh_shared_secret.
 * - 1 on success, 0 on failure: the curve wrappers, as libsecp256k1 does.
 * - A new object or NULL: nostr_create_and_sign_event.
 * - A count, 0 for failure: base64_encode.
 * - An answer of its own, said in its Returns: nostr_strerror and
 *   nostr_search_engine_name (static texts), nostr_detect_input_type,
 *   nostr_leading_zero_bits and nostr_pow_event_problem.
 * A -1 of the primitives equals NOSTR_ERROR_INVALID_INPUT but means any
 * failure; a 0 of the curve wrappers equals NOSTR_SUCCESS but means failure:
 * read each result by its function's family, never across. A check (of a
 * key, a signature, a mnemonic, an event) gives its family's success for
 * valid input.
 *
 * QUORVEL_WARN_UNUSED_RESULT marks every function that returns a value but
 * the two static texts, nostr_strerror and nostr_search_engine_name, which
 * cannot fail: a result dropped is a failure unseen or a check's verdict
 * lost. GCC and Clang warn at such a call; a cast to void does not silence
 * GCC, and should not: handle the result.
 */
#ifndef QUORVEL_H
#define QUORVEL_H

#include <stddef.h>
#include <stdint.h>
#include <time.h>

#include <cjson/cJSON.h>

#if defined(__GNUC__) || defined(__clang__)
#define QUORVEL_WARN_UNUSED_RESULT __attribute__((__warn_unused_result__))
#else
#define QUORVEL_WARN_UNUSED_RESULT
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Status codes ------------------------------------------------------ */

/* Status codes: 0 for success, negative otherwise. */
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
#define NOSTR_ERROR_NIP19_CHECKSUM (-16) /* bech32 text with a bad checksum */
#define NOSTR_ERROR_NIP19_PREFIX (-17)   /* bech32 text of another entity */
/* NIP19_TLV: a required TLV entry missing, an entry cut short or of the wrong
 * size, a relay or identifier holding a NUL, or more relays than the record
 * holds. The order of the entries is not checked. */
#define NOSTR_ERROR_NIP19_TLV (-18)
#define NOSTR_ERROR_NIP19_BUFFER_TOO_SMALL (-19)
/* Opening a gift wrap (NIP-59), one code per layer that fails. */
#define NOSTR_ERROR_WRAP_INVALID (-20)     /* not a kind 1059 event that verifies */
#define NOSTR_ERROR_WRAP_NOT_FOR_KEY (-21) /* its content does not open with this key */
#define NOSTR_ERROR_SEAL_INVALID                                                            \
    (-22)                                      /* the seal inside it is not a kind 13 event \
                                                * that verifies and opens with this key */
#define NOSTR_ERROR_RUMOR_INVALID (-23)        /* the rumor is not an event whose id is its hash */
#define NOSTR_ERROR_SEAL_AUTHOR_MISMATCH (-24) /* the rumor's pubkey is not the seal's */

/* An English text for a status code.
 * Returns: a static text, never NULL and never to be freed: "Success",
 *          "Invalid input", ... for each of the codes NOSTR_SUCCESS to
 *          NOSTR_ERROR_NIP04_BUFFER_TOO_SMALL, the NIP-19 codes ("NIP-19
 *          bad checksum", ...) and the gift wrap codes ("Gift wrap not for
 *          this key", ...); "Unknown error" for every other value, the NIP-44
 *          codes included.
 * Args: error: any int. */
const char *nostr_strerror(int error);

/* ---- Library lifecycle ------------------------------------------------- */

/* Starts the library: creates the curve context (randomized against side
 * channels) and picks the SHA-256 paths for this CPU, each self-tested;
 * the search's engine is timed later, when the first search needs it.
 * Returns: NOSTR_SUCCESS, also when the library already runs;
 *          NOSTR_ERROR_CRYPTO_FAILED when the curve context cannot be made.
 * Call from one thread, before any other call; again after nostr_cleanup
 * to restart. */
QUORVEL_WARN_UNUSED_RESULT int nostr_init(void);

/* Stops the library: destroys the curve context. One call stops it however
 * many times nostr_init ran; a call while stopped does nothing.
 * Returns: nothing.
 * Call after every other library call has returned. */
void nostr_cleanup(void);

/* The name of the SHA-256 engine the proof-of-work search uses on this CPU:
 * of those that passed their self-test against the portable code, the
 * fastest when each was timed for a few milliseconds at the choice.
 * Returns: a static text, never NULL and never to be freed, such as
 *          "avx512", "shani_x4", "shani_x6", "shani_multi", "shani", "avx2",
 *          "armv8" or "portable".
 * Times the engines first (about 4 ms for each this CPU runs, none when
 * it runs only one) if no search has yet. Safe from any thread. */
const char *nostr_search_engine_name(void);

/* Creates the curve context alone (nostr_init without the choice of
 * SHA-256 paths, which then happens on first use).
 * Returns: 0 when the curve context exists afterwards, -1 otherwise.
 * Same rules as nostr_init. */
QUORVEL_WARN_UNUSED_RESULT int nostr_crypto_init(void);

/* Destroys the curve context, as nostr_cleanup does.
 * Returns: nothing.
 * Same rules as nostr_cleanup. */
void nostr_crypto_cleanup(void);

/* ---- Curve adapter (1 on success, 0 on failure) ------------------------ */

/* Opaque curve objects. Only one filled by a successful call below is valid
 * input: on any other content (a zeroed one, say) libsecp256k1 may abort
 * the process. */
typedef struct {
    unsigned char data[64];
} nostr_secp256k1_pubkey;

/* Holds the secret key: wipe it when done. */
typedef struct {
    unsigned char data[96];
} nostr_secp256k1_keypair;

/* A BIP-340 (x-only) public key. */
typedef struct {
    unsigned char data[64];
} nostr_secp256k1_xonly_pubkey;

/* Same shape as the curve library's ECDH hash callback. */
typedef int (*nostr_secp256k1_ecdh_hash_function)(unsigned char *output, const unsigned char *x32,
                                                  const unsigned char *y32, void *data);

/* Creates the process's one curve context and randomizes it with 32 bytes
 * of /dev/urandom (without the device, with a weaker seed from the clocks
 * and the process).
 * Returns: 1 when the context exists afterwards (an existing one is kept);
 *          0 when it could not be made or randomized.
 * Not thread-safe: as nostr_init, which calls it. */
QUORVEL_WARN_UNUSED_RESULT int nostr_secp256k1_context_create(void);

/* Destroys the curve context; does nothing when there is none.
 * Returns: nothing.
 * Not thread-safe: as nostr_cleanup, which calls it. */
void nostr_secp256k1_context_destroy(void);

/* Checks a private key: not zero and below the order of the curve's group.
 * Returns: 1 for a valid key; 0 otherwise, for NULL, or while stopped.
 * Args: seckey32: in, 32 bytes, not NULL.
 * Needs nostr_init. */
QUORVEL_WARN_UNUSED_RESULT int nostr_secp256k1_ec_seckey_verify(const unsigned char *seckey32);

/* The public key of a private key.
 * Returns: 1; 0 for an invalid key, a NULL argument, or while stopped
 *          (pubkey untouched).
 * Args: pubkey:   out, not NULL.
 *       seckey32: in, 32 bytes, not NULL.
 * Needs nostr_init. */
QUORVEL_WARN_UNUSED_RESULT int nostr_secp256k1_ec_pubkey_create(nostr_secp256k1_pubkey *pubkey,
                                                                const unsigned char *seckey32);

/* A key pair, for BIP-340 signing.
 * Returns: 1; 0 for an invalid key, a NULL argument, or while stopped
 *          (keypair untouched).
 * Args: keypair:  out, not NULL; holds the secret key, the caller wipes it.
 *       seckey32: in, 32 bytes, not NULL.
 * Needs nostr_init. */
QUORVEL_WARN_UNUSED_RESULT int nostr_secp256k1_keypair_create(nostr_secp256k1_keypair *keypair,
                                                              const unsigned char *seckey32);

/* The x-only public key of a key pair.
 * Returns: 1; 0 for a NULL argument or while stopped.
 * Args: pubkey:  out, not NULL.
 *       keypair: in, not NULL, made by nostr_secp256k1_keypair_create.
 * Needs nostr_init. */
QUORVEL_WARN_UNUSED_RESULT int nostr_secp256k1_keypair_xonly_pub(
    nostr_secp256k1_xonly_pubkey *pubkey, const nostr_secp256k1_keypair *keypair);

/* Parses a BIP-340 public key: the x coordinate of a point on the curve.
 * Returns: 1; 0 when input32 is no such coordinate, for a NULL argument, or
 *          while stopped (pubkey untouched).
 * Args: pubkey:  out, not NULL.
 *       input32: in, 32 bytes, not NULL.
 * Needs nostr_init. */
QUORVEL_WARN_UNUSED_RESULT int nostr_secp256k1_xonly_pubkey_parse(
    nostr_secp256k1_xonly_pubkey *pubkey, const unsigned char *input32);

/* Writes the 32 bytes of an x-only public key.
 * Returns: 1; 0 for a NULL argument or while stopped.
 * Args: output32: out, 32 bytes, not NULL.
 *       pubkey:   in, not NULL, made by nostr_secp256k1_xonly_pubkey_parse
 *                 or nostr_secp256k1_keypair_xonly_pub.
 * Needs nostr_init. */
QUORVEL_WARN_UNUSED_RESULT int nostr_secp256k1_xonly_pubkey_serialize(
    unsigned char *output32, const nostr_secp256k1_xonly_pubkey *pubkey);

/* BIP-340 signature of a 32-byte message.
 * Returns: 1; 0 for a NULL argument (bar aux_rand32) or while stopped.
 * Args: sig64:      out, 64 bytes, not NULL.
 *       msg32:      in, 32 bytes, not NULL.
 *       keypair:    in, not NULL, made by nostr_secp256k1_keypair_create.
 *       aux_rand32: in, 32 bytes of fresh randomness, or NULL, which signs
 *                   as all zeros would (deterministically).
 * Needs nostr_init. */
QUORVEL_WARN_UNUSED_RESULT int nostr_secp256k1_schnorrsig_sign32(
    unsigned char *sig64, const unsigned char *msg32, const nostr_secp256k1_keypair *keypair,
    const unsigned char *aux_rand32);

/* Checks a BIP-340 signature of a 32-byte message.
 * Returns: 1 for a valid signature; 0 otherwise, for a NULL argument, or
 *          while stopped.
 * Args: sig64:  in, 64 bytes, not NULL.
 *       msg32:  in, 32 bytes, not NULL.
 *       pubkey: in, not NULL, made by nostr_secp256k1_xonly_pubkey_parse
 *               or nostr_secp256k1_keypair_xonly_pub.
 * Needs nostr_init. */
QUORVEL_WARN_UNUSED_RESULT int nostr_secp256k1_schnorrsig_verify(
    const unsigned char *sig64, const unsigned char *msg32,
    const nostr_secp256k1_xonly_pubkey *pubkey);

/* Writes a public key in its 33-byte compressed form (0x02 or 0x03, then x).
 * Returns: 1; 0 for a NULL argument or while stopped.
 * Args: output33: out, 33 bytes, not NULL.
 *       pubkey:   in, not NULL, made by nostr_secp256k1_ec_pubkey_create or
 *                 nostr_secp256k1_ec_pubkey_parse.
 * Needs nostr_init. */
QUORVEL_WARN_UNUSED_RESULT int nostr_secp256k1_ec_pubkey_serialize_compressed(
    unsigned char *output33, const nostr_secp256k1_pubkey *pubkey);

/* Adds tweak32 to a private key, modulo the group order.
 * Returns: 1; 0 when seckey32 is not a valid key, tweak32 is not below the
 *          order or the sum is zero, for a NULL argument, or while stopped
 *          (seckey32 untouched).
 * Args: seckey32: in/out, 32 bytes, not NULL.
 *       tweak32:  in, 32 bytes, not NULL.
 * Needs nostr_init. */
QUORVEL_WARN_UNUSED_RESULT int nostr_secp256k1_ec_seckey_tweak_add(unsigned char *seckey32,
                                                                   const unsigned char *tweak32);

/* Multiplies a private key by tweak32, modulo the group order.
 * Returns: 1; 0 when seckey32 is not a valid key, tweak32 is zero or not below
 *          the order, for a NULL argument, or while stopped (seckey32
 *          untouched).
 * Args: seckey32: in/out, 32 bytes, not NULL.
 *       tweak32:  in, 32 bytes, not NULL.
 * Needs nostr_init. */
QUORVEL_WARN_UNUSED_RESULT int nostr_secp256k1_ec_seckey_tweak_mul(unsigned char *seckey32,
                                                                   const unsigned char *tweak32);

/* Negates a private key modulo the group order: the key of the same point
 * with the other y.
 * Returns: 1; 0 when seckey32 is not a valid key, for NULL, or while stopped
 *          (seckey32 untouched).
 * Args: seckey32: in/out, 32 bytes, not NULL.
 * Needs nostr_init. */
QUORVEL_WARN_UNUSED_RESULT int nostr_secp256k1_ec_seckey_negate(unsigned char *seckey32);

/* Adds tweak32 times the generator to a public key.
 * Returns: 1; 0 when tweak32 is not below the order or the sum is the point
 *          at infinity, for a NULL argument, or while stopped (pubkey
 *          untouched).
 * Args: pubkey:  in/out, not NULL, made by nostr_secp256k1_ec_pubkey_create or
 *                nostr_secp256k1_ec_pubkey_parse.
 *       tweak32: in, 32 bytes, not NULL.
 * Needs nostr_init. */
QUORVEL_WARN_UNUSED_RESULT int nostr_secp256k1_ec_pubkey_tweak_add(nostr_secp256k1_pubkey *pubkey,
                                                                   const unsigned char *tweak32);

/* Multiplies a public key by tweak32.
 * Returns: 1; 0 when tweak32 is zero or not below the order, for a NULL
 *          argument, or while stopped (pubkey untouched).
 * Args: pubkey:  in/out, not NULL, made by nostr_secp256k1_ec_pubkey_create or
 *                nostr_secp256k1_ec_pubkey_parse.
 *       tweak32: in, 32 bytes, not NULL.
 * Needs nostr_init. */
QUORVEL_WARN_UNUSED_RESULT int nostr_secp256k1_ec_pubkey_tweak_mul(nostr_secp256k1_pubkey *pubkey,
                                                                   const unsigned char *tweak32);

/* Parses a SEC 1 public key: 33 bytes compressed or 65 uncompressed.
 * Returns: 1; 0 for any other input, a NULL argument, or while stopped
 *          (pubkey untouched).
 * Args: pubkey:    out, not NULL.
 *       input:     in, input_len bytes, not NULL.
 *       input_len: any size; only 33 and 65 can parse.
 * Needs nostr_init. */
QUORVEL_WARN_UNUSED_RESULT int nostr_secp256k1_ec_pubkey_parse(nostr_secp256k1_pubkey *pubkey,
                                                               const unsigned char *input,
                                                               size_t input_len);

/* ECDH: hashes the point seckey32 * pubkey with hashfp into output.
 * Returns: 1; 0 for an invalid private key (output may be written even
 *          then), when hashfp returns 0, for a NULL argument (bar hashfp
 *          and data), or while stopped.
 * Args: output:   out, not NULL: 32 bytes for the default hash, else what
 *                 hashfp writes.
 *       pubkey:   in, not NULL, made by nostr_secp256k1_ec_pubkey_create or
 *                 nostr_secp256k1_ec_pubkey_parse.
 *       seckey32: in, 32 bytes, not NULL.
 *       hashfp:   may be NULL: the curve library's default, the SHA-256 of
 *                 the compressed point.
 *       data:     passed to hashfp as it is; may be NULL.
 * Needs nostr_init. */
QUORVEL_WARN_UNUSED_RESULT int nostr_secp256k1_ecdh(unsigned char *output,
                                                    const nostr_secp256k1_pubkey *pubkey,
                                                    const unsigned char *seckey32,
                                                    nostr_secp256k1_ecdh_hash_function hashfp,
                                                    void *data);

/* Fills buf from /dev/urandom.
 * Returns: 1 when all len bytes arrived; 0 for NULL, a len of 0, or a
 *          device that cannot be opened or read to the end (buf may then
 *          hold some bytes).
 * Args: buf: out, len bytes, not NULL.
 *       len: the bytes wanted, 1 or more.
 * Does not need nostr_init. */
QUORVEL_WARN_UNUSED_RESULT int nostr_secp256k1_get_random_bytes(unsigned char *buf, size_t len);

/* ---- Keys and signatures (0 on success, -1 on failure) ----------------- */

/* Checks a private key: not zero and below the order of the curve's group.
 * Returns: 0 for a valid key; -1 otherwise, for NULL, or while stopped.
 * Args: private_key32: in, 32 bytes, not NULL.
 * Needs nostr_init. */
QUORVEL_WARN_UNUSED_RESULT int nostr_ec_private_key_verify(const unsigned char *private_key32);

/* The BIP-340 (x-only) public key of a private key.
 * Returns: 0; -1 for an invalid key, a NULL argument, or while stopped
 *          (public_key32 untouched).
 * Args: private_key32: in, 32 bytes, not NULL.
 *       public_key32:  out, 32 bytes, not NULL.
 * Needs nostr_init. */
QUORVEL_WARN_UNUSED_RESULT int nostr_ec_public_key_from_private_key(
    const unsigned char *private_key32, unsigned char *public_key32);

/* BIP-340 signature of a 32-byte message, deterministic: no aux randomness
 * (as all zeros).
 * Returns: 0; -1 for an invalid key, a NULL argument, or while stopped.
 * Args: private_key32: in, 32 bytes, not NULL.
 *       msg32:         in, 32 bytes, not NULL.
 *       sig64:         out, 64 bytes, not NULL.
 * Needs nostr_init. */
QUORVEL_WARN_UNUSED_RESULT int nostr_schnorr_sign(const unsigned char *private_key32,
                                                  const unsigned char *msg32, unsigned char *sig64);

/* The same as nostr_schnorr_sign, under another name.
 * Returns: as nostr_schnorr_sign.
 * Args: as nostr_schnorr_sign.
 * Needs nostr_init. */
QUORVEL_WARN_UNUSED_RESULT int nostr_ec_sign(const unsigned char *private_key32,
                                             const unsigned char *msg32, unsigned char *sig64);

/* ---- SHA-2 and HMAC (0 on success, -1 on failure) ---------------------- */

/* SHA-256 of data.
 * Returns: 0; -1 for a NULL argument.
 * Args: data:   in, len bytes, not NULL (even when len is 0).
 *       len:    any size.
 *       hash32: out, 32 bytes, not NULL; may be data itself. */
QUORVEL_WARN_UNUSED_RESULT int nostr_sha256(const unsigned char *data, size_t len,
                                            unsigned char *hash32);

/* SHA-512 of data.
 * Returns: 0; -1 for a NULL argument.
 * Args: data:   in, len bytes, not NULL (even when len is 0).
 *       len:    any size.
 *       hash64: out, 64 bytes, not NULL; may be data itself. */
QUORVEL_WARN_UNUSED_RESULT int nostr_sha512(const unsigned char *data, size_t len,
                                            unsigned char *hash64);

/* HMAC-SHA256 (RFC 2104) of data under key.
 * Returns: 0; -1 for a NULL argument or a data_len no buffer can have.
 * Args: key:      in, key_len bytes (any; over 64 it is hashed first), not
 *                 NULL (even when key_len is 0).
 *       data:     in, data_len bytes, not NULL (even when data_len is 0).
 *       output32: out, 32 bytes, not NULL; may overlap key or data. */
QUORVEL_WARN_UNUSED_RESULT int nostr_hmac_sha256(const unsigned char *key, size_t key_len,
                                                 const unsigned char *data, size_t data_len,
                                                 unsigned char *output32);

/* HMAC-SHA512 (RFC 2104) of data under key.
 * Returns: 0; -1 for a NULL argument or a data_len no buffer can have.
 * Args: key:      in, key_len bytes (any; over 128 it is hashed first), not
 *                 NULL (even when key_len is 0).
 *       data:     in, data_len bytes, not NULL (even when data_len is 0).
 *       output64: out, 64 bytes, not NULL; may overlap key or data. */
QUORVEL_WARN_UNUSED_RESULT int nostr_hmac_sha512(const unsigned char *key, size_t key_len,
                                                 const unsigned char *data, size_t data_len,
                                                 unsigned char *output64);

/* ---- Hex and key texts -------------------------------------------------- */

/* What nostr_detect_input_type finds a text to be. */
#define NOSTR_INPUT_UNKNOWN 0
#define NOSTR_INPUT_MNEMONIC 1
#define NOSTR_INPUT_HEX 2
#define NOSTR_INPUT_NSEC 3

/* Writes bytes as lowercase hexadecimal and a NUL.
 * Returns: nothing.
 * Args: bytes: in, len bytes, not NULL (unchecked).
 *       hex:   out, 2 * len + 1 bytes, not NULL (unchecked). */
void nostr_bytes_to_hex(const unsigned char *bytes, size_t len, char *hex);

/* Reads exactly len bytes of hexadecimal, digits of either case.
 * Returns: 0; -1 for a NULL argument, a text that is not 2 * len
 *          characters (bytes untouched) or one with a character that is
 *          not a hex digit (bytes may hold some of the result).
 * Args: hex:   in, not NULL.
 *       bytes: out, len bytes, not NULL. */
QUORVEL_WARN_UNUSED_RESULT int nostr_hex_to_bytes(const char *hex, unsigned char *bytes,
                                                  size_t len);

/* Tells what a key text looks like, without decoding it.
 * Returns: NOSTR_INPUT_NSEC for "nsec1" or "NSEC1" and more; else
 *          NOSTR_INPUT_HEX for exactly 64 hex digits (either case); else
 *          NOSTR_INPUT_MNEMONIC
 *          for 12 to 24 words (runs of bytes other than spaces, unchecked
 *          against the word list) in its first 1023 characters; else
 *          NOSTR_INPUT_UNKNOWN, NULL and "" included.
 * Args: input: in, may be NULL. */
QUORVEL_WARN_UNUSED_RESULT int nostr_detect_input_type(const char *input);

/* Decodes a private key text: 64 hex digits (either case) or an "nsec1"
 * bech32 text (NIP-19) of 32 bytes, all in lower or all in upper case as
 * BIP-173 allows ("NSEC1..."), then checks the key.
 * Returns: NOSTR_SUCCESS; NOSTR_ERROR_INVALID_INPUT for a NULL argument or
 *          a text that is neither (private_key32 may hold some key bytes);
 *          NOSTR_ERROR_CRYPTO_FAILED when the 32 bytes are not a valid
 *          private key, or while stopped (private_key32 holds those bytes).
 * Args: input:         in, not NULL.
 *       private_key32: out, 32 bytes, not NULL; the caller wipes it.
 * Needs nostr_init. */
QUORVEL_WARN_UNUSED_RESULT int nostr_decode_nsec(const char *input, unsigned char *private_key32);

/* Decodes a public key text: 64 hex digits (either case) or an "npub1"
 * bech32 text (NIP-19) of 32 bytes, all in lower or all in upper case as
 * BIP-173 allows ("NPUB1..."). Whether the key is on the curve is not
 * checked (nostr_secp256k1_xonly_pubkey_parse does).
 * Returns: 0; -1 for a NULL argument or any other text (public_key32 may
 *          hold some key bytes).
 * Args: input:        in, not NULL.
 *       public_key32: out, 32 bytes, not NULL. */
QUORVEL_WARN_UNUSED_RESULT int nostr_decode_npub(const char *input, unsigned char *public_key32);

/* Writes 32 bytes as a bech32 text (BIP-173 checksum) under prefix, such as
 * "npub" or "nsec". The key itself is not checked.
 * Returns: NOSTR_SUCCESS; NOSTR_ERROR_INVALID_INPUT for a NULL argument;
 *          NOSTR_ERROR_CRYPTO_FAILED for a prefix holding anything but
 *          printable ASCII other than capitals (output untouched).
 * Args: key32:  in, 32 bytes, not NULL.
 *       prefix: in, not NULL, of any length.
 *       output: out, strlen(prefix) + 60 bytes (prefix, "1", 58 characters
 *               and a NUL), not NULL. */
QUORVEL_WARN_UNUSED_RESULT int nostr_key_to_bech32(const unsigned char *key32, const char *prefix,
                                                   char *output);

/* Checks a bech32 text (BIP-173 checksum, one letter case, any prefix, at
 * most NOSTR_NIP19_MAX_TEXT characters) without keeping what it holds, to
 * tell a key or entity text with a mistyped character from one that is not
 * bech32 at all.
 * Returns: NOSTR_SUCCESS when its checksum holds and its data are whole
 *          bytes; NOSTR_ERROR_NIP19_CHECKSUM when the checksum does not hold;
 *          NOSTR_ERROR_INVALID_INPUT for NULL or any other text.
 * Args: text: in, may be NULL. */
QUORVEL_WARN_UNUSED_RESULT int nostr_bech32_check(const char *text);

/* ---- NIP-19 entities (status codes) ------------------------------------ */

/* The longest entity text read or written, in characters (BIP-173's 90 is
 * too short for relays and identifiers). */
#define NOSTR_NIP19_MAX_TEXT 5000
/* Relays kept per entity; an entity with more is refused. */
#define NOSTR_NIP19_MAX_RELAYS 16
/* A relay URL or an naddr identifier: at most 255 bytes, NUL-terminated. */
#define NOSTR_NIP19_MAX_VALUE 255

/* An "nprofile": a public key and the relays to find it on. */
typedef struct {
    unsigned char pubkey[32];
    size_t relay_count;
    char relays[NOSTR_NIP19_MAX_RELAYS][NOSTR_NIP19_MAX_VALUE + 1];
} nostr_nprofile;

/* An "nevent": an event id, relays, and optionally its author and kind. */
typedef struct {
    unsigned char id[32];
    size_t relay_count;
    char relays[NOSTR_NIP19_MAX_RELAYS][NOSTR_NIP19_MAX_VALUE + 1];
    int has_author; /* author is set */
    unsigned char author[32];
    int has_kind; /* kind is set */
    uint32_t kind;
} nostr_nevent;

/* An "naddr": the coordinate of an addressable event, and relays. */
typedef struct {
    char identifier[NOSTR_NIP19_MAX_VALUE + 1]; /* the "d" tag; may be empty */
    unsigned char pubkey[32];
    uint32_t kind;
    size_t relay_count;
    char relays[NOSTR_NIP19_MAX_RELAYS][NOSTR_NIP19_MAX_VALUE + 1];
} nostr_naddr;

/* What the entity codecs share. The encoders write TLV entries from the
 * highest type down, relays in order, as common implementations do, and
 * refuse a text longer than NOSTR_NIP19_MAX_TEXT. The decoders read text in
 * lower or upper case (not mixed) of at most NOSTR_NIP19_MAX_TEXT
 * characters, ignore TLV types they do not know, keep the first of a
 * repeated id, key or kind, return NOSTR_ERROR_NIP19_TLV for a required
 * entry missing, an entry cut short or of the wrong size, a relay or
 * identifier holding a NUL byte, or more relays than the record holds, and
 * write their output only on success. */

/* Writes an event id as a "note1" text.
 * Returns: NOSTR_SUCCESS; NOSTR_ERROR_INVALID_INPUT for a NULL argument;
 *          NOSTR_ERROR_NIP19_BUFFER_TOO_SMALL when the text and its NUL do
 *          not fit (output then holds nothing usable).
 * Args: id32:        in, 32 bytes, not NULL.
 *       output:      out, output_size bytes, not NULL.
 *       output_size: 64 bytes always suffice (63 characters and a NUL). */
QUORVEL_WARN_UNUSED_RESULT int nostr_note_encode(const unsigned char id32[32], char *output,
                                                 size_t output_size);

/* Reads a "note1" text.
 * Returns: NOSTR_SUCCESS; NOSTR_ERROR_INVALID_INPUT for a NULL argument or
 *          text that is not bech32; NOSTR_ERROR_NIP19_CHECKSUM;
 *          NOSTR_ERROR_NIP19_PREFIX for another entity's text;
 *          NOSTR_ERROR_NIP19_TLV when it does not hold exactly 32 bytes.
 * Args: text: in, not NULL.
 *       id32: out, 32 bytes, not NULL; written only on success. */
QUORVEL_WARN_UNUSED_RESULT int nostr_note_decode(const char *text, unsigned char id32[32]);

/* Writes a profile as an "nprofile1" text.
 * Returns: NOSTR_SUCCESS; NOSTR_ERROR_INVALID_INPUT for a NULL argument, a
 *          relay_count above NOSTR_NIP19_MAX_RELAYS or a relay longer than
 *          NOSTR_NIP19_MAX_VALUE, or a text too long (see above);
 *          NOSTR_ERROR_NIP19_BUFFER_TOO_SMALL when the text and its NUL do
 *          not fit (output then holds nothing usable).
 * Args: profile:     in, not NULL.
 *       output:      out, output_size bytes, not NULL.
 *       output_size: NOSTR_NIP19_MAX_TEXT + 1 bytes always suffice. */
QUORVEL_WARN_UNUSED_RESULT int nostr_nprofile_encode(const nostr_nprofile *profile, char *output,
                                                     size_t output_size);

/* Reads an "nprofile1" text.
 * Returns: NOSTR_SUCCESS; NOSTR_ERROR_INVALID_INPUT for a NULL argument or
 *          text that is not bech32; NOSTR_ERROR_NIP19_CHECKSUM;
 *          NOSTR_ERROR_NIP19_PREFIX for another entity's text;
 *          NOSTR_ERROR_NIP19_TLV (see above), also when the key is missing.
 * Args: text:    in, not NULL.
 *       profile: out, not NULL; written only on success. */
QUORVEL_WARN_UNUSED_RESULT int nostr_nprofile_decode(const char *text, nostr_nprofile *profile);

/* Writes an event pointer as an "nevent1" text.
 * Returns: NOSTR_SUCCESS; NOSTR_ERROR_INVALID_INPUT for a NULL argument, a
 *          relay_count above NOSTR_NIP19_MAX_RELAYS or a relay longer than
 *          NOSTR_NIP19_MAX_VALUE, or a text too long (see above);
 *          NOSTR_ERROR_NIP19_BUFFER_TOO_SMALL when the text and its NUL do
 *          not fit (output then holds nothing usable).
 * Args: event:       in, not NULL; author and kind are written only when
 *                    has_author and has_kind say so.
 *       output:      out, output_size bytes, not NULL.
 *       output_size: NOSTR_NIP19_MAX_TEXT + 1 bytes always suffice. */
QUORVEL_WARN_UNUSED_RESULT int nostr_nevent_encode(const nostr_nevent *event, char *output,
                                                   size_t output_size);

/* Reads an "nevent1" text.
 * Returns: NOSTR_SUCCESS; NOSTR_ERROR_INVALID_INPUT for a NULL argument or
 *          text that is not bech32; NOSTR_ERROR_NIP19_CHECKSUM;
 *          NOSTR_ERROR_NIP19_PREFIX for another entity's text;
 *          NOSTR_ERROR_NIP19_TLV (see above), also when the id is missing.
 * Args: text:  in, not NULL.
 *       event: out, not NULL; written only on success, has_author and
 *              has_kind telling which of author and kind it holds. */
QUORVEL_WARN_UNUSED_RESULT int nostr_nevent_decode(const char *text, nostr_nevent *event);

/* Writes an addressable event's coordinate as an "naddr1" text.
 * Returns: NOSTR_SUCCESS; NOSTR_ERROR_INVALID_INPUT for a NULL argument, a
 *          relay_count above NOSTR_NIP19_MAX_RELAYS or a relay or identifier
 *          longer than NOSTR_NIP19_MAX_VALUE, or a text too long (see
 *          above); NOSTR_ERROR_NIP19_BUFFER_TOO_SMALL when the text and its
 *          NUL do not fit (output then holds nothing usable).
 * Args: address:     in, not NULL.
 *       output:      out, output_size bytes, not NULL.
 *       output_size: NOSTR_NIP19_MAX_TEXT + 1 bytes always suffice. */
QUORVEL_WARN_UNUSED_RESULT int nostr_naddr_encode(const nostr_naddr *address, char *output,
                                                  size_t output_size);

/* Reads an "naddr1" text.
 * Returns: NOSTR_SUCCESS; NOSTR_ERROR_INVALID_INPUT for a NULL argument or
 *          text that is not bech32; NOSTR_ERROR_NIP19_CHECKSUM;
 *          NOSTR_ERROR_NIP19_PREFIX for another entity's text;
 *          NOSTR_ERROR_NIP19_TLV (see above), also when the identifier, key
 *          or kind is missing.
 * Args: text:    in, not NULL.
 *       address: out, not NULL; written only on success. */
QUORVEL_WARN_UNUSED_RESULT int nostr_naddr_decode(const char *text, nostr_naddr *address);

/* ---- Key derivation (0 on success, -1 on failure) ---------------------- */

/* HKDF-SHA256 extract (RFC 5869): the pseudorandom key of ikm under salt.
 * Returns: 0; -1 for a NULL ikm or prk32, or when the HMAC refuses.
 * Args: salt:  in, salt_len bytes, may be NULL; NULL or empty means 32
 *              zero bytes.
 *       ikm:   in, ikm_len bytes, not NULL (even when ikm_len is 0).
 *       prk32: out, 32 bytes, not NULL; the caller wipes it. */
QUORVEL_WARN_UNUSED_RESULT int nostr_hkdf_extract(const unsigned char *salt, size_t salt_len,
                                                  const unsigned char *ikm, size_t ikm_len,
                                                  unsigned char *prk32);

/* HKDF-SHA256 expand (RFC 5869): okm_len bytes of key from prk and info.
 * Returns: 0; -1 for a NULL prk or okm, an okm_len outside 1 to 8160, or
 *          when memory runs out.
 * Args: prk:  in, prk_len bytes (32 from nostr_hkdf_extract), not NULL.
 *       info: in, info_len bytes, may be NULL: empty, info_len ignored.
 *       okm:  out, okm_len bytes (1 to 8160), not NULL. */
QUORVEL_WARN_UNUSED_RESULT int nostr_hkdf_expand(const unsigned char *prk, size_t prk_len,
                                                 const unsigned char *info, size_t info_len,
                                                 unsigned char *okm, size_t okm_len);

/* HKDF-SHA256 (RFC 5869): extract, then expand.
 * Returns: 0; -1 as nostr_hkdf_extract or nostr_hkdf_expand would.
 * Args: salt: in, salt_len bytes, may be NULL (32 zero bytes).
 *       ikm:  in, ikm_len bytes, not NULL.
 *       info: in, info_len bytes, may be NULL (empty).
 *       okm:  out, okm_len bytes (1 to 8160), not NULL. */
QUORVEL_WARN_UNUSED_RESULT int nostr_hkdf(const unsigned char *salt, size_t salt_len,
                                          const unsigned char *ikm, size_t ikm_len,
                                          const unsigned char *info, size_t info_len,
                                          unsigned char *okm, size_t okm_len);

/* PBKDF2-HMAC-SHA512 (RFC 8018) in whole 64-byte blocks.
 * Returns: 0; -1 for a NULL argument, iterations below 1, an output_len
 *          that is not a non-zero multiple of 64 (at most 64 * (2^32 - 1)),
 *          or when memory runs out.
 * Args: password: in, password_len bytes, not NULL (even when empty).
 *       salt:     in, salt_len bytes, not NULL (even when empty).
 *       output:   out, output_len bytes, not NULL. */
QUORVEL_WARN_UNUSED_RESULT int nostr_pbkdf2_hmac_sha512(const unsigned char *password,
                                                        size_t password_len,
                                                        const unsigned char *salt, size_t salt_len,
                                                        int iterations, unsigned char *output,
                                                        size_t output_len);

/* The deterministic nonce of RFC 6979 (HMAC-SHA256) over the secp256k1
 * order, for private_key32 and a message hash (taken modulo the order).
 * Returns: 0, k32 from 1 to the order - 1; -1 for a NULL argument, or when
 *          1000 candidates all fall out of range (never seen in practice).
 * Args: private_key32: in, 32 bytes, not NULL (not checked as a key).
 *       hash32:        in, 32 bytes, not NULL.
 *       k32:           out, 32 bytes, not NULL; the caller wipes it. */
QUORVEL_WARN_UNUSED_RESULT int nostr_rfc6979_generate_k(const unsigned char *private_key32,
                                                        const unsigned char *hash32,
                                                        unsigned char *k32);

/* ---- Mnemonics and hierarchical keys ------------------------------------ */

/* The 2048 BIP-39 English words, in list order. */
extern const char *const BIP39_WORDLIST[2048];

/* A BIP-32 extended private key. Holds secrets: wipe it when done. */
typedef struct {
    unsigned char private_key[32];
    unsigned char public_key[33]; /* compressed */
    unsigned char chain_code[32];
    uint32_t depth;
    uint32_t parent_fingerprint; /* first 4 bytes of SHA-256 of the parent's public key */
    uint32_t child_number;
} nostr_bip32_key;

/* BIP-39 words for entropy, joined by single spaces: 12, 15, 18, 21 or 24
 * words for 16, 20, 24, 28 or 32 bytes. Another length from 16 to 32 gives
 * (8 * entropy_len + entropy_len / 4) / 11 words, which are no BIP-39
 * mnemonic of that entropy.
 * Returns: 0; -1 for a NULL argument or an entropy_len outside 16 to 32
 *          (mnemonic untouched).
 * Args: entropy:  in, entropy_len bytes, not NULL.
 *       mnemonic: out, 9 bytes per word (216 for 24 words), not NULL. */
QUORVEL_WARN_UNUSED_RESULT int nostr_bip39_mnemonic_from_bytes(const unsigned char *entropy,
                                                               size_t entropy_len, char *mnemonic);

/* Checks the words of a mnemonic, not its checksum (nostr_bip39_mnemonic_check
 * does both).
 * Returns: 0 for 12, 15, 18, 21 or 24 words of the list, separated by one or
 *          more spaces (tabs and line breaks belong to a word) in its first
 *          1023 characters; -1 otherwise, NULL included.
 * Args: mnemonic: in, not NULL.
 * Each word is looked up in time that does not depend on it; the check stops
 * at the first word not listed. */
QUORVEL_WARN_UNUSED_RESULT int nostr_bip39_mnemonic_validate(const char *mnemonic);

/* Checks the words of a mnemonic and its BIP-39 checksum.
 * Returns: 0 when mnemonic is 12, 15, 18, 21 or 24 listed words, separated
 *          by one or more spaces, in its first 1023 characters, whose
 *          checksum matches; -1 otherwise, NULL included.
 * Args: mnemonic: in, not NULL.
 * Each word is looked up in time that does not depend on it; the check stops
 * at the first word not listed. */
QUORVEL_WARN_UNUSED_RESULT int nostr_bip39_mnemonic_check(const char *mnemonic);

/* The BIP-39 seed: PBKDF2-HMAC-SHA512, 2048 iterations, of the mnemonic
 * under "mnemonic" + passphrase, both in Unicode NFKD, as BIP-39 hashes them
 * (ASCII is its own NFKD; the copies made are wiped). The mnemonic is not
 * checked.
 * Returns: 0; -1 (seed untouched) for a NULL mnemonic or seed, a seed_len
 *          other than 64, a mnemonic or passphrase that is not UTF-8 (an
 *          overlong form, an encoded surrogate, a code point above U+10FFFF,
 *          a sequence cut short or a stray byte: no NFKD form to hash), or
 *          when memory runs out.
 * Args: mnemonic:   in, UTF-8, not NULL.
 *       passphrase: in, UTF-8, may be NULL: the empty passphrase.
 *       seed:       out, seed_len (64) bytes, not NULL; the caller wipes it. */
QUORVEL_WARN_UNUSED_RESULT int nostr_bip39_mnemonic_to_seed(const char *mnemonic,
                                                            const char *passphrase,
                                                            unsigned char *seed, size_t seed_len);

/* The BIP-32 master key of a seed.
 * Returns: 0; -1 for a NULL argument or a seed_len outside 16 to 64
 *          (master untouched), or for a seed whose key is invalid or while
 *          stopped (master zeroed).
 * Args: seed:   in, seed_len bytes (16 to 64), not NULL.
 *       master: out, not NULL; the caller wipes it.
 * Needs nostr_init. */
QUORVEL_WARN_UNUSED_RESULT int nostr_bip32_key_from_seed(const unsigned char *seed, size_t seed_len,
                                                         nostr_bip32_key *master);

/* The BIP-32 private child of parent at index; 2^31 and above are hardened.
 * Returns: 0; -1 for a NULL argument (child untouched), or, with child
 *          zeroed, for a parent at depth 255, a child key that is invalid
 *          (about 2^-127: BIP-32 moves on to the next index, the caller's
 *          choice) or while stopped.
 * Args: parent: in, not NULL.
 *       index:  0 to 2^32 - 1.
 *       child:  out, not NULL, not parent (it is zeroed first); the caller
 *               wipes it.
 * Needs nostr_init. */
QUORVEL_WARN_UNUSED_RESULT int nostr_bip32_derive_child(const nostr_bip32_key *parent,
                                                        uint32_t index, nostr_bip32_key *child);

/* The key at the end of path below master, one child per index.
 * Returns: 0; -1 for a NULL argument or an empty path (key untouched), or
 *          when a step fails as nostr_bip32_derive_child does (key zeroed).
 * Args: master:   in, not NULL.
 *       path:     in, path_len indexes (2^31 and above hardened), not NULL.
 *       path_len: 1 or more; master's depth plus path_len at most 255.
 *       key:      out, not NULL; may be master. The caller wipes it.
 * Needs nostr_init. */
QUORVEL_WARN_UNUSED_RESULT int nostr_bip32_derive_path(const nostr_bip32_key *master,
                                                       const uint32_t *path, size_t path_len,
                                                       nostr_bip32_key *key);

/* The NIP-06 key pair of a mnemonic, m/44'/1237'/account'/0/0, with the
 * empty passphrase. The mnemonic is hashed as given, so its words should be
 * separated by single spaces; its checksum is not checked.
 * Returns: NOSTR_SUCCESS; NOSTR_ERROR_INVALID_INPUT for a NULL argument, a
 *          negative account or a mnemonic nostr_bip39_mnemonic_validate
 *          refuses; NOSTR_ERROR_CRYPTO_FAILED when derivation fails, as while
 *          stopped. On failure both outputs are untouched.
 * Args: mnemonic:      in, not NULL.
 *       account:       0 to 2147483647.
 *       private_key32: out, 32 bytes, not NULL; the caller wipes it.
 *       public_key32:  out, 32 bytes (x-only), not NULL.
 * Needs nostr_init. */
QUORVEL_WARN_UNUSED_RESULT int nostr_derive_keys_from_mnemonic(const char *mnemonic, int account,
                                                               unsigned char *private_key32,
                                                               unsigned char *public_key32);

/* The NIP-06 key pair of a mnemonic, m/44'/1237'/account'/0/0, with the
 * seed taken under a BIP-39 passphrase in Unicode NFKD, as
 * nostr_bip39_mnemonic_to_seed takes it, so that each form of one text gives
 * the same keys. The mnemonic is hashed as given, so its words should be
 * separated by single spaces; its checksum is not checked. The empty
 * passphrase gives nostr_derive_keys_from_mnemonic's keys.
 * Returns: NOSTR_SUCCESS; NOSTR_ERROR_INVALID_INPUT for a NULL argument, a
 *          passphrase that is not UTF-8 (as nostr_bip39_mnemonic_to_seed
 *          refuses it), a negative account or a mnemonic
 *          nostr_bip39_mnemonic_validate refuses; NOSTR_ERROR_CRYPTO_FAILED
 *          when derivation fails, as while stopped. On failure both outputs
 *          are untouched.
 * Args: mnemonic:      in, not NULL.
 *       passphrase:    in, UTF-8, not NULL ("" for none).
 *       account:       0 to 2147483647.
 *       private_key32: out, 32 bytes, not NULL; the caller wipes it.
 *       public_key32:  out, 32 bytes (x-only), not NULL.
 * Needs nostr_init. */
QUORVEL_WARN_UNUSED_RESULT int nostr_derive_keys_from_mnemonic_with_passphrase(
    const char *mnemonic, const char *passphrase, int account, unsigned char *private_key32,
    unsigned char *public_key32);

/* ---- Key generation (status codes) ------------------------------------- */

/* A fresh key pair: 32 bytes from /dev/urandom, used if they are a valid key.
 * Returns: NOSTR_SUCCESS; NOSTR_ERROR_INVALID_INPUT for a NULL argument
 *          (nothing written); NOSTR_ERROR_IO_FAILED when the device cannot
 *          be read; NOSTR_ERROR_CRYPTO_FAILED when the bytes are no valid key
 *          (about 2^-128; there is no second draw) or while stopped, with
 *          the rejected bytes left in private_key32.
 * Args: private_key32: out, 32 bytes, not NULL; the caller wipes it.
 *       public_key32:  out, 32 bytes (x-only), not NULL.
 * Needs nostr_init. */
QUORVEL_WARN_UNUSED_RESULT int nostr_generate_keypair(unsigned char *private_key32,
                                                      unsigned char *public_key32);

/* A fresh 12-word mnemonic (16 bytes from /dev/urandom) and its NIP-06 key
 * pair for account.
 * Returns: NOSTR_SUCCESS; NOSTR_ERROR_INVALID_INPUT for a NULL argument, a
 *          mnemonic_size below 256 or a negative account, with nothing
 *          written; NOSTR_ERROR_IO_FAILED when the device cannot be read;
 *          NOSTR_ERROR_CRYPTO_FAILED when derivation fails, as while
 *          stopped, with the mnemonic written and the keys untouched.
 * Args: mnemonic:      out, mnemonic_size bytes, not NULL; the caller wipes
 *                      it.
 *       mnemonic_size: 256 or more.
 *       account:       0 to 2147483647.
 *       private_key32: out, 32 bytes, not NULL; the caller wipes it.
 *       public_key32:  out, 32 bytes (x-only), not NULL.
 * Needs nostr_init. */
QUORVEL_WARN_UNUSED_RESULT int nostr_generate_mnemonic_and_keys(char *mnemonic,
                                                                size_t mnemonic_size, int account,
                                                                unsigned char *private_key32,
                                                                unsigned char *public_key32);

/* A fresh 12-word mnemonic (16 bytes from /dev/urandom) and its NIP-06 key
 * pair for account, with the seed taken under a BIP-39 passphrase as
 * nostr_derive_keys_from_mnemonic_with_passphrase takes it (in NFKD).
 * Returns: NOSTR_SUCCESS; NOSTR_ERROR_INVALID_INPUT for a NULL argument, a
 *          mnemonic_size below 256, a passphrase that is not UTF-8 or a
 *          negative account, with nothing written; NOSTR_ERROR_IO_FAILED
 *          when the device cannot be read; NOSTR_ERROR_CRYPTO_FAILED when
 *          derivation fails, as while stopped, with the mnemonic written and
 *          the keys untouched.
 * Args: mnemonic:      out, mnemonic_size bytes, not NULL; the caller wipes
 *                      it.
 *       mnemonic_size: 256 or more.
 *       passphrase:    in, UTF-8, not NULL ("" for none).
 *       account:       0 to 2147483647.
 *       private_key32: out, 32 bytes, not NULL; the caller wipes it.
 *       public_key32:  out, 32 bytes (x-only), not NULL.
 * Needs nostr_init. */
QUORVEL_WARN_UNUSED_RESULT int nostr_generate_mnemonic_and_keys_with_passphrase(
    char *mnemonic, size_t mnemonic_size, const char *passphrase, int account,
    unsigned char *private_key32, unsigned char *public_key32);

/* ---- Encrypted private keys (status codes) ----------------------------- */

/* The scrypt costs an "ncryptsec" text may name, as log2 of N. Each step
 * doubles the time and the memory: 2^16 takes 64 MiB, 2^22 4 GiB. */
#define NOSTR_NCRYPTSEC_MIN_LOG_N 16
#define NOSTR_NCRYPTSEC_MAX_LOG_N 22
/* An "ncryptsec1" text: 162 characters and a NUL. */
#define NOSTR_NCRYPTSEC_SIZE 163

/* Encrypts a private key under a passphrase as an "ncryptsec1" bech32 text
 * (NIP-49, version 2): the passphrase in Unicode NFKC (the copy made is
 * wiped), scrypt with N = 2^log_n, r = 8 and p = 1 over a random 16-byte
 * salt, then XChaCha20-Poly1305 under a random 24-byte nonce with the
 * key-security byte as associated data. Salt and nonce come from
 * nostr_secp256k1_get_random_bytes; every intermediate secret is wiped.
 * Returns: NOSTR_SUCCESS; NOSTR_ERROR_INVALID_INPUT for a NULL argument, an
 *          output_size below NOSTR_NCRYPTSEC_SIZE, a log_n outside
 *          NOSTR_NCRYPTSEC_MIN_LOG_N to NOSTR_NCRYPTSEC_MAX_LOG_N, a
 *          key_security above 2 or a passphrase that is not UTF-8;
 *          NOSTR_ERROR_CRYPTO_FAILED for a private key that is not valid or
 *          while stopped; NOSTR_ERROR_IO_FAILED when no random bytes can be
 *          had; NOSTR_ERROR_MEMORY_FAILED when scrypt's memory cannot be had.
 *          Output is written only on success.
 * Args: private_key32: in, 32 bytes, not NULL.
 *       passphrase:    in, UTF-8, not NULL ("" is allowed but protects
 *                      nothing).
 *       log_n:         16 to 22; 16 is quick, each step doubles the cost.
 *       key_security:  0 when the key is known to have been handled
 *                      insecurely, 1 when it is not known to have been, 2
 *                      when that is not tracked.
 *       output:        out, output_size bytes, not NULL.
 *       output_size:   NOSTR_NCRYPTSEC_SIZE or more.
 * Needs nostr_init. */
QUORVEL_WARN_UNUSED_RESULT int nostr_ncryptsec_encrypt(const unsigned char *private_key32,
                                                       const char *passphrase, int log_n,
                                                       unsigned char key_security, char *output,
                                                       size_t output_size);

/* Decrypts an "ncryptsec1" text (NIP-49, version 2; all in lower or all in
 * upper case) under a passphrase, taken in Unicode NFKC as
 * nostr_ncryptsec_encrypt takes it. Every intermediate secret is wiped.
 * Returns: NOSTR_SUCCESS; NOSTR_ERROR_INVALID_INPUT for a NULL argument, a
 *          text that is not an "ncryptsec1" of 91 bytes with a good checksum,
 *          another version, a log_n outside NOSTR_NCRYPTSEC_MIN_LOG_N to
 *          NOSTR_NCRYPTSEC_MAX_LOG_N, a key-security byte above 2, or a
 *          passphrase that is not UTF-8; NOSTR_ERROR_CRYPTO_FAILED for the
 *          wrong passphrase or an altered text (the two look alike), a key
 *          that is not valid, or while stopped; NOSTR_ERROR_MEMORY_FAILED
 *          when scrypt's memory cannot be had. The outputs are written only
 *          on success.
 * Args: ncryptsec:     in, not NULL.
 *       passphrase:    in, UTF-8, not NULL.
 *       private_key32: out, 32 bytes, not NULL; the caller wipes it.
 *       key_security:  out, 1 byte (0, 1 or 2, as nostr_ncryptsec_encrypt
 *                      takes it), may be NULL when not wanted.
 * Needs nostr_init. */
QUORVEL_WARN_UNUSED_RESULT int nostr_ncryptsec_decrypt(const char *ncryptsec,
                                                       const char *passphrase,
                                                       unsigned char *private_key32,
                                                       unsigned char *key_security);

/* ---- Ciphers and base64 ------------------------------------------------- */

/* An AES-256-CBC state. Holds the key schedule: wipe it when done. */
typedef struct {
    uint8_t round_keys[240]; /* AES-256 key schedule, w[0] to w[59] */
    uint8_t iv[16];          /* CBC chaining value */
} AES_context;

/* Sets the key schedule of a 32-byte key; the IV is left as it is.
 * Returns: nothing; with a NULL argument, does nothing.
 * Args: ctx:   out, not NULL.
 *       key32: in, 32 bytes, not NULL. */
void AES_init_ctx(AES_context *ctx, const uint8_t *key32);

/* Sets the key schedule of a 32-byte key and the IV.
 * Returns: nothing; with a NULL argument, does nothing.
 * Args: ctx:   out, not NULL.
 *       key32: in, 32 bytes, not NULL.
 *       iv16:  in, 16 bytes, not NULL. */
void AES_init_ctx_iv(AES_context *ctx, const uint8_t *key32, const uint8_t *iv16);

/* Sets the IV, keeping the key schedule.
 * Returns: nothing; with a NULL argument, does nothing.
 * Args: ctx:  in/out, not NULL.
 *       iv16: in, 16 bytes, not NULL. */
void AES_ctx_set_iv(AES_context *ctx, const uint8_t *iv16);

/* AES-256-CBC encryption in place, without padding: the whole 16-byte
 * blocks of buf; a shorter tail is left as it is. The IV becomes the last
 * ciphertext block, so the next call carries on the same stream.
 * Returns: nothing; with a NULL argument, does nothing.
 * Args: ctx:    in/out, not NULL, keyed and given an IV.
 *       buf:    in/out, length bytes, not NULL.
 *       length: a multiple of 16 for all of buf to be encrypted. */
void AES_CBC_encrypt_buffer(AES_context *ctx, uint8_t *buf, size_t length);

/* AES-256-CBC decryption in place, the inverse of AES_CBC_encrypt_buffer:
 * whole blocks only, no padding removed; the IV becomes the last ciphertext
 * block.
 * Returns: nothing; with a NULL argument, does nothing.
 * Args: ctx:    in/out, not NULL, keyed and given an IV.
 *       buf:    in/out, length bytes, not NULL.
 *       length: a multiple of 16 for all of buf to be decrypted. */
void AES_CBC_decrypt_buffer(AES_context *ctx, uint8_t *buf, size_t length);

/* One ChaCha20 quarter round (RFC 8439) on four words of a state.
 * Returns: nothing; for NULL or an index outside 0 to 15, does nothing.
 * Args: state:      in/out, 16 words, not NULL.
 *       a, b, c, d: word indexes, 0 to 15. */
void chacha20_quarter_round(uint32_t state[16], int a, int b, int c, int d);

/* The ChaCha20 starting state (RFC 8439): constants, key, block counter,
 * nonce. It holds the key: wipe it when done.
 * Returns: nothing; with a NULL argument, does nothing.
 * Args: state:   out, 16 words, not NULL.
 *       key:     in, 32 bytes, not NULL.
 *       counter: the block counter.
 *       nonce:   in, 12 bytes, not NULL. */
void chacha20_init_state(uint32_t state[16], const uint8_t key[32], uint32_t counter,
                         const uint8_t nonce[12]);

/* Writes a state's 16 words as 64 bytes, little-endian.
 * Returns: nothing; with a NULL argument, does nothing.
 * Args: state:  in, 16 words, not NULL.
 *       output: out, 64 bytes, not NULL. */
void chacha20_serialize_state(const uint32_t state[16], uint8_t output[64]);

/* One 64-byte ChaCha20 keystream block (RFC 8439).
 * Returns: 0; -1 for a NULL argument, with nothing written.
 * Args: key:     in, 32 bytes, not NULL.
 *       counter: the block counter, 0 to 2^32 - 1.
 *       nonce:   in, 12 bytes, not NULL.
 *       output:  out, 64 bytes, not NULL; the caller wipes it. */
QUORVEL_WARN_UNUSED_RESULT int chacha20_block(const uint8_t key[32], uint32_t counter,
                                              const uint8_t nonce[12], uint8_t output[64]);

/* ChaCha20 (RFC 8439): input XOR the keystream from block counter on, one
 * block per 64 bytes; encryption and decryption alike. The counter never
 * wraps round to 0.
 * Returns: 0, also for a length of 0 whatever the pointers; -1, with
 *          nothing written, for a NULL argument or a text that needs a
 *          block past counter 2^32 - 1 (length above
 *          (2^32 - counter) * 64).
 * Args: key:     in, 32 bytes, not NULL.
 *       counter: the first block's counter.
 *       nonce:   in, 12 bytes, not NULL.
 *       input:   in, length bytes, not NULL.
 *       output:  out, length bytes, not NULL; may be input itself. */
QUORVEL_WARN_UNUSED_RESULT int chacha20_encrypt(const uint8_t key[32], uint32_t counter,
                                                const uint8_t nonce[12], const uint8_t *input,
                                                uint8_t *output, size_t length);

/* base64 (RFC 4648, standard alphabet, "=" padding) and a NUL.
 * Returns: the characters written, 4 * ceil(len / 3), NUL not counted; 0,
 *          with nothing written, for a NULL argument or an output_size too
 *          small; 0 for a len of 0 (output is then "").
 * Args: data:        in, len bytes, not NULL.
 *       output:      out, output_size bytes, not NULL.
 *       output_size: at least 4 * ceil(len / 3) + 1. */
QUORVEL_WARN_UNUSED_RESULT size_t base64_encode(const unsigned char *data, size_t len, char *output,
                                                size_t output_size);

/* ---- Direct messages (status codes) ------------------------------------ */

/* The ECDH secret of NIP-04 and NIP-44: the unhashed x coordinate of
 * private_key32 times the point whose x is public_key32 (either y gives
 * the same x).
 * Returns: 0; -1 for a NULL argument, an invalid private key, a public key
 *          not on the curve, or while stopped (shared_secret32 untouched).
 * Args: private_key32:   in, 32 bytes, not NULL.
 *       public_key32:    in, 32 bytes (x-only), not NULL.
 *       shared_secret32: out, 32 bytes, not NULL; the caller wipes it.
 * Needs nostr_init. */
QUORVEL_WARN_UNUSED_RESULT int ecdh_shared_secret(const unsigned char *private_key32,
                                                  const unsigned char *public_key32,
                                                  unsigned char *shared_secret32);

/* NIP-04 encryption: AES-256-CBC under the ECDH secret, PKCS#7 padding, a
 * fresh random IV, written as "<base64 ciphertext>?iv=<base64 IV>". NIP-04
 * has no authentication; prefer NIP-44.
 * Returns: NOSTR_SUCCESS; NOSTR_ERROR_INVALID_INPUT for a NULL argument;
 *          NOSTR_ERROR_NIP04_BUFFER_TOO_SMALL for an output_size below the
 *          size needed or a plaintext over 16 MiB; NOSTR_ERROR_CRYPTO_FAILED
 *          when ECDH fails (an invalid private key, a public key not on the
 *          curve, or while stopped) or no random IV could be read;
 *          NOSTR_ERROR_MEMORY_FAILED when memory runs out. Output is written
 *          only on success.
 * Args: sender_private_key32:   in, 32 bytes, not NULL.
 *       recipient_public_key32: in, 32 bytes (x-only), not NULL.
 *       plaintext:              in, not NULL; L bytes, 0 to 2^24.
 *       output:                 out, output_size bytes, not NULL.
 *       output_size:            at least 4 * ceil(P / 3) + 30 with
 *                               P = 16 * (floor(L / 16) + 1): the payload,
 *                               its NUL and one byte more.
 * Needs nostr_init. */
QUORVEL_WARN_UNUSED_RESULT int nostr_nip04_encrypt(const unsigned char *sender_private_key32,
                                                   const unsigned char *recipient_public_key32,
                                                   const char *plaintext, char *output,
                                                   size_t output_size);

/* NIP-04 decryption of "<base64 ciphertext>?iv=<base64 IV>".
 * Returns: NOSTR_SUCCESS; NOSTR_ERROR_INVALID_INPUT for a NULL argument;
 *          NOSTR_ERROR_NIP04_INVALID_FORMAT when "?iv=" is missing, either
 *          side of it is empty or not base64, the ciphertext is not a
 *          non-zero multiple of 16 bytes or the IV not 16 bytes;
 *          NOSTR_ERROR_CRYPTO_FAILED when ECDH fails (as for encryption);
 *          NOSTR_ERROR_NIP04_DECRYPT_FAILED when the padding is invalid (the
 *          wrong key, or an altered payload); NOSTR_ERROR_NIP04_BUFFER_TOO_SMALL
 *          when the text does not fit; NOSTR_ERROR_MEMORY_FAILED when memory
 *          runs out. Output is written only on success.
 * Args: recipient_private_key32: in, 32 bytes, not NULL.
 *       sender_public_key32:     in, 32 bytes (x-only), not NULL.
 *       payload:                 in, not NULL.
 *       output:                  out, output_size bytes, not NULL: the text
 *                                and a NUL.
 *       output_size:             at least the text's length + 1;
 *                                strlen(payload) always suffices.
 * Needs nostr_init. */
QUORVEL_WARN_UNUSED_RESULT int nostr_nip04_decrypt(const unsigned char *recipient_private_key32,
                                                   const unsigned char *sender_public_key32,
                                                   const char *payload, char *output,
                                                   size_t output_size);

/* NIP-44 version 2 encryption with a fresh random nonce: ChaCha20 of the
 * padded text under keys from the ECDH secret, HMAC-SHA256 over nonce and
 * ciphertext, written as base64 of version, nonce, ciphertext and MAC. The
 * text's length goes before it as two big-endian bytes up to 65535, and from
 * 65536 on as two zero bytes and a big-endian u32, as the amended NIP says
 * (nostr-tools reads both; rust-nostr 0.43 only the first). An empty text is
 * encrypted too (NIP-44's vectors refuse it).
 * Returns: NOSTR_SUCCESS; NOSTR_ERROR_INVALID_INPUT for a NULL argument;
 *          NOSTR_ERROR_NIP44_BUFFER_TOO_SMALL for a plaintext over 2^32 - 1
 *          bytes or an output_size below the size needed;
 *          NOSTR_ERROR_CRYPTO_FAILED when no random nonce could be read or
 *          ECDH fails (an invalid private key, a public key not on the
 *          curve, or while stopped); NOSTR_ERROR_MEMORY_FAILED (or
 *          NOSTR_ERROR_CRYPTO_FAILED) when memory runs out. Output is
 *          written only on success.
 * Args: sender_private_key32:   in, 32 bytes, not NULL.
 *       recipient_public_key32: in, 32 bytes (x-only), not NULL.
 *       plaintext:              in, not NULL; L bytes, 0 to 2^32 - 1.
 *       output:                 out, output_size bytes, not NULL.
 *       output_size:            at least 4 * ceil((P + 67) / 3) + 1 with P
 *                               the padded length: 32 for L up to 32, else
 *                               L rounded up to a multiple of 32 (L up to
 *                               256) or of an eighth of the next power of
 *                               two; 4 more bytes before the division from
 *                               L = 65536 on. 133 bytes hold a text of up to
 *                               32 bytes, 87473 any text of up to 65535.
 * Needs nostr_init. */
QUORVEL_WARN_UNUSED_RESULT int nostr_nip44_encrypt(const unsigned char *sender_private_key32,
                                                   const unsigned char *recipient_public_key32,
                                                   const char *plaintext, char *output,
                                                   size_t output_size);

/* nostr_nip44_encrypt with the caller's nonce, for known-answer tests: a
 * nonce must never serve twice for one pair of keys.
 * Returns: as nostr_nip44_encrypt, bar the random nonce. nonce32 is zeroed
 *          when encryption fails after the message keys exist (an
 *          output_size too small included); not for a NULL argument, a
 *          text over 2^32 - 1 bytes or a failed ECDH.
 * Args: sender_private_key32:   in, 32 bytes, not NULL.
 *       recipient_public_key32: in, 32 bytes (x-only), not NULL.
 *       plaintext:              in, not NULL; 0 to 2^32 - 1 bytes.
 *       nonce32:                in, 32 bytes, not NULL (zeroed as above).
 *       output:                 out, output_size bytes, not NULL.
 *       output_size:            as for nostr_nip44_encrypt.
 * Needs nostr_init. */
QUORVEL_WARN_UNUSED_RESULT int nostr_nip44_encrypt_with_nonce(
    const unsigned char *sender_private_key32, const unsigned char *recipient_public_key32,
    const char *plaintext, unsigned char *nonce32, char *output, size_t output_size);

/* NIP-44 version 2 decryption, of either length prefix; the MAC is checked
 * before anything is decrypted, in time that does not depend on where it
 * differs. An extended prefix must name a length of 65536 or more.
 * Returns: NOSTR_SUCCESS; NOSTR_ERROR_INVALID_INPUT for a NULL argument;
 *          NOSTR_ERROR_NIP44_INVALID_FORMAT when the payload is not base64,
 *          decodes to 65 bytes or less, or is not version 2;
 *          NOSTR_ERROR_CRYPTO_FAILED when ECDH fails (as for encryption);
 *          NOSTR_ERROR_NIP44_DECRYPT_FAILED when the MAC does not match (the
 *          wrong keys, or an altered payload) or the padding is invalid;
 *          NOSTR_ERROR_NIP44_BUFFER_TOO_SMALL when the text does not fit;
 *          NOSTR_ERROR_MEMORY_FAILED (or NOSTR_ERROR_NIP44_DECRYPT_FAILED)
 *          when memory runs out. Output is written only on success.
 * Args: recipient_private_key32: in, 32 bytes, not NULL.
 *       sender_public_key32:     in, 32 bytes (x-only), not NULL.
 *       payload:                 in, not NULL.
 *       output:                  out, output_size bytes, not NULL: the text
 *                                up to its first NUL byte, and a NUL.
 *       output_size:             at least the text's length + 1;
 *                                strlen(payload) always suffices.
 * Needs nostr_init. */
QUORVEL_WARN_UNUSED_RESULT int nostr_nip44_decrypt(const unsigned char *recipient_private_key32,
                                                   const unsigned char *sender_public_key32,
                                                   const char *payload, char *output,
                                                   size_t output_size);

/* ---- Events and proof of work ------------------------------------------ */

/* A new signed NIP-01 event: pubkey, created_at, kind, tags, content, id and
 * sig, in that order. The signature is deterministic.
 * Returns: the event, which the caller deletes with cJSON_Delete; NULL for
 *          a kind outside 0 to 65535, tags of another shape than below, a
 *          NULL or invalid private key, while stopped, or when memory runs
 *          out.
 * Args: kind:          0 to 65535 (NIP-01).
 *       content:       in, may be NULL: "".
 *       tags:          in, may be NULL: []; else an array of non-empty
 *                      arrays of strings (NIP-01), copied; only read.
 *       private_key32: in, 32 bytes, not NULL.
 *       created_at:    seconds since the epoch; 0 means now.
 * Needs nostr_init. */
QUORVEL_WARN_UNUSED_RESULT cJSON *nostr_create_and_sign_event(int kind, const char *content,
                                                              const cJSON *tags,
                                                              const unsigned char *private_key32,
                                                              time_t created_at);

/* The NIP-01 id of event: the SHA-256 of [0,pubkey,created_at,kind,tags,content]
 * from the members of exactly those names, printed as the search prints them.
 * Returns: NOSTR_SUCCESS; NOSTR_ERROR_INVALID_INPUT when an argument is NULL,
 *          event is not an object, or a member is missing or of the wrong
 *          type (pubkey and content strings, created_at and kind numbers,
 *          tags an array), id32 untouched; NOSTR_ERROR_MEMORY_FAILED when
 *          memory runs out, id32 untouched.
 * Args: event: in, not NULL; read only, kept by the caller.
 *       id32:  out, 32 bytes, not NULL. */
QUORVEL_WARN_UNUSED_RESULT int nostr_event_id(const cJSON *event, unsigned char id32[32]);

/* Whether event is a valid, signed NIP-01 event.
 * Returns: NOSTR_SUCCESS; NOSTR_ERROR_INVALID_INPUT for a NULL or malformed
 *          event: not an object, a member of the seven below missing or
 *          given twice, "id" or "pubkey" not 64 lowercase hex digits, "sig"
 *          not 128 hex digits, "created_at" not an integer below 10^15 in
 *          size, "kind" not an integer from 0 to 65535, "tags" not an array
 *          of non-empty arrays of strings, "content" not a string;
 *          NOSTR_ERROR_CRYPTO_FAILED when "id" is not the hash of the
 *          members, "sig" is not a BIP-340 signature of it by "pubkey", or
 *          while stopped; NOSTR_ERROR_MEMORY_FAILED when memory runs out.
 * Args: event: in, not NULL; read only, kept by the caller.
 * Needs nostr_init. */
QUORVEL_WARN_UNUSED_RESULT int nostr_verify_event(const cJSON *event);

/* The NIP-13 difficulty of an id: its leading zero bits.
 * Returns: 0 to 256; -1 for NULL.
 * Args: id32: in, 32 bytes, not NULL. */
QUORVEL_WARN_UNUSED_RESULT int nostr_leading_zero_bits(const unsigned char id32[32]);

/* Why nostr_add_proof_of_work would refuse event before its first attempt.
 * Returns: one English sentence without a final full stop, a static text
 *          never to be freed (such as "Event has no \"tags\" member"); NULL
 *          when it can search the event.
 * Args: event: in, may be NULL ("Event is not a JSON object"); read only. */
QUORVEL_WARN_UNUSED_RESULT const char *nostr_pow_event_problem(const cJSON *event);

/* Called on the searching thread for every attempt: the leading zero bits of
 * its id, its nonce, and user_data as given to the search. */
typedef void (*nostr_pow_progress_callback)(int difficulty, uint64_t nonce, void *user_data);

/* NIP-13 search over nonces 0 to 9999999. On success the event carries the
 * signer's "pubkey" (in the place of its own, else appended), then the
 * winning "id", "sig", "tags" (the event's in their order, less every nonce
 * tag, an array of more than one element whose first is "nonce", with
 * ["nonce","<nonce>","<target>"] last) and "created_at" (the clock as last
 * read before the winner was tried) last; it verifies as printed. Before any attempt,
 * NOSTR_ERROR_INVALID_INPUT (event untouched, nothing logged) for an event
 * that could not be printed as it is signed: not an object; two members of
 * one name; "kind" or "content" missing or not spelled in lower case, two
 * spellings of a NIP-01 member; no "created_at" or "tags"; a "kind" that is
 * not an integer from 0 to 65535; a "content" that is not a string; a tag
 * that is not an array of strings, or an empty one; a name or string that is
 * not valid UTF-8 (nostr_pow_event_problem says which).
 * Returns: NOSTR_SUCCESS, also at once (event untouched, nothing checked or
 *          logged) for a target_difficulty of 0; NOSTR_ERROR_INVALID_INPUT
 *          for a NULL event or key, or a refused event;
 *          NOSTR_ERROR_CRYPTO_FAILED when no nonce met the target (above 256
 *          none can), for an invalid key or while stopped (after one progress
 *          line), or when signing failed; NOSTR_ERROR_MEMORY_FAILED when
 *          memory runs out. On failure the event is untouched.
 * Args: event:             in/out, not NULL.
 *       private_key32:     in, 32 bytes, not NULL.
 *       target_difficulty: leading zero bits asked for; negative means 4.
 *       progress_callback: may be NULL.
 *       user_data:         passed to progress_callback; may be NULL.
 * Appends to "debug.log" in the working directory, when that is a regular
 * file or can be created: a progress line before every 10000th attempt, then
 * a success line with the signed event (its attempt count is the search's
 * own, the winner included), or a failure line when the nonces are used up;
 * counts are printed in full, as 64-bit numbers. Needs nostr_init. */
QUORVEL_WARN_UNUSED_RESULT int nostr_add_proof_of_work(
    cJSON *event, const unsigned char *private_key32, int target_difficulty,
    nostr_pow_progress_callback progress_callback, void *user_data);

/* Settings of one search by nostr_add_proof_of_work_with_options. Zero every
 * field you do not set: each zero means what nostr_add_proof_of_work does. */
typedef struct {
    int target_difficulty;         /* leading zero bits asked for; negative means 4 */
    uint64_t start_nonce;          /* the first nonce tried */
    uint64_t nonce_step;           /* distance between nonces tried; 0 means 1 */
    uint64_t max_attempts;         /* attempts before giving up; 0 means 10000000 */
    int *stop;                     /* optional: once *stop is non-zero the search ends, failing;
                                    * read every 10000 attempts, with the clock, and before a
                                    * success is logged. A search that succeeds sets it to 1
                                    * first: of the searches sharing it, only one logs and
                                    * returns a success */
    int64_t deadline;              /* optional: seconds since the epoch at which the search
                                    * ends, failing, checked with the clock; 0 means none */
    unsigned progress_log_seconds; /* 0: a progress line before every 10000th attempt;
                                    * else at most one per this many seconds */
    nostr_pow_progress_callback progress_callback;
    void *user_data;
    uint64_t attempts;        /* out: the attempts made */
    uint64_t *attempts_seen;  /* optional: the attempts are added to it with the builtin atomics
                               * every 10000 attempts and as the search ends, for a watcher on
                               * another thread; searches may share it */
    int *best_seen;           /* optional: raised the same way, at the same times, to the most
                               * leading zero bits of any attempt */
    int keep_created_at;      /* non-zero: every candidate has the event's own "created_at"
                               * (an integer from 0 to 2^53, else NOSTR_ERROR_INVALID_INPUT
                               * before any attempt) instead of the clock */
    const char *log_path;     /* optional: the progress file instead of "debug.log" in the
                               * working directory, under the same rules; "" logs nothing */
    uint64_t nonce_placement; /* non-zero: every nonce is offset by nonce_base, a multiple of
                               * nonce_placement that the search picks from the event's layout:
                               * a start whose nonces are long enough (at most 20 digits, no
                               * leading zero) that the digits that change fall into the last
                               * SHA-256 block, which makes an attempt on a short note one
                               * compression instead of two. Searches of one event, target and
                               * nonce_placement pick one base, so start_nonce and nonce_step
                               * divide the nonces among them as before. Shards of N: with N
                               * here, a start of K modulo N and a step that N divides, every
                               * nonce stays at K modulo N */
    uint64_t nonce_base;      /* out: the base picked; 0 when nonce_placement is 0 or no length
                               * puts the changing digits into the last block */
} nostr_pow_options;

/* The NIP-13 search of nostr_add_proof_of_work with the nonces
 * nonce_base + start_nonce + k * nonce_step for attempt k (nonce_base is 0
 * unless nonce_placement asks for one). Nonces never pass 2^64 - 1: the
 * search ends at the last one that fits, as if max_attempts ended there.
 * Returns: as nostr_add_proof_of_work. When it fails, `attempts` tells why:
 *          max_attempts (or the attempts left below 2^64) with
 *          NOSTR_ERROR_CRYPTO_FAILED means the nonces were used up, and the
 *          next search may go on from start_nonce + attempts * nonce_step;
 *          fewer with NOSTR_ERROR_CRYPTO_FAILED means it was stopped through
 *          `stop` or `deadline` (event untouched, no failure line; a
 *          winner found once `stop` was set logs no success line either)
 *          or signing failed; NOSTR_ERROR_MEMORY_FAILED means memory ran out.
 *          NOSTR_ERROR_INVALID_INPUT also for NULL options.
 * Args: event:         in/out, not NULL.
 *       private_key32: in, 32 bytes, not NULL.
 *       options:       in/out, not NULL; attempts and nonce_base are set to 0 first.
 * Logs to "debug.log" (or log_path) as nostr_add_proof_of_work does, progress
 * lines at the cadence of progress_log_seconds. Needs nostr_init. Several searches may run
 * at once, each on its own event. */
QUORVEL_WARN_UNUSED_RESULT int nostr_add_proof_of_work_with_options(
    cJSON *event, const unsigned char *private_key32, nostr_pow_options *options);

/* The search of nostr_add_proof_of_work_with_options for the holder of an
 * x-only public key, who signs later: no private key is needed. On success
 * the event carries "pubkey" (public_key32 in hex, in the place of its own,
 * else appended), then the winning "id", "tags" and "created_at" last, and no
 * "sig" (one the input had is removed). Signing the members as they are
 * keeps that id, and with it the work.
 * Returns: as nostr_add_proof_of_work_with_options, with
 *          NOSTR_ERROR_CRYPTO_FAILED for a public key that is no curve point
 *          (or while stopped) in the place of an invalid private key.
 * Args: event:        in/out, not NULL.
 *       public_key32: in, 32 bytes, not NULL: the x coordinate (BIP-340).
 *       options:      in/out, not NULL; attempts and nonce_base are set to 0 first.
 * Logs to "debug.log" as nostr_add_proof_of_work_with_options does, the
 * success line with the unsigned event. Needs nostr_init. */
QUORVEL_WARN_UNUSED_RESULT int nostr_add_proof_of_work_for_pubkey(cJSON *event,
                                                                  const unsigned char *public_key32,
                                                                  nostr_pow_options *options);

/* A search prepared once for one event and one key, then run in slices of
 * nonces, on several threads at once if need be: the event is read and
 * checked, the key pair derived (or the public key checked), the template's
 * text built and the nonce base picked only once, not at every slice. */
typedef struct nostr_pow_search nostr_pow_search;

/* Prepares the search of nostr_add_proof_of_work_with_options for event and
 * private_key32, reading target_difficulty, keep_created_at and
 * nonce_placement from options (the slices' own are not read); a target of 0
 * makes a search whose first attempt wins.
 * Returns: NOSTR_SUCCESS with *search set; NOSTR_ERROR_INVALID_INPUT for a
 *          NULL argument or an event the search refuses (as
 *          nostr_add_proof_of_work_with_options); NOSTR_ERROR_MEMORY_FAILED
 *          when memory runs out. An invalid key (or a stopped library) is
 *          not refused here: every slice of it fails as the search would.
 *          On failure *search is NULL.
 * Args: event:         in, not NULL; read only, and kept unchanged by the
 *                      caller until nostr_pow_search_free.
 *       private_key32: in, 32 bytes, not NULL; not kept.
 *       options:       in, not NULL.
 *       search:        out, not NULL; freed with nostr_pow_search_free.
 * Needs nostr_init. */
QUORVEL_WARN_UNUSED_RESULT int nostr_pow_search_prepare(const cJSON *event,
                                                        const unsigned char *private_key32,
                                                        const nostr_pow_options *options,
                                                        nostr_pow_search **search);

/* nostr_pow_search_prepare for the holder of an x-only public key, as
 * nostr_add_proof_of_work_for_pubkey searches: the winners are unsigned.
 * Returns: as nostr_pow_search_prepare.
 * Args: event:        in, not NULL; read only, kept unchanged until
 *                     nostr_pow_search_free.
 *       public_key32: in, 32 bytes, not NULL; not kept.
 *       options:      in, not NULL.
 *       search:       out, not NULL. */
QUORVEL_WARN_UNUSED_RESULT int nostr_pow_search_prepare_for_pubkey(
    const cJSON *event, const unsigned char *public_key32, const nostr_pow_options *options,
    nostr_pow_search **search);

/* nostr_pow_search_prepare for the event's own "pubkey", which is not
 * checked against the curve: for a caller without the curve (the
 * WebAssembly build) whose signer checks the key later. The winners are
 * unsigned, as with nostr_pow_search_prepare_for_pubkey.
 * Returns: as nostr_pow_search_prepare; NOSTR_ERROR_INVALID_INPUT also when
 *          "pubkey" is not 64 lower-case hex digits.
 * Args: event:   in, not NULL; read only, kept unchanged until
 *                nostr_pow_search_free.
 *       options: in, not NULL.
 *       search:  out, not NULL. */
QUORVEL_WARN_UNUSED_RESULT int nostr_pow_search_prepare_unsigned(const cJSON *event,
                                                                 const nostr_pow_options *options,
                                                                 nostr_pow_search **search);

/* One slice of a prepared search: the nonces, limits, stop flag, deadline,
 * progress and watchers of options, as nostr_add_proof_of_work_with_options
 * takes them, and with its results and debug.log lines.
 * Returns: as nostr_add_proof_of_work_with_options; on NOSTR_SUCCESS
 *          *winner is the finished event (pubkey, created_at, kind, tags,
 *          content, id, and sig when signed), a new tree for the caller to
 *          delete or hand to nostr_pow_take_winner; else *winner is NULL.
 * Args: search:  in, not NULL; several threads may slice one search at once.
 *       options: in/out, not NULL; attempts and nonce_base are set first.
 *       winner:  out, not NULL.
 * Needs nostr_init. */
QUORVEL_WARN_UNUSED_RESULT int nostr_pow_search_slice(const nostr_pow_search *search,
                                                      nostr_pow_options *options, cJSON **winner);

/* Gives event what nostr_add_proof_of_work_with_options gives it on success,
 * taken from winner, which is deleted: its "pubkey" in the place of the
 * event's own (else appended), then "id", "sig" (when signed), "tags" and
 * "created_at" last.
 * Returns: nothing; with a NULL argument, does nothing.
 * Args: event:  in/out, not NULL; the one the search was prepared for.
 *       winner: in, not NULL, from nostr_pow_search_slice; taken over. */
void nostr_pow_take_winner(cJSON *event, cJSON *winner);

/* Frees a prepared search; NULL is allowed.
 * Returns: nothing.
 * Args: search: in, may be NULL; no slice of it may still run. */
void nostr_pow_search_free(nostr_pow_search *search);

/* ---- Private messages (NIP-17, NIP-59) --------------------------------- */

/* A NIP-17 private message, unsigned, as every gift wrap of it carries it
 * (the rumor): kind 14 by the sender, with a ["p", <hex>] tag per recipient
 * in their order, then ["subject", subject] when one is given; members
 * pubkey, created_at, kind, tags, content and id (its NIP-01 hash), no sig.
 * Returns: the rumor, which the caller deletes with cJSON_Delete; NULL for a
 *          NULL key, message or recipients, a recipient_count of 0, or when
 *          memory runs out.
 * Args: sender_public_key32: in, 32 bytes (x-only), not NULL.
 *       message:             in, not NULL: the content.
 *       recipients32:        in, recipient_count * 32 bytes (x-only keys),
 *                            not NULL.
 *       recipient_count:     1 or more.
 *       subject:             in, may be NULL: no subject tag.
 *       created_at:          seconds since the epoch; 0 means now. */
QUORVEL_WARN_UNUSED_RESULT cJSON *nostr_private_message_rumor(
    const unsigned char *sender_public_key32, const char *message,
    const unsigned char *recipients32, size_t recipient_count, const char *subject,
    time_t created_at);

/* Seals rumor and gift-wraps the seal for one recipient (NIP-59). The seal
 * is kind 13, signed by the sender, no tags, its content the NIP-44 payload
 * of the rumor's compact JSON. The wrap is kind 1059, signed by a key drawn
 * from the system's random source for it alone, tagged ["p", <recipient>],
 * its content the NIP-44 payload of the seal. Each has a created_at drawn at
 * random from the two days before now. With a difficulty, the wrap is mined
 * to it by the NIP-13 search (as nostr_add_proof_of_work_with_options, with
 * its created_at kept, nothing logged) on `threads` threads, which adds
 * ["nonce", <nonce>, <difficulty>] last; the one-time key is wiped once the
 * wrap is signed. Each call makes a new wrap: call once per recipient.
 * Returns: NOSTR_SUCCESS with *wrap set; NOSTR_ERROR_INVALID_INPUT for a NULL
 *          argument, a difficulty outside 0 to 256, or a rumor that is not an
 *          unsigned event of the sender's (pubkey the sender's, id its hash,
 *          no sig); NOSTR_ERROR_CRYPTO_FAILED for an invalid private key, a
 *          recipient key that is no curve point, no random bytes, while
 *          stopped, or when the search ends without a winner;
 *          NOSTR_ERROR_NIP44_BUFFER_TOO_SMALL for a rumor or seal over 2^32 - 1
 *          bytes; NOSTR_ERROR_MEMORY_FAILED when memory runs out. *wrap is
 *          untouched on failure.
 * Args: rumor:                  in, not NULL; read only.
 *       sender_private_key32:   in, 32 bytes, not NULL.
 *       recipient_public_key32: in, 32 bytes (x-only), not NULL.
 *       difficulty:             leading zero bits of the wrap's id; 0: none.
 *       threads:                searching threads; 0 means 1.
 *       wrap:                   out, not NULL: the signed wrap, which the
 *                               caller deletes with cJSON_Delete.
 * Needs nostr_init. */
QUORVEL_WARN_UNUSED_RESULT int nostr_gift_wrap(const cJSON *rumor,
                                               const unsigned char *sender_private_key32,
                                               const unsigned char *recipient_public_key32,
                                               int difficulty, unsigned threads, cJSON **wrap);

/* Opens a gift wrap with the recipient's key and checks every layer: the
 * wrap is a kind 1059 event that verifies, its content opens to a kind 13
 * seal that verifies, the seal's content opens to an event whose id is its
 * hash, and that rumor's pubkey is the seal's. The first check that fails
 * gives the status; its nostr_strerror text says which.
 * Returns: NOSTR_SUCCESS with *rumor set; NOSTR_ERROR_INVALID_INPUT for a NULL
 *          argument; NOSTR_ERROR_WRAP_INVALID, NOSTR_ERROR_WRAP_NOT_FOR_KEY,
 *          NOSTR_ERROR_SEAL_INVALID, NOSTR_ERROR_RUMOR_INVALID and
 *          NOSTR_ERROR_SEAL_AUTHOR_MISMATCH as above;
 *          NOSTR_ERROR_CRYPTO_FAILED for an invalid private key or while
 *          stopped; NOSTR_ERROR_MEMORY_FAILED when memory runs out. *rumor is
 *          untouched on failure.
 * Args: wrap:                    in, not NULL; read only.
 *       recipient_private_key32: in, 32 bytes, not NULL.
 *       rumor:                   out, not NULL: the rumor as it was sealed,
 *                                which the caller deletes with cJSON_Delete.
 * Needs nostr_init. */
QUORVEL_WARN_UNUSED_RESULT int nostr_gift_unwrap(const cJSON *wrap,
                                                 const unsigned char *recipient_private_key32,
                                                 cJSON **rumor);

/* ---- Work on keys ------------------------------------------------------ */

/* Why nostr_mine_key would refuse a pattern (nostr_key_pattern_problem). */
#define NOSTR_KEY_PATTERN_OK 0
#define NOSTR_KEY_PATTERN_EMPTY 1       /* no zero bits and no prefix */
#define NOSTR_KEY_PATTERN_BITS_RANGE 2  /* zero bits below 0 or above 256 */
#define NOSTR_KEY_PATTERN_BAD_LETTER 3  /* a character bech32 has no letter for */
#define NOSTR_KEY_PATTERN_TOO_LONG 4    /* more than the key's 52 data characters */
#define NOSTR_KEY_PATTERN_UNREACHABLE 5 /* no key has both, or padding bits set */

/* Whether nostr_mine_key can search for keys with zero_bits leading zero bits
 * whose npub continues "npub1" with npub_prefix.
 * Returns: NOSTR_KEY_PATTERN_OK, or the first NOSTR_KEY_PATTERN_* that applies
 *          (EMPTY, BITS_RANGE, BAD_LETTER, TOO_LONG, UNREACHABLE).
 * Args: zero_bits:   leading zero bits asked for, 0 for none.
 *       npub_prefix: in, may be NULL (no prefix); bech32 letters, upper case
 *                    read as lower.
 *       position:    out, may be NULL: for BAD_LETTER the offset of the
 *                    character in npub_prefix, else 0. */
QUORVEL_WARN_UNUSED_RESULT int nostr_key_pattern_problem(int zero_bits, const char *npub_prefix,
                                                         size_t *position);

/* How many of a key's top bits the pattern fixes: a search tries 2 to that
 * power keys on average.
 * Returns: 1 to 256; -1 for a pattern nostr_key_pattern_problem refuses.
 * Args: zero_bits:   as nostr_key_pattern_problem takes it.
 *       npub_prefix: in, may be NULL; as nostr_key_pattern_problem takes it. */
QUORVEL_WARN_UNUSED_RESULT int nostr_key_pattern_bits(int zero_bits, const char *npub_prefix);

/* Settings and outcome of one nostr_mine_key search. Zero every field you do
 * not set. */
typedef struct {
    int zero_bits;           /* leading zero bits of the x-only public key (NIP-13's count
                              * over its 32 bytes), 0 to 256 */
    const char *npub_prefix; /* optional: what the npub holds after "npub1", in bech32's
                              * letters (upper case read as lower); NULL or "" for none */
    const unsigned char *base_public_key32; /* optional: an x-only public key P (BIP-340).
                              * The search then finds a tweak t and a power e for it, not a
                              * key: the key lambda^e * (d + t) has the public key found, where
                              * d is P's private key (see nostr_combine_key_tweak) */
    int *stop;               /* optional: once *stop is non-zero the search ends, failing;
                              * read before every batch of 3072 keys. A search that succeeds
                              * sets it to 1 first: of the searches sharing it, only one
                              * returns a success */
    int64_t deadline;        /* optional: seconds since the epoch at which the search ends,
                              * failing, checked before every batch; 0 means none */
    uint64_t attempts;       /* out: the keys tried */
    uint64_t *attempts_seen; /* optional: the keys are added to it with the builtin atomics
                              * after every batch, for a watcher on another thread; searches
                              * may share it */
    int *best_seen;          /* optional: raised the same way to the most leading bits of any
                              * key tried that agree with the pattern (with no prefix: its
                              * leading zero bits) */
    unsigned endomorphism_power; /* out: with base_public_key32, e of the tweak, 0 to 2 */
} nostr_key_mining_options;

/* Searches from a random start, drawn from the system's random source, for an
 * x-only public key with options->zero_bits leading zero bits whose npub
 * begins "npub1" and options->npub_prefix: a walk over consecutive keys, each
 * point's x and its two images under the curve's endomorphism tried. The key
 * pair found (or base key and tweak) is checked through libsecp256k1's public
 * interface before it is returned.
 * Returns: NOSTR_SUCCESS; NOSTR_ERROR_INVALID_INPUT for NULL options or
 *          outputs, or a pattern nostr_key_pattern_problem refuses;
 *          NOSTR_ERROR_CRYPTO_FAILED when stopped through stop or deadline,
 *          for a base key that is no curve point, when the random source
 *          fails, or while the library is stopped; NOSTR_ERROR_MEMORY_FAILED
 *          when memory runs out.
 * Args: options:      in/out, not NULL; attempts and endomorphism_power are
 *                     set to 0 first.
 *       key32:        out, 32 bytes, not NULL: the private key, or with a base
 *                     key the tweak t (a secret only with the base key's own).
 *       public_key32: out, 32 bytes, not NULL: the x-only public key found.
 * Holds about 180 KiB (its walk and one batch of candidates), whatever the
 * pattern. Needs nostr_init. Several searches may run at once. */
QUORVEL_WARN_UNUSED_RESULT int nostr_mine_key(nostr_key_mining_options *options,
                                              unsigned char *key32, unsigned char *public_key32);

/* The private key of a key mined for someone else's public key P: lambda^e *
 * (d + t) modulo the group order, where d is private_key32, negated first when
 * its point has an odd y (so that d * G = P, as BIP-340 reads P), t is tweak32,
 * e is endomorphism_power and lambda is the curve's endomorphism scalar
 * 0x5363ad4cc05c30e0a5261c028812645a122e22ea20816678df02967c1b23bd72.
 * Returns: NOSTR_SUCCESS; NOSTR_ERROR_INVALID_INPUT for a NULL argument or a
 *          power above 2; NOSTR_ERROR_CRYPTO_FAILED for an invalid private key
 *          or tweak, a combined key of zero, or while stopped.
 * Args: private_key32:      in, 32 bytes, not NULL.
 *       tweak32:            in, 32 bytes, not NULL.
 *       endomorphism_power: 0, 1 or 2.
 *       combined_key32:     out, 32 bytes, not NULL.
 *       public_key32:       out, 32 bytes, not NULL: the combined key's x-only
 *                           public key.
 * Needs nostr_init. */
QUORVEL_WARN_UNUSED_RESULT int nostr_combine_key_tweak(const unsigned char *private_key32,
                                                       const unsigned char *tweak32,
                                                       unsigned endomorphism_power,
                                                       unsigned char *combined_key32,
                                                       unsigned char *public_key32);

#ifdef __cplusplus
}
#endif

#endif /* QUORVEL_H */
