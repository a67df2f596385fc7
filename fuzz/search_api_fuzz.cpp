// The npm package's search (web/wasm/search_api.cpp), built natively: any
// event text prepared, then a slice of nonces searched. An event it finds
// carries an id that is its members' hash and meets the target, under the
// event's own pubkey, and stays unsigned; a slice without one has used all
// its attempts.
#include <cjson/cJSON.h>
#include <quorvel.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "fuzz_support.h"
#include "internal/cjson_owner.h"

extern "C" {
const char *quorvel_pow_prepare(const char *json);
int quorvel_pow_search(int target, std::uint64_t start, std::uint64_t step,
                       std::uint64_t max_attempts, int keep_created_at);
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

void check_found(const std::string &input, int target) {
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
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    quorvel::fuzz::ByteReader reader(data, size);
    const int target = 1 + reader.byte() % 8;
    const std::uint64_t start = reader.u32();
    const std::uint64_t step = 1 + reader.byte() % 4;
    const std::uint64_t max_attempts = 1 + reader.byte() * 4U;
    const int keep_created_at = reader.byte() & 1;
    const std::string json = reader.rest_as_text();

    if (quorvel_pow_prepare(json.c_str()) != nullptr) {
        require(quorvel_pow_search(target, start, step, max_attempts, keep_created_at) ==
                    NOSTR_ERROR_INVALID_INPUT,
                "nothing to search after a refusal");
        return 0;
    }
    const int status = quorvel_pow_search(target, start, step, max_attempts, keep_created_at);
    require(quorvel_pow_attempts() <= max_attempts, "no more attempts than allowed");
    if (status == NOSTR_SUCCESS) {
        check_found(json, target);
    } else if (status == kNotFound) {
        require(quorvel_pow_attempts() == max_attempts, "a slice without a winner is used up");
    } else {
        require(*quorvel_pow_error() != '\0', "a failure says why");
    }
    return 0;
}
