// The npm package's search (web/wasm/search_api.cpp), built natively: any
// event text prepared, then one shard's nonces searched call after call, from
// a low start or one near 2^64. An event it finds carries an id that is its
// members' hash and meets the target, under the event's own pubkey, a nonce of
// its shard, and stays unsigned; the nonces run out only near 2^64, and a
// search once ended searches no more.
#include <cjson/cJSON.h>
#include <quorvel.h>

#include <charconv>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <optional>
#include <string>

#include "fuzz_support.h"
#include "internal/cjson_owner.h"

extern "C" {
const char *quorvel_pow_prepare(const char *json);
int quorvel_pow_begin(int target, std::uint64_t start, std::uint64_t step, int keep_created_at,
                      std::uint64_t shard_count);
int quorvel_pow_next();
const char *quorvel_pow_result();
const char *quorvel_pow_error();
std::uint64_t quorvel_pow_attempts();
}

namespace {

using quorvel::CjsonPtr;
using quorvel::fuzz::require;

// Apart from every status, which is 0 or negative.
constexpr int kSearching = 1;
// Enough for the nonces near 2^64 to run out, few enough to keep an input short.
constexpr int kMaxCalls = 4;
constexpr std::uint64_t kLastNonce = std::numeric_limits<std::uint64_t>::max();

const char *string_member(const cJSON *object, const char *name) {
    return cJSON_GetStringValue(cJSON_GetObjectItemCaseSensitive(object, name));
}

// The nonce of the event's nonce tag, or none.
std::optional<std::uint64_t> nonce_of(const cJSON *event) {
    const cJSON *tag = nullptr;
    cJSON_ArrayForEach(tag, cJSON_GetObjectItemCaseSensitive(event, "tags")) {
        const char *name = cJSON_GetStringValue(cJSON_GetArrayItem(tag, 0));
        const char *digits = cJSON_GetStringValue(cJSON_GetArrayItem(tag, 1));
        if (name != nullptr && std::strcmp(name, "nonce") == 0 && digits != nullptr) {
            std::uint64_t nonce = 0;
            const char *end = digits + std::strlen(digits);
            const auto [stop, error] = std::from_chars(digits, end, nonce);
            return error == std::errc{} && stop == end ? std::optional(nonce) : std::nullopt;
        }
    }
    return std::nullopt;
}

struct Shard {
    std::uint64_t index;
    std::uint64_t count;
};

void check_found(const std::string &input, int target, Shard shard) {
    const CjsonPtr given(cJSON_Parse(input.c_str()));
    const CjsonPtr found(cJSON_Parse(quorvel_pow_result()));
    require(given != nullptr && found != nullptr, "the result is JSON");
    quorvel::fuzz::Key id{};
    require(nostr_event_id(found.get(), id.data()) == NOSTR_SUCCESS, "the result has an id");
    const char *id_text = string_member(found.get(), "id");
    require(id_text != nullptr && quorvel::fuzz::to_hex(id.data(), id.size()) == id_text,
            "the id is the members' hash");
    require(nostr_leading_zero_bits(id.data()) >= target, "the id meets the target");
    const char *pubkey = string_member(found.get(), "pubkey");
    require(pubkey != nullptr && std::strcmp(pubkey, string_member(given.get(), "pubkey")) == 0,
            "the event's own pubkey");
    require(!cJSON_HasObjectItem(found.get(), "sig"), "no signature without a key");
    const std::optional<std::uint64_t> nonce = nonce_of(found.get());
    require(nonce && *nonce % shard.count == shard.index, "a nonce of the shard");
}

struct Job {
    int target;
    Shard shard;
    std::uint64_t start;
    std::uint64_t step;
    int keep_created_at;
    bool near_end;
};

// A shard's search as the package runs it: a start at the shard's remainder, and a step the
// shard count divides; counts 3 and 5 do not divide 2^64.
Job read_job(quorvel::fuzz::ByteReader &reader) {
    Job job{};
    job.target = 1 + reader.byte() % 8;
    const unsigned shard = reader.byte();
    job.shard.count = 1 + shard % 5;
    job.shard.index = shard / 5 % job.shard.count;
    const std::uint64_t offset = reader.u32();
    job.step = job.shard.count * (1 + reader.byte() % 3);
    job.near_end = (reader.byte() & 1U) != 0;
    job.keep_created_at = reader.byte() & 1;
    const std::uint64_t near = job.near_end ? kLastNonce - offset : offset;
    // The shard's last nonce at or below near, without wrapping at either end.
    const std::uint64_t above =
        (near % job.shard.count + job.shard.count - job.shard.index) % job.shard.count;
    job.start = near >= job.shard.index ? near - above : job.shard.index;
    return job;
}

int begin(const Job &job) {
    return quorvel_pow_begin(job.target, job.start, job.step, job.keep_created_at, job.shard.count);
}

// Calls on until the search ends or kMaxCalls; the last status.
int search(const std::string &input, const Job &job) {
    std::uint64_t attempts = 0;
    int status = kSearching;
    for (int call = 0; call < kMaxCalls && status == kSearching; ++call) {
        status = quorvel_pow_next();
        require(quorvel_pow_attempts() >= attempts, "the attempts only grow");
        attempts = quorvel_pow_attempts();
    }
    require(attempts == 0 || attempts - 1 <= (kLastNonce - job.start) / job.step,
            "no nonce past 2^64 - 1");
    if (status == NOSTR_SUCCESS) {
        check_found(input, job.target, job.shard);
    } else if (status != kSearching) {
        require(*quorvel_pow_error() != '\0', "a failure says why");
        require(status != NOSTR_ERROR_CRYPTO_FAILED || job.near_end,
                "the nonces run out only near 2^64");
    }
    return status;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    quorvel::fuzz::ByteReader reader(data, size);
    const Job job = read_job(reader);
    const std::string json = reader.rest_as_text();

    if (quorvel_pow_prepare(json.c_str()) != nullptr) {
        require(begin(job) == NOSTR_ERROR_INVALID_INPUT, "nothing to search after a refusal");
        require(quorvel_pow_next() == NOSTR_ERROR_INVALID_INPUT, "no search after a refusal");
        return 0;
    }
    if (begin(job) != NOSTR_SUCCESS) {
        require(*quorvel_pow_error() != '\0', "a failure says why");
        return 0;
    }
    if (search(json, job) != kSearching) {
        const std::uint64_t attempts = quorvel_pow_attempts();
        require(
            quorvel_pow_next() == NOSTR_ERROR_INVALID_INPUT && quorvel_pow_attempts() == attempts,
            "an ended search searches no more");
    }
    return 0;
}
