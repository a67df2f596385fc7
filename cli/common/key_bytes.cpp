#include "key_bytes.h"

namespace quorvel::cli {

std::optional<nostr_secp256k1_xonly_pubkey> xonly_point(const unsigned char *x32) noexcept {
    nostr_secp256k1_xonly_pubkey point;
    if (nostr_secp256k1_xonly_pubkey_parse(&point, x32) != 1) {
        return std::nullopt;
    }
    return point;
}

}  // namespace quorvel::cli
