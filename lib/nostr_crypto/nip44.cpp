// NIP-44 version 2 direct messages: HKDF keys, padded ChaCha20, HMAC-SHA256 over
// nonce and ciphertext, base64 of version || nonce || ciphertext || MAC.
#include "nostr_crypto/nip44.h"

#include <quorvel.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <optional>

#include "nostr_chacha20/chacha20.h"
#include "nostr_crypto/base64.h"
#include "nostr_crypto/ecdh.h"
#include "nostr_crypto/hmac_state.h"
#include "nostr_crypto/kdf.h"
#include "nostr_crypto/memory_clear.h"
#include "nostr_secp256k1/random.h"

namespace quorvel::nip44 {

namespace {

constexpr unsigned char kVersion = 2;
constexpr std::size_t kLengthPrefixSize = 2;
// From this length on, two zero bytes and the length as a big-endian u32 (the amended NIP).
constexpr std::size_t kExtendedLengthFrom = 65536;
constexpr std::size_t kExtendedPrefixSize = 6;
constexpr std::size_t kMinPaddedLen = 32;
constexpr unsigned char kSalt[] = {'n', 'i', 'p', '4', '4', '-', 'v', '2'};
// Encryption and decryption must start the ChaCha20 key stream at the same block, so both use this
// value.
constexpr std::uint32_t kInitialCounter = 0;
// Version byte, nonce and MAC around the ciphertext.
constexpr std::size_t kPayloadOverhead = 1 + kNonceSize + kMacSize;

using Mac = std::array<unsigned char, kMacSize>;
using ExpectedMac = SecretArray<kMacSize>;

int compute_mac(const MessageKeys &keys, std::span<const unsigned char> authenticated,
                std::span<unsigned char, kMacSize> mac) noexcept {
    return hmac<Sha256>(keys.hmac_key(), kKeySize, authenticated.data(), authenticated.size(),
                        mac.data())
               ? 0
               : -1;
}

std::size_t prefix_size(std::size_t length) noexcept {
    return length < kExtendedLengthFrom ? kLengthPrefixSize : kExtendedPrefixSize;
}

std::size_t padded_size_of(std::size_t length) noexcept {
    return prefix_size(length) + calc_padded_len(length);
}

// Writes the length prefix; returns its size.
std::size_t write_length_prefix(std::size_t length, unsigned char *out) noexcept {
    const std::size_t size = prefix_size(length);
    const std::size_t start = size == kLengthPrefixSize ? 0 : kLengthPrefixSize;
    std::memset(out, 0, start);
    for (std::size_t i = start; i < size; ++i) {
        out[i] = static_cast<unsigned char>(length >> (8 * (size - 1 - i)));
    }
    return size;
}

// The steps of encryption once the message keys exist; any failure here costs the nonce.
int seal(const MessageKeys &keys, std::string_view plaintext, const unsigned char *nonce32,
         char *output, std::size_t output_size) noexcept {
    const std::size_t padded_size = padded_size_of(plaintext.size());
    const WipedHeapBuffer padded(padded_size);
    if (!padded) {
        return NOSTR_ERROR_CRYPTO_FAILED;
    }
    const std::size_t prefix = write_length_prefix(plaintext.size(), padded.data());
    std::memcpy(padded.data() + prefix, plaintext.data(), plaintext.size());
    std::memset(padded.data() + prefix + plaintext.size(), 0,
                padded_size - prefix - plaintext.size());

    const PlainHeapBuffer ciphertext(padded_size);
    if (!ciphertext) {
        return NOSTR_ERROR_MEMORY_FAILED;
    }
    if (!chacha20_xor(keys.chacha_key(), kInitialCounter, keys.chacha_nonce(), padded.data(),
                      ciphertext.data(), padded_size)) {
        return NOSTR_ERROR_CRYPTO_FAILED;
    }

    const WipedHeapBuffer mac_input(kNonceSize + padded_size);
    if (!mac_input) {
        return NOSTR_ERROR_MEMORY_FAILED;
    }
    std::memcpy(mac_input.data(), nonce32, kNonceSize);
    std::memcpy(mac_input.data() + kNonceSize, ciphertext.data(), padded_size);
    Mac mac;
    if (compute_mac(keys, {mac_input.data(), mac_input.size()}, mac) != 0) {
        return NOSTR_ERROR_CRYPTO_FAILED;
    }

    const std::size_t payload_size = kPayloadOverhead + padded_size;
    const PlainHeapBuffer payload(payload_size);
    if (!payload) {
        return NOSTR_ERROR_MEMORY_FAILED;
    }
    unsigned char *cursor = payload.data();
    *cursor++ = kVersion;
    cursor = std::copy_n(nonce32, kNonceSize, cursor);
    cursor = std::copy_n(ciphertext.data(), padded_size, cursor);
    std::copy_n(mac.data(), mac.size(), cursor);

    if (output_size < base64_encoded_length(payload_size) + 1) {
        return NOSTR_ERROR_NIP44_BUFFER_TOO_SMALL;
    }
    if (base64_encode_text(payload.data(), payload_size, output, output_size) == 0) {
        return NOSTR_ERROR_CRYPTO_FAILED;
    }
    return NOSTR_SUCCESS;
}

std::size_t read_big_endian(std::span<const unsigned char> bytes) noexcept {
    std::size_t value = 0;
    for (const unsigned char byte : bytes) {
        value = value << 8 | byte;
    }
    return value;
}

// The plaintext's length, or nullopt for an extended prefix that is cut short or names a length
// the short one holds. A zero short prefix before 32 bytes is the empty text, as it always was.
std::optional<std::size_t> read_length_prefix(std::span<const unsigned char> padded) noexcept {
    if (padded.size() < kLengthPrefixSize) {
        return std::nullopt;
    }
    const std::size_t short_length = read_big_endian(padded.first(kLengthPrefixSize));
    if (short_length != 0 || padded.size() == kLengthPrefixSize + kMinPaddedLen) {
        return short_length;
    }
    if (padded.size() < kExtendedPrefixSize) {
        return std::nullopt;
    }
    const std::size_t length =
        read_big_endian(padded.subspan(kLengthPrefixSize, kExtendedPrefixSize - kLengthPrefixSize));
    return length >= kExtendedLengthFrom ? std::optional(length) : std::nullopt;
}

// The unpadded plaintext, or false when the length prefix or the size class is wrong.
bool unpad(std::span<const unsigned char> padded, WipedHeapBuffer &text) noexcept {
    const std::optional<std::size_t> length = read_length_prefix(padded);
    if (!length) {
        return false;
    }
    const std::size_t prefix = prefix_size(*length);
    if (*length > padded.size() - prefix || padded.size() != padded_size_of(*length)) {
        return false;
    }
    text = WipedHeapBuffer(*length + 1);
    if (!text) {
        return false;
    }
    std::memcpy(text.data(), padded.data() + prefix, *length);
    text.data()[*length] = '\0';
    return true;
}

}  // namespace

// Every byte is compared, whatever the first difference.
bool macs_equal(const unsigned char *expected32, const unsigned char *received32) noexcept {
    // Differing bits pile up here and are tested once, after the loop. Leaving at the first
    // mismatch would let the timing show how many leading bytes of a guessed MAC were right.
    unsigned char difference = 0;
    for (std::size_t i = 0; i < kMacSize; ++i) {
        difference = static_cast<unsigned char>(difference | (expected32[i] ^ received32[i]));
    }
    return difference == 0;
}

// Rounds a text length up to its size class. Lengths up to 32 share one class, and longer ones go
// up in steps that grow with the length, so that padding stays modest in proportion. seal and
// unpad must agree on this result, or valid messages would be refused.
std::size_t calc_padded_len(std::size_t unpadded_len) noexcept {
    if (unpadded_len <= kMinPaddedLen) {
        return kMinPaddedLen;
    }
    const std::size_t next_power = std::bit_ceil(unpadded_len);
    const std::size_t chunk = next_power <= 256 ? 32 : next_power / 8;
    // Subtracting 1 first leaves exact multiples as they are. For 256 the chunk is 32 and the
    // result 32 * (255 / 32 + 1) = 256; for 257 the next power is 512, the chunk 64 and the result
    // 64 * (256 / 64 + 1) = 320.
    return chunk * ((unpadded_len - 1) / chunk + 1);
}

int get_conversation_key(const unsigned char *private_key32, const unsigned char *public_key32,
                         ConversationKey &conversation_key) noexcept {
    SecretArray<32> secret;
    return shared_secret(private_key32, public_key32, secret.data()) &&
                   hkdf_extract(kSalt, sizeof kSalt, secret.data(), secret.size(),
                                conversation_key.data())
               ? 0
               : -1;
}

int get_message_keys(const ConversationKey &conversation_key, const unsigned char *nonce32,
                     MessageKeys &keys) noexcept {
    return hkdf_expand(conversation_key.data(), conversation_key.size(), nonce32, kNonceSize,
                       keys.okm_.data(), keys.okm_.size())
               ? 0
               : -1;
}

// Expects a nonce never used before with this conversation key. The pointers and the plaintext
// length are not checked here; nostr_nip44_encrypt_with_nonce does that before calling.
int encrypt_with_conversation_key(const ConversationKey &conversation_key,
                                  std::string_view plaintext, unsigned char *nonce32, char *output,
                                  std::size_t output_size) noexcept {
    MessageKeys keys;
    if (get_message_keys(conversation_key, nonce32, keys) != 0) {
        return NOSTR_ERROR_CRYPTO_FAILED;
    }
    const int status = seal(keys, plaintext, nonce32, output, output_size);
    // Wiping the nonce keeps it from being used again after a failed attempt, even one that only
    // lacked output space. The caller must fill in a new nonce before trying again.
    if (status != NOSTR_SUCCESS) {
        memory_clear(nonce32, kNonceSize);
    }
    return status;
}

// Must succeed before the nonce, ciphertext or MAC of decoded are used, since only then is the
// payload known to be long enough to hold them.
int decode_payload(const char *payload, DecodedPayload &decoded) noexcept {
    const std::size_t text_length = std::strlen(payload);
    decoded.bytes_ = WipedHeapBuffer(base64_decoded_capacity(text_length));
    if (!decoded.bytes_) {
        return NOSTR_ERROR_MEMORY_FAILED;
    }
    decoded.size_ = base64_decode(payload, decoded.bytes_.data());
    // The size is tested first, so byte 0 is read only when it exists. Requiring more than the
    // overhead leaves at least one byte of ciphertext; whether that is a valid padded length is
    // left to unpad.
    if (decoded.size_ <= kPayloadOverhead || decoded.bytes_.data()[0] != kVersion) {
        return NOSTR_ERROR_NIP44_INVALID_FORMAT;
    }
    return NOSTR_SUCCESS;
}

int decrypt_with_conversation_key(const ConversationKey &conversation_key,
                                  const DecodedPayload &decoded, char *output,
                                  std::size_t output_size) noexcept {
    MessageKeys keys;
    if (get_message_keys(conversation_key, decoded.nonce(), keys) != 0) {
        return NOSTR_ERROR_CRYPTO_FAILED;
    }
    const std::span<const unsigned char> authenticated = decoded.authenticated();
    const WipedHeapBuffer mac_input(authenticated.size());
    if (!mac_input) {
        return NOSTR_ERROR_MEMORY_FAILED;
    }
    std::memcpy(mac_input.data(), authenticated.data(), authenticated.size());
    // The MAC a forged payload would need: it stays secret when the check fails.
    ExpectedMac mac;
    if (compute_mac(keys, {mac_input.data(), mac_input.size()}, mac.span()) != 0) {
        return NOSTR_ERROR_CRYPTO_FAILED;
    }
    if (!macs_equal(mac.data(), decoded.mac())) {
        return NOSTR_ERROR_NIP44_DECRYPT_FAILED;
    }

    const std::span<const unsigned char> ciphertext = decoded.ciphertext();
    const WipedHeapBuffer padded(ciphertext.size());
    if (!padded) {
        return NOSTR_ERROR_MEMORY_FAILED;
    }
    if (!chacha20_xor(keys.chacha_key(), kInitialCounter, keys.chacha_nonce(), ciphertext.data(),
                      padded.data(), ciphertext.size())) {
        return NOSTR_ERROR_CRYPTO_FAILED;
    }
    WipedHeapBuffer text;
    if (!unpad({padded.data(), padded.size()}, text)) {
        return NOSTR_ERROR_NIP44_DECRYPT_FAILED;
    }
    // A NUL inside the plaintext ends the text handed out.
    const std::size_t text_length = std::strlen(text.chars());
    if (text_length + 1 > output_size) {
        return NOSTR_ERROR_NIP44_BUFFER_TOO_SMALL;
    }
    std::memcpy(output, text.data(), text_length + 1);
    return NOSTR_SUCCESS;
}

std::size_t payload_length(std::size_t length) noexcept {
    return base64_encoded_length(kPayloadOverhead + padded_size_of(length));
}

int encrypt_to_payload(const unsigned char *private_key32, const unsigned char *public_key32,
                       std::string_view plaintext, PlainHeapBuffer &payload) noexcept {
    if (plaintext.size() > kMaxPlaintextSize) {
        return NOSTR_ERROR_NIP44_BUFFER_TOO_SMALL;
    }
    SecretArray<kNonceSize> nonce;
    if (!fill_random(nonce.span())) {
        return NOSTR_ERROR_CRYPTO_FAILED;
    }
    ConversationKey conversation_key;
    if (get_conversation_key(private_key32, public_key32, conversation_key) != 0) {
        return NOSTR_ERROR_CRYPTO_FAILED;
    }
    payload = PlainHeapBuffer(payload_length(plaintext.size()) + 1);
    if (!payload) {
        return NOSTR_ERROR_MEMORY_FAILED;
    }
    return encrypt_with_conversation_key(conversation_key, plaintext, nonce.data(), payload.chars(),
                                         payload.size());
}

int decrypt_payload(const unsigned char *private_key32, const unsigned char *public_key32,
                    const char *payload, WipedHeapBuffer &text) noexcept {
    DecodedPayload decoded;
    if (const int status = decode_payload(payload, decoded); status != NOSTR_SUCCESS) {
        return status;
    }
    ConversationKey conversation_key;
    if (get_conversation_key(private_key32, public_key32, conversation_key) != 0) {
        return NOSTR_ERROR_CRYPTO_FAILED;
    }
    text = WipedHeapBuffer(decoded.ciphertext().size() + 1);
    if (!text) {
        return NOSTR_ERROR_MEMORY_FAILED;
    }
    return decrypt_with_conversation_key(conversation_key, decoded, text.chars(), text.size());
}

}  // namespace quorvel::nip44

using quorvel::nip44::ConversationKey;

int nostr_nip44_encrypt(const unsigned char *sender_private_key32,
                        const unsigned char *recipient_public_key32, const char *plaintext,
                        char *output, size_t output_size) {
    quorvel::SecretArray<quorvel::nip44::kNonceSize> nonce;
    if (!quorvel::fill_random(nonce.span())) {
        return NOSTR_ERROR_CRYPTO_FAILED;
    }
    return nostr_nip44_encrypt_with_nonce(sender_private_key32, recipient_public_key32, plaintext,
                                          nonce.data(), output, output_size);
}

// nonce32 has to be writable, because a failure while sealing the message zeroes it.
int nostr_nip44_encrypt_with_nonce(const unsigned char *sender_private_key32,
                                   const unsigned char *recipient_public_key32,
                                   const char *plaintext, unsigned char *nonce32, char *output,
                                   size_t output_size) {
    if (sender_private_key32 == nullptr || recipient_public_key32 == nullptr ||
        plaintext == nullptr || nonce32 == nullptr || output == nullptr) {
        return NOSTR_ERROR_INVALID_INPUT;
    }
    // Looking one byte past the limit is enough to tell that a text is too long, without scanning
    // the rest of it.
    const std::size_t length = strnlen(plaintext, quorvel::nip44::kMaxPlaintextSize + 1);
    if (length > quorvel::nip44::kMaxPlaintextSize) {
        return NOSTR_ERROR_NIP44_BUFFER_TOO_SMALL;
    }
    ConversationKey conversation_key;
    if (quorvel::nip44::get_conversation_key(sender_private_key32, recipient_public_key32,
                                             conversation_key) != 0) {
        return NOSTR_ERROR_CRYPTO_FAILED;
    }
    return quorvel::nip44::encrypt_with_conversation_key(conversation_key, {plaintext, length},
                                                         nonce32, output, output_size);
}

int nostr_nip44_decrypt(const unsigned char *recipient_private_key32,
                        const unsigned char *sender_public_key32, const char *payload, char *output,
                        size_t output_size) {
    if (recipient_private_key32 == nullptr || sender_public_key32 == nullptr ||
        payload == nullptr || output == nullptr) {
        return NOSTR_ERROR_INVALID_INPUT;
    }
    // Decoding comes before the key agreement, so a malformed payload is turned away without any
    // curve work or use of the private key.
    quorvel::nip44::DecodedPayload decoded;
    const int decode_status = quorvel::nip44::decode_payload(payload, decoded);
    if (decode_status != NOSTR_SUCCESS) {
        return decode_status;
    }
    ConversationKey conversation_key;
    if (quorvel::nip44::get_conversation_key(recipient_private_key32, sender_public_key32,
                                             conversation_key) != 0) {
        return NOSTR_ERROR_CRYPTO_FAILED;
    }
    return quorvel::nip44::decrypt_with_conversation_key(conversation_key, decoded, output,
                                                         output_size);
}
