#include "nostr_crypto/bech32.h"

#include <quorvel.h>

#include <algorithm>
#include <cstring>

#include "internal/secure.h"

namespace quorvel {

namespace {

constexpr char kSeparator = '1';
constexpr std::size_t kChecksumLength = 6;
constexpr std::uint32_t kFinalConstant = 1;
constexpr std::uint32_t kValueMask = 0x1F;
// Carried bits plus one new group never exceed 12 in either direction.
constexpr std::uint32_t kRegroupMask = 0xFFF;

constexpr std::array<std::uint32_t, 5> kGenerator = {0x3b6a57b2, 0x26508e6d, 0x1ea119fa, 0x3d4233dd,
                                                     0x2a1462b3};

void feed(std::uint32_t &state, std::uint32_t value) noexcept {
    state = bech32_polymod_step(state) ^ value;
}

unsigned char lower_ascii(char c) noexcept {
    const auto code = static_cast<unsigned char>(c);
    return code >= 'A' && code <= 'Z' ? static_cast<unsigned char>(code - 'A' + 'a') : code;
}

// The state after BIP-173's expanded prefix, taken in lower case: upper bits,
// a zero, lower bits.
std::uint32_t prefix_checksum(std::string_view prefix) noexcept {
    std::uint32_t state = 1;
    for (const char c : prefix) {
        feed(state, lower_ascii(c) >> 5);
    }
    feed(state, 0);
    for (const char c : prefix) {
        feed(state, lower_ascii(c) & kValueMask);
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

// BIP-173 allows only printable ASCII anywhere in a text.
bool is_text_char(char c) noexcept {
    const auto code = static_cast<unsigned char>(c);
    return code >= 33 && code <= 126;
}

bool is_lower_letter(char c) noexcept {
    return c >= 'a' && c <= 'z';
}

bool is_upper_letter(char c) noexcept {
    return c >= 'A' && c <= 'Z';
}

// Runs the data part, checksum included, on from the prefix's state.
bool checksum_holds(std::uint32_t state, std::string_view data) noexcept {
    for (const char c : data) {
        feed(state, char_value(c));
    }
    return state == kFinalConstant;
}

// Printable ASCII in one letter case, as BIP-173 allows a text to be.
bool is_one_case_text(std::string_view text) noexcept {
    return std::ranges::all_of(text, is_text_char) &&
           !(std::ranges::any_of(text, is_lower_letter) &&
             std::ranges::any_of(text, is_upper_letter));
}

bool equal_ignoring_case(std::string_view a, std::string_view b) noexcept {
    return std::ranges::equal(a, b,
                              [](char x, char y) { return lower_ascii(x) == lower_ascii(y); });
}

// Printable ASCII without upper case, so that a written text is lower case.
bool is_encodable_prefix_char(char c) noexcept {
    return is_text_char(c) && !is_upper_letter(c);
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

// The data part after `prefix` and its "1": 5-bit values, then the checksum.
Bech32Read read_data(std::string_view prefix, std::string_view data,
                     std::span<unsigned char> output, std::size_t &decoded_len) noexcept {
    if (data.size() < kChecksumLength || !std::ranges::all_of(data, is_data_char)) {
        return Bech32Read::not_bech32;
    }
    if (!checksum_holds(prefix_checksum(prefix), data)) {
        return Bech32Read::bad_checksum;
    }
    // Read straight from the text, so no data part is too long to hold.
    return regroup_to_bytes(data.substr(0, data.size() - kChecksumLength), output, decoded_len)
               ? Bech32Read::decoded
               : Bech32Read::not_bech32;
}

// The text being written and the checksum over what it holds so far.
struct TextWriter {
    std::uint32_t checksum;
    char *out;
};

TextWriter start_text(std::string_view prefix, char *output) noexcept {
    TextWriter text{prefix_checksum(prefix), std::copy(prefix.begin(), prefix.end(), output)};
    *text.out++ = kSeparator;
    return text;
}

void put_value(TextWriter &text, std::uint32_t value) noexcept {
    feed(text.checksum, value);
    *text.out++ = bech32_charset[value];
}

// Most significant bits first; the last group is padded with zeros.
void put_bytes(TextWriter &text, std::span<const unsigned char> bytes) noexcept {
    std::uint32_t bits = 0;
    unsigned bit_count = 0;
    for (const unsigned char byte : bytes) {
        bits = ((bits << 8) | byte) & kRegroupMask;
        bit_count += 8;
        while (bit_count >= 5) {
            bit_count -= 5;
            put_value(text, (bits >> bit_count) & kValueMask);
        }
    }
    if (bit_count != 0) {
        put_value(text, (bits << (5 - bit_count)) & kValueMask);
    }
}

void put_checksum(TextWriter &text) noexcept {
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
    if (!is_one_case_text(text) || text.size() <= prefix.size() ||
        !equal_ignoring_case(text.substr(0, prefix.size()), prefix) ||
        text[prefix.size()] != kSeparator) {
        return 0;
    }
    return read_data(text.substr(0, prefix.size()), text.substr(prefix.size() + 1), output,
                     decoded_len) == Bech32Read::decoded
               ? 1
               : 0;
}

Bech32Read bech32_decode_text(std::string_view text, std::size_t max_length,
                              std::string_view &prefix, std::span<unsigned char> output,
                              std::size_t &decoded_len) noexcept {
    if (text.size() > max_length || !is_one_case_text(text)) {
        return Bech32Read::not_bech32;
    }
    const std::size_t separator = text.rfind(kSeparator);
    if (separator == std::string_view::npos || separator == 0) {
        return Bech32Read::not_bech32;
    }
    const std::string_view own_prefix = text.substr(0, separator);
    const Bech32Read read = read_data(own_prefix, text.substr(separator + 1), output, decoded_len);
    if (read == Bech32Read::decoded) {
        prefix = own_prefix;
    }
    return read;
}

bool bech32_encodable_prefix(std::string_view prefix) noexcept {
    return std::ranges::all_of(prefix, is_encodable_prefix_char);
}

void bech32_encode(std::string_view prefix, std::span<const unsigned char> bytes,
                   char *output) noexcept {
    TextWriter text = start_text(prefix, output);
    put_bytes(text, bytes);
    put_checksum(text);
}

}  // namespace quorvel
