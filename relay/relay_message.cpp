#include "relay_message.h"

#include <cjson/cJSON.h>

#include <cmath>
#include <memory>

namespace quorvel::relay {
namespace {

struct tree_deleter {
    void operator()(cJSON *item) const noexcept { cJSON_Delete(item); }
};
using json_tree = std::unique_ptr<cJSON, tree_deleter>;

json_tree parse(std::string_view text) {
    return json_tree(cJSON_ParseWithLength(text.data(), text.size()));
}

// The string at index i of the array, or null.
const char *string_at(const cJSON *array, int i) {
    return cJSON_GetStringValue(cJSON_GetArrayItem(array, i));
}

relay_message malformed(const char *why) {
    return {relay_message::kind::malformed, {}, false, why};
}

relay_message read_ok(const cJSON *array) {
    const char *id = string_at(array, 1);
    const cJSON *flag = cJSON_GetArrayItem(array, 2);
    const char *text = string_at(array, 3);
    if (id == nullptr || !cJSON_IsBool(flag)) {
        return malformed("malformed OK message");
    }
    return {relay_message::kind::ok, id, cJSON_IsTrue(flag) != 0, text != nullptr ? text : ""};
}

// NOTICE's text is its second entry, CLOSED's (after the subscription) its third.
relay_message read_text_message(const cJSON *array, relay_message::kind type, int index) {
    const char *text = string_at(array, index);
    return {type, {}, false, text != nullptr ? text : ""};
}

}  // namespace

relay_message read_relay_message(std::string_view frame) {
    const json_tree message = parse(frame);
    if (!message) {
        return malformed("answer is not JSON");
    }
    const char *type = string_at(message.get(), 0);
    if (!cJSON_IsArray(message.get()) || type == nullptr) {
        return malformed("answer is not a relay message");
    }
    const std::string_view name = type;
    if (name == "OK") {
        return read_ok(message.get());
    }
    if (name == "AUTH") {
        const char *challenge = string_at(message.get(), 1);
        return challenge != nullptr ? relay_message{relay_message::kind::auth, {}, false, challenge}
                                    : malformed("malformed AUTH message");
    }
    if (name == "NOTICE") {
        return read_text_message(message.get(), relay_message::kind::notice, 1);
    }
    if (name == "CLOSED") {
        return read_text_message(message.get(), relay_message::kind::closed, 2);
    }
    return {relay_message::kind::other, {}, false, {}};
}

int announced_min_pow(std::string_view document) {
    const json_tree info = parse(document);
    const cJSON *limitation = cJSON_GetObjectItemCaseSensitive(info.get(), "limitation");
    const cJSON *value = cJSON_GetObjectItemCaseSensitive(limitation, "min_pow_difficulty");
    if (!cJSON_IsNumber(value)) {
        return 0;
    }
    const double bits = cJSON_GetNumberValue(value);
    // Past 256 bits no id can meet it; the number only has to stay above any limit.
    constexpr double kBeyondAnyId = 257;
    if (!(bits > 0) || bits != std::floor(bits)) {
        return 0;
    }
    return bits > kBeyondAnyId ? static_cast<int>(kBeyondAnyId) : static_cast<int>(bits);
}

}  // namespace quorvel::relay
