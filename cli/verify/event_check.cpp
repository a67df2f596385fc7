#include "event_check.h"

#include <quorvel.h>
#include <strings.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <span>

#include "command.h"
#include "core/event_serialization.h"
#include "core/leading_zeros.h"

namespace {

constexpr std::size_t kIdSize = 32;
constexpr std::size_t kPubkeySize = 32;
constexpr std::size_t kSigSize = 64;
// cJSON prints integers of up to 15 digits as plain digits, as NIP-01 serializes them.
constexpr double kMaxSerializableInteger = 1e15;

using id_bytes = std::array<unsigned char, kIdSize>;

bool is_hex_digit(char c, bool lower_only) noexcept {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') ||
           (!lower_only && c >= 'A' && c <= 'F');
}

bool is_hex_text(const cJSON *item, std::size_t bytes, bool lower_only) noexcept {
    if (!cJSON_IsString(item)) {
        return false;
    }
    const std::string_view text = item->valuestring;
    return text.size() == 2 * bytes && std::all_of(text.begin(), text.end(), [&](char c) {
               return is_hex_digit(c, lower_only);
           });
}

// NIP-01 writes ids and keys in lowercase, and a hash compares as text.
bool is_id(const cJSON *item) noexcept {
    return is_hex_text(item, kIdSize, true);
}
bool is_pubkey(const cJSON *item) noexcept {
    return is_hex_text(item, kPubkeySize, true);
}
// A signature only has to be read as bytes; common implementations take either case.
bool is_sig(const cJSON *item) noexcept {
    return is_hex_text(item, kSigSize, false);
}

bool is_integer(const cJSON *item) noexcept {
    return cJSON_IsNumber(item) && std::trunc(item->valuedouble) == item->valuedouble &&
           std::fabs(item->valuedouble) < kMaxSerializableInteger;
}

bool is_string(const cJSON *item) noexcept {
    return cJSON_IsString(item);
}

// An array of arrays of strings.
bool is_tag_list(const cJSON *item) noexcept {
    if (!cJSON_IsArray(item)) {
        return false;
    }
    const cJSON *tag = nullptr;
    cJSON_ArrayForEach(tag, item) {
        const cJSON *entry = nullptr;
        if (!cJSON_IsArray(tag)) {
            return false;
        }
        cJSON_ArrayForEach(entry, tag) {
            if (!cJSON_IsString(entry)) {
                return false;
            }
        }
    }
    return true;
}

struct member_rule {
    const char *name;
    bool (*valid)(const cJSON *) noexcept;
};

constexpr member_rule kMemberRules[] = {
    {"id", is_id},        {"pubkey", is_pubkey}, {"created_at", is_integer},
    {"kind", is_integer}, {"tags", is_tag_list}, {"content", is_string},
    {"sig", is_sig},
};

// The one member named exactly `name`, or null. The id serialization looks
// members up ignoring letter case, so a second spelling would make it ambiguous.
const cJSON *sole_member(const cJSON *event, const char *name) noexcept {
    const cJSON *found = nullptr;
    const cJSON *member = nullptr;
    cJSON_ArrayForEach(member, event) {
        if (strcasecmp(member->string, name) == 0) {
            if (found != nullptr || std::strcmp(member->string, name) != 0) {
                return nullptr;
            }
            found = member;
        }
    }
    return found;
}

const char *first_invalid_member(const cJSON *event) noexcept {
    for (const member_rule &rule : kMemberRules) {
        const cJSON *member = sole_member(event, rule.name);
        if (member == nullptr || !rule.valid(member)) {
            return rule.name;
        }
    }
    return nullptr;
}

// Members already checked as hex of the right length.
template <std::size_t N>
std::array<unsigned char, N> hex_member(const cJSON *event, const char *name) noexcept {
    std::array<unsigned char, N> bytes{};
    nostr_hex_to_bytes(cJSON_GetObjectItemCaseSensitive(event, name)->valuestring, bytes.data(), N);
    return bytes;
}

bool is_nonce_tag(const cJSON *tag) noexcept {
    const cJSON *name = cJSON_GetArrayItem(tag, 0);
    return cJSON_GetArraySize(tag) > 1 && std::strcmp(name->valuestring, "nonce") == 0;
}

// The first nonce tag counts, as in the miner.
pow_commitment read_commitment(const cJSON *tags) noexcept {
    const cJSON *tag = nullptr;
    cJSON_ArrayForEach(tag, tags) {
        if (is_nonce_tag(tag)) {
            const cJSON *target = cJSON_GetArrayItem(tag, 2);
            if (target == nullptr) {
                return {};
            }
            const auto value = quorvel::cli::parse_whole_number(
                target->valuestring, std::numeric_limits<unsigned>::max());
            return value ? pow_commitment{pow_commitment::kind::committed, *value}
                         : pow_commitment{pow_commitment::kind::unreadable, 0};
        }
    }
    return {};
}

// NIP-13: the committed target is the difficulty the miner claims, so an id
// short of it fails; so does a target that cannot be read, a claim that
// cannot be checked.
bool pow_met(int bits, const pow_commitment &commitment, unsigned min_pow) noexcept {
    const auto achieved = static_cast<unsigned>(bits);
    switch (commitment.state) {
        case pow_commitment::kind::none:
            return achieved >= min_pow;
        case pow_commitment::kind::committed:
            return achieved >= commitment.target && achieved >= min_pow;
        case pow_commitment::kind::unreadable:
            return false;
    }
    return false;
}

std::optional<id_bytes> serialization_hash(const cJSON *event) noexcept {
    const quorvel::CjsonText serialized = quorvel::serialize_for_id(event);
    id_bytes hash{};
    if (!serialized || nostr_sha256(reinterpret_cast<const unsigned char *>(serialized.get()),
                                    std::strlen(serialized.get()), hash.data()) != 0) {
        return std::nullopt;
    }
    return hash;
}

bool signature_valid(const cJSON *event, const id_bytes &id) noexcept {
    const auto pubkey = hex_member<kPubkeySize>(event, "pubkey");
    const auto sig = hex_member<kSigSize>(event, "sig");
    nostr_secp256k1_xonly_pubkey key;
    return nostr_secp256k1_xonly_pubkey_parse(&key, pubkey.data()) == 1 &&
           nostr_secp256k1_schnorrsig_verify(sig.data(), id.data(), &key) == 1;
}

const char *verdict(bool ok) noexcept {
    return ok ? "ok" : "bad";
}

}  // namespace

event_report unparsable_report() noexcept {
    event_report report;
    report.invalid = "json";
    return report;
}

std::optional<event_report> check_event(const cJSON *event, unsigned min_pow) noexcept {
    event_report report;
    if (!cJSON_IsObject(event)) {
        report.invalid = "event";
        return report;
    }
    if (const cJSON *id = sole_member(event, "id"); id != nullptr && is_id(id)) {
        report.id = id->valuestring;
    }
    report.invalid = first_invalid_member(event);
    if (report.invalid != nullptr) {
        return report;
    }
    const std::optional<id_bytes> hash = serialization_hash(event);
    if (!hash) {
        return std::nullopt;
    }
    const auto id = hex_member<kIdSize>(event, "id");
    report.id_ok = *hash == id;
    report.sig_ok = signature_valid(event, id);
    report.bits = quorvel::count_leading_zero_bits(std::span<const unsigned char, kIdSize>(id));
    report.commitment = read_commitment(cJSON_GetObjectItemCaseSensitive(event, "tags"));
    report.pow_ok = pow_met(report.bits, report.commitment, min_pow);
    return report;
}

void print_report(const event_report &report) noexcept {
    const auto id_width = static_cast<int>(report.id.size());
    const char *outcome = report.passed() ? "ok" : "fail";
    if (report.invalid != nullptr) {
        std::printf("%.*s %s invalid=%s\n", id_width, report.id.data(), outcome, report.invalid);
        return;
    }
    std::printf("%.*s %s id=%s sig=%s pow=%s bits=%d target=", id_width, report.id.data(), outcome,
                verdict(report.id_ok), verdict(report.sig_ok), verdict(report.pow_ok), report.bits);
    switch (report.commitment.state) {
        case pow_commitment::kind::none:
            std::puts("none");
            break;
        case pow_commitment::kind::committed:
            std::printf("%u\n", report.commitment.target);
            break;
        case pow_commitment::kind::unreadable:
            std::puts("invalid");
            break;
    }
}
