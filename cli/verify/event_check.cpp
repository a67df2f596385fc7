/*
 * Judges one parsed JSON value as a signed event and prints the verdict as one line. check_event
 * first runs the table of member rules and stops at the first that fails; the later helpers
 * dereference members without checking, so they depend on that pass. It then makes three separate
 * checks: the hash of the serialized event against the id, the signature over the id, and the id's
 * leading zero bits against the demanded and committed targets. print_report turns the resulting
 * report into text.
 */
#include "event_check.h"

#include <quorvel.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <limits>
#include <optional>
#include <string>

#include "command.h"
#include "id_serialization.h"
#include "internal/hex_text.h"
#include "key_bytes.h"

namespace {

using quorvel::verify::JsonValue;

constexpr std::size_t kIdSize = 32;
constexpr std::size_t kPubkeySize = 32;
constexpr std::size_t kSigSize = 64;

using IdBytes = std::array<unsigned char, kIdSize>;

bool is_hex_text(const JsonValue &item, std::size_t bytes, bool lower_only) noexcept {
    const std::string *text = item.as_string();
    return text != nullptr && quorvel::is_hex_text(*text, bytes, lower_only);
}

// NIP-01 writes ids and keys in lowercase, and a hash compares as text.
bool is_id(const JsonValue &item) noexcept {
    return is_hex_text(item, kIdSize, true);
}
bool is_pubkey(const JsonValue &item) noexcept {
    return is_hex_text(item, kPubkeySize, true);
}
// A signature only has to be read as bytes; common implementations take either case.
bool is_sig(const JsonValue &item) noexcept {
    return is_hex_text(item, kSigSize, false);
}

// Negative integers pass, so a created_at before 1970 is accepted; is_kind adds its own range on
// top.
bool is_integer(const JsonValue &item) noexcept {
    const double *number = item.as_number();
    return number != nullptr && quorvel::verify::is_serializable_integer(*number);
}

bool is_string(const JsonValue &item) noexcept {
    return item.as_string() != nullptr;
}

// NIP-01: a kind is an integer from 0 to 65535.
bool is_kind(const JsonValue &item) noexcept {
    constexpr double kMaxKind = 65535;
    const double *number = item.as_number();
    // is_integer has to come first: it is false when number is null, which keeps the dereferences
    // after it from running.
    return is_integer(item) && *number >= 0 && *number <= kMaxKind;
}

// An array of tags, each an array of one string or more: a tag is named by its first.
bool is_tag_list(const JsonValue &item) noexcept {
    // An empty list of tags passes, since all_of holds for no elements, but an empty tag does not.
    // read_commitment and the serialization rely on this when they dereference entries unchecked.
    const JsonValue::Array *tags = item.as_array();
    return tags != nullptr && std::all_of(tags->begin(), tags->end(), [](const JsonValue &tag) {
               const JsonValue::Array *entries = tag.as_array();
               return entries != nullptr && !entries->empty() &&
                      std::all_of(entries->begin(), entries->end(), is_string);
           });
}

// Pairs a member's name with the test its value must pass; the name is also what the report prints
// when the test fails.
struct MemberRule {
    const char *name;
    bool (*valid)(const JsonValue &) noexcept;
};

// The order decides which member is named when several are wrong: an event with a bad kind and no
// sig is reported as kind.
constexpr MemberRule kMemberRules[] = {
    {"id", is_id},     {"pubkey", is_pubkey}, {"created_at", is_integer},
    {"kind", is_kind}, {"tags", is_tag_list}, {"content", is_string},
    {"sig", is_sig},
};

// A missing member and a malformed one give the same answer. The returned name is a string
// literal, so the report can keep the pointer.
const char *first_invalid_member(const JsonValue &event) noexcept {
    for (const MemberRule &rule : kMemberRules) {
        const JsonValue *member = event.member(rule.name);
        if (member == nullptr || !rule.valid(*member)) {
            return rule.name;
        }
    }
    return nullptr;
}

// The members below are only read once first_invalid_member has passed them.
const std::string &string_member(const JsonValue &event, const char *name) noexcept {
    return *event.member(name)->as_string();
}

double number_member(const JsonValue &event, const char *name) noexcept {
    return *event.member(name)->as_number();
}

const JsonValue::Array &tags_of(const JsonValue &event) noexcept {
    return *event.member("tags")->as_array();
}

// N is the size in bytes, so the text holds twice as many digits: 64 for an id or a pubkey, 128
// for a sig.
template <std::size_t N>
std::optional<std::array<unsigned char, N>> hex_member(const JsonValue &event,
                                                       const char *name) noexcept {
    std::array<unsigned char, N> bytes{};
    if (nostr_hex_to_bytes(string_member(event, name).c_str(), bytes.data(), N) != 0) {
        return std::nullopt;
    }
    return bytes;
}

// The first nonce tag counts, as in the miner.
PowCommitment read_commitment(const JsonValue::Array &tags) noexcept {
    for (const JsonValue &tag : tags) {
        const JsonValue::Array &entries = *tag.as_array();
        // A nonce tag with no second entry is passed over and the search goes on. One with exactly
        // two entries ends it with no commitment, even if a fuller nonce tag follows.
        if (entries.size() > 1 && *entries[0].as_string() == "nonce") {
            if (entries.size() < 3) {
                return {};
            }
            const auto value = quorvel::cli::parse_whole_number(
                *entries[2].as_string(), std::numeric_limits<unsigned>::max());
            return value ? PowCommitment{PowCommitment::Kind::committed, *value}
                         : PowCommitment{PowCommitment::Kind::unreadable, 0};
        }
    }
    return {};
}

// NIP-13: the committed target is the difficulty the miner claims, so an id
// short of it fails; so does a target that cannot be read, a claim that
// cannot be checked.
bool pow_met(int bits, const PowCommitment &commitment, unsigned min_pow) noexcept {
    const auto achieved = static_cast<unsigned>(bits);
    switch (commitment.state) {
        case PowCommitment::Kind::none:
            return achieved >= min_pow;
        case PowCommitment::Kind::committed:
            // Both bounds must hold. An id with 18 zero bits that commits to 20 fails even when
            // min_pow is 0, and one with 22 bits that commits to 20 fails when min_pow is 24.
            return achieved >= commitment.target && achieved >= min_pow;
        case PowCommitment::Kind::unreadable:
            return false;
    }
    return false;
}

std::optional<IdBytes> serialization_hash(const JsonValue &event) {
    const std::string serialized = quorvel::verify::id_serialization({
        .pubkey = string_member(event, "pubkey"),
        .created_at = number_member(event, "created_at"),
        .kind = number_member(event, "kind"),
        .tags = tags_of(event),
        .content = string_member(event, "content"),
    });
    IdBytes hash{};
    // The size is passed along with the bytes, so a zero byte within the content does not cut the
    // hash short.
    if (nostr_sha256(reinterpret_cast<const unsigned char *>(serialized.data()), serialized.size(),
                     hash.data()) != 0) {
        return std::nullopt;
    }
    return hash;
}

// The signature is checked against the id the event states, not the hash computed from its
// members, so sig_ok can be true while id_ok is false. passed() needs both.
bool signature_valid(const JsonValue &event, const IdBytes &id) noexcept {
    const auto pubkey = hex_member<kPubkeySize>(event, "pubkey");
    const auto sig = hex_member<kSigSize>(event, "sig");
    if (!pubkey || !sig) {
        return false;
    }
    // A well-formed pubkey of 64 digits need not be a point on the curve; key is then empty and
    // the signature counts as bad.
    const std::optional<nostr_secp256k1_xonly_pubkey> key =
        quorvel::cli::xonly_point(pubkey->data());
    return key && nostr_secp256k1_schnorrsig_verify(sig->data(), id.data(), &*key) == 1;
}

const char *verdict(bool ok) noexcept {
    return ok ? "ok" : "bad";
}

}  // namespace

EventReport unparsable_report() noexcept {
    EventReport report;
    report.invalid = "json";
    return report;
}

EventReport check_event(const JsonValue &event, unsigned min_pow) {
    EventReport report;
    if (event.as_object() == nullptr) {
        report.invalid = "event";
        return report;
    }
    // The id is taken before the other members are judged, so that the line for an event with,
    // say, a bad kind still tells which event it was. report.id views the string inside the event,
    // which must therefore outlive the report.
    if (const JsonValue *id = event.member("id"); id != nullptr && is_id(*id)) {
        report.id = *id->as_string();
    }
    report.invalid = first_invalid_member(event);
    if (report.invalid != nullptr) {
        return report;
    }
    const auto id = hex_member<kIdSize>(event, "id");
    if (!id) {
        report.invalid = "id";
        return report;
    }
    // An empty optional never equals a value, so a hash that could not be computed gives id_ok
    // false.
    report.id_ok = serialization_hash(event) == *id;
    report.sig_ok = signature_valid(event, *id);
    report.bits = nostr_leading_zero_bits(id->data());
    report.commitment = read_commitment(tags_of(event));
    report.pow_ok = pow_met(report.bits, report.commitment, min_pow);
    return report;
}

// The id is printed with an explicit length because a string_view need not end in a zero byte.
// Input that does not parse gives "- fail invalid=json".
void print_report(const EventReport &report) noexcept {
    const auto id_width = static_cast<int>(report.id.size());
    const char *outcome = report.passed() ? "ok" : "fail";
    if (report.invalid != nullptr) {
        std::printf("%.*s %s invalid=%s\n", id_width, report.id.data(), outcome, report.invalid);
        return;
    }
    std::printf("%.*s %s id=%s sig=%s pow=%s bits=%d target=", id_width, report.id.data(), outcome,
                verdict(report.id_ok), verdict(report.sig_ok), verdict(report.pow_ok), report.bits);
    // The line is still open after "target="; each case writes the value and the newline that ends
    // it, puts adding its own.
    switch (report.commitment.state) {
        case PowCommitment::Kind::none:
            std::puts("none");
            break;
        case PowCommitment::Kind::committed:
            std::printf("%u\n", report.commitment.target);
            break;
        case PowCommitment::Kind::unreadable:
            std::puts("invalid");
            break;
    }
}
