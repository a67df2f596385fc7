// Deterministic nonce of RFC 6979, 3.2, with HMAC-SHA256 over the secp256k1 order.
#include <quorvel.h>

#include <array>
#include <cstdint>
#include <cstring>

#include "internal/secure.h"
#include "nostr_crypto/hmac_state.h"

namespace {

using quorvel::SecretArray;

constexpr std::size_t kSize = 32;
constexpr std::size_t kLimbs = 8;
constexpr int kMaxCandidates = 1000;

using Limbs = std::array<std::uint32_t, kLimbs>;

// The order n of the secp256k1 group (SEC 2), big-endian.
constexpr std::array<unsigned char, kSize> kOrder = {
    0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xfe,
    0xba, 0xae, 0xdc, 0xe6, 0xaf, 0x48, 0xa0, 0x3b, 0xbf, 0xd2, 0x5e, 0x8c, 0xd0, 0x36, 0x41, 0x41,
};

// Eight big-endian words, least significant first, with no reduction.
constexpr void scalar_set_b32(std::uint32_t limbs[kLimbs], const unsigned char *bytes) noexcept {
    for (std::size_t i = 0; i < kLimbs; ++i) {
        const unsigned char *word = bytes + (kLimbs - 1 - i) * 4;
        limbs[i] = static_cast<std::uint32_t>(word[0]) << 24 |
                   static_cast<std::uint32_t>(word[1]) << 16 |
                   static_cast<std::uint32_t>(word[2]) << 8 | static_cast<std::uint32_t>(word[3]);
    }
}

constexpr Limbs to_limbs(const unsigned char *bytes) noexcept {
    Limbs limbs{};
    scalar_set_b32(limbs.data(), bytes);
    return limbs;
}

constexpr Limbs kOrderLimbs = to_limbs(kOrder.data());

// For public values only (the message hash): it stops at the first difference.
bool is_below(const Limbs &a, const Limbs &b) noexcept {
    for (std::size_t i = kLimbs; i-- > 0;) {
        if (a[i] != b[i]) {
            return a[i] < b[i];
        }
    }
    return false;
}

// 1 when a < b, else 0, in the same time whatever the values: every limb is
// looked at, and the first difference from the top decides without a branch.
std::uint32_t below_in_constant_time(const Limbs &a, const Limbs &b) noexcept {
    std::uint32_t below = 0;
    std::uint32_t decided = 0;
    for (std::size_t i = kLimbs; i-- > 0;) {
        const std::uint64_t difference = static_cast<std::uint64_t>(a[i]) - b[i];
        const auto a_smaller = static_cast<std::uint32_t>(difference >> 63);
        const auto differs = static_cast<std::uint32_t>((difference | (0U - difference)) >> 63);
        below |= a_smaller & ~decided;
        decided |= differs;
    }
    return below;
}

// Candidates are secret (one becomes k): they are checked in constant time,
// and their limbs are wiped.
bool is_valid_nonce(const unsigned char *candidate) noexcept {
    Limbs value;
    scalar_set_b32(value.data(), candidate);
    std::uint32_t any = 0;
    for (const std::uint32_t limb : value) {
        any |= limb;
    }
    const std::uint32_t nonzero = (any | (0U - any)) >> 31;
    const std::uint32_t valid = nonzero & below_in_constant_time(value, kOrderLimbs);
    quorvel::secure_wipe(value.data(), sizeof value);
    return valid != 0;
}

// bits2octets: the hash mod n. A 256-bit value is below 2n, so one subtraction is enough.
void reduce_hash(const unsigned char *hash32, unsigned char *out32) noexcept {
    std::memcpy(out32, hash32, kSize);
    if (is_below(to_limbs(hash32), kOrderLimbs)) {
        return;
    }
    unsigned borrow = 0;
    for (std::size_t i = kSize; i-- > 0;) {
        const unsigned difference = static_cast<unsigned>(out32[i]) - kOrder[i] - borrow;
        out32[i] = static_cast<unsigned char>(difference);
        borrow = (difference >> 8) & 1U;
    }
}

// The K and V of the HMAC-DRBG; both are as secret as the key they come from.
class NonceState {
  public:
    NonceState() noexcept {
        std::memset(v_.data(), 0x01, kSize);  // K stays all zero
    }

    // K = HMAC_K(V || separator || x || h1); V = HMAC_K(V).
    bool seed(unsigned char separator, const unsigned char *private_key32,
              const unsigned char *reduced_hash32) noexcept {
        SecretArray<2 * kSize + 1 + kSize> input;
        std::memcpy(input.data(), v_.data(), kSize);
        input[kSize] = separator;
        std::memcpy(input.data() + kSize + 1, private_key32, kSize);
        std::memcpy(input.data() + 2 * kSize + 1, reduced_hash32, kSize);
        return rekey(input.data(), input.size()) && advance();
    }

    // K = HMAC_K(V || 0x00); V = HMAC_K(V).
    bool reseed() noexcept {
        SecretArray<kSize + 1> input;
        std::memcpy(input.data(), v_.data(), kSize);
        return rekey(input.data(), input.size()) && advance();
    }

    // V = HMAC_K(V).
    bool advance() noexcept { return hmac(v_.data(), kSize, v_); }

    const unsigned char *v() const noexcept { return v_.data(); }

  private:
    bool rekey(const unsigned char *input, std::size_t input_len) noexcept {
        return hmac(input, input_len, k_);
    }

    // Through a separate result, so K is never both key and output of one call.
    bool hmac(const unsigned char *input, std::size_t input_len,
              SecretArray<kSize> &target) noexcept {
        SecretArray<kSize> result;
        if (!quorvel::hmac<quorvel::Sha256>(k_.data(), kSize, input, input_len, result.data())) {
            return false;
        }
        std::memcpy(target.data(), result.data(), kSize);
        return true;
    }

    SecretArray<kSize> k_;
    SecretArray<kSize> v_;
};

}  // namespace

int nostr_rfc6979_generate_k(const unsigned char *private_key32, const unsigned char *hash32,
                             unsigned char *k32) {
    if (private_key32 == nullptr || hash32 == nullptr || k32 == nullptr) {
        return -1;
    }
    SecretArray<kSize> reduced_hash;
    reduce_hash(hash32, reduced_hash.data());

    NonceState state;
    if (!state.seed(0x00, private_key32, reduced_hash.data()) ||
        !state.seed(0x01, private_key32, reduced_hash.data())) {
        return -1;
    }
    for (int candidate = 0; candidate < kMaxCandidates; ++candidate) {
        if (!state.advance()) {
            return -1;
        }
        if (is_valid_nonce(state.v())) {
            std::memcpy(k32, state.v(), kSize);
            return 0;
        }
        if (!state.reseed()) {
            return -1;
        }
    }
    return -1;
}
