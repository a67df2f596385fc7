// NIP-44 version 2 internals: the size classes, the key derivations and the two
// halves of each operation around the conversation key, so that the official
// vectors given by conversation key can reach them.
#pragma once

#include <cstddef>
#include <span>
#include <string_view>

#include "internal/secure.h"
#include "internal/wiped.h"

namespace quorvel::nip44 {

inline constexpr std::size_t kKeySize = 32;
inline constexpr std::size_t kNonceSize = 32;
inline constexpr std::size_t kMacSize = 32;
// The amended NIP's limit: 2^32 - 1 bytes, with an extended length prefix from 65536 on.
inline constexpr std::size_t kMaxPlaintextSize = 0xffffffff;
inline constexpr std::size_t kMessageKeysSize = 76;

// The padded size class of a plaintext of unpadded_len bytes (the length
// prefix not included).
std::size_t calc_padded_len(std::size_t unpadded_len) noexcept;

using ConversationKey = SecretArray<kKeySize>;

// Whether two MACs are equal, in the same time wherever they differ.
bool macs_equal(const unsigned char *expected32, const unsigned char *received32) noexcept;

// HKDF-extract under "nip44-v2" of the ECDH x coordinate: 0, or -1.
int get_conversation_key(const unsigned char *private_key32, const unsigned char *public_key32,
                         ConversationKey &conversation_key) noexcept;

// HKDF-expand of the conversation key with the nonce as info: ChaCha20 key (32
// bytes), ChaCha20 nonce (12), HMAC key (32).
class MessageKeys {
  public:
    const unsigned char *chacha_key() const noexcept { return okm_.data(); }
    const unsigned char *chacha_nonce() const noexcept { return okm_.data() + 32; }
    const unsigned char *hmac_key() const noexcept { return okm_.data() + 44; }

  private:
    friend int get_message_keys(const ConversationKey &conversation_key,
                                const unsigned char *nonce32, MessageKeys &keys) noexcept;
    SecretArray<kMessageKeysSize> okm_;
};

// 0, or -1.
int get_message_keys(const ConversationKey &conversation_key, const unsigned char *nonce32,
                     MessageKeys &keys) noexcept;

// Everything after the conversation key: a status code. Once the message keys
// exist, every failure zeroes the caller's nonce. The plaintext holds at most
// kMaxPlaintextSize bytes.
int encrypt_with_conversation_key(const ConversationKey &conversation_key,
                                  std::string_view plaintext, unsigned char *nonce32, char *output,
                                  std::size_t output_size) noexcept;

// The base64-decoded payload: version, nonce, ciphertext, MAC.
class DecodedPayload {
  public:
    const unsigned char *nonce() const noexcept { return bytes_.data() + 1; }
    // Nonce and ciphertext: what the MAC covers.
    std::span<const unsigned char> authenticated() const noexcept {
        return {bytes_.data() + 1, size_ - 1 - kMacSize};
    }
    std::span<const unsigned char> ciphertext() const noexcept {
        return {bytes_.data() + 1 + kNonceSize, size_ - 1 - kNonceSize - kMacSize};
    }
    const unsigned char *mac() const noexcept { return bytes_.data() + size_ - kMacSize; }

  private:
    friend int decode_payload(const char *payload, DecodedPayload &decoded) noexcept;
    WipedHeapBuffer bytes_;
    std::size_t size_ = 0;
};

// NOSTR_SUCCESS, NOSTR_ERROR_MEMORY_FAILED, or NOSTR_ERROR_NIP44_INVALID_FORMAT
// for text that is not base64, decodes to 65 bytes or less, or is not version 2.
int decode_payload(const char *payload, DecodedPayload &decoded) noexcept;

// Everything after the conversation key for a payload decode_payload accepted.
int decrypt_with_conversation_key(const ConversationKey &conversation_key,
                                  const DecodedPayload &decoded, char *output,
                                  std::size_t output_size) noexcept;

// Characters of the payload of a plaintext of length bytes, the NUL not counted.
std::size_t payload_length(std::size_t length) noexcept;

// The payload of plaintext from private_key32 to public_key32 under a fresh random nonce,
// NUL-terminated in payload: a status code as nostr_nip44_encrypt's.
int encrypt_to_payload(const unsigned char *private_key32, const unsigned char *public_key32,
                       std::string_view plaintext, PlainHeapBuffer &payload) noexcept;

// The text of a payload, up to its first NUL, NUL-terminated in text: a status code as
// nostr_nip44_decrypt's.
int decrypt_payload(const unsigned char *private_key32, const unsigned char *public_key32,
                    const char *payload, WipedHeapBuffer &text) noexcept;

}  // namespace quorvel::nip44
