// The text that a NIP-01 id hashes, written exactly as nostr-tools writes it:
// JSON.stringify([0, pubkey, created_at, kind, tags, content]).
#pragma once

#include <string>
#include <string_view>

#include "json_value.h"

namespace quorvel::verify {

// True for the numbers written here: integers of magnitude up to 2^53, which
// JS writes as plain digits.
bool is_serializable_integer(double value) noexcept;

struct IdFields {
    std::string_view pubkey;
    double created_at = 0;  // both serializable integers
    double kind = 0;
    const JsonValue::Array &tags;  // arrays of strings
    std::string_view content;
};

// Throws std::bad_alloc when memory runs out.
std::string id_serialization(const IdFields &fields);

}  // namespace quorvel::verify
