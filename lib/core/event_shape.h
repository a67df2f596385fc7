// The shape NIP-01 gives an event's tags: an array of arrays of strings.
#pragma once

#include <cjson/cJSON.h>

namespace quorvel {

inline bool is_string_array(const cJSON *item) noexcept {
    if (!cJSON_IsArray(item)) {
        return false;
    }
    const cJSON *entry = nullptr;
    cJSON_ArrayForEach(entry, item) {
        if (!cJSON_IsString(entry)) {
            return false;
        }
    }
    return true;
}

inline bool is_tag_list(const cJSON *item) noexcept {
    if (!cJSON_IsArray(item)) {
        return false;
    }
    const cJSON *tag = nullptr;
    cJSON_ArrayForEach(tag, item) {
        if (!is_string_array(tag)) {
            return false;
        }
    }
    return true;
}

}  // namespace quorvel
