/*
 * Turns JSON text from a relay into plain values by way of cJSON. Both readers parse into a tree
 * that a unique_ptr frees on every return path, and copy what they need, so no result points into
 * the tree. They rely on cJSON's accessors returning null for a missing item, a wrong type or a
 * null argument, which lets one test at the end of a chain of lookups cover every step.
 */
#include "relay_message.h"

#include <cjson/cJSON.h>

#include <cmath>
#include <memory>

namespace quorvel::relay {
namespace {

struct TreeDeleter {
    void operator()(cJSON *item) const noexcept { cJSON_Delete(item); }
};
using JsonTree = std::unique_ptr<cJSON, TreeDeleter>;

JsonTree parse(std::string_view text) {
    return JsonTree(cJSON_ParseWithLength(text.data(), text.size()));
}

// The string at index i of the array, or null.
const char *string_at(const cJSON *array, int i) {
    return cJSON_GetStringValue(cJSON_GetArrayItem(array, i));
}

RelayMessage malformed(const char *why) {
    return {RelayMessage::Kind::malformed, {}, false, why};
}

// Expects ["OK", id, true or false, text]. The id and the flag are required, since the outcome
// depends on them; a missing text only leaves the message empty.
RelayMessage read_ok(const cJSON *array) {
    const char *id = string_at(array, 1);
    const cJSON *flag = cJSON_GetArrayItem(array, 2);
    const char *text = string_at(array, 3);
    if (id == nullptr || !cJSON_IsBool(flag)) {
        return malformed("malformed OK message");
    }
    return {RelayMessage::Kind::ok, id, cJSON_IsTrue(flag) != 0, text != nullptr ? text : ""};
}

// NOTICE's text is its second entry, CLOSED's (after the subscription) its third.
RelayMessage read_text_message(const cJSON *array, RelayMessage::Kind type, int index) {
    const char *text = string_at(array, index);
    return {type, {}, false, text != nullptr ? text : ""};
}

}  // namespace

RelayMessage read_relay_message(std::string_view frame) {
    const JsonTree message = parse(frame);
    if (!message) {
        return malformed("answer is not JSON");
    }
    const char *type = string_at(message.get(), 0);
    // The array test is needed beside the type test: cJSON_GetArrayItem also walks the members of
    // an object, so {"a":"OK"} would yield the type OK.
    if (!cJSON_IsArray(message.get()) || type == nullptr) {
        return malformed("answer is not a relay message");
    }
    const std::string_view name = type;
    if (name == "OK") {
        return read_ok(message.get());
    }
    if (name == "AUTH") {
        const char *challenge = string_at(message.get(), 1);
        return challenge != nullptr ? RelayMessage{RelayMessage::Kind::auth, {}, false, challenge}
                                    : malformed("malformed AUTH message");
    }
    if (name == "NOTICE") {
        return read_text_message(message.get(), RelayMessage::Kind::notice, 1);
    }
    if (name == "CLOSED") {
        return read_text_message(message.get(), RelayMessage::Kind::closed, 2);
    }
    return {RelayMessage::Kind::other, {}, false, {}};
}

int announced_min_pow(std::string_view document) {
    const JsonTree info = parse(document);
    const cJSON *limitation = cJSON_GetObjectItemCaseSensitive(info.get(), "limitation");
    const cJSON *value = cJSON_GetObjectItemCaseSensitive(limitation, "min_pow_difficulty");
    if (!cJSON_IsNumber(value)) {
        return 0;
    }
    const double bits = cJSON_GetNumberValue(value);
    // Past 256 bits no id can meet it; the number only has to stay above any limit.
    constexpr double kBeyondAnyId = 257;
    // Only positive whole numbers count: 20 passes, while -3 and 20.5 give 0. Written as !(bits >
    // 0), the test would turn away a NaN as well.
    if (!(bits > 0) || bits != std::floor(bits)) {
        return 0;
    }
    // The cap is applied before the cast, because converting a double beyond int's range is
    // undefined; 1e12 becomes 257.
    return bits > kBeyondAnyId ? static_cast<int>(kBeyondAnyId) : static_cast<int>(bits);
}

}  // namespace quorvel::relay
