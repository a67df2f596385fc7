// The search for JavaScript: each instance holds one event, prepares its search once (through
// the public interface) and searches it in slices of nonces, so that a worker can report between
// them. No key is here: the events come out unsigned.
#include <cjson/cJSON.h>
#include <quorvel.h>

#include <cstdint>
#include <memory>

#include "internal/cjson_owner.h"
#include "internal/hex_text.h"

namespace {

constexpr int kNotFound = -2;

struct SearchDeleter {
    void operator()(nostr_pow_search *search) const noexcept { nostr_pow_search_free(search); }
};

struct Instance {
    quorvel::CjsonPtr event;
    // Prepared by the first slice for its target, created_at rule and shard count, which the
    // later ones keep.
    std::unique_ptr<nostr_pow_search, SearchDeleter> search;
    int target = 0;
    int keep_created_at = 0;
    std::uint64_t shard_count = 0;
    quorvel::CjsonText result;
    const char *error = nullptr;
    std::uint64_t attempts = 0;
    int best = 0;
};

Instance instance;

int fail(int status, const char *text) {
    instance.error = text;
    return status;
}

const char *pubkey_problem(const cJSON *event) {
    const char *pubkey = cJSON_GetStringValue(cJSON_GetObjectItemCaseSensitive(event, "pubkey"));
    return pubkey == nullptr || !quorvel::is_hex_text(pubkey, 32, true)
               ? "pubkey must be 64 lower-case hexadecimal digits"
               : nullptr;
}

// The search for this target, created_at rule and shard count, prepared when it is not yet;
// the status.
int prepare_search(int target, int keep_created_at, std::uint64_t shard_count) {
    if (instance.search && instance.target == target &&
        instance.keep_created_at == keep_created_at && instance.shard_count == shard_count) {
        return NOSTR_SUCCESS;
    }
    instance.search.reset();
    nostr_pow_options options{};
    options.target_difficulty = target;
    options.keep_created_at = keep_created_at;
    // Every slice of one search has the same base, a multiple of shard_count, so the callers'
    // slices stay apart and a shard's nonces at its remainder.
    options.nonce_placement = shard_count;
    nostr_pow_search *search = nullptr;
    const int status = nostr_pow_search_prepare_unsigned(instance.event.get(), &options, &search);
    instance.search.reset(search);
    instance.target = target;
    instance.keep_created_at = keep_created_at;
    instance.shard_count = shard_count;
    return status;
}

// The mined event is in instance.result, unless memory ran out printing it.
int finish() {
    instance.search.reset();
    instance.event.reset();
    return instance.result
               ? NOSTR_SUCCESS
               : fail(NOSTR_ERROR_MEMORY_FAILED, nostr_strerror(NOSTR_ERROR_MEMORY_FAILED));
}

}  // namespace

#ifdef __wasm__
#define QUORVEL_WASM_EXPORT(name) extern "C" __attribute__((export_name(#name)))
#else
// Built natively for its fuzz target.
#define QUORVEL_WASM_EXPORT(name) extern "C"
#endif

// Takes the event (JSON text) for the searches that follow; null, or why it cannot be mined.
QUORVEL_WASM_EXPORT(quorvel_pow_prepare) const char *quorvel_pow_prepare(const char *json) {
    instance = Instance{};
    quorvel::CjsonPtr event(cJSON_Parse(json));
    // JSON.stringify writes every string it is given, and a lone surrogate as an escape that
    // no UTF-8 text can hold.
    if (!event) {
        return "The event holds a lone UTF-16 surrogate, which UTF-8 cannot carry, or memory ran "
               "out";
    }
    // The clock gives the created_at unless it is kept.
    if (cJSON_IsObject(event.get()) && !cJSON_HasObjectItem(event.get(), "created_at") &&
        cJSON_AddNumberToObject(event.get(), "created_at", 0) == nullptr) {
        return "Memory ran out";
    }
    if (const char *problem = nostr_pow_event_problem(event.get())) {
        return problem;
    }
    if (const char *problem = pubkey_problem(event.get())) {
        return problem;
    }
    instance.event = std::move(event);
    return nullptr;
}

// Searches the nonces start, start + step, ... for at most max_attempts attempts: 0 with the
// mined event in quorvel_pow_result(), -2 when none of them meets the target, or the status.
// The nonces are offset by a multiple of shard_count, so that a shard's stay at its remainder.
QUORVEL_WASM_EXPORT(quorvel_pow_search)
int quorvel_pow_search(int target, std::uint64_t start, std::uint64_t step,
                       std::uint64_t max_attempts, int keep_created_at, std::uint64_t shard_count) {
    instance.result.reset();
    if (!instance.event) {
        return fail(NOSTR_ERROR_INVALID_INPUT, "No event was prepared");
    }
    instance.best = 0;
    instance.attempts = 0;
    if (target == 0) {
        instance.result.reset(cJSON_PrintUnformatted(instance.event.get()));
        return finish();
    }
    int status = prepare_search(target, keep_created_at, shard_count);
    nostr_pow_options options{};
    options.start_nonce = start;
    options.nonce_step = step;
    options.max_attempts = max_attempts;
    options.best_seen = &instance.best;
    options.log_path = "";
    cJSON *winner = nullptr;
    if (status == NOSTR_SUCCESS) {
        status = nostr_pow_search_slice(instance.search.get(), &options, &winner);
        instance.attempts = options.attempts;
    }
    if (status == NOSTR_SUCCESS) {
        nostr_pow_take_winner(instance.event.get(), winner);
        instance.result.reset(cJSON_PrintUnformatted(instance.event.get()));
        return finish();
    }
    if (status == NOSTR_ERROR_INVALID_INPUT && keep_created_at != 0) {
        return fail(status, "keepCreatedAt needs a created_at that is a whole number of seconds");
    }
    if (status == NOSTR_ERROR_CRYPTO_FAILED && options.attempts == max_attempts) {
        return kNotFound;
    }
    return fail(status, nostr_strerror(status));
}

QUORVEL_WASM_EXPORT(quorvel_pow_result) const char *quorvel_pow_result() {
    return instance.result.get();
}

QUORVEL_WASM_EXPORT(quorvel_pow_error) const char *quorvel_pow_error() {
    return instance.error != nullptr ? instance.error : "";
}

QUORVEL_WASM_EXPORT(quorvel_pow_attempts) std::uint64_t quorvel_pow_attempts() {
    return instance.attempts;
}

QUORVEL_WASM_EXPORT(quorvel_pow_best) int quorvel_pow_best() {
    return instance.best;
}

QUORVEL_WASM_EXPORT(quorvel_pow_engine) const char *quorvel_pow_engine() {
    return nostr_search_engine_name();
}
