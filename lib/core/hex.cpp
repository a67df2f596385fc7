#include "core/hex.h"

#include <quorvel.h>

#include <array>
#include <cstddef>
#include <cstring>

#include "internal/alphabet_index.h"

namespace {

constexpr char kLowerHexDigits[] = "0123456789abcdef";
constexpr unsigned char kNotHexDigit = 0xFF;

constexpr auto kHexDigitValues = quorvel::make_alphabet_index<256>(kLowerHexDigits, kNotHexDigit);

constexpr unsigned char hex_digit_value(char c) {
    return kHexDigitValues[static_cast<unsigned char>(c)];
}

}  // namespace

namespace quorvel {

void bytes_to_hex(const unsigned char *bytes, std::size_t len, char *hex) noexcept {
    for (std::size_t i = 0; i < len; ++i) {
        hex[2 * i] = kLowerHexDigits[bytes[i] >> 4];
        hex[2 * i + 1] = kLowerHexDigits[bytes[i] & 0x0F];
    }
    hex[2 * len] = '\0';
}

bool hex_to_bytes(const char *hex, unsigned char *bytes, std::size_t len) noexcept {
    // Divide rather than multiply: 2 * len could wrap.
    const std::size_t text_len = std::strlen(hex);
    if (text_len % 2 != 0 || text_len / 2 != len) {
        return false;
    }
    // Only two true hex digits make a byte: a sign, a space or a lone digit
    // before another character is rejected, unlike a scanf-style read.
    for (std::size_t i = 0; i < len; ++i) {
        const unsigned char high = hex_digit_value(hex[2 * i]);
        const unsigned char low = hex_digit_value(hex[2 * i + 1]);
        if (high == kNotHexDigit || low == kNotHexDigit) {
            return false;
        }
        bytes[i] = static_cast<unsigned char>((high << 4) | low);
    }
    return true;
}

}  // namespace quorvel

void nostr_bytes_to_hex(const unsigned char *bytes, size_t len, char *hex) {
    quorvel::bytes_to_hex(bytes, len, hex);
}

int nostr_hex_to_bytes(const char *hex, unsigned char *bytes, size_t len) {
    return hex != nullptr && bytes != nullptr && quorvel::hex_to_bytes(hex, bytes, len) ? 0 : -1;
}
