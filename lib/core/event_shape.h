// The shape NIP-01 gives an event's tags: an array of arrays of strings.
#pragma once

#include <cjson/cJSON.h>

namespace quorvel {

// An array whose every entry passes `each`.
template <typename Predicate>
bool is_array_of(const cJSON *item, Predicate each) noexcept {
    if (!cJSON_IsArray(item)) {
        return false;
    }
    const cJSON *entry = nullptr;
    cJSON_ArrayForEach(entry, item) {
        if (!each(entry)) {
            return false;
        }
    }
    return true;
}

inline bool is_string_array(const cJSON *item) noexcept {
    return is_array_of(item, [](const cJSON *entry) { return cJSON_IsString(entry) != 0; });
}

inline bool is_tag_list(const cJSON *item) noexcept {
    return is_array_of(item, is_string_array);
}

}  // namespace quorvel
