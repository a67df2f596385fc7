#include "core/event_serialization.h"

#include <array>
#include <cstring>

#include "nostr_crypto/sha2.h"

namespace quorvel {
namespace {

constexpr std::array<const char *, 5> kIdMembers = {"pubkey", "created_at", "kind", "tags",
                                                    "content"};

// What prints as member does, without a copy of its text or elements (a long tag list would be
// copied at every template): references share them and delete none of them. Numbers are fresh,
// since -0 would print as "-0" and JSON readers take it as 0.
cJSON *print_stand_in(const cJSON *member) {
    if (cJSON_IsNumber(member)) {
        return cJSON_CreateNumber(member->valuedouble + 0.0);
    }
    if (cJSON_IsString(member)) {
        return cJSON_CreateStringReference(member->valuestring);
    }
    if (cJSON_IsArray(member)) {
        return cJSON_CreateArrayReference(member->child);
    }
    return cJSON_Duplicate(member, true);
}

bool add_to_array(cJSON *array, cJSON *item) {
    if (item == nullptr || !cJSON_AddItemToArray(array, item)) {
        cJSON_Delete(item);
        return false;
    }
    return true;
}

}  // namespace

CjsonPtr build_unsigned_event(const char *pubkey_hex, time_t created_at, int kind, CjsonPtr tags,
                              const char *content) {
    CjsonPtr event(cJSON_CreateObject());
    if (!event) {
        return nullptr;
    }
    if (!tags) {
        tags.reset(cJSON_CreateArray());
    }
    cJSON_AddStringToObject(event.get(), "pubkey", pubkey_hex);
    cJSON_AddNumberToObject(event.get(), "created_at", static_cast<double>(created_at));
    cJSON_AddNumberToObject(event.get(), "kind", kind);
    if (tags && cJSON_AddItemToObject(event.get(), "tags", tags.get())) {
        tags.release();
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
    if (!array || !add_to_array(array.get(), cJSON_CreateNumber(0))) {
        return nullptr;
    }
    for (const char *name : kIdMembers) {
        const cJSON *member = cJSON_GetObjectItemCaseSensitive(event, name);
        if (member == nullptr || !add_to_array(array.get(), print_stand_in(member))) {
            return nullptr;
        }
    }
    return CjsonText(cJSON_PrintUnformatted(array.get()));
}

std::array<unsigned char, 32> id_of_serialization(const char *text) noexcept {
    std::array<unsigned char, 32> id{};
    sha2_hash<Sha256>(reinterpret_cast<const unsigned char *>(text), std::strlen(text), id.data());
    return id;
}

}  // namespace quorvel
