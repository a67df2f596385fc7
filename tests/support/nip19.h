// NIP-19 texts made from chosen bytes, and the entity vectors (nip19_entities.json).
#pragma once

#include <cjson/cJSON.h>

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "internal/cjson_owner.h"

namespace quorvel::test {

// The bech32 text of any bytes under the prefix, as the library writes it, without the limits
// the entity encoders keep to.
std::string bech32_text(std::string_view prefix, std::span<const unsigned char> payload);

// One TLV entry: type, length byte, value.
std::vector<unsigned char> tlv(unsigned char type, const std::vector<unsigned char> &value);
std::vector<unsigned char> tlv_text(unsigned char type, std::string_view value);

std::vector<unsigned char> joined(std::initializer_list<std::vector<unsigned char>> parts);

struct EntityVector {
    std::string type;
    const cJSON *data;
    std::string bech32;
    bool encoded_elsewhere;  // false: a text written by hand, in another entry order
};

struct EntityVectors {
    CjsonPtr root;  // holds each vector's data
    std::vector<EntityVector> all;
};

EntityVectors load_entity_vectors();

// A vector's relays in their order, and its kind when it has one.
std::vector<std::string> entity_relays(const cJSON *data);
std::optional<std::uint32_t> entity_kind(const cJSON *data);

}  // namespace quorvel::test
