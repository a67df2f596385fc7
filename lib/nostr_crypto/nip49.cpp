// Private keys encrypted under a passphrase (NIP-49): scrypt of the NFKC passphrase, then
// XChaCha20-Poly1305 with the key-security byte as associated data, written as bech32.
#include <quorvel.h>
#include <sodium.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <span>
#include <string_view>

#include "internal/secure.h"
#include "nostr_crypto/bech32.h"
#include "nostr_crypto/keys.h"
#include "nostr_crypto/unicode_form.h"
#include "nostr_secp256k1/random.h"

namespace {

using quorvel::SecretArray;

constexpr std::string_view kPrefix = "ncryptsec";
constexpr unsigned char kVersion = 0x02;
constexpr std::size_t kKeySize = 32;
constexpr std::size_t kSaltSize = 16;
constexpr std::size_t kNonceSize = crypto_aead_xchacha20poly1305_ietf_NPUBBYTES;
constexpr std::size_t kTagSize = crypto_aead_xchacha20poly1305_ietf_ABYTES;
constexpr std::uint32_t kScryptR = 8;
constexpr std::uint32_t kScryptP = 1;
// The known meanings of the key-security byte: known insecure, not known insecure, unknown.
constexpr unsigned char kMaxKeySecurity = 0x02;

// The bytes the text carries, in order.
struct Payload {
    unsigned char version;
    unsigned char log_n;
    std::array<unsigned char, kSaltSize> salt;
    std::array<unsigned char, kNonceSize> nonce;
    unsigned char key_security;
    std::array<unsigned char, kKeySize + kTagSize> ciphertext;
};
static_assert(sizeof(Payload) == 91, "the payload is packed bytes");

constexpr std::size_t kTextLength = quorvel::bech32_text_length(kPrefix.size(), sizeof(Payload));
static_assert(kTextLength + 1 == NOSTR_NCRYPTSEC_SIZE);

std::span<unsigned char> bytes_of(Payload &payload) noexcept {
    return {reinterpret_cast<unsigned char *>(&payload), sizeof payload};
}

bool is_valid_log_n(int log_n) noexcept {
    return log_n >= NOSTR_NCRYPTSEC_MIN_LOG_N && log_n <= NOSTR_NCRYPTSEC_MAX_LOG_N;
}

// libsodium picks its code paths once; later calls only report that it is ready.
bool sodium_ready() noexcept {
    return sodium_init() >= 0;
}

// The cipher key: scrypt of the passphrase in NFKC under the payload's salt and cost. A status.
int derive_key(const char *passphrase, const Payload &payload,
               SecretArray<kKeySize> &key) noexcept {
    const quorvel::NormalizedText normalized(passphrase, quorvel::UnicodeForm::nfkc);
    if (!normalized) {
        return NOSTR_ERROR_INVALID_INPUT;
    }
    const auto *password = reinterpret_cast<const std::uint8_t *>(normalized.view().data());
    const std::uint64_t cost = std::uint64_t{1} << payload.log_n;
    const int status = crypto_pwhash_scryptsalsa208sha256_ll(
        password, normalized.view().size(), payload.salt.data(), payload.salt.size(), cost,
        kScryptR, kScryptP, key.data(), key.size());
    // Its only failure past valid settings is the memory scrypt asks for.
    return status == 0 ? NOSTR_SUCCESS : NOSTR_ERROR_MEMORY_FAILED;
}

// Fills the salt and the nonce from the library's random source. A status.
int draw_salt_and_nonce(Payload &payload) noexcept {
    const bool drawn = quorvel::fill_random(payload.salt) && quorvel::fill_random(payload.nonce);
    return drawn ? NOSTR_SUCCESS : NOSTR_ERROR_IO_FAILED;
}

// The payload of a text: its prefix, length, version and cost checked. A status.
int read_payload(const char *text, Payload &payload) noexcept {
    const std::string_view view(text);
    std::size_t decoded = 0;
    const bool read = view.size() == kTextLength &&
                      quorvel::bech32_decode(view, kPrefix, bytes_of(payload), decoded) == 1 &&
                      decoded == sizeof payload;
    return read && payload.version == kVersion && is_valid_log_n(payload.log_n) &&
                   payload.key_security <= kMaxKeySecurity
               ? NOSTR_SUCCESS
               : NOSTR_ERROR_INVALID_INPUT;
}

int seal(const unsigned char *private_key32, const char *passphrase, Payload &payload) noexcept {
    int status = draw_salt_and_nonce(payload);
    SecretArray<kKeySize> key;
    if (status == NOSTR_SUCCESS) {
        status = derive_key(passphrase, payload, key);
    }
    if (status != NOSTR_SUCCESS) {
        return status;
    }
    crypto_aead_xchacha20poly1305_ietf_encrypt(payload.ciphertext.data(), nullptr, private_key32,
                                               kKeySize, &payload.key_security, 1, nullptr,
                                               payload.nonce.data(), key.data());
    return NOSTR_SUCCESS;
}

}  // namespace

int nostr_ncryptsec_encrypt(const unsigned char *private_key32, const char *passphrase, int log_n,
                            unsigned char key_security, char *output, size_t output_size) {
    if (private_key32 == nullptr || passphrase == nullptr || output == nullptr ||
        output_size < NOSTR_NCRYPTSEC_SIZE || !is_valid_log_n(log_n) ||
        key_security > kMaxKeySecurity) {
        return NOSTR_ERROR_INVALID_INPUT;
    }
    if (!quorvel::private_key_valid(private_key32) || !sodium_ready()) {
        return NOSTR_ERROR_CRYPTO_FAILED;
    }
    Payload payload{kVersion, static_cast<unsigned char>(log_n), {}, {}, key_security, {}};
    const int status = seal(private_key32, passphrase, payload);
    if (status == NOSTR_SUCCESS) {
        quorvel::bech32_encode(kPrefix, bytes_of(payload), output);
    }
    return status;
}

int nostr_ncryptsec_decrypt(const char *ncryptsec, const char *passphrase,
                            unsigned char *private_key32, unsigned char *key_security) {
    Payload payload{};
    if (ncryptsec == nullptr || passphrase == nullptr || private_key32 == nullptr ||
        read_payload(ncryptsec, payload) != NOSTR_SUCCESS) {
        return NOSTR_ERROR_INVALID_INPUT;
    }
    if (!sodium_ready()) {
        return NOSTR_ERROR_CRYPTO_FAILED;
    }
    SecretArray<kKeySize> key;
    const int status = derive_key(passphrase, payload, key);
    if (status != NOSTR_SUCCESS) {
        return status;
    }
    SecretArray<kKeySize> plain;
    if (crypto_aead_xchacha20poly1305_ietf_decrypt(
            plain.data(), nullptr, nullptr, payload.ciphertext.data(), payload.ciphertext.size(),
            &payload.key_security, 1, payload.nonce.data(), key.data()) != 0 ||
        !quorvel::private_key_valid(plain.data())) {
        return NOSTR_ERROR_CRYPTO_FAILED;
    }
    std::memcpy(private_key32, plain.data(), kKeySize);
    if (key_security != nullptr) {
        *key_security = payload.key_security;
    }
    return NOSTR_SUCCESS;
}
