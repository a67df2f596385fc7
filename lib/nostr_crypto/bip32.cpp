// BIP-32 private derivation: master key from a seed, children and paths. The
// parent fingerprint is SHA-256 only, not BIP-32's HASH160.
#include <quorvel.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <span>

#include "internal/secure.h"
#include "internal/wiped.h"
#include "nostr_crypto/hd_keys.h"
#include "nostr_crypto/hmac_state.h"
#include "nostr_crypto/sha2.h"
#include "nostr_secp256k1/curve.h"

namespace {

using quorvel::SecretArray;

constexpr std::size_t kMinSeed = 16;
constexpr std::size_t kMaxSeed = 64;
constexpr std::uint32_t kMaxDepth = 255;
constexpr std::uint32_t kHardened = 0x80000000;
constexpr std::size_t kKeySize = 32;
constexpr std::size_t kPublicKeySize = 33;
constexpr unsigned char kMasterKey[] = {'B', 'i', 't', 'c', 'o', 'i', 'n', ' ', 's', 'e', 'e', 'd'};

using Hmac512 = SecretArray<64>;

// I_L becomes (or tweaks) the private key, I_R is the chain code.
const unsigned char *left_half(const Hmac512 &i) noexcept {
    return i.data();
}
const unsigned char *right_half(const Hmac512 &i) noexcept {
    return i.data() + kKeySize;
}

bool set_public_key(nostr_bip32_key &key) noexcept {
    nostr_secp256k1_pubkey point;
    return quorvel::curve::pubkey_create(point, key.private_key) &&
           quorvel::curve::pubkey_serialize_compressed(key.public_key, point);
}

bool set_parent_fingerprint(nostr_bip32_key &child, const nostr_bip32_key &parent) noexcept {
    std::array<unsigned char, 32> digest{};
    quorvel::sha2_hash<quorvel::Sha256>(parent.public_key, kPublicKeySize, digest.data());
    child.parent_fingerprint = quorvel::load_be<std::uint32_t>(digest.data());
    return true;
}

// Hardened: 0x00 || private key; normal: the compressed public key. Then the index.
void child_hmac_input(const nostr_bip32_key &parent, std::uint32_t index,
                      SecretArray<kPublicKeySize + 4> &data) noexcept {
    if (index >= kHardened) {
        data[0] = 0x00;
        std::memcpy(data.data() + 1, parent.private_key, kKeySize);
    } else {
        std::memcpy(data.data(), parent.public_key, kPublicKeySize);
    }
    quorvel::store_be(index, data.data() + kPublicKeySize);
}

bool derive_child(const nostr_bip32_key &parent, std::uint32_t index,
                  nostr_bip32_key &child) noexcept {
    std::memset(&child, 0, sizeof child);
    if (parent.depth >= kMaxDepth) {
        return false;
    }
    SecretArray<kPublicKeySize + 4> data;
    child_hmac_input(parent, index, data);
    Hmac512 i;
    if (!quorvel::hmac<quorvel::Sha512>(parent.chain_code, kKeySize, data.data(), data.size(),
                                        i.data())) {
        return false;
    }
    std::memcpy(child.chain_code, right_half(i), kKeySize);
    // An I_L not below the order, or a zero sum, fails here; moving to the next
    // index, as BIP-32 suggests, is the caller's choice. The half-made child
    // would hold the parent's key and the new chain code: it goes.
    std::memcpy(child.private_key, parent.private_key, kKeySize);
    if (!quorvel::curve::seckey_tweak_add(child.private_key, left_half(i)) ||
        !quorvel::curve::seckey_verify(child.private_key) || !set_public_key(child) ||
        !set_parent_fingerprint(child, parent)) {
        quorvel::secure_wipe(&child, sizeof child);
        return false;
    }
    child.child_number = index;
    child.depth = parent.depth + 1;
    return true;
}

}  // namespace

namespace quorvel {

bool bip32_master_key(std::span<const unsigned char> seed, nostr_bip32_key &master) noexcept {
    if (seed.size() < kMinSeed || seed.size() > kMaxSeed) {
        return false;
    }
    Hmac512 i;
    if (!hmac<Sha512>(kMasterKey, sizeof kMasterKey, seed.data(), seed.size(), i.data())) {
        return false;
    }
    std::memcpy(master.private_key, left_half(i), kKeySize);
    std::memcpy(master.chain_code, right_half(i), kKeySize);
    if (!curve::seckey_verify(master.private_key) || !set_public_key(master)) {
        // A record the caller must not use may as well hold no chain code.
        secure_wipe(&master, sizeof master);
        return false;
    }
    master.depth = 0;
    master.parent_fingerprint = 0;
    master.child_number = 0;
    return true;
}

bool bip32_derive_path(const nostr_bip32_key &master, std::span<const std::uint32_t> path,
                       nostr_bip32_key &key) noexcept {
    if (path.empty()) {
        return false;
    }
    if (&key != &master) {
        std::memcpy(&key, &master, sizeof key);
    }
    // The child must not be its own parent, so each step reads from a copy.
    Wiped<nostr_bip32_key> parent;
    for (const std::uint32_t index : path) {
        parent.get() = key;
        if (!derive_child(parent.get(), index, key)) {
            secure_wipe(&key, sizeof key);
            return false;
        }
    }
    return true;
}

}  // namespace quorvel

int nostr_bip32_key_from_seed(const unsigned char *seed, size_t seed_len, nostr_bip32_key *master) {
    const bool present = seed != nullptr && master != nullptr;
    return present && quorvel::bip32_master_key({seed, seed_len}, *master) ? 0 : -1;
}

int nostr_bip32_derive_child(const nostr_bip32_key *parent, uint32_t index,
                             nostr_bip32_key *child) {
    return parent != nullptr && child != nullptr && derive_child(*parent, index, *child) ? 0 : -1;
}

int nostr_bip32_derive_path(const nostr_bip32_key *master, const uint32_t *path, size_t path_len,
                            nostr_bip32_key *key) {
    const bool present = master != nullptr && path != nullptr && key != nullptr;
    return present && quorvel::bip32_derive_path(*master, {path, path_len}, *key) ? 0 : -1;
}
