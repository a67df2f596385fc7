// HKDF with HMAC-SHA256 (RFC 5869).
#include <quorvel.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>

#include "internal/secure.h"
#include "internal/wiped.h"
#include "nostr_crypto/hmac_state.h"
#include "nostr_crypto/kdf.h"

namespace {

constexpr std::size_t kHashLen = 32;
// The block number is a single byte that counts from 1, so 255 blocks is the limit: 255 * 32 =
// 8160 bytes of output.
constexpr std::size_t kMaxBlocks = 255;
constexpr std::size_t kMaxOutput = kMaxBlocks * kHashLen;

}  // namespace

namespace quorvel {

bool hkdf_extract(const unsigned char *salt, std::size_t salt_len, const unsigned char *ikm,
                  std::size_t ikm_len, unsigned char *prk32) noexcept {
    static constexpr std::array<unsigned char, kHashLen> kZeroSalt{};
    if (salt == nullptr || salt_len == 0) {
        salt = kZeroSalt.data();
        salt_len = kZeroSalt.size();
    }
    return hmac<Sha256>(salt, salt_len, ikm, ikm_len, prk32);
}

bool hkdf_expand(const unsigned char *prk, std::size_t prk_len, const unsigned char *info,
                 std::size_t info_len, unsigned char *okm, std::size_t okm_len) noexcept {
    if (okm_len == 0 || okm_len > kMaxOutput) {
        return false;
    }
    if (info == nullptr) {
        info_len = 0;
    }
    if (info_len > SIZE_MAX - kHashLen - 1) {
        return false;
    }
    // Laid out as T(i-1) || info || i, so info is copied once; the first block
    // has no T(0) and starts at the info.
    WipedHeapBuffer input(kHashLen + info_len + 1);
    if (!input) {
        return false;
    }
    if (info_len != 0) {
        std::memcpy(input.data() + kHashLen, info, info_len);
    }
    unsigned char *const counter = input.data() + kHashLen + info_len;

    SecretArray<kHashLen> block;
    std::size_t done = 0;
    for (std::size_t i = 1; done < okm_len; ++i) {
        *counter = static_cast<unsigned char>(i);
        const std::size_t skip = i == 1 ? kHashLen : 0;
        if (!hmac<Sha256>(prk, prk_len, input.data() + skip, input.size() - skip, block.data())) {
            return false;
        }
        const std::size_t take = std::min(kHashLen, okm_len - done);
        std::memcpy(okm + done, block.data(), take);
        std::memcpy(input.data(), block.data(), kHashLen);
        done += take;
    }
    return true;
}

}  // namespace quorvel

int nostr_hkdf_extract(const unsigned char *salt, size_t salt_len, const unsigned char *ikm,
                       size_t ikm_len, unsigned char *prk32) {
    const bool present = ikm != nullptr && prk32 != nullptr;
    return present && quorvel::hkdf_extract(salt, salt_len, ikm, ikm_len, prk32) ? 0 : -1;
}

int nostr_hkdf_expand(const unsigned char *prk, size_t prk_len, const unsigned char *info,
                      size_t info_len, unsigned char *okm, size_t okm_len) {
    const bool present = okm != nullptr && prk != nullptr;
    return present && quorvel::hkdf_expand(prk, prk_len, info, info_len, okm, okm_len) ? 0 : -1;
}

int nostr_hkdf(const unsigned char *salt, size_t salt_len, const unsigned char *ikm, size_t ikm_len,
               const unsigned char *info, size_t info_len, unsigned char *okm, size_t okm_len) {
    if (ikm == nullptr || okm == nullptr) {
        return -1;
    }
    quorvel::SecretArray<kHashLen> prk;
    return quorvel::hkdf_extract(salt, salt_len, ikm, ikm_len, prk.data()) &&
                   quorvel::hkdf_expand(prk.data(), prk.size(), info, info_len, okm, okm_len)
               ? 0
               : -1;
}
