#include "nostr_crypto/hmac_state.h"

#include <quorvel.h>

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "internal/secure.h"

namespace quorvel {

namespace {

template <typename Hash>
using State = std::array<typename Hash::Word, 8>;

// The state after one block of key ^ pad, written in place so no copy of it is left behind.
template <typename Hash>
void absorb_padded_key(const SecretArray<Hash::block_size> &key_block, unsigned char pad_byte,
                       State<Hash> &state) noexcept {
    SecretArray<Hash::block_size> padded;
    for (std::size_t i = 0; i < padded.size(); ++i) {
        padded[i] = static_cast<unsigned char>(key_block[i] ^ pad_byte);
    }
    state = Hash::initial_state;
    Hash::transform_blocks(state.data(), padded.data(), 1);
}

}  // namespace

template <typename Hash>
KeyedHmac<Hash>::KeyedHmac(const unsigned char *key, std::size_t key_len) noexcept {
    SecretArray<Hash::block_size> key_block;
    if (key_len > Hash::block_size) {
        // The hash runs over the key, so its working state is wiped too.
        sha2_finish<Hash, Scratch::wiped>(Hash::initial_state, 0, key, key_len, key_block.data());
    } else if (key_len != 0) {
        std::memcpy(key_block.data(), key, key_len);
    }
    absorb_padded_key<Hash>(key_block, 0x36, inner_);
    absorb_padded_key<Hash>(key_block, 0x5c, outer_);
}

template <typename Hash>
KeyedHmac<Hash>::~KeyedHmac() {
    secure_wipe(inner_.data(), sizeof inner_);
    secure_wipe(outer_.data(), sizeof outer_);
}

template <typename Hash>
void KeyedHmac<Hash>::mac(const unsigned char *message, std::size_t message_len,
                          unsigned char *out) const noexcept {
    // Each keyed state has absorbed one block, key ^ pad, which the lengths count too.
    SecretArray<digest_size> inner_digest;
    sha2_finish<Hash, Scratch::wiped>(inner_, Hash::block_size, message, message_len,
                                      inner_digest.data());
    sha2_finish<Hash, Scratch::wiped>(outer_, Hash::block_size, inner_digest.data(), digest_size,
                                      out);
}

template class KeyedHmac<Sha256>;
template class KeyedHmac<Sha512>;

namespace {

// Longer data is refused rather than read: no object is larger than PTRDIFF_MAX bytes, and the
// padding counts the key block and the data in a 64-bit number of bits.
template <typename Hash>
constexpr std::uint64_t kMaxDataLen =
    std::min<std::uint64_t>(PTRDIFF_MAX, UINT64_MAX / 8) - Hash::block_size;

}  // namespace

// The key is read before out is written, and mac() allows out to overlap the data.
template <typename Hash>
bool hmac(const unsigned char *key, std::size_t key_len, const unsigned char *data,
          std::size_t data_len, unsigned char *out) noexcept {
    if (data_len > kMaxDataLen<Hash>) {
        return false;
    }
    const KeyedHmac<Hash> keyed(key, key_len);
    keyed.mac(data, data_len, out);
    return true;
}

template bool hmac<Sha256>(const unsigned char *, std::size_t, const unsigned char *, std::size_t,
                           unsigned char *) noexcept;
template bool hmac<Sha512>(const unsigned char *, std::size_t, const unsigned char *, std::size_t,
                           unsigned char *) noexcept;

}  // namespace quorvel

namespace {

template <typename Hash>
int checked_hmac(const unsigned char *key, std::size_t key_len, const unsigned char *data,
                 std::size_t data_len, unsigned char *out) noexcept {
    const bool present = key != nullptr && data != nullptr && out != nullptr;
    return present && quorvel::hmac<Hash>(key, key_len, data, data_len, out) ? 0 : -1;
}

}  // namespace

int nostr_hmac_sha256(const unsigned char *key, size_t key_len, const unsigned char *data,
                      size_t data_len, unsigned char *output32) {
    return checked_hmac<quorvel::Sha256>(key, key_len, data, data_len, output32);
}

int nostr_hmac_sha512(const unsigned char *key, size_t key_len, const unsigned char *data,
                      size_t data_len, unsigned char *output64) {
    return checked_hmac<quorvel::Sha512>(key, key_len, data, data_len, output64);
}
