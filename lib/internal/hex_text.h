// Whether a text is exactly `bytes` bytes of hex, as NIP-01 writes ids, keys and signatures.
#pragma once

#include <algorithm>
#include <cstddef>
#include <string_view>

namespace quorvel {

// lower_only: ids and keys are compared as text, so only the lower-case form NIP-01 writes counts;
// a signature is only read as bytes, and common implementations take either case.
constexpr bool is_hex_text(std::string_view text, std::size_t bytes, bool lower_only) noexcept {
    return text.size() == 2 * bytes && std::all_of(text.begin(), text.end(), [&](char c) {
               return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') ||
                      (!lower_only && c >= 'A' && c <= 'F');
           });
}

}  // namespace quorvel
