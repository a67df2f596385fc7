// The search's entry points for a private key, whose signer signs the winner, or for a public
// key checked against the curve; each one-shot call prepares the search and runs one slice.
#include <quorvel.h>

#include <memory>
#include <new>
#include <span>
#include <string>
#include <utility>

#include "core/event_signing.h"
#include "core/hex.h"
#include "core/pow_search.h"
#include "nostr_crypto/signer.h"
#include "nostr_secp256k1/curve.h"

namespace {

// The signer made once: the template's pubkey and the winner's signature agree.
class SignedWinners final : public quorvel::WinnerMaker {
  public:
    explicit SignedWinners(const unsigned char *private_key32)
        : signer_(std::span<const unsigned char, 32>(private_key32, 32)) {}

    // Empty for an invalid key, or while the library is stopped.
    std::string pubkey_hex() const {
        return signer_ ? std::string(quorvel::public_key_hex(signer_).data()) : std::string();
    }

    quorvel::CjsonPtr make(const quorvel::PowEventFields &fields, quorvel::CjsonPtr tags,
                           time_t created_at) const override {
        return quorvel::sign_event(signer_, fields.kind, fields.content, std::move(tags),
                                   created_at);
    }

  private:
    const quorvel::Signer signer_;
};

// The pubkey and winners of a search for private_key32, else for public_key32.
struct SearchKey {
    std::string pubkey_hex;
    std::unique_ptr<const quorvel::WinnerMaker> winners;
};

SearchKey search_key(const unsigned char *private_key32, const unsigned char *public_key32) {
    if (private_key32 != nullptr) {
        std::string pubkey_hex;
        auto winners = quorvel::signed_winners(private_key32, pubkey_hex);
        return {std::move(pubkey_hex), std::move(winners)};
    }
    std::string pubkey_hex;
    if (nostr_secp256k1_xonly_pubkey point;
        quorvel::curve::xonly_pubkey_parse(point, public_key32)) {
        pubkey_hex.resize(2 * quorvel::kXonlyKeySize);
        quorvel::bytes_to_hex(public_key32, quorvel::kXonlyKeySize, pubkey_hex.data());
    }
    return {pubkey_hex, quorvel::unsigned_winners(pubkey_hex)};
}

// One slice over the options' nonces; on success the event takes the winner's members.
int search_once(cJSON *event, const unsigned char *private_key32, const unsigned char *public_key32,
                nostr_pow_options *options) noexcept {
    if (event == nullptr || options == nullptr) {
        return NOSTR_ERROR_INVALID_INPUT;
    }
    options->attempts = 0;
    options->nonce_base = 0;
    if (options->target_difficulty == 0) {
        return NOSTR_SUCCESS;
    }
    try {
        SearchKey key = search_key(private_key32, public_key32);
        std::unique_ptr<quorvel::PreparedSearch> prepared;
        if (int status = quorvel::PreparedSearch::prepare(
                event, key.pubkey_hex, std::move(key.winners), *options, prepared);
            status != NOSTR_SUCCESS) {
            return status;
        }
        quorvel::CjsonPtr winner;
        const int status = prepared->slice(*options, winner);
        if (status == NOSTR_SUCCESS) {
            quorvel::take_winner(event, winner.get());
        }
        return status;
    } catch (const std::bad_alloc &) {
        return NOSTR_ERROR_MEMORY_FAILED;
    }
}

int prepare_search(const cJSON *event, const unsigned char *private_key32,
                   const unsigned char *public_key32, const nostr_pow_options *options,
                   nostr_pow_search **search) noexcept {
    if (search == nullptr) {
        return NOSTR_ERROR_INVALID_INPUT;
    }
    *search = nullptr;
    if (event == nullptr || options == nullptr ||
        (private_key32 == nullptr && public_key32 == nullptr)) {
        return NOSTR_ERROR_INVALID_INPUT;
    }
    try {
        SearchKey key = search_key(private_key32, public_key32);
        return quorvel::new_pow_search(event, key.pubkey_hex, std::move(key.winners), *options,
                                       search);
    } catch (const std::bad_alloc &) {
        return NOSTR_ERROR_MEMORY_FAILED;
    }
}

}  // namespace

std::unique_ptr<quorvel::WinnerMaker> quorvel::signed_winners(const unsigned char *private_key32,
                                                              std::string &pubkey_hex) {
    auto winners = std::make_unique<SignedWinners>(private_key32);
    pubkey_hex = winners->pubkey_hex();
    return winners;
}

extern "C" int nostr_add_proof_of_work_with_options(cJSON *event, const unsigned char *private_key,
                                                    nostr_pow_options *options) {
    return private_key == nullptr ? NOSTR_ERROR_INVALID_INPUT
                                  : search_once(event, private_key, nullptr, options);
}

extern "C" int nostr_add_proof_of_work_for_pubkey(cJSON *event, const unsigned char *public_key32,
                                                  nostr_pow_options *options) {
    return public_key32 == nullptr ? NOSTR_ERROR_INVALID_INPUT
                                   : search_once(event, nullptr, public_key32, options);
}

extern "C" int nostr_add_proof_of_work(cJSON *event, const unsigned char *private_key,
                                       int target_difficulty,
                                       nostr_pow_progress_callback progress_callback,
                                       void *user_data) {
    // Value-initialized, so the options this older signature has no parameter for are zero or
    // null.
    nostr_pow_options options{};
    options.target_difficulty = target_difficulty;
    options.progress_callback = progress_callback;
    options.user_data = user_data;
    return nostr_add_proof_of_work_with_options(event, private_key, &options);
}

extern "C" int nostr_pow_search_prepare(const cJSON *event, const unsigned char *private_key32,
                                        const nostr_pow_options *options,
                                        nostr_pow_search **search) {
    return prepare_search(event, private_key32, nullptr, options, search);
}

extern "C" int nostr_pow_search_prepare_for_pubkey(const cJSON *event,
                                                   const unsigned char *public_key32,
                                                   const nostr_pow_options *options,
                                                   nostr_pow_search **search) {
    return prepare_search(event, nullptr, public_key32, options, search);
}
