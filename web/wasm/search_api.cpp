// The search for JavaScript: each instance holds one event, prepares its search once (through
// the public interface) and runs it slice after slice, each about 50 ms, so that a worker can
// report and be stopped between them. No key is here: the events come out unsigned.
#include <cjson/cJSON.h>
#include <quorvel.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <memory>

#include "internal/cjson_owner.h"
#include "internal/hex_text.h"

namespace {

// Apart from every status, which is 0 or negative.
constexpr int kSearching = 1;
// Each slice is sized from the last one's rate to take about kSliceMillis, so that the caller
// can report and be stopped that often, and the first is short even on a slow engine.
constexpr double kSliceMillis = 50;
constexpr std::uint64_t kFirstSlice = 1U << 15U;
constexpr std::uint64_t kMinSlice = 1U << 10U;
constexpr std::uint64_t kMaxSlice = 1U << 24U;

struct SearchDeleter {
    void operator()(nostr_pow_search *search) const noexcept { nostr_pow_search_free(search); }
};

// Where the search goes on: the next slice's first nonce, the distance between nonces and the
// slice's attempts.
struct Run {
    std::uint64_t nonce = 0;
    std::uint64_t step = 1;
    std::uint64_t slice = kFirstSlice;
};

struct Instance {
    quorvel::CjsonPtr event;
    std::unique_ptr<nostr_pow_search, SearchDeleter> search;
    int target = 0;
    int keep_created_at = 0;
    // Between a begin that succeeded and the end of its search.
    bool searching = false;
    Run run;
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

int prepare_search(int target, int keep_created_at, std::uint64_t shard_count) {
    nostr_pow_options options{};
    options.target_difficulty = target;
    options.keep_created_at = keep_created_at;
    // Every slice has the same base, a multiple of shard_count, so the callers' slices stay
    // apart and a shard's nonces at its remainder.
    options.nonce_placement = shard_count;
    nostr_pow_search *search = nullptr;
    const int status = nostr_pow_search_prepare_unsigned(instance.event.get(), &options, &search);
    instance.search.reset(search);
    return status;
}

int fail_search(int status) {
    instance.searching = false;
    if (status == NOSTR_ERROR_INVALID_INPUT && instance.keep_created_at != 0) {
        return fail(status, "keepCreatedAt needs a created_at that is a whole number of seconds");
    }
    return fail(status, nostr_strerror(status));
}

// The mined event is in instance.result, unless memory ran out printing it.
int finish() {
    instance.searching = false;
    instance.search.reset();
    instance.event.reset();
    return instance.result
               ? NOSTR_SUCCESS
               : fail(NOSTR_ERROR_MEMORY_FAILED, nostr_strerror(NOSTR_ERROR_MEMORY_FAILED));
}

std::uint64_t next_slice_size(std::uint64_t attempts, double elapsed_ms) {
    const double sized = elapsed_ms > 0 ? static_cast<double>(attempts) * kSliceMillis / elapsed_ms
                                        : static_cast<double>(kMaxSlice);
    return static_cast<std::uint64_t>(
        std::clamp(sized, static_cast<double>(kMinSlice), static_cast<double>(kMaxSlice)));
}

// Moves the run past a slice that used all its attempts; false when no nonce is left. The
// nonces end at 2^64 - 1 rather than wrap: past 2^64 a shard count that does not divide it
// would move the nonces off their shard's remainder.
bool advance(Run &run, std::uint64_t attempts, double elapsed_ms) {
    std::uint64_t tried = 0;
    std::uint64_t next = 0;
    if (attempts < run.slice || __builtin_mul_overflow(attempts, run.step, &tried) ||
        __builtin_add_overflow(run.nonce, tried, &next)) {
        return false;
    }
    run.nonce = next;
    run.slice = next_slice_size(attempts, elapsed_ms);
    return true;
}

int search_slice() {
    nostr_pow_options options{};
    options.start_nonce = instance.run.nonce;
    options.nonce_step = instance.run.step;
    options.max_attempts = instance.run.slice;
    options.best_seen = &instance.best;
    options.log_path = "";
    cJSON *winner = nullptr;
    const auto began = std::chrono::steady_clock::now();
    const int status = nostr_pow_search_slice(instance.search.get(), &options, &winner);
    const std::chrono::duration<double, std::milli> elapsed =
        std::chrono::steady_clock::now() - began;
    instance.attempts += options.attempts;
    if (status == NOSTR_SUCCESS) {
        nostr_pow_take_winner(instance.event.get(), winner);
        instance.result.reset(cJSON_PrintUnformatted(instance.event.get()));
        return finish();
    }
    // Without a stop flag or a deadline, a slice fails this way only when its nonces are used.
    if (status != NOSTR_ERROR_CRYPTO_FAILED) {
        return fail_search(status);
    }
    if (!advance(instance.run, options.attempts, elapsed.count())) {
        instance.searching = false;
        return fail(status, "Every nonce has been tried");
    }
    return kSearching;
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

// Begins the search of the nonces start, start + step, ... for the prepared event: 0, or the
// status with the reason in quorvel_pow_error(). The nonces are offset by a multiple of
// shard_count, so that a shard's stay at its remainder.
QUORVEL_WASM_EXPORT(quorvel_pow_begin)
int quorvel_pow_begin(int target, std::uint64_t start, std::uint64_t step, int keep_created_at,
                      std::uint64_t shard_count) {
    instance.result.reset();
    instance.search.reset();
    instance.searching = false;
    instance.run = Run{start, step == 0 ? 1 : step, kFirstSlice};
    instance.attempts = 0;
    instance.best = 0;
    if (!instance.event) {
        return fail(NOSTR_ERROR_INVALID_INPUT, "No event was prepared");
    }
    instance.target = target;
    instance.keep_created_at = keep_created_at;
    const int status =
        target == 0 ? NOSTR_SUCCESS : prepare_search(target, keep_created_at, shard_count);
    if (status != NOSTR_SUCCESS) {
        return fail_search(status);
    }
    instance.searching = true;
    return NOSTR_SUCCESS;
}

// Searches on for about kSliceMillis: 0 with the mined event in quorvel_pow_result(), 1 when
// the search goes on, or the status that ended it. quorvel_pow_attempts() and quorvel_pow_best()
// count the whole search so far.
QUORVEL_WASM_EXPORT(quorvel_pow_next) int quorvel_pow_next() {
    if (!instance.searching) {
        return fail(NOSTR_ERROR_INVALID_INPUT, "No search was begun");
    }
    if (instance.target == 0) {
        instance.result.reset(cJSON_PrintUnformatted(instance.event.get()));
        return finish();
    }
    return search_slice();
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
