#include "core/bech32.h"

#include <quorvel.h>

#include <algorithm>

namespace quorvel {

namespace {

constexpr char kSeparator = '1';
constexpr std::size_t kChecksumLength = 6;
constexpr std::uint32_t kFinalConstant = 1;
constexpr std::uint32_t kValueMask = 0x1F;
// Carried bits plus one new group never exceed 12 in either direction.
constexpr std::uint32_t kRegroupMask = 0xFFF;
constexpr std::size_t kKeyLength = 32;

constexpr std::array<std::uint32_t, 5> kGenerator = {0x3b6a57b2, 0x26508e6d, 0x1ea119fa, 0x3d4233dd,
                                                     0x2a1462b3};

void feed(std::uint32_t &state, std::uint32_t value) noexcept {
    state = bech32_polymod_step(state) ^ value;
}

// The state after BIP-173's expanded prefix: upper bits, a zero, lower bits.
std::uint32_t prefix_checksum(std::string_view prefix) noexcept {
    std::uint32_t state = 1;
    for (const char c : prefix) {
        feed(state, static_cast<unsigned char>(c) >> 5);
    }
    feed(state, 0);
    for (const char c : prefix) {
        feed(state, static_cast<unsigned char>(c) & kValueMask);
    }
    return state;
}

unsigned char char_value(char c) noexcept {
    const auto code = static_cast<unsigned char>(c);
    return code < bech32_charset_rev.size() ? bech32_charset_rev[code] : bech32_invalid_char;
}

bool is_data_char(char c) noexcept {
    return char_value(c) != bech32_invalid_char;
}

// Printable ASCII without upper case, so that a written text is lower case.
bool is_encodable_prefix_char(char c) noexcept {
    const auto code = static_cast<unsigned char>(c);
    return code >= 33 && code <= 126 && !(code >= 'A' && code <= 'Z');
}

// 5-bit groups to bytes without padding: a leftover of 5 or more bits, or
// non-zero leftover bits, mean the text was not written from whole bytes.
bool regroup_to_bytes(std::string_view data, std::span<unsigned char> output,
                      std::size_t &decoded_len) noexcept {
    std::uint32_t bits = 0;
    unsigned bit_count = 0;
    std::size_t written = 0;
    for (const char c : data) {
        bits = ((bits << 5) | char_value(c)) & kRegroupMask;
        bit_count += 5;
        if (bit_count >= 8) {
            bit_count -= 8;
            if (written == output.size()) {
                return false;
            }
            output[written++] = static_cast<unsigned char>(bits >> bit_count);
        }
    }
    if (bit_count >= 5 || (bits & ((1U << bit_count) - 1)) != 0) {
        return false;
    }
    decoded_len = written;
    return true;
}

// The text being written and the checksum over what it holds so far.
struct KeyText {
    std::uint32_t checksum;
    char *out;
};

KeyText start_key_text(std::string_view prefix, char *output) noexcept {
    KeyText text{prefix_checksum(prefix), std::copy(prefix.begin(), prefix.end(), output)};
    *text.out++ = kSeparator;
    return text;
}

void put_value(KeyText &text, std::uint32_t value) noexcept {
    feed(text.checksum, value);
    *text.out++ = bech32_charset[value];
}

// Most significant bits first; 256 bits leave one over, padded with zeros.
void put_key(KeyText &text, std::span<const unsigned char, kKeyLength> key) noexcept {
    std::uint32_t bits = 0;
    unsigned bit_count = 0;
    for (const unsigned char byte : key) {
        bits = ((bits << 8) | byte) & kRegroupMask;
        bit_count += 8;
        while (bit_count >= 5) {
            bit_count -= 5;
            put_value(text, (bits >> bit_count) & kValueMask);
        }
    }
    put_value(text, (bits << (5 - bit_count)) & kValueMask);
}

void put_checksum(KeyText &text) noexcept {
    for (std::size_t i = 0; i < kChecksumLength; ++i) {
        feed(text.checksum, 0);
    }
    const std::uint32_t checksum = text.checksum ^ kFinalConstant;
    for (std::size_t i = 0; i < kChecksumLength; ++i) {
        const auto shift = static_cast<std::uint32_t>(5 * (kChecksumLength - 1 - i));
        *text.out++ = bech32_charset[(checksum >> shift) & kValueMask];
    }
    *text.out = '\0';
}

}  // namespace

std::uint32_t bech32_polymod_step(std::uint32_t state) noexcept {
    const std::uint32_t top = state >> 25;
    std::uint32_t next = (state & 0x1FFFFFF) << 5;
    for (std::size_t i = 0; i < kGenerator.size(); ++i) {
        if (((top >> i) & 1) != 0) {
            next ^= kGenerator[i];
        }
    }
    return next;
}

int bech32_decode(std::string_view text, std::string_view prefix, std::span<unsigned char> output,
                  std::size_t &decoded_len) noexcept {
    if (text.size() < prefix.size() + 1 + kChecksumLength) {
        return 0;
    }
    if (!text.starts_with(prefix) || text[prefix.size()] != kSeparator) {
        return 0;
    }
    const std::string_view data = text.substr(prefix.size() + 1);
    if (!std::ranges::all_of(data, is_data_char)) {
        return 0;
    }
    std::uint32_t state = prefix_checksum(prefix);
    for (const char c : data) {
        feed(state, char_value(c));
    }
    if (state != kFinalConstant) {
        return 0;
    }
    // Read straight from the text, so no data part is too long to hold.
    const std::string_view payload = data.substr(0, data.size() - kChecksumLength);
    return regroup_to_bytes(payload, output, decoded_len) ? 1 : 0;
}

}  // namespace quorvel

int nostr_key_to_bech32(const unsigned char *key32, const char *prefix, char *output) {
    if (key32 == nullptr || prefix == nullptr || output == nullptr) {
        return NOSTR_ERROR_INVALID_INPUT;
    }
    const std::string_view prefix_text(prefix);
    if (!std::ranges::all_of(prefix_text, quorvel::is_encodable_prefix_char)) {
        return NOSTR_ERROR_CRYPTO_FAILED;
    }
    quorvel::KeyText text = quorvel::start_key_text(prefix_text, output);
    quorvel::put_key(
        text, std::span<const unsigned char, quorvel::kKeyLength>(key32, quorvel::kKeyLength));
    quorvel::put_checksum(text);
    return NOSTR_SUCCESS;
}
