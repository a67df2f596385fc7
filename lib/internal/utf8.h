// Well-formed UTF-8 (RFC 3629), as JSON text must be.
#pragma once

#include <algorithm>
#include <iterator>
#include <cstddef>
#include <string_view>

namespace quorvel {

namespace utf8_detail {

// For each range of lead bytes, the range its second byte must fall in (which
// rules out overlong forms, surrogates and what lies above U+10FFFF); every
// later byte is a plain continuation byte.
struct LeadRange {
    unsigned char first, last;
    unsigned char second_min, second_max;
    std::size_t length;
};

inline constexpr LeadRange kLeadRanges[] = {
    {0xC2, 0xDF, 0x80, 0xBF, 2}, {0xE0, 0xE0, 0xA0, 0xBF, 3}, {0xE1, 0xEC, 0x80, 0xBF, 3},
    {0xED, 0xED, 0x80, 0x9F, 3}, {0xEE, 0xEF, 0x80, 0xBF, 3}, {0xF0, 0xF0, 0x90, 0xBF, 4},
    {0xF1, 0xF3, 0x80, 0xBF, 4}, {0xF4, 0xF4, 0x80, 0x8F, 4},
};

constexpr bool in_range(unsigned char byte, unsigned char min, unsigned char max) noexcept {
    return byte >= min && byte <= max;
}

}  // namespace utf8_detail

// The length of the well-formed sequence that text begins with, or 0 when it
// begins with none: an overlong form, an encoded surrogate, a code point
// above U+10FFFF, a sequence cut short or a stray continuation byte.
constexpr std::size_t utf8_sequence_length(std::string_view text) noexcept {
    using namespace utf8_detail;
    if (text.empty()) {
        return 0;
    }
    const auto byte = [&text](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    if (byte(0) < 0x80) {
        return 1;
    }
    // Not std::ranges: the WebAssembly build's library has no ranges algorithms yet.
    const auto *range = std::find_if(
        std::begin(kLeadRanges), std::end(kLeadRanges),
        [lead = byte(0)](const LeadRange &r) { return in_range(lead, r.first, r.last); });
    if (range == std::end(kLeadRanges) || text.size() < range->length ||
        !in_range(byte(1), range->second_min, range->second_max)) {
        return 0;
    }
    for (std::size_t i = 2; i < range->length; ++i) {
        if (!in_range(byte(i), 0x80, 0xBF)) {
            return 0;
        }
    }
    return range->length;
}

constexpr bool is_valid_utf8(std::string_view text) noexcept {
    while (!text.empty()) {
        const std::size_t length = utf8_sequence_length(text);
        if (length == 0) {
            return false;
        }
        text.remove_prefix(length);
    }
    return true;
}

}  // namespace quorvel
