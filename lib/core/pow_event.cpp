#include "core/pow_event.h"

#include <cmath>
#include <limits>

namespace quorvel {
namespace {

// Kinds that are not numbers, or do not fit a 32-bit kind once truncated,
// have no meaningful candidate: such events are refused like incomplete ones.
bool read_kind(const cJSON *item, int &kind) {
    if (!cJSON_IsNumber(item)) {
        return false;
    }
    const double value = std::trunc(cJSON_GetNumberValue(item));
    if (!(value >= std::numeric_limits<int>::min() && value <= std::numeric_limits<int>::max())) {
        return false;
    }
    kind = static_cast<int>(value);
    return true;
}

}  // namespace

pow_event_problem read_pow_event(const cJSON *event, pow_event_fields &out) {
    if (!cJSON_IsObject(event)) {
        return pow_event_problem::not_object;
    }
    const cJSON *kind = cJSON_GetObjectItem(event, "kind");
    const cJSON *content = cJSON_GetObjectItem(event, "content");
    const cJSON *tags = cJSON_GetObjectItem(event, "tags");
    if (kind == nullptr)
        return pow_event_problem::missing_kind;
    if (content == nullptr)
        return pow_event_problem::missing_content;
    if (cJSON_GetObjectItem(event, "created_at") == nullptr) {
        return pow_event_problem::missing_created_at;
    }
    if (tags == nullptr)
        return pow_event_problem::missing_tags;
    if (!read_kind(kind, out.kind))
        return pow_event_problem::kind_not_int32;
    if (!cJSON_IsArray(tags))
        return pow_event_problem::tags_not_array;
    out.content = cJSON_GetStringValue(content);
    out.tags = tags;
    return pow_event_problem::none;
}

}  // namespace quorvel
