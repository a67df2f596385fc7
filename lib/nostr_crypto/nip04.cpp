// NIP-04 direct messages: AES-256-CBC under the ECDH x coordinate, PKCS#7
// padding, "<base64 ciphertext>?iv=<base64 iv>". No authentication: a wrong key
// shows only as bad padding.
#include <quorvel.h>

#include <cstddef>
#include <cstdio>
#include <cstring>

#include "internal/secure.h"
#include "internal/wiped.h"
#include "nostr_aes/aes.h"
#include "nostr_crypto/base64.h"
#include "nostr_crypto/ecdh.h"
#include "nostr_secp256k1/random.h"

namespace {

using quorvel::PlainHeapBuffer;
using quorvel::SecretArray;
using quorvel::WipedHeapBuffer;

constexpr std::size_t kBlockSize = 16;
constexpr std::size_t kIvSize = 16;
constexpr std::size_t kIvTextSize = 25;  // 24 characters and the NUL
constexpr std::size_t kMaxPlaintextSize = std::size_t{1} << 24;
constexpr char kSeparator[] = "?iv=";
constexpr std::size_t kSeparatorLength = sizeof kSeparator - 1;

// The key schedule is as secret as the key it came from.
using ScrubbedAesContext = quorvel::Wiped<AES_context>;

constexpr std::size_t padded_length(std::size_t plaintext_length) noexcept {
    return kBlockSize * (plaintext_length / kBlockSize) + kBlockSize;
}

// One byte more than the payload and its NUL take, as the scheme has always asked.
constexpr std::size_t required_output_size(std::size_t plaintext_length) noexcept {
    return base64_encoded_length(padded_length(plaintext_length)) + kSeparatorLength +
           base64_encoded_length(kIvSize) + 2;
}
static_assert(required_output_size(5) == 54);

// All ones when a == b, else zero; no branch on either.
unsigned equal_mask(unsigned a, unsigned b) noexcept {
    const unsigned difference = a ^ b;
    return ((difference | (0U - difference)) >> (sizeof(unsigned) * 8 - 1)) - 1U;
}

// All ones when a < b (both below 2^31), else zero.
unsigned below_mask(unsigned a, unsigned b) noexcept {
    return 0U - ((a - b) >> (sizeof(unsigned) * 8 - 1));
}

// The padding byte k must be 1 to 16, repeated k times; a whole block of 16s
// is the padding of an empty text. The check takes the same time whatever the
// decrypted bytes are, so its timing tells nothing about where a forged
// padding went wrong.
bool pkcs7_plaintext_length(const unsigned char *decrypted, std::size_t length,
                            std::size_t &plaintext_length) noexcept {
    const unsigned k = decrypted[length - 1];
    // length is a non-zero multiple of 16, so the last block is always there
    // and k, at most 16, never reaches before it.
    const unsigned char *last_block = decrypted + length - kBlockSize;
    const auto block_size = static_cast<unsigned>(kBlockSize);
    unsigned good = ~equal_mask(k, 0) & below_mask(k, block_size + 1);
    for (unsigned i = 0; i < block_size; ++i) {
        // Byte i of the last block is padding when it is among the last k.
        const unsigned in_padding = ~below_mask(i, block_size - k) & below_mask(k, block_size + 1);
        good &= ~in_padding | equal_mask(last_block[i], k);
    }
    plaintext_length = length - (k & good);
    return good != 0;
}

}  // namespace

int nostr_nip04_encrypt(const unsigned char *sender_private_key32,
                        const unsigned char *recipient_public_key32, const char *plaintext,
                        char *output, size_t output_size) {
    if (sender_private_key32 == nullptr || recipient_public_key32 == nullptr ||
        plaintext == nullptr || output == nullptr) {
        return NOSTR_ERROR_INVALID_INPUT;
    }
    const std::size_t length = strnlen(plaintext, kMaxPlaintextSize + 1);
    if (length > kMaxPlaintextSize || output_size < required_output_size(length)) {
        return NOSTR_ERROR_NIP04_BUFFER_TOO_SMALL;
    }
    SecretArray<32> shared_secret;
    if (!quorvel::shared_secret(sender_private_key32, recipient_public_key32,
                                shared_secret.data())) {
        return NOSTR_ERROR_CRYPTO_FAILED;
    }
    unsigned char iv[kIvSize];
    if (!quorvel::fill_random({iv, sizeof iv})) {
        return NOSTR_ERROR_CRYPTO_FAILED;
    }

    // Padded in place and encrypted in place: the buffer holds plaintext until then.
    const std::size_t padded = padded_length(length);
    const WipedHeapBuffer ciphertext(padded);
    if (!ciphertext) {
        return NOSTR_ERROR_MEMORY_FAILED;
    }
    std::memcpy(ciphertext.data(), plaintext, length);
    std::memset(ciphertext.data() + length, static_cast<int>(padded - length), padded - length);
    ScrubbedAesContext aes;
    quorvel::aes::set_key_and_iv(aes.get(), shared_secret.data(), iv);
    quorvel::aes::cbc_encrypt(aes.get(), ciphertext.data(), padded);

    const PlainHeapBuffer ciphertext_text(base64_encoded_length(padded) + 1);
    const PlainHeapBuffer iv_text(kIvTextSize);
    if (!ciphertext_text || !iv_text) {
        return NOSTR_ERROR_MEMORY_FAILED;
    }
    if (base64_encode_text(ciphertext.data(), padded, ciphertext_text.chars(),
                           ciphertext_text.size()) == 0 ||
        base64_encode_text(iv, sizeof iv, iv_text.chars(), iv_text.size()) == 0) {
        return NOSTR_ERROR_CRYPTO_FAILED;
    }
    std::snprintf(output, output_size, "%s?iv=%s", ciphertext_text.chars(), iv_text.chars());
    return NOSTR_SUCCESS;
}

int nostr_nip04_decrypt(const unsigned char *recipient_private_key32,
                        const unsigned char *sender_public_key32, const char *payload, char *output,
                        size_t output_size) {
    if (recipient_private_key32 == nullptr || sender_public_key32 == nullptr ||
        payload == nullptr || output == nullptr) {
        return NOSTR_ERROR_INVALID_INPUT;
    }
    const char *separator = std::strstr(payload, kSeparator);
    if (separator == nullptr || separator == payload || separator[kSeparatorLength] == '\0') {
        return NOSTR_ERROR_NIP04_INVALID_FORMAT;
    }
    const auto ciphertext_text_length = static_cast<std::size_t>(separator - payload);
    const char *iv_text = separator + kSeparatorLength;

    const PlainHeapBuffer ciphertext_text(ciphertext_text_length + 1);
    const PlainHeapBuffer ciphertext(base64_decoded_capacity(ciphertext_text_length));
    const PlainHeapBuffer iv(base64_decoded_capacity(std::strlen(iv_text)));
    if (!ciphertext_text || !ciphertext || !iv) {
        return NOSTR_ERROR_MEMORY_FAILED;
    }
    std::memcpy(ciphertext_text.data(), payload, ciphertext_text_length);
    ciphertext_text.data()[ciphertext_text_length] = '\0';
    const std::size_t length = base64_decode(ciphertext_text.chars(), ciphertext.data());
    if (length == 0 || length % kBlockSize != 0 || base64_decode(iv_text, iv.data()) != kIvSize) {
        return NOSTR_ERROR_NIP04_INVALID_FORMAT;
    }

    SecretArray<32> shared_secret;
    if (!quorvel::shared_secret(recipient_private_key32, sender_public_key32,
                                shared_secret.data())) {
        return NOSTR_ERROR_CRYPTO_FAILED;
    }
    const WipedHeapBuffer decrypted(length);
    if (!decrypted) {
        return NOSTR_ERROR_MEMORY_FAILED;
    }
    std::memcpy(decrypted.data(), ciphertext.data(), length);
    ScrubbedAesContext aes;
    quorvel::aes::set_key_and_iv(aes.get(), shared_secret.data(), iv.data());
    quorvel::aes::cbc_decrypt(aes.get(), decrypted.data(), length);

    std::size_t plaintext_length = 0;
    if (!pkcs7_plaintext_length(decrypted.data(), length, plaintext_length)) {
        return NOSTR_ERROR_NIP04_DECRYPT_FAILED;
    }
    if (plaintext_length + 1 > output_size) {
        return NOSTR_ERROR_NIP04_BUFFER_TOO_SMALL;
    }
    std::memcpy(output, decrypted.data(), plaintext_length);
    output[plaintext_length] = '\0';
    return NOSTR_SUCCESS;
}
