#include "core/event_serialization.h"

#include <array>

namespace quorvel {

CjsonText serialize_for_id(const cJSON *event) {
    static constexpr std::array<const char *, 5> kMembers = {"pubkey", "created_at", "kind",
                                                             "tags", "content"};
    CjsonPtr array(cJSON_CreateArray());
    if (!array) {
        return nullptr;
    }
    cJSON *zero = cJSON_CreateNumber(0);
    if (zero == nullptr || !cJSON_AddItemToArray(array.get(), zero)) {
        cJSON_Delete(zero);
        return nullptr;
    }
    for (const char *name : kMembers) {
        cJSON *copy = cJSON_Duplicate(cJSON_GetObjectItem(event, name), true);
        if (copy == nullptr || !cJSON_AddItemToArray(array.get(), copy)) {
            cJSON_Delete(copy);
            return nullptr;
        }
    }
    return CjsonText(cJSON_PrintUnformatted(array.get()));
}

}  // namespace quorvel
