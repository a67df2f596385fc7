/*
 * Converts notes, profiles, events and addresses between their bech32 text and JSON. To decode,
 * print_decoded_entity picks a function by kind, which has the library decode the text, checks
 * that relays and identifiers are UTF-8, and prints a JSON object. To encode, print_encoded_entity
 * parses the input, MemberSet checks which members are there, and encode_members checks their
 * values, fills the library's struct and prints the resulting text. Both entry points hand the
 * view's data to C functions, so the text must be NUL-terminated. Failures come back as
 * EXIT_FAILURE.
 */
#include "entities.h"

#include <quorvel.h>

#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "command.h"
#include "input.h"
#include "internal/cjson_owner.h"
#include "internal/utf8.h"
#include "key_json.h"
#include "output.h"

namespace {

using quorvel::CjsonPtr;
using quorvel::cli::report_error;

constexpr std::size_t kIdSize = 32;
// A Nostr event kind is 16 bits, though NIP-19 stores 32.
constexpr double kMaxKind = 65535.0;

using RelayTable = char[NOSTR_NIP19_MAX_RELAYS][NOSTR_NIP19_MAX_VALUE + 1];
using TextBuffer = std::array<char, NOSTR_NIP19_MAX_TEXT + 1>;

// ---- Text to JSON -------------------------------------------------------

int refuse_text(KeyKind kind, std::string_view text, int status) {
    const char *name = key_kind_name(kind);
    switch (status) {
        case NOSTR_ERROR_NIP19_CHECKSUM:
            report_error("Invalid %s: bad checksum", name);
            break;
        case NOSTR_ERROR_NIP19_PREFIX:
            report_error("Invalid %s: wrong prefix", name);
            break;
        case NOSTR_ERROR_NIP19_TLV:
            // A note is a bare id without TLV records, so for it this status is worded as a wrong
            // payload.
            if (kind == KeyKind::note) {
                report_error("Invalid note: not a 32-byte event id");
            } else {
                report_error("Invalid %s: malformed TLV", name);
            }
            break;
        case NOSTR_ERROR_INVALID_INPUT:
            // The library gives one status for text that is too long and text that is not bech32;
            // the length tells them apart.
            if (text.size() > NOSTR_NIP19_MAX_TEXT) {
                report_error("Invalid %s: longer than %d characters", name, NOSTR_NIP19_MAX_TEXT);
            } else {
                report_error("Invalid %s: not bech32 text", name);
            }
            break;
        default:
            report_error("Invalid %s: %s", name, nostr_strerror(status));
    }
    return EXIT_FAILURE;
}

// JSON text must be UTF-8, and a relay or identifier is printed as it is.
bool utf8_values(KeyKind kind, const RelayTable &relays, std::size_t count,
                 const char *identifier = "") {
    // Runs before any JSON is built, because print_object puts every failure down to memory. Only
    // the first count relays are looked at, as the rest of the table holds no decoded values.
    if (!quorvel::is_valid_utf8(identifier)) {
        report_error("Invalid %s: the identifier is not UTF-8 text", key_kind_name(kind));
        return false;
    }
    for (std::size_t i = 0; i < count; ++i) {
        if (!quorvel::is_valid_utf8(relays[i])) {
            report_error("Invalid %s: a relay is not UTF-8 text", key_kind_name(kind));
            return false;
        }
    }
    return true;
}

// The object with its "type" member first; null when memory ran out.
CjsonPtr typed_object(KeyKind kind) {
    CjsonPtr object(cJSON_CreateObject());
    // An object without its type is dropped, so callers have a single null check for both
    // failures.
    if (object && cJSON_AddStringToObject(object.get(), "type", key_kind_name(kind)) == nullptr) {
        object.reset();
    }
    return object;
}

bool add_kind(const CjsonPtr &object, std::uint32_t kind) {
    return cJSON_AddNumberToObject(object.get(), "kind", kind) != nullptr;
}

bool add_relays(const CjsonPtr &object, const RelayTable &relays, std::size_t count) {
    cJSON *array = cJSON_AddArrayToObject(object.get(), "relays");
    for (std::size_t i = 0; array != nullptr && i < count; ++i) {
        // cJSON refuses to add a null item, so a failed cJSON_CreateString is caught here as well.
        // The array already belongs to object and is freed with it.
        if (!cJSON_AddItemToArray(array, cJSON_CreateString(relays[i]))) {
            return false;
        }
    }
    return array != nullptr;
}

// Prints the object that `built` says is complete.
int print_object(const CjsonPtr &object, bool built) {
    // When built is false nothing is printed to text, and the null takes the same path as a failed
    // print. Callers must therefore have reported any failure other than memory before they come
    // here.
    const quorvel::CjsonText text(built ? cJSON_PrintUnformatted(object.get()) : nullptr);
    if (!text) {
        report_error("Memory allocation failed");
        return EXIT_FAILURE;
    }
    return quorvel::cli::print_line(text.get()) ? EXIT_SUCCESS : EXIT_FAILURE;
}

int decode_note(std::string_view text) {
    std::array<unsigned char, kIdSize> id{};
    if (const int status = nostr_note_decode(text.data(), id.data()); status != NOSTR_SUCCESS) {
        return refuse_text(KeyKind::note, text, status);
    }
    return print_key_json(decoded_key_json(key_kind_name(KeyKind::note), id.data()));
}

int decode_profile(std::string_view text) {
    nostr_nprofile profile;
    if (const int status = nostr_nprofile_decode(text.data(), &profile); status != NOSTR_SUCCESS) {
        return refuse_text(KeyKind::nprofile, text, status);
    }
    if (!utf8_values(KeyKind::nprofile, profile.relays, profile.relay_count)) {
        return EXIT_FAILURE;
    }
    const CjsonPtr object = typed_object(KeyKind::nprofile);
    // The chain stops at the first member that fails, and its leading test keeps a null object
    // from being used. Its order is also the order of the members in the output.
    return print_object(object, object && add_hex_member(object.get(), "pubkey", profile.pubkey) &&
                                    add_relays(object, profile.relays, profile.relay_count));
}

int decode_event(std::string_view text) {
    nostr_nevent event;
    if (const int status = nostr_nevent_decode(text.data(), &event); status != NOSTR_SUCCESS) {
        return refuse_text(KeyKind::nevent, text, status);
    }
    if (!utf8_values(KeyKind::nevent, event.relays, event.relay_count)) {
        return EXIT_FAILURE;
    }
    const CjsonPtr object = typed_object(KeyKind::nevent);
    // The has_author and has_kind flags decide whether a member appears, not its value: kind 0 is
    // a valid kind and is printed when the text carries it.
    return print_object(object, object && add_hex_member(object.get(), "id", event.id) &&
                                    add_relays(object, event.relays, event.relay_count) &&
                                    (event.has_author == 0 ||
                                     add_hex_member(object.get(), "author", event.author)) &&
                                    (event.has_kind == 0 || add_kind(object, event.kind)));
}

int decode_address(std::string_view text) {
    nostr_naddr address;
    if (const int status = nostr_naddr_decode(text.data(), &address); status != NOSTR_SUCCESS) {
        return refuse_text(KeyKind::naddr, text, status);
    }
    if (!utf8_values(KeyKind::naddr, address.relays, address.relay_count, address.identifier)) {
        return EXIT_FAILURE;
    }
    const CjsonPtr object = typed_object(KeyKind::naddr);
    // The identifier, pubkey and kind are added without a test for presence, matching what
    // members_of requires of an address on the way back.
    return print_object(object, object &&
                                    cJSON_AddStringToObject(object.get(), "identifier",
                                                            address.identifier) != nullptr &&
                                    add_hex_member(object.get(), "pubkey", address.pubkey) &&
                                    add_kind(object, address.kind) &&
                                    add_relays(object, address.relays, address.relay_count));
}

// ---- JSON to text -------------------------------------------------------

enum MemberBit : unsigned {
    // Each value is a single bit, since it serves both in the masks of EntityMembers and, through
    // slot, as an index into MemberSet.
    kType = 1,
    kHex = 2,
    kId = 4,
    kPubkey = 8,
    kAuthor = 16,
    kIdentifier = 32,
    kKind = 64,
    kRelays = 128
};

// The length of this table sizes MemberSet's array. Eight names go with bits 0 to 7, so a new bit
// needs its name here too, or its slot would lie past the end.
constexpr std::pair<std::string_view, MemberBit> kMemberNames[] = {
    {"type", kType},     {"hex", kHex},       {"id", kId},
    {"pubkey", kPubkey}, {"author", kAuthor}, {"identifier", kIdentifier},
    {"kind", kKind},     {"relays", kRelays},
};

struct EntityMembers {
    // Masks of MemberBit. What is required must also be allowed, or read would refuse the member
    // as unknown when given and as missing when not.
    unsigned allowed;
    unsigned required;
};

constexpr EntityMembers members_of(KeyKind kind) noexcept {
    switch (kind) {
        case KeyKind::note:
            return {kType | kHex, kHex};
        case KeyKind::nprofile:
            return {kType | kPubkey | kRelays, kPubkey};
        case KeyKind::nevent:
            return {kType | kId | kRelays | kAuthor | kKind, kId};
        // Any kind without a case of its own gets the address members. A new kind needs a case
        // here and in encode_members, which falls back in the same way.
        default:
            return {kType | kIdentifier | kPubkey | kKind | kRelays, kIdentifier | kPubkey | kKind};
    }
}

// The members of an input object by name, each found at most once.
class MemberSet {
  public:
    // Null when the member was not given. The pointer belongs to the parsed tree, which must
    // outlive this set.
    const cJSON *get(MemberBit bit) const noexcept { return items_[slot(bit)]; }

    // Takes every member of object; false after reporting one that is
    // unknown, repeated, missing or of another type of entity.
    bool read(KeyKind kind, const cJSON *object) {
        // Another entity's object is named as such, before any member it has.
        const cJSON *type = cJSON_GetObjectItemCaseSensitive(object, "type");
        // The type may be left out; only a present one must match. The lookup finds the first
        // "type", and a second is caught as a repeat in the loop below.
        if (type != nullptr &&
            (!cJSON_IsString(type) || std::strcmp(type->valuestring, key_kind_name(kind)) != 0)) {
            report_error("Member 'type' is not \"%s\"", key_kind_name(kind));
            return false;
        }
        const EntityMembers wanted = members_of(kind);
        const cJSON *item = nullptr;
        cJSON_ArrayForEach(item, object) {
            // Names are compared exactly, so "Kind" is not taken for "kind".
            const auto *known = std::ranges::find(kMemberNames, std::string_view(item->string),
                                                  &std::pair<std::string_view, MemberBit>::first);
            // A name that belongs to another entity is refused like one that does not exist. For a
            // profile the allowed mask is 1 + 8 + 128 = 137, and "author" is 16, which shares no
            // bit with it.
            if (known == std::end(kMemberNames) || (wanted.allowed & known->second) == 0) {
                report_error("Unknown %s member '%s'", key_kind_name(kind), item->string);
                return false;
            }
            // cJSON keeps both members when a name is repeated, so without this test the later one
            // would silently win.
            if (items_[slot(known->second)] != nullptr) {
                report_error("Member '%s' given twice", item->string);
                return false;
            }
            items_[slot(known->second)] = item;
        }
        for (const auto &[name, bit] : kMemberNames) {
            // Checked after the loop, when all members have been seen, so their order in the input
            // does not matter. From here on encode_members can take required members as present.
            if ((wanted.required & bit) != 0 && get(bit) == nullptr) {
                report_error("Missing member '%.*s'", static_cast<int>(name.size()), name.data());
                return false;
            }
        }
        return true;
    }

  private:
    static std::size_t slot(MemberBit bit) noexcept {
        // Counts the zeros below the set bit: kType (1) gives 0, kAuthor (16) gives 4 and kRelays
        // (128) gives 7.
        return static_cast<std::size_t>(std::countr_zero(static_cast<unsigned>(bit)));
    }

    // Starts out all null, which is how read tells a first member from a repeated one.
    std::array<const cJSON *, std::size(kMemberNames)> items_{};
};

bool read_hex(const cJSON *item, const char *name, unsigned char *out32) {
    // The type test comes first because valuestring is set only for strings. A null item fails it
    // too, so optional members must be tested for presence before the call.
    if (!cJSON_IsString(item) || nostr_hex_to_bytes(item->valuestring, out32, kIdSize) != 0) {
        report_error("Member '%s' must be 64 hex digits", name);
        return false;
    }
    return true;
}

bool read_kind(const cJSON *item, std::uint32_t &kind) {
    // Anything but a number becomes -1, which the range test then refuses with the same message.
    const double value = cJSON_IsNumber(item) ? item->valuedouble : -1;
    // Written as a negated range so that NaN, which fails every comparison, is refused too. The
    // range must hold before the cast below, as converting a double that does not fit is
    // undefined. 65535 passes, 65536 fails the range, and 1.5 fails because it truncates to 1.
    if (!(value >= 0 && value <= kMaxKind) || std::trunc(value) != value) {
        report_error("Member 'kind' must be a whole number from 0 to 65535");
        return false;
    }
    kind = static_cast<std::uint32_t>(value);
    return true;
}

// A text of at most NOSTR_NIP19_MAX_VALUE bytes into slot; what names it in
// the message, else false.
bool read_value(const cJSON *item, char *slot, const char *what) {
    // Gives null for an item that is not a string, so the wrong type and a missing item are
    // refused here.
    const char *text = cJSON_GetStringValue(item);
    if (text == nullptr || std::strlen(text) > NOSTR_NIP19_MAX_VALUE ||
        !quorvel::is_valid_utf8(text)) {
        report_error("%s must be UTF-8 text of at most %d bytes", what, NOSTR_NIP19_MAX_VALUE);
        return false;
    }
    // The length test above bounds this copy: at most NOSTR_NIP19_MAX_VALUE bytes and the NUL,
    // exactly one row of a RelayTable.
    std::strcpy(slot, text);
    return true;
}

bool read_relays(const cJSON *item, RelayTable &relays, std::size_t &count) {
    count = 0;
    // Relays are optional for every entity that has them; without the member the count stays 0.
    if (item == nullptr) {
        return true;
    }
    if (!cJSON_IsArray(item)) {
        report_error("Member 'relays' must be an array");
        return false;
    }
    // This must come before the loop, which writes to relays[count++] with no bound of its own.
    if (cJSON_GetArraySize(item) > NOSTR_NIP19_MAX_RELAYS) {
        report_error("Member 'relays' holds more than %d relays", NOSTR_NIP19_MAX_RELAYS);
        return false;
    }
    const cJSON *relay = nullptr;
    cJSON_ArrayForEach(relay, item) {
        if (!read_value(relay, relays[count++], "Each relay")) {
            return false;
        }
    }
    return true;
}

int print_entity_text(KeyKind kind, int status, const TextBuffer &text) {
    // The buffer is read only on success; after a failure its content is not used.
    if (status == NOSTR_SUCCESS) {
        return quorvel::cli::print_line(text.data()) ? EXIT_SUCCESS : EXIT_FAILURE;
    }
    // Every member has been checked, so only the length can be at fault.
    if (status == NOSTR_ERROR_INVALID_INPUT) {
        report_error("The %s text would be longer than %d characters", key_kind_name(kind),
                     NOSTR_NIP19_MAX_TEXT);
    } else {
        report_error("Encoding failed: %s", nostr_strerror(status));
    }
    return EXIT_FAILURE;
}

int encode_note(const unsigned char *id32) {
    TextBuffer text{};
    return print_entity_text(KeyKind::note, nostr_note_encode(id32, text.data(), text.size()),
                             text);
}

int encode_members(KeyKind kind, const MemberSet &members) {
    TextBuffer text{};
    switch (kind) {
        case KeyKind::note: {
            std::array<unsigned char, kIdSize> id{};
            // The JSON form of a note ends in the same encode_note as plain hex input, so both
            // give the same text.
            return read_hex(members.get(kHex), "hex", id.data()) ? encode_note(id.data())
                                                                 : EXIT_FAILURE;
        }
        case KeyKind::nprofile: {
            nostr_nprofile profile{};
            if (!read_hex(members.get(kPubkey), "pubkey", profile.pubkey) ||
                !read_relays(members.get(kRelays), profile.relays, profile.relay_count)) {
                return EXIT_FAILURE;
            }
            return print_entity_text(
                kind, nostr_nprofile_encode(&profile, text.data(), text.size()), text);
        }
        case KeyKind::nevent: {
            nostr_nevent event{};
            const cJSON *author = members.get(kAuthor);
            const cJSON *event_kind = members.get(kKind);
            // The flags record presence separately from the value, so an event of kind 0 is not
            // encoded as one without a kind.
            event.has_author = author != nullptr ? 1 : 0;
            event.has_kind = event_kind != nullptr ? 1 : 0;
            // Each reader reports its own failure, and the chain stops there, so one bad input
            // gives one message. The id is required and read directly; author and kind are read
            // only if given, because their readers treat null as an error.
            if (!read_hex(members.get(kId), "id", event.id) ||
                !read_relays(members.get(kRelays), event.relays, event.relay_count) ||
                (author != nullptr && !read_hex(author, "author", event.author)) ||
                (event_kind != nullptr && !read_kind(event_kind, event.kind))) {
                return EXIT_FAILURE;
            }
            return print_entity_text(kind, nostr_nevent_encode(&event, text.data(), text.size()),
                                     text);
        }
        default: {
            nostr_naddr address{};
            // MemberSet has made sure that identifier, pubkey and kind are there. Only relays may
            // be null, which read_relays accepts.
            if (!read_value(members.get(kIdentifier), address.identifier, "Member 'identifier'") ||
                !read_hex(members.get(kPubkey), "pubkey", address.pubkey) ||
                !read_kind(members.get(kKind), address.kind) ||
                !read_relays(members.get(kRelays), address.relays, address.relay_count)) {
                return EXIT_FAILURE;
            }
            return print_entity_text(kind, nostr_naddr_encode(&address, text.data(), text.size()),
                                     text);
        }
    }
}

}  // namespace

int print_decoded_entity(KeyKind kind, std::string_view text) {
    // The decoders take the text by its start alone and rely on the NUL after it; the size is used
    // just to explain a refusal.
    switch (kind) {
        case KeyKind::note:
            return decode_note(text);
        case KeyKind::nprofile:
            return decode_profile(text);
        case KeyKind::nevent:
            return decode_event(text);
        case KeyKind::naddr:
            return decode_address(text);
        default:
            return EXIT_FAILURE;
    }
}

int print_encoded_entity(KeyKind kind, std::string_view input) {
    std::array<unsigned char, kIdSize> id{};
    // A note may be given as bare hex. If that does not parse, the input goes on to the JSON
    // parser, so a JSON object is accepted for a note as well.
    if (kind == KeyKind::note && nostr_hex_to_bytes(input.data(), id.data(), id.size()) == 0) {
        return encode_note(id.data());
    }
    // The last argument makes cJSON refuse anything but blanks after the value, so an object
    // followed by other text is an error. This owner must live until encoding is done, since
    // members points into its tree.
    const CjsonPtr object(cJSON_ParseWithOpts(input.data(), nullptr, true));
    // A failed parse gives null, which is no object either, so broken JSON and JSON of another
    // type share one message.
    if (!cJSON_IsObject(object.get())) {
        report_error(kind == KeyKind::note ? "Expected a JSON object or 64 hex digits"
                                           : "Expected a JSON object");
        return EXIT_FAILURE;
    }
    // Checked on the raw input because the tree cannot show it: cJSON's strings end at the first
    // NUL, and a value with an escaped one would be encoded cut short.
    if (quorvel::cli::json_escapes_nul(input)) {
        report_error("Input holds a \\u0000 (NUL) character");
        return EXIT_FAILURE;
    }
    MemberSet members;
    // Names are checked before values, so encode_members runs only on a complete set without
    // unknown or repeated members.
    return members.read(kind, object.get()) ? encode_members(kind, members) : EXIT_FAILURE;
}
