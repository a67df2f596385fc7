// HKDF with HMAC-SHA256 (RFC 5869).
#include <quorvel.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>

#include "internal/secure.h"
#include "internal/wiped.h"

namespace {

constexpr std::size_t kHashLen = 32;
// The block number is a single byte that counts from 1, so 255 blocks is the limit: 255 * 32 =
// 8160 bytes of output.
constexpr std::size_t kMaxBlocks = 255;
constexpr std::size_t kMaxOutput = kMaxBlocks * kHashLen;

}  // namespace

int nostr_hkdf_extract(const unsigned char *salt, size_t salt_len, const unsigned char *ikm,
                       size_t ikm_len, unsigned char *prk32) {
    if (ikm == nullptr || prk32 == nullptr) {
        return -1;
    }
    static constexpr std::array<unsigned char, kHashLen> kZeroSalt{};
    // A missing salt stands for 32 zero bytes. The swap also keeps a null salt from reaching
    // nostr_hmac_sha256, which refuses a null key.
    if (salt == nullptr || salt_len == 0) {
        salt = kZeroSalt.data();
        salt_len = kZeroSalt.size();
    }
    return nostr_hmac_sha256(salt, salt_len, ikm, ikm_len, prk32);
}

int nostr_hkdf_expand(const unsigned char *prk, size_t prk_len, const unsigned char *info,
                      size_t info_len, unsigned char *okm, size_t okm_len) {
    if (okm_len == 0 || okm_len > kMaxOutput || okm == nullptr || prk == nullptr) {
        return -1;
    }
    // A null info counts as empty whatever info_len says, so the copy below never reads from it.
    if (info == nullptr) {
        info_len = 0;
    }
    // Keeps the buffer size computed below from wrapping round.
    if (info_len > SIZE_MAX - kHashLen - 1) {
        return -1;
    }
    // Laid out as T(i-1) || info || i, so info is copied once; the first block
    // has no T(0) and starts at the info.
    quorvel::WipedHeapBuffer input(kHashLen + info_len + 1);
    if (!input) {
        return -1;
    }
    if (info_len != 0) {
        std::memcpy(input.data() + kHashLen, info, info_len);
    }
    unsigned char *const counter = input.data() + kHashLen + info_len;

    quorvel::SecretArray<kHashLen> block;
    std::size_t done = 0;
    // Asking for 42 bytes runs the loop twice: 32 bytes come from the first block and 10 from the
    // second. okm_len is at most kMaxOutput, so i never passes 255 and the counter byte cannot
    // wrap.
    for (std::size_t i = 1; done < okm_len; ++i) {
        *counter = static_cast<unsigned char>(i);
        const std::size_t skip = i == 1 ? kHashLen : 0;
        if (nostr_hmac_sha256(prk, prk_len, input.data() + skip, input.size() - skip,
                              block.data()) != 0) {
            // Blocks copied in earlier rounds stay in okm, so its contents mean nothing after -1.
            return -1;
        }
        const std::size_t take = std::min(kHashLen, okm_len - done);
        std::memcpy(okm + done, block.data(), take);
        // The next round needs the whole block as its T(i-1), even when fewer bytes were taken for
        // okm.
        std::memcpy(input.data(), block.data(), kHashLen);
        done += take;
    }
    return 0;
}

int nostr_hkdf(const unsigned char *salt, size_t salt_len, const unsigned char *ikm, size_t ikm_len,
               const unsigned char *info, size_t info_len, unsigned char *okm, size_t okm_len) {
    if (ikm == nullptr || okm == nullptr) {
        return -1;
    }
    quorvel::SecretArray<kHashLen> prk;
    if (nostr_hkdf_extract(salt, salt_len, ikm, ikm_len, prk.data()) != 0) {
        return -1;
    }
    return nostr_hkdf_expand(prk.data(), prk.size(), info, info_len, okm, okm_len);
}
