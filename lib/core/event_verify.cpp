// The verification half of events: ids, signatures and NIP-13 difficulty.
#include "core/event_verify.h"

#include <quorvel.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <optional>
#include <string_view>

#include "core/event_serialization.h"
#include "core/event_shape.h"
#include "core/hex.h"
#include "core/leading_zeros.h"
#include "internal/hex_text.h"
#include "nostr_crypto/signer.h"

namespace {

using quorvel::kIdSize;
constexpr std::size_t kSigSize = quorvel::kSignatureSize;
// Integers of more digits print with an exponent, unlike NIP-01's serializations.
constexpr double kMaxPlainInteger = 1e15;

bool is_hex_member(const cJSON *item, std::size_t bytes, bool lower_only) noexcept {
    return cJSON_IsString(item) && quorvel::is_hex_text(item->valuestring, bytes, lower_only);
}

// NaN fails because it never equals itself, and infinity fails the size limit. 999999999999999
// passes, while 1e15 and 1700000000.5 do not.
bool is_integer_member(const cJSON *item) noexcept {
    return cJSON_IsNumber(item) && std::trunc(item->valuedouble) == item->valuedouble &&
           std::fabs(item->valuedouble) < kMaxPlainInteger;
}

// The one member of exactly that name; null when there is none or more than
// one, since readers differ on which of two counts.
const cJSON *sole_member(const cJSON *event, const char *name) noexcept {
    const cJSON *found = nullptr;
    const cJSON *member = nullptr;
    cJSON_ArrayForEach(member, event) {
        if (member->string != nullptr && std::strcmp(member->string, name) == 0) {
            // A second match ends the search as if the member were missing, so an event with two
            // "id" members is not well formed.
            if (found != nullptr) {
                return nullptr;
            }
            found = member;
        }
    }
    return found;
}

// Types only, and without id or sig. Hex form, ranges and repeated names are left to kMemberRules,
// which nostr_verify_event applies first.
bool has_id_member_types(const cJSON *event) noexcept {
    return cJSON_IsString(cJSON_GetObjectItemCaseSensitive(event, "pubkey")) &&
           cJSON_IsNumber(cJSON_GetObjectItemCaseSensitive(event, "created_at")) &&
           cJSON_IsNumber(cJSON_GetObjectItemCaseSensitive(event, "kind")) &&
           cJSON_IsArray(cJSON_GetObjectItemCaseSensitive(event, "tags")) &&
           cJSON_IsString(cJSON_GetObjectItemCaseSensitive(event, "content"));
}

// One member's test. is_well_formed calls valid with a member that exists, so the tests need no
// null case of their own.
struct MemberRule {
    const char *name;
    bool (*valid)(const cJSON *) noexcept;
};

// Names outside this table are not looked at, so extra members do not fail an event.
constexpr MemberRule kMemberRules[] = {
    {"id", [](const cJSON *item) noexcept { return is_hex_member(item, kIdSize, true); }},
    {"pubkey", [](const cJSON *item) noexcept { return is_hex_member(item, kIdSize, true); }},
    // Signatures are only read as bytes; common implementations take either case.
    {"sig", [](const cJSON *item) noexcept { return is_hex_member(item, kSigSize, false); }},
    {"created_at", is_integer_member},
    {"kind",
     [](const cJSON *item) noexcept {
         // The integer test is needed as well, since the range test alone would let 1.5 through.
         return is_integer_member(item) && quorvel::is_kind_in_range(item->valuedouble);
     }},
    {"tags", quorvel::is_tag_list},
    {"content", [](const cJSON *item) noexcept { return cJSON_IsString(item) != 0; }},
};

bool is_well_formed(const cJSON *event) noexcept {
    return cJSON_IsObject(event) && std::all_of(std::begin(kMemberRules), std::end(kMemberRules),
                                                [event](const MemberRule &rule) {
                                                    const cJSON *member =
                                                        sole_member(event, rule.name);
                                                    return member != nullptr && rule.valid(member);
                                                });
}

template <std::size_t N>
std::optional<std::array<unsigned char, N>> member_bytes(const cJSON *event,
                                                         const char *name) noexcept {
    std::array<unsigned char, N> bytes{};
    if (!quorvel::hex_to_bytes(cJSON_GetObjectItemCaseSensitive(event, name)->valuestring,
                               bytes.data(), N)) {
        return std::nullopt;
    }
    return bytes;
}

// Takes the id the caller has already matched to the hash. The && chain keeps verify_xonly from
// running on a key or signature that failed to decode.
bool signature_checks_out(const cJSON *event, const std::array<unsigned char, kIdSize> &id) {
    const auto pubkey = member_bytes<kIdSize>(event, "pubkey");
    const auto sig = member_bytes<kSigSize>(event, "sig");
    return pubkey && sig && quorvel::verify_xonly(*sig, id, *pubkey);
}

}  // namespace

namespace quorvel {

int event_id(const cJSON *event, std::span<unsigned char, kIdSize> id) noexcept {
    if (event == nullptr || !cJSON_IsObject(event) || !has_id_member_types(event)) {
        return NOSTR_ERROR_INVALID_INPUT;
    }
    const CjsonText text = serialize_for_id(event);
    if (!text) {
        return NOSTR_ERROR_MEMORY_FAILED;
    }
    const std::array<unsigned char, kIdSize> hash = id_of_serialization(text.get());
    std::memcpy(id.data(), hash.data(), hash.size());
    return NOSTR_SUCCESS;
}

int verify_event(const cJSON *event) noexcept {
    if (!is_well_formed(event)) {
        return NOSTR_ERROR_INVALID_INPUT;
    }
    std::array<unsigned char, kIdSize> hash{};
    if (const int status = event_id(event, hash); status != NOSTR_SUCCESS) {
        return status;
    }
    const auto id = member_bytes<kIdSize>(event, "id");
    return id && hash == *id && signature_checks_out(event, *id) ? NOSTR_SUCCESS
                                                                 : NOSTR_ERROR_CRYPTO_FAILED;
}

}  // namespace quorvel

extern "C" int nostr_event_id(const cJSON *event, unsigned char id32[32]) {
    if (id32 == nullptr) {
        return NOSTR_ERROR_INVALID_INPUT;
    }
    return quorvel::event_id(event, std::span<unsigned char, kIdSize>(id32, kIdSize));
}

extern "C" int nostr_verify_event(const cJSON *event) {
    return quorvel::verify_event(event);
}

// From 0 to 256, or -1 for null. An id starting 00 00 1F gives 8 + 8 + 3 = 19.
extern "C" int nostr_leading_zero_bits(const unsigned char id32[32]) {
    if (id32 == nullptr) {
        return -1;
    }
    return quorvel::count_leading_zero_bits(std::span<const unsigned char, kIdSize>(id32, kIdSize));
}
