// HMAC (RFC 2104) with its two keyed hash states computed once: each MAC then
// costs only the blocks of the message and of the inner digest, with no pads
// rebuilt and nothing allocated. The one-shot HMACs key one for each call;
// PBKDF2 keeps one for every iteration.
#pragma once

#include <array>
#include <cstddef>

#include "nostr_crypto/sha2.h"

namespace quorvel {

template <typename Hash>
class KeyedHmac {
  public:
    using Word = typename Hash::Word;
    static constexpr std::size_t digest_size = Hash::digest_size;

    // key may be null only when key_len is 0. A key longer than a block is
    // hashed first, as RFC 2104 says.
    KeyedHmac(const unsigned char *key, std::size_t key_len) noexcept;
    KeyedHmac(const KeyedHmac &) = delete;
    KeyedHmac &operator=(const KeyedHmac &) = delete;
    ~KeyedHmac();

    // The same bytes as the one-shot HMAC under this key. out may overlap message.
    void mac(const unsigned char *message, std::size_t message_len,
             unsigned char *out) const noexcept;

  private:
    std::array<Word, 8> inner_;  // state after the block key ^ ipad
    std::array<Word, 8> outer_;  // state after the block key ^ opad
};

extern template class KeyedHmac<Sha256>;
extern template class KeyedHmac<Sha512>;

// The one-shot HMAC under a key used once; false for data too long to count. key may be null
// only when key_len is 0; out may overlap data.
template <typename Hash>
bool hmac(const unsigned char *key, std::size_t key_len, const unsigned char *data,
          std::size_t data_len, unsigned char *out) noexcept;

extern template bool hmac<Sha256>(const unsigned char *, std::size_t, const unsigned char *,
                                  std::size_t, unsigned char *) noexcept;
extern template bool hmac<Sha512>(const unsigned char *, std::size_t, const unsigned char *,
                                  std::size_t, unsigned char *) noexcept;

}  // namespace quorvel
