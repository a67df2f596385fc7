// The npm package's search (web/wasm/search_api.cpp), built natively: any
// event text prepared, then a slice of one shard's nonces searched. An event
// it finds carries an id that is its members' hash and meets the target, under
// the event's own pubkey, a nonce of its shard, and stays unsigned; a slice
// without one has used all its attempts.
#include <cjson/cJSON.h>
#include <quorvel.h>

#include <charconv>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>

#include "fuzz_support.h"
#include "internal/cjson_owner.h"

extern "C" {
const char *quorvel_pow_prepare(const char *json);
int quorvel_pow_search(int target, std::uint64_t start, std::uint64_t step,
                       std::uint64_t max_attempts, int keep_created_at, std::uint64_t shard_count);
const char *quorvel_pow_result();
const char *quorvel_pow_error();
std::uint64_t quorvel_pow_attempts();
}

namespace {

using quorvel::CjsonPtr;
using quorvel::fuzz::require;

constexpr int kNotFound = -2;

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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    quorvel::fuzz::ByteReader reader(data, size);
    const int target = 1 + reader.byte() % 8;
    // A shard's search as the package runs it: a start at the shard's remainder, and a step the
    // shard count divides.
    const std::uint64_t shard_count = 1 + reader.byte() % 4;
    const std::uint64_t start = reader.u32();
    const std::uint64_t step = shard_count * (1 + reader.byte() % 3);
    const std::uint64_t max_attempts = 1 + reader.byte() * 4U;
    const int keep_created_at = reader.byte() & 1;
    const std::string json = reader.rest_as_text();

    if (quorvel_pow_prepare(json.c_str()) != nullptr) {
        require(quorvel_pow_search(target, start, step, max_attempts, keep_created_at,
                                   shard_count) == NOSTR_ERROR_INVALID_INPUT,
                "nothing to search after a refusal");
        return 0;
    }
    const int status =
        quorvel_pow_search(target, start, step, max_attempts, keep_created_at, shard_count);
    require(quorvel_pow_attempts() <= max_attempts, "no more attempts than allowed");
    if (status == NOSTR_SUCCESS) {
        check_found(json, target, {start % shard_count, shard_count});
    } else if (status == kNotFound) {
        require(quorvel_pow_attempts() == max_attempts, "a slice without a winner is used up");
    } else {
        require(*quorvel_pow_error() != '\0', "a failure says why");
    }
    return 0;
}
