#include "core/utf8.h"

namespace quorvel {
namespace {

bool is_continuation(unsigned char byte) noexcept {
    return (byte & 0xC0) == 0x80;
}

// The length of the sequence that starts with lead and the range its second
// byte must fall in (which rules out overlong forms, surrogates and values
// above U+10FFFF); 0 for a byte that cannot start one.
struct sequence_rule {
    unsigned length;
    unsigned char second_min;
    unsigned char second_max;
};

constexpr sequence_rule rule_for(unsigned char lead) noexcept {
    if (lead < 0x80)
        return {1, 0, 0};
    if (lead < 0xC2)
        return {0, 0, 0};
    if (lead < 0xE0)
        return {2, 0x80, 0xBF};
    if (lead == 0xE0)
        return {3, 0xA0, 0xBF};
    if (lead == 0xED)
        return {3, 0x80, 0x9F};
    if (lead < 0xF0)
        return {3, 0x80, 0xBF};
    if (lead == 0xF0)
        return {4, 0x90, 0xBF};
    if (lead < 0xF4)
        return {4, 0x80, 0xBF};
    if (lead == 0xF4)
        return {4, 0x80, 0x8F};
    return {0, 0, 0};
}

}  // namespace

bool is_valid_utf8(std::string_view text) noexcept {
    const auto *bytes = reinterpret_cast<const unsigned char *>(text.data());
    const std::size_t size = text.size();
    for (std::size_t i = 0; i < size;) {
        const sequence_rule rule = rule_for(bytes[i]);
        if (rule.length == 0 || size - i < rule.length) {
            return false;
        }
        if (rule.length > 1) {
            const unsigned char second = bytes[i + 1];
            if (second < rule.second_min || second > rule.second_max) {
                return false;
            }
            for (std::size_t k = 2; k < rule.length; ++k) {
                if (!is_continuation(bytes[i + k])) {
                    return false;
                }
            }
        }
        i += rule.length;
    }
    return true;
}

}  // namespace quorvel
