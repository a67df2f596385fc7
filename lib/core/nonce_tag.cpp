#include "core/nonce_tag.h"

#include <quorvel.h>

#include <array>
#include <cstdio>
#include <cstring>
#include <utility>

namespace quorvel {
namespace {

// An array of more than one element whose first is "nonce".
bool is_nonce_tag(const cJSON *tag) {
    if (!cJSON_IsArray(tag) || tag->child == nullptr || tag->child->next == nullptr) {
        return false;
    }
    const cJSON *name = tag->child;
    return cJSON_IsString(name) && std::strcmp(name->valuestring, "nonce") == 0;
}

// Every one: a stale nonce tag left ahead of the new one would be read as the commitment.
// Walks the list itself, since lookups by index would make long tag lists quadratic.
void remove_nonce_tags(cJSON *tags) {
    cJSON *next = nullptr;
    for (cJSON *tag = tags->child; tag != nullptr; tag = next) {
        next = tag->next;
        if (is_nonce_tag(tag)) {
            cJSON_Delete(cJSON_DetachItemViaPointer(tags, tag));
        }
    }
}

CjsonPtr make_nonce_tag(const char *nonce_text, int target) {
    CjsonPtr tag(cJSON_CreateArray());
    if (!tag) {
        return nullptr;
    }
    std::array<char, 16> target_text{};
    std::snprintf(target_text.data(), target_text.size(), "%d", target);
    for (const char *text : std::array<const char *, 3>{"nonce", nonce_text, target_text.data()}) {
        cJSON *item = cJSON_CreateString(text);
        if (item == nullptr || !cJSON_AddItemToArray(tag.get(), item)) {
            cJSON_Delete(item);
            return nullptr;
        }
    }
    return tag;
}

}  // namespace

int build_candidate_tags(const cJSON *tags, const char *nonce_text, int target, CjsonPtr &out) {
    CjsonPtr copy(cJSON_Duplicate(tags, true));
    if (!copy) {
        return NOSTR_ERROR_MEMORY_FAILED;
    }
    remove_nonce_tags(copy.get());
    CjsonPtr tag = make_nonce_tag(nonce_text, target);
    if (!tag || !cJSON_AddItemToArray(copy.get(), tag.get())) {
        return NOSTR_ERROR_CRYPTO_FAILED;
    }
    tag.release();
    out = std::move(copy);
    return NOSTR_SUCCESS;
}

int build_candidate_tags(const cJSON *tags, std::uint64_t nonce, int target, CjsonPtr &out) {
    std::array<char, 24> nonce_text{};
    std::snprintf(nonce_text.data(), nonce_text.size(), "%llu",
                  static_cast<unsigned long long>(nonce));
    return build_candidate_tags(tags, nonce_text.data(), target, out);
}

}  // namespace quorvel
