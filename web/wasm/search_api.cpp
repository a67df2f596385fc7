// The search for JavaScript: each instance holds one event and searches it in slices of nonces,
// so that a worker can report between them. No key is here: the events come out unsigned.
#include <cjson/cJSON.h>
#include <quorvel.h>

#include <cstdint>
#include <string>

#include "core/pow_search.h"
#include "internal/cjson_owner.h"
#include "internal/hex_text.h"

namespace {

constexpr int kNotFound = -2;

struct Instance {
    quorvel::CjsonPtr event;
    std::string pubkey;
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

const char *read_pubkey(const cJSON *event) {
    const char *pubkey = cJSON_GetStringValue(cJSON_GetObjectItemCaseSensitive(event, "pubkey"));
    if (pubkey == nullptr || !quorvel::is_hex_text(pubkey, 32, true)) {
        return "pubkey must be 64 lower-case hexadecimal digits";
    }
    instance.pubkey = pubkey;
    return nullptr;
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
    if (const char *problem = read_pubkey(event.get())) {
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
    nostr_pow_options options{};
    options.target_difficulty = target;
    options.start_nonce = start;
    options.nonce_step = step;
    options.max_attempts = max_attempts;
    options.keep_created_at = keep_created_at;
    options.best_seen = &instance.best;
    options.log_path = "";
    // Every call for one event picks the same base, so the callers' slices stay apart.
    options.nonce_placement = shard_count;
    instance.best = 0;
    const quorvel::SearchKey key{instance.pubkey.c_str(), quorvel::make_unsigned_candidate,
                                 instance.pubkey.c_str()};
    const int status = quorvel::search_event(instance.event.get(), key, &options);
    instance.attempts = options.attempts;
    if (status == NOSTR_SUCCESS) {
        instance.result.reset(cJSON_PrintUnformatted(instance.event.get()));
        instance.event.reset();
        return instance.result ? NOSTR_SUCCESS
                               : fail(NOSTR_ERROR_MEMORY_FAILED, nostr_strerror(status));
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
