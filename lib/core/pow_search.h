// The NIP-13 search behind the public entry points, for whichever key finishes the winner: a
// signer's, or a public key's left for its holder to sign.
#pragma once

#include <quorvel.h>

#include <ctime>

#include "core/pow_event.h"
#include "internal/cjson_owner.h"

namespace quorvel {

// The finished candidate of the winning nonce, tags taken over; null when it cannot be made.
using CandidateMaker = CjsonPtr (*)(const void *maker, const PowEventFields &fields, CjsonPtr tags,
                                    time_t created_at);

struct SearchKey {
    // The template's pubkey; null for a key that cannot be used: every search with it fails.
    const char *pubkey_hex = nullptr;
    CandidateMaker make_candidate = nullptr;
    const void *maker = nullptr;  // handed to make_candidate
};

// nostr_add_proof_of_work_with_options for any key.
int search_event(cJSON *event, const SearchKey &key, nostr_pow_options *options);

// A CandidateMaker whose maker is a Signer: the candidate signed with it.
CjsonPtr make_signed_candidate(const void *signer, const PowEventFields &fields, CjsonPtr tags,
                               time_t created_at);

// A CandidateMaker whose maker is the pubkey text: the candidate unsigned, its id computed.
CjsonPtr make_unsigned_candidate(const void *pubkey_hex, const PowEventFields &fields,
                                 CjsonPtr tags, time_t created_at);

}  // namespace quorvel
