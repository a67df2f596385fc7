// base64 with the RFC 4648 standard alphabet and "=" padding. The decoder reads
// groups of four: padding is optional, and each of the last two characters of a
// group counts on its own unless it is "=".
#include "nostr_crypto/base64.h"

#include <quorvel.h>

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace {

// Both directions pass through a 24-bit group: three bytes from the top down, or four 6-bit values
// at shifts 18, 12, 6 and 0. The encoder indexes this string, and the decoder uses a table built
// from it at compile time, so the two stay in step. The encoder checks the output size before it
// writes; the decoder is given no size and relies on the caller's buffer being large enough. Both
// return 0 on failure and for empty input alike.
constexpr std::string_view kAlphabet =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr char kPad = '=';
constexpr std::int8_t kNotInAlphabet = -1;

constexpr std::array<std::int8_t, 256> make_decode_table() {
    std::array<std::int8_t, 256> table{};
    table.fill(kNotInAlphabet);
    for (std::size_t i = 0; i < kAlphabet.size(); ++i) {
        // The cast keeps the index from going negative where char is signed; sextet needs it for
        // the same reason.
        table[static_cast<unsigned char>(kAlphabet[i])] = static_cast<std::int8_t>(i);
    }
    return table;
}
constexpr std::array<std::int8_t, 256> kDecodeTable = make_decode_table();

std::int8_t sextet(char c) noexcept {
    return kDecodeTable[static_cast<unsigned char>(c)];
}

char alphabet_char(std::uint32_t group, int shift) noexcept {
    return kAlphabet[(group >> shift) & 0x3f];
}

// The character at index, or nothing past the end of the text.
std::optional<char> char_at(std::string_view text, std::size_t index) noexcept {
    return index < text.size() ? std::optional<char>(text[index]) : std::nullopt;
}

// One of the last two characters of a group: absent or "=" counts as nothing.
enum class Tail { absent, counted, invalid };

Tail classify_tail(std::optional<char> c, std::uint32_t &value) noexcept {
    // An absent character must add no bits to the group, so the value is cleared before any
    // return.
    value = 0;
    // "=" is tested before the lookup because the table marks it as outside the alphabet.
    if (!c.has_value() || *c == kPad) {
        return Tail::absent;
    }
    const std::int8_t decoded = sextet(*c);
    if (decoded == kNotInAlphabet) {
        return Tail::invalid;
    }
    value = static_cast<std::uint32_t>(decoded);
    return Tail::counted;
}

}  // namespace

size_t base64_encode(const unsigned char *data, size_t len, char *output, size_t output_size) {
    return data != nullptr && output != nullptr ? base64_encode_text(data, len, output, output_size)
                                                : 0;
}

std::size_t base64_encode_text(const unsigned char *data, std::size_t len, char *output,
                               std::size_t output_size) noexcept {
    const std::size_t groups = len / 3 + (len % 3 != 0 ? 1 : 0);
    if (groups > (SIZE_MAX - 1) / 4 || output_size < 4 * groups + 1) {
        return 0;
    }
    std::size_t written = 0;
    for (std::size_t offset = 0; offset < len; offset += 3) {
        const std::size_t remaining = len - offset;
        std::uint32_t group = static_cast<std::uint32_t>(data[offset]) << 16;
        if (remaining > 1) {
            group |= static_cast<std::uint32_t>(data[offset + 1]) << 8;
        }
        if (remaining > 2) {
            group |= data[offset + 2];
        }
        output[written++] = alphabet_char(group, 18);
        output[written++] = alphabet_char(group, 12);
        output[written++] = remaining > 1 ? alphabet_char(group, 6) : kPad;
        output[written++] = remaining > 2 ? alphabet_char(group, 0) : kPad;
    }
    output[written] = '\0';
    return written;
}

std::size_t base64_decode(const char *text, unsigned char *output) noexcept {
    if (text == nullptr || output == nullptr) {
        return 0;
    }
    const std::string_view input(text);
    std::size_t written = 0;
    for (std::size_t offset = 0; offset < input.size(); offset += 4) {
        // A missing second character is the terminator, which fails like any non-alphabet byte.
        const std::int8_t a = sextet(input[offset]);
        const std::int8_t b = sextet(char_at(input, offset + 1).value_or('\0'));
        // The first two characters carry the first byte, so "=" is refused here, as is a group of
        // a single character.
        if (a == kNotInAlphabet || b == kNotInAlphabet) {
            return 0;
        }
        std::uint32_t c = 0;
        std::uint32_t d = 0;
        const Tail third = classify_tail(char_at(input, offset + 2), c);
        const Tail fourth = classify_tail(char_at(input, offset + 3), d);
        if (third == Tail::invalid || fourth == Tail::invalid) {
            return 0;
        }
        // a and b are known to be non-negative by now; a -1 cast to unsigned would set every high
        // bit.
        const std::uint32_t group =
            static_cast<std::uint32_t>(a) << 18 | static_cast<std::uint32_t>(b) << 12 | c << 6 | d;
        output[written++] = static_cast<unsigned char>(group >> 16);
        // "TWE" has no fourth character: its group is 0x4d6100, and only 0x4d and 0x61 are
        // written.
        if (third == Tail::counted) {
            output[written++] = static_cast<unsigned char>(group >> 8);
        }
        if (fourth == Tail::counted) {
            output[written++] = static_cast<unsigned char>(group);
        }
    }
    // No NUL is appended, so this count is the only record of where the decoded bytes end.
    return written;
}
