#include <quorvel.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <utility>

#include "core/debug_log.h"
#include "core/leading_zeros.h"
#include "core/pow_event.h"
#include "internal/cjson_owner.h"

namespace {

using quorvel::CjsonPtr;

constexpr std::uint64_t kMaxAttempts = 10000000;
constexpr std::uint64_t kProgressInterval = 10000;
constexpr int kDefaultTarget = 4;

using SearchEvent = quorvel::pow_event_fields;

bool is_nonce_tag(const cJSON *tag) {
    if (!cJSON_IsArray(tag) || cJSON_GetArraySize(tag) <= 1) {
        return false;
    }
    const cJSON *name = cJSON_GetArrayItem(tag, 0);
    return cJSON_IsString(name) && std::strcmp(name->valuestring, "nonce") == 0;
}

void remove_first_nonce_tag(cJSON *tags) {
    const int count = cJSON_GetArraySize(tags);
    for (int i = 0; i < count; ++i) {
        if (is_nonce_tag(cJSON_GetArrayItem(tags, i))) {
            cJSON_Delete(cJSON_DetachItemFromArray(tags, i));
            return;
        }
    }
}

CjsonPtr make_nonce_tag(std::uint64_t nonce, int target) {
    CjsonPtr tag(cJSON_CreateArray());
    if (!tag) {
        return nullptr;
    }
    std::array<char, 24> nonce_text{};
    std::array<char, 16> target_text{};
    std::snprintf(nonce_text.data(), nonce_text.size(), "%llu",
                  static_cast<unsigned long long>(nonce));
    std::snprintf(target_text.data(), target_text.size(), "%d", target);
    for (const char *text : std::array<const char *, 3>{"nonce", nonce_text.data(), target_text.data()}) {
        cJSON *item = cJSON_CreateString(text);
        if (item == nullptr || !cJSON_AddItemToArray(tag.get(), item)) {
            cJSON_Delete(item);
            return nullptr;
        }
    }
    return tag;
}

// The event's tags with the nonce tag of this attempt last.
int build_candidate_tags(const cJSON *tags, std::uint64_t nonce, int target, CjsonPtr &out) {
    CjsonPtr copy(cJSON_Duplicate(tags, true));
    if (!copy) {
        return NOSTR_ERROR_MEMORY_FAILED;
    }
    remove_first_nonce_tag(copy.get());
    CjsonPtr tag = make_nonce_tag(nonce, target);
    if (!tag || !cJSON_AddItemToArray(copy.get(), tag.get())) {
        return NOSTR_ERROR_CRYPTO_FAILED;
    }
    tag.release();
    out = std::move(copy);
    return NOSTR_SUCCESS;
}

struct Attempt {
    CjsonPtr candidate;
    int difficulty = 0;
};

int sign_candidate(const SearchEvent &search, const unsigned char *private_key, int target,
                   std::uint64_t nonce, time_t created_at, Attempt &attempt) {
    CjsonPtr tags;
    if (int status = build_candidate_tags(search.tags, nonce, target, tags);
        status != NOSTR_SUCCESS) {
        return status;
    }
    attempt.candidate.reset(nostr_create_and_sign_event(search.kind, search.content, tags.get(),
                                                        private_key, created_at));
    if (!attempt.candidate) {
        return NOSTR_ERROR_CRYPTO_FAILED;
    }
    const char *id_hex = cJSON_GetStringValue(cJSON_GetObjectItem(attempt.candidate.get(), "id"));
    std::array<unsigned char, 32> id{};
    if (id_hex == nullptr || nostr_hex_to_bytes(id_hex, id.data(), id.size()) != 0) {
        return NOSTR_ERROR_CRYPTO_FAILED;
    }
    attempt.difficulty = quorvel::count_leading_zero_bits(id);
    return NOSTR_SUCCESS;
}

// Moves the winner's id, sig, tags and created_at to the end of the event.
// The copies are made first, so a failure leaves the event as it was.
int rewrite_event(cJSON *event, const cJSON *candidate) {
    static constexpr std::array<const char *, 4> kMembers = {"id", "sig", "tags", "created_at"};
    std::array<CjsonPtr, kMembers.size()> copies;
    for (std::size_t i = 0; i < kMembers.size(); ++i) {
        const cJSON *member = cJSON_GetObjectItem(candidate, kMembers[i]);
        if (member != nullptr) {
            copies[i].reset(cJSON_Duplicate(member, true));
            if (!copies[i]) {
                return NOSTR_ERROR_MEMORY_FAILED;
            }
        }
    }
    for (const char *name : kMembers) {
        cJSON_DeleteItemFromObject(event, name);
    }
    for (std::size_t i = 0; i < kMembers.size(); ++i) {
        // Constant keys: appending allocates nothing, so it cannot fail halfway.
        if (copies[i] && cJSON_AddItemToObjectCS(event, kMembers[i], copies[i].get())) {
            copies[i].release();
        }
    }
    return NOSTR_SUCCESS;
}

}  // namespace

extern "C" int nostr_add_proof_of_work(cJSON *event, const unsigned char *private_key,
                                       int target_difficulty,
                                       nostr_pow_progress_callback progress_callback,
                                       void *user_data) {
    if (event == nullptr || private_key == nullptr) {
        return NOSTR_ERROR_INVALID_INPUT;
    }
    const int target = target_difficulty < 0 ? kDefaultTarget : target_difficulty;
    if (target == 0) {
        return NOSTR_SUCCESS;
    }
    SearchEvent search;
    if (quorvel::read_pow_event(event, search) != quorvel::pow_event_problem::none) {
        return NOSTR_ERROR_INVALID_INPUT;
    }
    int interval_best = 0;
    int overall_best = 0;
    time_t created_at = 0;
    for (std::uint64_t nonce = 0; nonce < kMaxAttempts; ++nonce) {
        if (nonce % kProgressInterval == 0) {
            created_at = std::time(nullptr);
            quorvel::debug_log::progress(nonce, interval_best, overall_best, target);
            interval_best = 0;
        }
        Attempt attempt;
        if (int status = sign_candidate(search, private_key, target, nonce, created_at, attempt);
            status != NOSTR_SUCCESS) {
            return status;
        }
        interval_best = std::max(interval_best, attempt.difficulty);
        overall_best = std::max(overall_best, attempt.difficulty);
        if (progress_callback != nullptr) {
            progress_callback(attempt.difficulty, nonce, user_data);
        }
        if (attempt.difficulty >= target) {
            quorvel::debug_log::success(attempt.difficulty, target, nonce, attempt.candidate.get());
            return rewrite_event(event, attempt.candidate.get());
        }
    }
    quorvel::debug_log::failure(static_cast<int>(kMaxAttempts));
    return NOSTR_ERROR_CRYPTO_FAILED;
}
