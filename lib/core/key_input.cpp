#include <quorvel.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <span>
#include <string_view>

#include "core/hex.h"
#include "internal/secure.h"
#include "nostr_crypto/bech32.h"
#include "nostr_crypto/keys.h"

namespace {

constexpr std::size_t kKeyLength = 32;
constexpr std::size_t kHexKeyLength = 2 * kKeyLength;
// In either case, as BIP-173 writes a text in one.
constexpr std::string_view kNsecStarts[] = {"nsec1", "NSEC1"};
// Only this much of a text is looked at for words.
constexpr std::size_t kWordScanLimit = 1023;
constexpr std::size_t kMinMnemonicWords = 12;
constexpr std::size_t kMaxMnemonicWords = 24;

bool is_hex_digit(char c) noexcept {
    return std::isxdigit(static_cast<unsigned char>(c)) != 0;
}

// Words are separated by spaces only; tabs and line breaks belong to a word.
std::size_t count_words(std::string_view text) noexcept {
    std::size_t words = 0;
    char previous = ' ';
    for (const char c : text) {
        if (c != ' ' && previous == ' ') {
            ++words;
        }
        previous = c;
    }
    return words;
}

bool decode_bech32_key(const char *text, std::string_view prefix, unsigned char *key32) noexcept {
    std::size_t decoded_len = 0;
    return quorvel::bech32_decode(text, prefix, std::span<unsigned char>(key32, kKeyLength),
                                  decoded_len) == 1 &&
           decoded_len == kKeyLength;
}

}  // namespace

int nostr_detect_input_type(const char *input) {
    if (input == nullptr || *input == '\0') {
        return NOSTR_INPUT_UNKNOWN;
    }
    const std::string_view text(input);
    if (std::ranges::any_of(kNsecStarts, [text](std::string_view start) {
            return text.size() > start.size() && text.starts_with(start);
        })) {
        return NOSTR_INPUT_NSEC;
    }
    if (text.size() == kHexKeyLength && std::ranges::all_of(text, is_hex_digit)) {
        return NOSTR_INPUT_HEX;
    }
    // A view rather than a copy: a mnemonic is a secret not worth duplicating.
    const std::size_t words = count_words(text.substr(0, kWordScanLimit));
    return words >= kMinMnemonicWords && words <= kMaxMnemonicWords ? NOSTR_INPUT_MNEMONIC
                                                                    : NOSTR_INPUT_UNKNOWN;
}

int nostr_decode_nsec(const char *input, unsigned char *private_key32) {
    if (input == nullptr || private_key32 == nullptr) {
        return NOSTR_ERROR_INVALID_INPUT;
    }
    switch (nostr_detect_input_type(input)) {
        case NOSTR_INPUT_HEX:
            if (!quorvel::hex_to_bytes(input, private_key32, kKeyLength)) {
                return NOSTR_ERROR_INVALID_INPUT;
            }
            break;
        case NOSTR_INPUT_NSEC:
            if (!decode_bech32_key(input, "nsec", private_key32)) {
                return NOSTR_ERROR_INVALID_INPUT;
            }
            break;
        default:
            return NOSTR_ERROR_INVALID_INPUT;
    }
    // Also fails while the library is stopped, whatever the key.
    return quorvel::private_key_valid(private_key32) ? NOSTR_SUCCESS : NOSTR_ERROR_CRYPTO_FAILED;
}

int nostr_decode_npub(const char *input, unsigned char *public_key32) {
    if (input == nullptr || public_key32 == nullptr) {
        return -1;
    }
    if (nostr_detect_input_type(input) == NOSTR_INPUT_HEX) {
        return quorvel::hex_to_bytes(input, public_key32, kKeyLength) ? 0 : -1;
    }
    // The decoder's prefix match already demands the leading "npub1" or "NPUB1".
    return decode_bech32_key(input, "npub", public_key32) ? 0 : -1;
}

int nostr_key_to_bech32(const unsigned char *key32, const char *prefix, char *output) {
    if (key32 == nullptr || prefix == nullptr || output == nullptr) {
        return NOSTR_ERROR_INVALID_INPUT;
    }
    const std::string_view prefix_text(prefix);
    if (!quorvel::bech32_encodable_prefix(prefix_text)) {
        return NOSTR_ERROR_CRYPTO_FAILED;
    }
    quorvel::bech32_encode(prefix_text, std::span(key32, kKeyLength), output);
    return NOSTR_SUCCESS;
}

int nostr_bech32_check(const char *text) {
    if (text == nullptr) {
        return NOSTR_ERROR_INVALID_INPUT;
    }
    // strnlen: a huge text is refused without being walked to its end.
    const std::size_t length = strnlen(text, NOSTR_NIP19_MAX_TEXT + 1);
    // Room for the most any text of that length holds; it may be an nsec's key.
    quorvel::SecretArray<NOSTR_NIP19_MAX_TEXT * 5 / 8> bytes;
    std::string_view prefix;
    std::size_t size = 0;
    switch (quorvel::bech32_decode_text({text, length}, NOSTR_NIP19_MAX_TEXT, prefix, bytes.span(),
                                        size)) {
        case quorvel::Bech32Read::decoded:
            return NOSTR_SUCCESS;
        case quorvel::Bech32Read::bad_checksum:
            return NOSTR_ERROR_NIP19_CHECKSUM;
        case quorvel::Bech32Read::not_bech32:
            break;
    }
    return NOSTR_ERROR_INVALID_INPUT;
}
