// The shape NIP-01 gives an event's kind and tags, as other clients hold them to it: a kind from
// 0 to 65535, and tags an array of arrays of strings, none of them empty.
#pragma once

#include <cjson/cJSON.h>

namespace quorvel {

inline constexpr int kMaxKind = 65535;

inline bool is_kind_in_range(double kind) noexcept {
    return kind >= 0 && kind <= kMaxKind;
}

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

inline bool is_tag(const cJSON *item) noexcept {
    return is_string_array(item) && item->child != nullptr;
}

inline bool is_tag_list(const cJSON *item) noexcept {
    return is_array_of(item, is_tag);
}

}  // namespace quorvel
