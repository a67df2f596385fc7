// Encrypted keys: "ncryptsec" texts as given, and texts made from arbitrary
// payload bytes with a good checksum, decrypted under arbitrary passphrases.
// The decoder's verdict on a text's shape must be the one read here from its
// bytes, and nothing is written unless a key comes out. Passphrases also go
// through both Unicode forms, each of which must be its own form again.
#include <quorvel.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "nostr_crypto/bech32.h"
#include "fuzz_support.h"
#include "internal/utf8.h"
#include "nostr_crypto/unicode_form.h"

namespace {

using quorvel::fuzz::MarkedBuffer;
using quorvel::fuzz::require;

constexpr std::string_view kPrefix = "ncryptsec";
constexpr std::size_t kPayloadSize = 91;
constexpr std::size_t kLogNAt = 1;
constexpr std::size_t kKeySecurityAt = 42;
// scrypt at 2^16 already takes a large share of a second; larger costs run the same code, slower.
constexpr unsigned char kCheapestLogN = NOSTR_NCRYPTSEC_MIN_LOG_N;
// Of the well-formed texts, only those whose choice says so (one in this many) are decrypted, so
// the fuzzer keeps its pace; the seeds take that turn only where a decryption is the point.
constexpr unsigned kScryptShare = 64;

using Payload = std::array<unsigned char, kPayloadSize>;

std::string text_of_payload(Payload payload) {
    if (payload[kLogNAt] > kCheapestLogN && payload[kLogNAt] <= NOSTR_NCRYPTSEC_MAX_LOG_N) {
        payload[kLogNAt] = kCheapestLogN;
    }
    std::string text(quorvel::bech32_text_length(kPrefix.size(), payload.size()) + 1, '\0');
    quorvel::bech32_encode(kPrefix, payload, text.data());
    text.pop_back();
    return text;
}

// The payload when the text has the shape the decoder accepts: its length, prefix and checksum,
// version 2, a cost in range and a known key-security byte.
std::optional<Payload> well_formed_payload(const std::string &text) {
    Payload payload{};
    std::size_t decoded = 0;
    if (text.size() + 1 != NOSTR_NCRYPTSEC_SIZE ||
        quorvel::bech32_decode(text, kPrefix, payload, decoded) != 1 || decoded != kPayloadSize) {
        return std::nullopt;
    }
    const bool shaped = payload[0] == 0x02 && payload[kLogNAt] >= NOSTR_NCRYPTSEC_MIN_LOG_N &&
                        payload[kLogNAt] <= NOSTR_NCRYPTSEC_MAX_LOG_N &&
                        payload[kKeySecurityAt] <= 2;
    return shaped ? std::optional(payload) : std::nullopt;
}

void check_forms(const std::string &passphrase) {
    for (const quorvel::UnicodeForm form :
         {quorvel::UnicodeForm::nfkc, quorvel::UnicodeForm::nfkd}) {
        const quorvel::NormalizedText once(passphrase, form);
        require(static_cast<bool>(once) == quorvel::is_valid_utf8(passphrase),
                "every UTF-8 text has its form, and no other text");
        if (once) {
            const quorvel::NormalizedText twice(once.view(), form);
            require(twice && twice.view() == once.view(), "a form is its own form");
        }
    }
}

void check_decryption(const std::string &text, const std::string &passphrase, bool scrypt_turn) {
    const std::optional<Payload> payload = well_formed_payload(text);
    if (payload && (!scrypt_turn || (*payload)[kLogNAt] > kCheapestLogN)) {
        return;
    }
    MarkedBuffer key(32);
    MarkedBuffer key_security(1);
    const int status =
        nostr_ncryptsec_decrypt(text.c_str(), passphrase.c_str(), key.data(), key_security.data());
    if (status != NOSTR_SUCCESS) {
        require(key.untouched() && key_security.untouched(), "a failure writes nothing");
    }
    if (!payload || !quorvel::is_valid_utf8(passphrase)) {
        require(status == NOSTR_ERROR_INVALID_INPUT, "a malformed text or passphrase is refused");
        return;
    }
    require(status == NOSTR_SUCCESS || status == NOSTR_ERROR_CRYPTO_FAILED ||
                status == NOSTR_ERROR_MEMORY_FAILED,
            "a well-formed text is decrypted or fails its tag");
    if (status == NOSTR_SUCCESS) {
        require(nostr_ec_private_key_verify(key.data()) == 0, "a decrypted key is valid");
        require(key_security.data()[0] == (*payload)[kKeySecurityAt], "key security as stored");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    quorvel::fuzz::start_library();
    quorvel::fuzz::ByteReader reader(data, size);
    const std::uint8_t choice = reader.byte();
    const std::vector<unsigned char> passphrase_bytes = reader.bytes(reader.byte() % 64);
    std::string passphrase(passphrase_bytes.begin(), passphrase_bytes.end());
    passphrase = passphrase.substr(0, passphrase.find('\0'));
    std::string text;
    if ((choice & 1) != 0) {
        Payload payload{};
        const std::vector<unsigned char> bytes = reader.bytes(kPayloadSize);
        std::copy(bytes.begin(), bytes.end(), payload.begin());
        text = text_of_payload(payload);
    } else {
        text = reader.rest_as_text();
    }
    check_forms(passphrase);
    check_decryption(text, passphrase, (choice >> 1) % kScryptShare == 0);
    return 0;
}
