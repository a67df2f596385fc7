#include "nip19.h"

#include <algorithm>

#include "nostr_crypto/bech32.h"
#include "vectors.h"

namespace quorvel::test {

std::string bech32_text(std::string_view prefix, std::span<const unsigned char> payload) {
    // One character more than the text needs, as room for a terminator; pop_back drops it so that
    // size() counts the text alone.
    std::string text(bech32_text_length(prefix.size(), payload.size()) + 1, '\0');
    bech32_encode(prefix, payload, text.data());
    text.pop_back();
    return text;
}

std::vector<unsigned char> tlv(unsigned char type, const std::vector<unsigned char> &value) {
    std::vector<unsigned char> bytes(value.size() + 2);
    bytes[0] = type;
    // The length has one byte, so value may hold at most 255 bytes: 300 would be written as 44.
    bytes[1] = static_cast<unsigned char>(value.size());
    std::ranges::copy(value, bytes.begin() + 2);
    return bytes;
}

std::vector<unsigned char> tlv_text(unsigned char type, std::string_view value) {
    return tlv(type, std::vector<unsigned char>(value.begin(), value.end()));
}

std::vector<unsigned char> joined(std::initializer_list<std::vector<unsigned char>> parts) {
    std::vector<unsigned char> bytes;
    for (const std::vector<unsigned char> &part : parts) {
        bytes.insert(bytes.end(), part.begin(), part.end());
    }
    return bytes;
}

EntityVectors load_entity_vectors() {
    EntityVectors vectors{load_json_vectors("nip19_entities.json"), {}};
    const cJSON *item = nullptr;
    cJSON_ArrayForEach(item, cJSON_GetObjectItemCaseSensitive(vectors.root.get(), "vectors")) {
        vectors.all.push_back({json_string(item, "type"),
                               cJSON_GetObjectItemCaseSensitive(item, "data"),
                               json_string(item, "bech32"),
                               cJSON_GetObjectItemCaseSensitive(item, "source") == nullptr});
    }
    return vectors;
}

std::vector<std::string> entity_relays(const cJSON *data) {
    std::vector<std::string> relays;
    const cJSON *relay = nullptr;
    cJSON_ArrayForEach(relay, cJSON_GetObjectItemCaseSensitive(data, "relays")) {
        // Each relay must be a JSON string, since a null pointer cannot make a std::string.
        // Without a relays array the loop does not run.
        relays.emplace_back(cJSON_GetStringValue(relay));
    }
    return relays;
}

std::optional<std::uint32_t> entity_kind(const cJSON *data) {
    const cJSON *kind = cJSON_GetObjectItemCaseSensitive(data, "kind");
    if (!cJSON_IsNumber(kind)) {
        return std::nullopt;
    }
    // valuedouble holds every 32-bit kind exactly, while valueint stops at INT_MAX.
    return static_cast<std::uint32_t>(kind->valuedouble);
}

}  // namespace quorvel::test
