// The prepared search as the public interface hands it out, for any key; the entry points that
// need the curve are in pow.cpp, so that this builds without it (web/).
#include <quorvel.h>

#include <memory>
#include <new>
#include <string>
#include <utility>

#include "core/pow_search.h"
#include "internal/hex_text.h"

struct nostr_pow_search {
    std::unique_ptr<quorvel::PreparedSearch> prepared;
};

namespace quorvel {

int new_pow_search(const cJSON *event, const std::string &pubkey_hex,
                   std::unique_ptr<const WinnerMaker> winners, const nostr_pow_options &options,
                   nostr_pow_search **search) noexcept {
    *search = nullptr;
    try {
        auto made = std::make_unique<nostr_pow_search>();
        const int status =
            PreparedSearch::prepare(event, pubkey_hex, std::move(winners), options, made->prepared);
        if (status == NOSTR_SUCCESS) {
            *search = made.release();
        }
        return status;
    } catch (const std::bad_alloc &) {
        return NOSTR_ERROR_MEMORY_FAILED;
    }
}

}  // namespace quorvel

extern "C" int nostr_pow_search_prepare_unsigned(const cJSON *event,
                                                 const nostr_pow_options *options,
                                                 nostr_pow_search **search) {
    if (search == nullptr) {
        return NOSTR_ERROR_INVALID_INPUT;
    }
    *search = nullptr;
    const char *pubkey = cJSON_GetStringValue(cJSON_GetObjectItemCaseSensitive(event, "pubkey"));
    if (options == nullptr || pubkey == nullptr || !quorvel::is_hex_text(pubkey, 32, true)) {
        return NOSTR_ERROR_INVALID_INPUT;
    }
    try {
        return quorvel::new_pow_search(event, pubkey, quorvel::unsigned_winners(pubkey), *options,
                                       search);
    } catch (const std::bad_alloc &) {
        return NOSTR_ERROR_MEMORY_FAILED;
    }
}

extern "C" int nostr_pow_search_slice(const nostr_pow_search *search, nostr_pow_options *options,
                                      cJSON **winner) {
    if (winner != nullptr) {
        *winner = nullptr;
    }
    if (search == nullptr || options == nullptr || winner == nullptr) {
        return NOSTR_ERROR_INVALID_INPUT;
    }
    quorvel::CjsonPtr found;
    const int status = search->prepared->slice(*options, found);
    *winner = found.release();
    return status;
}

extern "C" void nostr_pow_take_winner(cJSON *event, cJSON *winner) {
    if (event != nullptr && winner != nullptr) {
        quorvel::take_winner(event, winner);
        cJSON_Delete(winner);
    }
}

extern "C" void nostr_pow_search_free(nostr_pow_search *search) {
    delete search;
}
