// BIP-32 private derivation: master key from a seed, children and paths. The
// parent fingerprint is SHA-256 only, not BIP-32's HASH160.
#include <quorvel.h>

#include <array>
#include <cstdint>
#include <cstring>

#include "internal/secure.h"
#include "internal/wiped.h"
#include "nostr_crypto/sha2.h"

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
    return nostr_secp256k1_ec_pubkey_create(&point, key.private_key) == 1 &&
           nostr_secp256k1_ec_pubkey_serialize_compressed(key.public_key, &point) == 1;
}

bool set_parent_fingerprint(nostr_bip32_key &child, const nostr_bip32_key &parent) noexcept {
    std::array<unsigned char, 32> digest{};
    if (nostr_sha256(parent.public_key, kPublicKeySize, digest.data()) != 0) {
        return false;
    }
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

}  // namespace

int nostr_bip32_key_from_seed(const unsigned char *seed, size_t seed_len, nostr_bip32_key *master) {
    if (seed == nullptr || master == nullptr || seed_len < kMinSeed || seed_len > kMaxSeed) {
        return -1;
    }
    Hmac512 i;
    if (nostr_hmac_sha512(kMasterKey, sizeof kMasterKey, seed, seed_len, i.data()) != 0) {
        return -1;
    }
    std::memcpy(master->private_key, left_half(i), kKeySize);
    std::memcpy(master->chain_code, right_half(i), kKeySize);
    if (nostr_secp256k1_ec_seckey_verify(master->private_key) != 1 || !set_public_key(*master)) {
        // A record the caller must not use may as well hold no chain code.
        quorvel::secure_wipe(master, sizeof *master);
        return -1;
    }
    master->depth = 0;
    master->parent_fingerprint = 0;
    master->child_number = 0;
    return 0;
}

int nostr_bip32_derive_child(const nostr_bip32_key *parent, uint32_t index,
                             nostr_bip32_key *child) {
    if (parent == nullptr || child == nullptr) {
        return -1;
    }
    std::memset(child, 0, sizeof *child);
    if (parent->depth >= kMaxDepth) {
        return -1;
    }
    SecretArray<kPublicKeySize + 4> data;
    child_hmac_input(*parent, index, data);
    Hmac512 i;
    if (nostr_hmac_sha512(parent->chain_code, kKeySize, data.data(), data.size(), i.data()) != 0) {
        return -1;
    }
    std::memcpy(child->chain_code, right_half(i), kKeySize);
    // An I_L not below the order, or a zero sum, fails here; moving to the next
    // index, as BIP-32 suggests, is the caller's choice. The half-made child
    // would hold the parent's key and the new chain code: it goes.
    std::memcpy(child->private_key, parent->private_key, kKeySize);
    if (nostr_secp256k1_ec_seckey_tweak_add(child->private_key, left_half(i)) != 1 ||
        nostr_secp256k1_ec_seckey_verify(child->private_key) != 1 || !set_public_key(*child) ||
        !set_parent_fingerprint(*child, *parent)) {
        quorvel::secure_wipe(child, sizeof *child);
        return -1;
    }
    child->child_number = index;
    child->depth = parent->depth + 1;
    return 0;
}

int nostr_bip32_derive_path(const nostr_bip32_key *master, const uint32_t *path, size_t path_len,
                            nostr_bip32_key *key) {
    if (master == nullptr || path == nullptr || key == nullptr || path_len == 0) {
        return -1;
    }
    if (key != master) {
        std::memcpy(key, master, sizeof *key);
    }
    // The child must not be its own parent, so each step reads from a copy.
    quorvel::Wiped<nostr_bip32_key> parent;
    for (std::size_t step = 0; step < path_len; ++step) {
        parent.get() = *key;
        if (nostr_bip32_derive_child(&parent.get(), path[step], key) != 0) {
            quorvel::secure_wipe(key, sizeof *key);
            return -1;
        }
    }
    return 0;
}
