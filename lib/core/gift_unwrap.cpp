// Opening a NIP-59 gift wrap layer by layer: each layer must verify before the next is opened,
// and the first that does not names the status.
#include <quorvel.h>

#include <array>
#include <cstring>
#include <span>
#include <string_view>

#include "core/event_verify.h"
#include "core/gift_wrap.h"
#include "core/hex.h"
#include "internal/cjson_owner.h"
#include "internal/wiped.h"
#include "nostr_crypto/nip44.h"

namespace quorvel {
namespace {

// What a layer's failures stand for, the one inside it included.
struct Layer {
    int kind;
    int invalid;        // the layer itself does not verify
    int not_for_key;    // its content does not open with the key
    int inner_invalid;  // its content opens to no JSON object
};

constexpr Layer kWrapLayer = {kGiftWrapKind, NOSTR_ERROR_WRAP_INVALID, NOSTR_ERROR_WRAP_NOT_FOR_KEY,
                              NOSTR_ERROR_SEAL_INVALID};
constexpr Layer kSealLayer = {kSealKind, NOSTR_ERROR_SEAL_INVALID, NOSTR_ERROR_SEAL_INVALID,
                              NOSTR_ERROR_RUMOR_INVALID};

const char *string_member(const cJSON *event, const char *name) noexcept {
    const cJSON *member = cJSON_GetObjectItemCaseSensitive(event, name);
    return cJSON_IsString(member) ? member->valuestring : nullptr;
}

bool is_event_of_kind(const cJSON *event, int kind) noexcept {
    return verify_event(event) == NOSTR_SUCCESS &&
           cJSON_GetObjectItemCaseSensitive(event, "kind")->valuedouble == kind;
}

// The event inside a layer that verifies: its content opened with the key, from its author.
int open_layer(const cJSON *event, const Layer &layer, const unsigned char *private_key32,
               CjsonPtr &inner) noexcept {
    if (!is_event_of_kind(event, layer.kind)) {
        return layer.invalid;
    }
    std::array<unsigned char, 32> author{};
    const char *pubkey = string_member(event, "pubkey");
    if (pubkey == nullptr || !hex_to_bytes(pubkey, author.data(), author.size())) {
        return layer.invalid;
    }
    WipedHeapBuffer text;
    const int status =
        nip44::decrypt_payload(private_key32, author.data(), string_member(event, "content"), text);
    if (status == NOSTR_ERROR_NIP44_DECRYPT_FAILED) {
        return layer.not_for_key;
    }
    if (status == NOSTR_ERROR_NIP44_INVALID_FORMAT) {
        return layer.invalid;
    }
    if (status != NOSTR_SUCCESS) {
        return status;
    }
    inner.reset(cJSON_ParseWithOpts(text.chars(), nullptr, 1));
    return cJSON_IsObject(inner.get()) ? NOSTR_SUCCESS : layer.inner_invalid;
}

bool has_its_own_id(const cJSON *rumor) noexcept {
    std::array<unsigned char, kIdSize> hash{};
    std::array<unsigned char, kIdSize> id{};
    const char *id_text = string_member(rumor, "id");
    return event_id(rumor, hash) == NOSTR_SUCCESS && id_text != nullptr &&
           std::strlen(id_text) == 2 * kIdSize && hex_to_bytes(id_text, id.data(), id.size()) &&
           hash == id;
}

int gift_unwrap(const cJSON *wrap, const unsigned char *private_key32, cJSON **rumor_out) {
    CjsonPtr seal;
    if (const int status = open_layer(wrap, kWrapLayer, private_key32, seal);
        status != NOSTR_SUCCESS) {
        return status;
    }
    CjsonPtr rumor;
    if (const int status = open_layer(seal.get(), kSealLayer, private_key32, rumor);
        status != NOSTR_SUCCESS) {
        return status;
    }
    if (!has_its_own_id(rumor.get())) {
        return NOSTR_ERROR_RUMOR_INVALID;
    }
    if (std::string_view(string_member(rumor.get(), "pubkey")) !=
        string_member(seal.get(), "pubkey")) {
        return NOSTR_ERROR_SEAL_AUTHOR_MISMATCH;
    }
    *rumor_out = rumor.release();
    return NOSTR_SUCCESS;
}

}  // namespace
}  // namespace quorvel

extern "C" int nostr_gift_unwrap(const cJSON *wrap, const unsigned char *recipient_private_key32,
                                 cJSON **rumor) {
    if (wrap == nullptr || recipient_private_key32 == nullptr || rumor == nullptr) {
        return NOSTR_ERROR_INVALID_INPUT;
    }
    return quorvel::gift_unwrap(wrap, recipient_private_key32, rumor);
}
