// The search for public keys of a pattern: a walk over consecutive keys from a random start, each
// point tried as it is and under the endomorphism, the winner checked through the curve adapter.
#include <quorvel.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <ctime>
#include <memory>
#include <new>
#include <optional>

#include "core/key_pattern.h"
#include "internal/secure.h"
#include "nostr_secp256k1/curve.h"
#include "nostr_secp256k1/curve_walk.h"
#include "nostr_secp256k1/random.h"

namespace {

using quorvel::CurveWalk;
using quorvel::CurveX;
using quorvel::KeyPattern;
using quorvel::SecretArray;
using quorvel::WalkCandidates;

constexpr std::size_t kKeySize = 32;
constexpr std::size_t kCompressedSize = 33;
constexpr unsigned char kEvenY = 2;
// Draws until one is a valid key; a device that gives no valid key this often is broken.
constexpr int kRandomDraws = 8;

using Batch = std::array<WalkCandidates, CurveWalk::kBatch>;
using Compressed = std::array<unsigned char, kCompressedSize>;

struct Hit {
    std::uint64_t step;
    unsigned power;
};

bool random_key(SecretArray<kKeySize> &key) noexcept {
    for (int draw = 0; draw < kRandomDraws; ++draw) {
        if (!quorvel::fill_random({key.data(), key.size()})) {
            return false;
        }
        if (quorvel::curve::seckey_verify(key.data())) {
            return true;
        }
    }
    return false;
}

// The point of an x-only key as BIP-340 reads it: the one with even y.
bool lift_x(const unsigned char *x32, nostr_secp256k1_pubkey &point) noexcept {
    Compressed compressed{kEvenY};
    std::memcpy(compressed.data() + 1, x32, kKeySize);
    return quorvel::curve::pubkey_parse(point, compressed.data(), compressed.size());
}

bool x_of(const nostr_secp256k1_pubkey &point, CurveX &x) noexcept {
    Compressed compressed{};
    if (!quorvel::curve::pubkey_serialize_compressed(compressed.data(), point)) {
        return false;
    }
    std::memcpy(x.data(), compressed.data() + 1, kKeySize);
    return true;
}

CurveX step_bytes(std::uint64_t step) noexcept {
    CurveX bytes{};
    for (std::size_t k = 0; k < sizeof step; ++k) {
        bytes[kKeySize - 1 - k] = static_cast<unsigned char>(step >> (8 * k));
    }
    return bytes;
}

// The x-only public key of a private key, through the key pair as signing makes it.
bool key_pair_x(const unsigned char *seckey32, CurveX &x) noexcept {
    nostr_secp256k1_keypair keypair;
    nostr_secp256k1_xonly_pubkey xonly;
    const bool made = quorvel::curve::keypair_create(keypair, seckey32) &&
                      quorvel::curve::keypair_xonly_pub(xonly, keypair) &&
                      quorvel::curve::xonly_pubkey_serialize(x.data(), xonly);
    quorvel::secure_wipe(&keypair, sizeof keypair);
    return made;
}

bool scale_by_endomorphism(unsigned char *seckey32, unsigned power) noexcept {
    const CurveX lambda = quorvel::endomorphism_scalar(power);
    return power == 0 || quorvel::curve::seckey_tweak_mul(seckey32, lambda.data());
}

void raise_to(int *shared, int value) noexcept {
    int seen = __atomic_load_n(shared, __ATOMIC_RELAXED);
    while (value > seen && !__atomic_compare_exchange_n(shared, &seen, value, true,
                                                        __ATOMIC_RELAXED, __ATOMIC_RELAXED)) {
    }
}

class KeySearch {
  public:
    KeySearch(nostr_key_mining_options &options, const KeyPattern &pattern) noexcept
        : options_(options), pattern_(pattern) {}

    // The walk's start: start * G, or base + start * G.
    bool begin(const nostr_secp256k1_pubkey *base) noexcept {
        nostr_secp256k1_pubkey point;
        if (base != nullptr) {
            point = *base;
            base_ = *base;
        }
        const bool placed = base != nullptr ? quorvel::curve::pubkey_tweak_add(point, start_.data())
                                            : quorvel::curve::pubkey_create(point, start_.data());
        Compressed first{};
        return placed && quorvel::curve::pubkey_serialize_compressed(first.data(), point) &&
               walk_.start(first);
    }

    bool draw_start() noexcept { return random_key(start_); }

    int run(Batch &batch, unsigned char *key32, unsigned char *public_key32) noexcept {
        while (!due_to_end()) {
            walk_.next_batch(batch);
            const std::optional<Hit> hit = scan(batch);
            publish(3 * CurveWalk::kBatch);
            if (hit) {
                return claim(*hit, batch, key32, public_key32);
            }
        }
        return NOSTR_ERROR_CRYPTO_FAILED;
    }

  private:
    bool due_to_end() const noexcept {
        return (options_.stop != nullptr &&
                __atomic_load_n(options_.stop, __ATOMIC_RELAXED) != 0) ||
               (options_.deadline != 0 && std::time(nullptr) >= options_.deadline);
    }

    std::optional<Hit> scan(const Batch &batch) noexcept {
        unsigned best = 0;
        const std::uint64_t first_step = walk_.steps() - CurveWalk::kBatch;
        for (std::size_t i = 0; i < batch.size(); ++i) {
            for (unsigned power = 0; power < quorvel::kEndomorphismImages; ++power) {
                const unsigned agreeing = quorvel::agreeing_bits(batch[i][power], pattern_);
                if (agreeing > best) {
                    best = agreeing;
                }
                if (agreeing >= pattern_.bits) {
                    best_ = std::max(best_, static_cast<int>(best));
                    return Hit{first_step + i, power};
                }
            }
        }
        best_ = std::max(best_, static_cast<int>(best));
        return std::nullopt;
    }

    void publish(std::uint64_t keys) noexcept {
        options_.attempts += keys;
        if (options_.attempts_seen != nullptr) {
            __atomic_add_fetch(options_.attempts_seen, keys, __ATOMIC_RELAXED);
        }
        if (options_.best_seen != nullptr) {
            raise_to(options_.best_seen, best_);
        }
    }

    // The hit's key (or tweak), and whether the curve adapter gives it the very x found.
    bool confirm(const Hit &hit, const CurveX &x, SecretArray<kKeySize> &key) noexcept {
        std::memcpy(key.data(), start_.data(), key.size());
        const CurveX offset = step_bytes(hit.step);
        if (!quorvel::curve::seckey_tweak_add(key.data(), offset.data())) {
            return false;
        }
        CurveX derived{};
        if (options_.base_public_key32 == nullptr) {
            if (!scale_by_endomorphism(key.data(), hit.power) || !key_pair_x(key.data(), derived)) {
                return false;
            }
        } else {
            nostr_secp256k1_pubkey point = base_;
            const CurveX lambda = quorvel::endomorphism_scalar(hit.power);
            if (!quorvel::curve::pubkey_tweak_add(point, key.data()) ||
                (hit.power != 0 && !quorvel::curve::pubkey_tweak_mul(point, lambda.data())) ||
                !x_of(point, derived)) {
                return false;
            }
        }
        return derived == x;
    }

    int claim(const Hit &hit, const Batch &batch, unsigned char *key32,
              unsigned char *public_key32) noexcept {
        const std::uint64_t first_step = walk_.steps() - CurveWalk::kBatch;
        const CurveX &x = batch[hit.step - first_step][hit.power];
        SecretArray<kKeySize> key;
        if (!confirm(hit, x, key)) {
            return NOSTR_ERROR_CRYPTO_FAILED;
        }
        if (options_.stop != nullptr &&
            __atomic_exchange_n(options_.stop, 1, __ATOMIC_ACQ_REL) != 0) {
            return NOSTR_ERROR_CRYPTO_FAILED;
        }
        std::memcpy(key32, key.data(), key.size());
        std::memcpy(public_key32, x.data(), x.size());
        options_.endomorphism_power = options_.base_public_key32 != nullptr ? hit.power : 0;
        return NOSTR_SUCCESS;
    }

    nostr_key_mining_options &options_;
    const KeyPattern &pattern_;
    SecretArray<kKeySize> start_;
    nostr_secp256k1_pubkey base_{};
    CurveWalk walk_;
    int best_ = 0;
};

}  // namespace

int nostr_mine_key(nostr_key_mining_options *options, unsigned char *key32,
                   unsigned char *public_key32) {
    if (options == nullptr || key32 == nullptr || public_key32 == nullptr) {
        return NOSTR_ERROR_INVALID_INPUT;
    }
    options->attempts = 0;
    options->endomorphism_power = 0;
    KeyPattern pattern;
    std::size_t position = 0;
    if (quorvel::make_key_pattern(options->zero_bits, options->npub_prefix, pattern, position) !=
        NOSTR_KEY_PATTERN_OK) {
        return NOSTR_ERROR_INVALID_INPUT;
    }
    nostr_secp256k1_pubkey base;
    if (options->base_public_key32 != nullptr && !lift_x(options->base_public_key32, base)) {
        return NOSTR_ERROR_CRYPTO_FAILED;
    }
    const std::unique_ptr<Batch> batch(new (std::nothrow) Batch);
    const std::unique_ptr<KeySearch> search(new (std::nothrow) KeySearch(*options, pattern));
    if (!batch || !search) {
        return NOSTR_ERROR_MEMORY_FAILED;
    }
    if (!search->draw_start() ||
        !search->begin(options->base_public_key32 != nullptr ? &base : nullptr)) {
        return NOSTR_ERROR_CRYPTO_FAILED;
    }
    return search->run(*batch, key32, public_key32);
}

int nostr_combine_key_tweak(const unsigned char *private_key32, const unsigned char *tweak32,
                            unsigned endomorphism_power, unsigned char *combined_key32,
                            unsigned char *public_key32) {
    if (private_key32 == nullptr || tweak32 == nullptr || combined_key32 == nullptr ||
        public_key32 == nullptr || endomorphism_power >= quorvel::kEndomorphismImages) {
        return NOSTR_ERROR_INVALID_INPUT;
    }
    SecretArray<kKeySize> key;
    std::memcpy(key.data(), private_key32, key.size());
    nostr_secp256k1_pubkey point;
    Compressed compressed{};
    if (!quorvel::curve::pubkey_create(point, key.data()) ||
        !quorvel::curve::pubkey_serialize_compressed(compressed.data(), point)) {
        return NOSTR_ERROR_CRYPTO_FAILED;
    }
    CurveX x{};
    const bool combined = (compressed[0] == kEvenY || quorvel::curve::seckey_negate(key.data())) &&
                          quorvel::curve::seckey_tweak_add(key.data(), tweak32) &&
                          scale_by_endomorphism(key.data(), endomorphism_power) &&
                          key_pair_x(key.data(), x);
    if (!combined) {
        return NOSTR_ERROR_CRYPTO_FAILED;
    }
    std::memcpy(combined_key32, key.data(), key.size());
    std::memcpy(public_key32, x.data(), x.size());
    return NOSTR_SUCCESS;
}
