// ECDH as both direct-message schemes use it: the unhashed x coordinate of d·Q.
#include "nostr_crypto/ecdh.h"

#include <quorvel.h>

#include <array>
#include <cstring>

#include "internal/secure.h"
#include "nostr_secp256k1/curve.h"

namespace {

constexpr std::size_t kCoordinateSize = 32;
constexpr unsigned char kEvenYPrefix = 0x02;

}  // namespace

extern "C" int ecdh_hash_function_copy_x(unsigned char *output, const unsigned char *x32,
                                         const unsigned char * /*y32*/, void * /*data*/) {
    std::memcpy(output, x32, kCoordinateSize);
    return 1;
}

bool quorvel::shared_secret(const unsigned char *private_key32, const unsigned char *public_key32,
                            unsigned char *shared_secret32) noexcept {
    // The x-only key lifted to the point with even y, as BIP-340 does; the
    // product's x coordinate is the same for either y.
    std::array<unsigned char, 1 + kCoordinateSize> compressed{};
    compressed[0] = kEvenYPrefix;
    std::memcpy(compressed.data() + 1, public_key32, kCoordinateSize);
    nostr_secp256k1_pubkey point;
    // The curve library writes its output even for an invalid private key.
    SecretArray<kCoordinateSize> x;
    if (!curve::pubkey_parse(point, compressed.data(), compressed.size()) ||
        !curve::ecdh(x.data(), point, private_key32, ecdh_hash_function_copy_x, nullptr)) {
        return false;
    }
    std::memcpy(shared_secret32, x.data(), x.size());
    return true;
}

int ecdh_shared_secret(const unsigned char *private_key32, const unsigned char *public_key32,
                       unsigned char *shared_secret32) {
    const bool present =
        private_key32 != nullptr && public_key32 != nullptr && shared_secret32 != nullptr;
    return present && quorvel::shared_secret(private_key32, public_key32, shared_secret32) ? 0 : -1;
}
