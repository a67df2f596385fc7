// The public entry points of the search: with a private key, whose signer signs the winner, or
// with a public key alone.
#include <quorvel.h>

#include <span>
#include <utility>

#include "core/event_signing.h"
#include "core/pow_search.h"

namespace quorvel {

CjsonPtr make_signed_candidate(const void *signer, const PowEventFields &fields, CjsonPtr tags,
                               time_t created_at) {
    return sign_event(*static_cast<const Signer *>(signer), fields.kind, fields.content,
                      std::move(tags), created_at);
}

}  // namespace quorvel

extern "C" int nostr_add_proof_of_work_with_options(cJSON *event, const unsigned char *private_key,
                                                    nostr_pow_options *options) {
    if (private_key == nullptr) {
        return NOSTR_ERROR_INVALID_INPUT;
    }
    // Made once: the template's pubkey and the winner's signature agree.
    const quorvel::Signer signer(std::span<const unsigned char, 32>(private_key, 32));
    const quorvel::PublicKeyHex pubkey_hex = quorvel::public_key_hex(signer);
    const quorvel::SearchKey key{signer ? pubkey_hex.data() : nullptr,
                                 quorvel::make_signed_candidate, &signer};
    return quorvel::search_event(event, key, options);
}

extern "C" int nostr_add_proof_of_work_for_pubkey(cJSON *event, const unsigned char *public_key32,
                                                  nostr_pow_options *options) {
    if (public_key32 == nullptr) {
        return NOSTR_ERROR_INVALID_INPUT;
    }
    nostr_secp256k1_xonly_pubkey point;
    const bool on_curve = nostr_secp256k1_xonly_pubkey_parse(&point, public_key32) == 1;
    quorvel::PublicKeyHex pubkey_hex{};
    nostr_bytes_to_hex(public_key32, 32, pubkey_hex.data());
    const char *usable = on_curve ? pubkey_hex.data() : nullptr;
    return quorvel::search_event(event, {usable, quorvel::make_unsigned_candidate, usable},
                                 options);
}

extern "C" int nostr_add_proof_of_work(cJSON *event, const unsigned char *private_key,
                                       int target_difficulty,
                                       nostr_pow_progress_callback progress_callback,
                                       void *user_data) {
    nostr_pow_options options{};
    options.target_difficulty = target_difficulty;
    options.progress_callback = progress_callback;
    options.user_data = user_data;
    return nostr_add_proof_of_work_with_options(event, private_key, &options);
}
