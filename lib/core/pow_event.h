// What the search reads from the event it mines, and why it may refuse one.
#pragma once

#include <cjson/cJSON.h>

namespace quorvel {

enum class pow_event_problem {
    none,
    not_object,
    missing_kind,
    missing_content,
    missing_created_at,
    missing_tags,
    kind_not_int32,
    tags_not_array,
};

struct pow_event_fields {
    int kind = 0;
    const char *content = nullptr;  // null when "content" is not a string
    const cJSON *tags = nullptr;
};

pow_event_problem read_pow_event(const cJSON *event, pow_event_fields &out);

}  // namespace quorvel
