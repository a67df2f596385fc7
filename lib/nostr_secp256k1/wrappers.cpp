// Thin wrappers over libsecp256k1: null checks first, the curve library's
// objects carried byte for byte in our own opaque types.
#include <secp256k1.h>
#include <secp256k1_ecdh.h>
#include <secp256k1_extrakeys.h>
#include <secp256k1_schnorrsig.h>

#include <cstring>
#include <type_traits>

#include "internal/secure.h"
#include "nostr_secp256k1/context.h"
#include "nostr_secp256k1/curve.h"
#include "quorvel.h"

namespace {

// The objects copied below need a public type of the same size as the library's, or the byte
// copies would cut them short or run past them; a mismatch stops the build.
static_assert(sizeof(nostr_secp256k1_pubkey) == 64 &&
              sizeof(nostr_secp256k1_pubkey) == sizeof(secp256k1_pubkey));
static_assert(sizeof(nostr_secp256k1_keypair) == 96 &&
              sizeof(nostr_secp256k1_keypair) == sizeof(secp256k1_keypair));
static_assert(sizeof(nostr_secp256k1_xonly_pubkey) == 64 &&
              sizeof(nostr_secp256k1_xonly_pubkey) == sizeof(secp256k1_xonly_pubkey));
static_assert(std::is_same_v<nostr_secp256k1_ecdh_hash_function, secp256k1_ecdh_hash_function>);
static_assert(SECP256K1_EC_COMPRESSED == 0x102);

constexpr std::size_t kCompressedSize = 33;
constexpr std::size_t kMessageSize = 32;

// Copying bytes avoids reading one type through a pointer to the other, which the aliasing rules
// forbid; the assertions keep memcpy valid for both types.
template <typename To, typename From>
void copy_object(To &to, const From &from) noexcept {
    static_assert(sizeof(To) == sizeof(From));
    static_assert(std::is_trivially_copyable_v<To> && std::is_trivially_copyable_v<From>);
    std::memcpy(&to, &from, sizeof to);
}

// Returns a separate copy, so a caller that converts a key pair holds the secret a second time and
// must wipe it.
template <typename To, typename From>
To as_curve_object(const From &from) noexcept {
    To to;
    copy_object(to, from);
    return to;
}

// Folds the tests with &&, true only if no pointer is null. The wrappers pass curve_context()
// first, so a stopped library gives the same 0 as a null argument.
template <typename... Pointers>
bool all_present(const Pointers *...pointers) noexcept {
    return ((pointers != nullptr) && ...);
}

// The curve library's key pair carries the secret key; no copy of it may outlive the call.
void wipe(secp256k1_keypair &keypair) noexcept {
    quorvel::secure_wipe(&keypair, sizeof keypair);
}

using quorvel::curve_context;

using SecretTweak = int (*)(const secp256k1_context *, unsigned char *, const unsigned char *);
using PointTweak = int (*)(const secp256k1_context *, secp256k1_pubkey *, const unsigned char *);

int tweak_secret(unsigned char *seckey32, const unsigned char *tweak32, SecretTweak tweak) {
    if (!all_present(curve_context(), seckey32, tweak32)) {
        return 0;
    }
    // The curve library leaves an unspecified value behind on failure; keep the caller's key.
    quorvel::SecretArray<32> tweaked;
    std::memcpy(tweaked.data(), seckey32, tweaked.size());
    if (tweak(curve_context(), tweaked.data(), tweak32) != 1) {
        return 0;
    }
    std::memcpy(seckey32, tweaked.data(), tweaked.size());
    return 1;
}

int tweak_point(nostr_secp256k1_pubkey *pubkey, const unsigned char *tweak32, PointTweak tweak) {
    if (!all_present(curve_context(), pubkey, tweak32)) {
        return 0;
    }
    auto point = as_curve_object<secp256k1_pubkey>(*pubkey);
    if (tweak(curve_context(), &point, tweak32) != 1) {
        return 0;
    }
    copy_object(*pubkey, point);
    return 1;
}

}  // namespace

namespace quorvel::curve {

bool seckey_verify(const unsigned char *seckey32) noexcept {
    return curve_context() != nullptr && secp256k1_ec_seckey_verify(curve_context(), seckey32) == 1;
}

bool pubkey_create(nostr_secp256k1_pubkey &pubkey, const unsigned char *seckey32) noexcept {
    secp256k1_pubkey created;
    if (curve_context() == nullptr ||
        secp256k1_ec_pubkey_create(curve_context(), &created, seckey32) != 1) {
        return false;
    }
    copy_object(pubkey, created);
    return true;
}

bool keypair_create(nostr_secp256k1_keypair &keypair, const unsigned char *seckey32) noexcept {
    if (curve_context() == nullptr) {
        return false;
    }
    secp256k1_keypair created;
    const bool created_ok = secp256k1_keypair_create(curve_context(), &created, seckey32) == 1;
    if (created_ok) {
        copy_object(keypair, created);
    }
    wipe(created);
    return created_ok;
}

bool keypair_xonly_pub(nostr_secp256k1_xonly_pubkey &pubkey,
                       const nostr_secp256k1_keypair &keypair) noexcept {
    if (curve_context() == nullptr) {
        return false;
    }
    auto pair = as_curve_object<secp256k1_keypair>(keypair);
    secp256k1_xonly_pubkey xonly;
    const int result = secp256k1_keypair_xonly_pub(curve_context(), &xonly, nullptr, &pair);
    wipe(pair);
    if (result != 1) {
        return false;
    }
    copy_object(pubkey, xonly);
    return true;
}

bool xonly_pubkey_parse(nostr_secp256k1_xonly_pubkey &pubkey,
                        const unsigned char *input32) noexcept {
    secp256k1_xonly_pubkey parsed;
    if (curve_context() == nullptr ||
        secp256k1_xonly_pubkey_parse(curve_context(), &parsed, input32) != 1) {
        return false;
    }
    copy_object(pubkey, parsed);
    return true;
}

bool xonly_pubkey_serialize(unsigned char *output32,
                            const nostr_secp256k1_xonly_pubkey &pubkey) noexcept {
    const auto xonly = as_curve_object<secp256k1_xonly_pubkey>(pubkey);
    return curve_context() != nullptr &&
           secp256k1_xonly_pubkey_serialize(curve_context(), output32, &xonly) == 1;
}

bool schnorrsig_sign32(unsigned char *sig64, const unsigned char *msg32,
                       const nostr_secp256k1_keypair &keypair,
                       const unsigned char *aux_rand32) noexcept {
    if (curve_context() == nullptr) {
        return false;
    }
    auto pair = as_curve_object<secp256k1_keypair>(keypair);
    const int result =
        secp256k1_schnorrsig_sign32(curve_context(), sig64, msg32, &pair, aux_rand32);
    wipe(pair);
    return result == 1;
}

bool schnorrsig_verify(const unsigned char *sig64, const unsigned char *msg32,
                       const nostr_secp256k1_xonly_pubkey &pubkey) noexcept {
    const auto xonly = as_curve_object<secp256k1_xonly_pubkey>(pubkey);
    return curve_context() != nullptr &&
           secp256k1_schnorrsig_verify(curve_context(), sig64, msg32, kMessageSize, &xonly) == 1;
}

bool pubkey_serialize_compressed(unsigned char *output33,
                                 const nostr_secp256k1_pubkey &pubkey) noexcept {
    const auto key = as_curve_object<secp256k1_pubkey>(pubkey);
    std::size_t output_len = kCompressedSize;
    return curve_context() != nullptr &&
           secp256k1_ec_pubkey_serialize(curve_context(), output33, &output_len, &key,
                                         SECP256K1_EC_COMPRESSED) == 1;
}

bool seckey_tweak_add(unsigned char *seckey32, const unsigned char *tweak32) noexcept {
    return tweak_secret(seckey32, tweak32, secp256k1_ec_seckey_tweak_add) == 1;
}

bool seckey_tweak_mul(unsigned char *seckey32, const unsigned char *tweak32) noexcept {
    return tweak_secret(seckey32, tweak32, secp256k1_ec_seckey_tweak_mul) == 1;
}

bool seckey_negate(unsigned char *seckey32) noexcept {
    return curve_context() != nullptr &&
           secp256k1_ec_seckey_verify(curve_context(), seckey32) == 1 &&
           secp256k1_ec_seckey_negate(curve_context(), seckey32) == 1;
}

bool pubkey_tweak_add(nostr_secp256k1_pubkey &pubkey, const unsigned char *tweak32) noexcept {
    return tweak_point(&pubkey, tweak32, secp256k1_ec_pubkey_tweak_add) == 1;
}

bool pubkey_tweak_mul(nostr_secp256k1_pubkey &pubkey, const unsigned char *tweak32) noexcept {
    return tweak_point(&pubkey, tweak32, secp256k1_ec_pubkey_tweak_mul) == 1;
}

bool pubkey_parse(nostr_secp256k1_pubkey &pubkey, const unsigned char *input,
                  std::size_t input_len) noexcept {
    secp256k1_pubkey parsed;
    if (curve_context() == nullptr ||
        secp256k1_ec_pubkey_parse(curve_context(), &parsed, input, input_len) != 1) {
        return false;
    }
    copy_object(pubkey, parsed);
    return true;
}

bool ecdh(unsigned char *output, const nostr_secp256k1_pubkey &pubkey,
          const unsigned char *seckey32, nostr_secp256k1_ecdh_hash_function hashfp,
          void *data) noexcept {
    const auto key = as_curve_object<secp256k1_pubkey>(pubkey);
    return curve_context() != nullptr &&
           secp256k1_ecdh(curve_context(), output, &key, seckey32, hashfp, data) == 1;
}

}  // namespace quorvel::curve

namespace curve = quorvel::curve;

int nostr_secp256k1_ec_seckey_verify(const unsigned char *seckey32) {
    return seckey32 != nullptr && curve::seckey_verify(seckey32) ? 1 : 0;
}

int nostr_secp256k1_ec_pubkey_create(nostr_secp256k1_pubkey *pubkey,
                                     const unsigned char *seckey32) {
    return all_present(pubkey, seckey32) && curve::pubkey_create(*pubkey, seckey32) ? 1 : 0;
}

int nostr_secp256k1_keypair_create(nostr_secp256k1_keypair *keypair,
                                   const unsigned char *seckey32) {
    return all_present(keypair, seckey32) && curve::keypair_create(*keypair, seckey32) ? 1 : 0;
}

int nostr_secp256k1_keypair_xonly_pub(nostr_secp256k1_xonly_pubkey *pubkey,
                                      const nostr_secp256k1_keypair *keypair) {
    return all_present(pubkey, keypair) && curve::keypair_xonly_pub(*pubkey, *keypair) ? 1 : 0;
}

int nostr_secp256k1_xonly_pubkey_parse(nostr_secp256k1_xonly_pubkey *pubkey,
                                       const unsigned char *input32) {
    return all_present(pubkey, input32) && curve::xonly_pubkey_parse(*pubkey, input32) ? 1 : 0;
}

int nostr_secp256k1_xonly_pubkey_serialize(unsigned char *output32,
                                           const nostr_secp256k1_xonly_pubkey *pubkey) {
    return all_present(output32, pubkey) && curve::xonly_pubkey_serialize(output32, *pubkey) ? 1
                                                                                             : 0;
}

int nostr_secp256k1_schnorrsig_sign32(unsigned char *sig64, const unsigned char *msg32,
                                      const nostr_secp256k1_keypair *keypair,
                                      const unsigned char *aux_rand32) {
    return all_present(sig64, msg32, keypair) &&
                   curve::schnorrsig_sign32(sig64, msg32, *keypair, aux_rand32)
               ? 1
               : 0;
}

int nostr_secp256k1_schnorrsig_verify(const unsigned char *sig64, const unsigned char *msg32,
                                      const nostr_secp256k1_xonly_pubkey *pubkey) {
    return all_present(sig64, msg32, pubkey) && curve::schnorrsig_verify(sig64, msg32, *pubkey) ? 1
                                                                                                : 0;
}

int nostr_secp256k1_ec_pubkey_serialize_compressed(unsigned char *output33,
                                                   const nostr_secp256k1_pubkey *pubkey) {
    return all_present(output33, pubkey) && curve::pubkey_serialize_compressed(output33, *pubkey)
               ? 1
               : 0;
}

int nostr_secp256k1_ec_seckey_tweak_add(unsigned char *seckey32, const unsigned char *tweak32) {
    return all_present(seckey32, tweak32) && curve::seckey_tweak_add(seckey32, tweak32) ? 1 : 0;
}

int nostr_secp256k1_ec_seckey_tweak_mul(unsigned char *seckey32, const unsigned char *tweak32) {
    return all_present(seckey32, tweak32) && curve::seckey_tweak_mul(seckey32, tweak32) ? 1 : 0;
}

int nostr_secp256k1_ec_seckey_negate(unsigned char *seckey32) {
    return seckey32 != nullptr && curve::seckey_negate(seckey32) ? 1 : 0;
}

int nostr_secp256k1_ec_pubkey_tweak_add(nostr_secp256k1_pubkey *pubkey,
                                        const unsigned char *tweak32) {
    return all_present(pubkey, tweak32) && curve::pubkey_tweak_add(*pubkey, tweak32) ? 1 : 0;
}

int nostr_secp256k1_ec_pubkey_tweak_mul(nostr_secp256k1_pubkey *pubkey,
                                        const unsigned char *tweak32) {
    return all_present(pubkey, tweak32) && curve::pubkey_tweak_mul(*pubkey, tweak32) ? 1 : 0;
}

int nostr_secp256k1_ec_pubkey_parse(nostr_secp256k1_pubkey *pubkey, const unsigned char *input,
                                    size_t input_len) {
    return all_present(pubkey, input) && curve::pubkey_parse(*pubkey, input, input_len) ? 1 : 0;
}

int nostr_secp256k1_ecdh(unsigned char *output, const nostr_secp256k1_pubkey *pubkey,
                         const unsigned char *seckey32, nostr_secp256k1_ecdh_hash_function hashfp,
                         void *data) {
    return all_present(output, pubkey, seckey32) &&
                   curve::ecdh(output, *pubkey, seckey32, hashfp, data)
               ? 1
               : 0;
}
