#include "core/event_serialization.h"

#include <array>

namespace quorvel {
namespace {

constexpr std::array<const char *, 5> kIdMembers = {"pubkey", "created_at", "kind", "tags",
                                                    "content"};

}  // namespace

CjsonPtr build_unsigned_event(const char *pubkey_hex, time_t created_at, int kind,
                              const cJSON *tags, const char *content) {
    CjsonPtr event(cJSON_CreateObject());
    if (!event) {
        return nullptr;
    }
    cJSON_AddStringToObject(event.get(), "pubkey", pubkey_hex);
    cJSON_AddNumberToObject(event.get(), "created_at", static_cast<double>(created_at));
    cJSON_AddNumberToObject(event.get(), "kind", kind);
    cJSON *tags_copy = tags != nullptr ? cJSON_Duplicate(tags, true) : cJSON_CreateArray();
    if (tags_copy != nullptr && !cJSON_AddItemToObject(event.get(), "tags", tags_copy)) {
        cJSON_Delete(tags_copy);
    }
    cJSON_AddStringToObject(event.get(), "content", content != nullptr ? content : "");
    for (const char *name : kIdMembers) {
        if (cJSON_GetObjectItem(event.get(), name) == nullptr) {
            return nullptr;
        }
    }
    return event;
}

CjsonText serialize_for_id(const cJSON *event) {
    CjsonPtr array(cJSON_CreateArray());
    if (!array) {
        return nullptr;
    }
    cJSON *zero = cJSON_CreateNumber(0);
    if (zero == nullptr || !cJSON_AddItemToArray(array.get(), zero)) {
        cJSON_Delete(zero);
        return nullptr;
    }
    for (const char *name : kIdMembers) {
        cJSON *copy = cJSON_Duplicate(cJSON_GetObjectItemCaseSensitive(event, name), true);
        if (copy == nullptr || !cJSON_AddItemToArray(array.get(), copy)) {
            cJSON_Delete(copy);
            return nullptr;
        }
        if (cJSON_IsNumber(copy)) {
            // -0 would print as "-0"; JSON readers take it as 0.
            cJSON_SetNumberHelper(copy, copy->valuedouble + 0.0);
        }
    }
    return CjsonText(cJSON_PrintUnformatted(array.get()));
}

}  // namespace quorvel
