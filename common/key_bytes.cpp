#include "key_bytes.h"

#include <algorithm>
#include <cctype>

namespace quorvel::cli {

std::optional<nostr_secp256k1_xonly_pubkey> xonly_point(const unsigned char *x32) noexcept {
    nostr_secp256k1_xonly_pubkey point;
    if (nostr_secp256k1_xonly_pubkey_parse(&point, x32) != 1) {
        return std::nullopt;
    }
    return point;
}

std::string_view without_nostr_scheme(std::string_view text) noexcept {
    constexpr std::string_view kScheme = "nostr:";
    const bool has_scheme =
        text.size() > kScheme.size() &&
        std::ranges::equal(text.substr(0, kScheme.size()), kScheme, [](char a, char b) {
            return std::tolower(static_cast<unsigned char>(a)) == b;
        });
    return has_scheme ? text.substr(kScheme.size()) : text;
}

}  // namespace quorvel::cli
