// NIP-19 entities: note, and the TLV records nprofile, nevent and naddr.
#include <quorvel.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <span>
#include <string_view>

#include "nostr_crypto/bech32.h"

namespace {

using quorvel::Bech32Read;

// Converts between records and bech32 texts. An encoder checks its record, gathers
// type-length-value entries in a TlvWriter and lets write_text check the size and encode. A
// decoder goes the other way: read_payload checks the text and its prefix, read_entries sends each
// entry to the place an EntryTargets names, and settle demands the required ones. A note skips the
// entry layer, as its payload is the bare id. Working buffers are fixed in size, so the limits
// checked at the start of each path are what keep later copies in bounds.
constexpr std::string_view kNotePrefix = "note";
constexpr std::string_view kProfilePrefix = "nprofile";
constexpr std::string_view kEventPrefix = "nevent";
constexpr std::string_view kAddressPrefix = "naddr";

// The type byte that opens an entry. What kSpecial holds depends on the prefix: a pubkey in
// nprofile, an event id in nevent, the identifier in naddr.
constexpr unsigned char kSpecial = 0;
constexpr unsigned char kRelay = 1;
constexpr unsigned char kAuthor = 2;
constexpr unsigned char kKind = 3;

constexpr std::size_t kIdSize = 32;
constexpr std::size_t kKindSize = 4;
// One byte more than the longest value, for the NUL. A length byte goes up to 255, so
// NOSTR_NIP19_MAX_VALUE must not be lower, or copy_text could overrun a slot, nor higher, or
// TlvWriter::put would cut the length.
constexpr std::size_t kValueSlot = NOSTR_NIP19_MAX_VALUE + 1;
// The type byte and the length byte before a value.
constexpr std::size_t kEntryHeader = 2;

// Room for every byte a text of NOSTR_NIP19_MAX_TEXT characters can carry.
constexpr std::size_t kMaxReadPayload = NOSTR_NIP19_MAX_TEXT * 5 / 8;
// The largest record: an identifier, every relay at full length, an author and a kind.
constexpr std::size_t kMaxWritePayload =
    (NOSTR_NIP19_MAX_RELAYS + 1) * (kEntryHeader + NOSTR_NIP19_MAX_VALUE) + kEntryHeader + kIdSize +
    kEntryHeader + kKindSize;

using RelayTable = char[NOSTR_NIP19_MAX_RELAYS][kValueSlot];

// ---- Reading ------------------------------------------------------------

struct TlvEntry {
    unsigned char type;
    // A view into the payload, valid as long as the PayloadRead it came from.
    std::span<const unsigned char> value;
};

// The checked payload of an entity text, or the status that says why there is none.
struct PayloadRead {
    int status;
    // Not cleared beforehand, so only the first size bytes mean anything, and those only after a
    // successful status.
    std::array<unsigned char, kMaxReadPayload> bytes;
    std::size_t size;

    std::span<const unsigned char> view() const noexcept { return std::span(bytes).first(size); }
};

// Only found is lowered, so expected must be in lower case already: "NOTE" matches "note".
// Prefixes of different lengths are unequal.
bool has_prefix(std::string_view found, std::string_view expected) noexcept {
    return std::ranges::equal(found, expected, [](char a, char b) {
        return (a >= 'A' && a <= 'Z' ? static_cast<char>(a - 'A' + 'a') : a) == b;
    });
}

void read_payload(const char *text, std::string_view expected, PayloadRead &read) noexcept {
    read.size = 0;
    // strnlen: a huge text is refused without being walked to its end.
    const std::size_t length = strnlen(text, NOSTR_NIP19_MAX_TEXT + 1);
    std::string_view prefix;
    // A text over the limit arrives here one character too long, which is enough for the limit
    // passed along to refuse it.
    switch (quorvel::bech32_decode_text({text, length}, NOSTR_NIP19_MAX_TEXT, prefix, read.bytes,
                                        read.size)) {
        case Bech32Read::not_bech32:
            read.status = NOSTR_ERROR_INVALID_INPUT;
            return;
        case Bech32Read::bad_checksum:
            read.status = NOSTR_ERROR_NIP19_CHECKSUM;
            return;
        case Bech32Read::decoded:
            break;
    }
    // The prefix is compared after the checksum has passed. A mistyped text is thus reported as a
    // checksum error, and the prefix error means an intact text of another kind, such as an npub
    // given to the note decoder.
    read.status = has_prefix(prefix, expected) ? NOSTR_SUCCESS : NOSTR_ERROR_NIP19_PREFIX;
}

// A repeated id or key keeps its first value, as common readers do.
int take_id(const TlvEntry &entry, unsigned char *id32, bool &seen) noexcept {
    // Checked before the seen flag, so a repeated entry of the wrong size still fails the record
    // although its value would not be used.
    if (entry.value.size() != kIdSize) {
        return NOSTR_ERROR_NIP19_TLV;
    }
    if (!seen) {
        std::ranges::copy(entry.value, id32);
        seen = true;
    }
    return NOSTR_SUCCESS;
}

// Follows take_id: the size must be right even in a repeat, and the first value stays.
int take_kind(const TlvEntry &entry, std::uint32_t &kind, bool &seen) noexcept {
    if (entry.value.size() != kKindSize) {
        return NOSTR_ERROR_NIP19_TLV;
    }
    if (!seen) {
        kind = 0;
        for (const unsigned char byte : entry.value) {
            // Big-endian: 00 00 75 30 leaves 0, 0, 117 and then 117 * 256 + 48 = 30000.
            kind = kind << 8 | byte;
        }
        seen = true;
    }
    return NOSTR_SUCCESS;
}

// A value goes out as a C text, so a NUL inside it would cut it short.
bool holds_nul(const TlvEntry &entry) noexcept {
    return std::ranges::find(entry.value, 0) != entry.value.end();
}

// Writes one byte more than the value, so slot must have kValueSlot bytes. Callers have already
// refused values with a NUL inside.
void copy_text(const TlvEntry &entry, char *slot) noexcept {
    std::ranges::copy(entry.value, slot);
    slot[entry.value.size()] = '\0';
}

// An empty value is accepted and counts as seen, so an naddr may have an empty identifier.
int take_identifier(const TlvEntry &entry, char *slot, bool &seen) noexcept {
    if (holds_nul(entry)) {
        return NOSTR_ERROR_NIP19_TLV;
    }
    if (!seen) {
        copy_text(entry, slot);
        seen = true;
    }
    return NOSTR_SUCCESS;
}

int take_relay(const TlvEntry &entry, RelayTable &relays, std::size_t &count) noexcept {
    // One relay too many fails the whole record; it is not dropped silently. The count test must
    // come before the copy below, which would otherwise write past the table.
    if (holds_nul(entry) || count == NOSTR_NIP19_MAX_RELAYS) {
        return NOSTR_ERROR_NIP19_TLV;
    }
    copy_text(entry, relays[count++]);
    return NOSTR_SUCCESS;
}

// Where an entity keeps each type of entry; null for a type it does not have.
// An author or kind with a flag is optional, one without is required.
struct EntryTargets {
    // One of special_id and special_text must be set: take_entry falls back to the text when the
    // id is null.
    unsigned char *special_id = nullptr;  // a pubkey or an event id
    char *special_text = nullptr;         // the naddr identifier
    // Both relay pointers must be set for every entity, because take_entry follows them without a
    // test.
    RelayTable *relays = nullptr;
    std::size_t *relay_count = nullptr;
    unsigned char *author = nullptr;
    int *has_author = nullptr;
    std::uint32_t *kind = nullptr;
    int *has_kind = nullptr;
};

// Serves two purposes: the take functions use it to keep first values, and settle uses it to find
// what is missing.
struct EntriesFound {
    bool special = false;
    bool author = false;
    bool kind = false;
};

int take_entry(const TlvEntry &entry, const EntryTargets &to, EntriesFound &found) noexcept {
    switch (entry.type) {
        case kSpecial:
            return to.special_id != nullptr
                       ? take_id(entry, to.special_id, found.special)
                       : take_identifier(entry, to.special_text, found.special);
        case kRelay:
            return take_relay(entry, *to.relays, *to.relay_count);
        case kAuthor:
            // An entity without this target ignores the entry, and does not check its size either.
            return to.author != nullptr ? take_id(entry, to.author, found.author) : NOSTR_SUCCESS;
        case kKind:
            return to.kind != nullptr ? take_kind(entry, *to.kind, found.kind) : NOSTR_SUCCESS;
        default:
            // Types not known here are skipped, so a text with newer entries can still be read.
            return NOSTR_SUCCESS;
    }
}

// Takes the entries in order, up to the first fault; one that runs past the
// end is a fault too.
int read_entries(std::span<const unsigned char> payload, const EntryTargets &to,
                 EntriesFound &found) noexcept {
    while (!payload.empty()) {
        // The size test comes first, so that payload[1] exists and the subtraction cannot wrap.
        // For 01 05 61 62 the length 5 exceeds the 2 bytes left, which is a fault.
        if (payload.size() < kEntryHeader || payload[1] > payload.size() - kEntryHeader) {
            return NOSTR_ERROR_NIP19_TLV;
        }
        const TlvEntry entry{payload[0], payload.subspan(kEntryHeader, payload[1])};
        if (const int status = take_entry(entry, to, found); status != NOSTR_SUCCESS) {
            return status;
        }
        // Even an empty value moves on by the two header bytes, so the loop ends.
        payload = payload.subspan(kEntryHeader + entry.value.size());
    }
    return NOSTR_SUCCESS;
}

// Sets the flags of the optional entries; false when a required one is missing.
bool settle(const EntryTargets &to, const EntriesFound &found) noexcept {
    if (to.has_author != nullptr) {
        *to.has_author = found.author ? 1 : 0;
    }
    if (to.has_kind != nullptr) {
        *to.has_kind = found.kind ? 1 : 0;
    }
    // A null author or kind target asks for nothing, and one with a flag may be absent. So
    // nprofile needs just its pubkey, nevent its id, and naddr the identifier, author and kind.
    return found.special && (to.author == nullptr || to.has_author != nullptr || found.author) &&
           (to.kind == nullptr || to.has_kind != nullptr || found.kind);
}

// Decodes into a zeroed record of the caller's and copies it out only on
// success, so a failure leaves the caller's record as it was.
template <typename Record, typename Targets>
int decode_entity(const char *text, std::string_view prefix, Record *out,
                  Targets targets_in) noexcept {
    if (text == nullptr || out == nullptr) {
        return NOSTR_ERROR_INVALID_INPUT;
    }
    PayloadRead read;
    read_payload(text, prefix, read);
    if (read.status != NOSTR_SUCCESS) {
        return read.status;
    }
    Record record;
    // Gives the relay count its starting 0 and leaves unused slots as empty texts. It also fills
    // any padding, which the memcpy below copies along.
    std::memset(&record, 0, sizeof record);
    // The targets point into this local record, so entries are written here and not into the
    // caller's record.
    const EntryTargets to = targets_in(record);
    EntriesFound found;
    int status = read_entries(read.view(), to, found);
    // Settled only once the entries have been read without fault, as a partial read says nothing
    // about what is missing.
    if (status == NOSTR_SUCCESS && !settle(to, found)) {
        status = NOSTR_ERROR_NIP19_TLV;
    }
    if (status == NOSTR_SUCCESS) {
        std::memcpy(out, &record, sizeof record);
    }
    return status;
}

// ---- Writing ------------------------------------------------------------

class TlvWriter {
  public:
    // Checks no bounds. Callers must keep a value within 255 bytes, since a length of 300 would be
    // written as 44, and the total within kMaxWritePayload. The encoders ensure this by running
    // relays_fit and slot_text first.
    void put(unsigned char type, std::span<const unsigned char> value) noexcept {
        bytes_[size_++] = type;
        bytes_[size_++] = static_cast<unsigned char>(value.size());
        std::ranges::copy(value, bytes_.data() + size_);
        size_ += value.size();
    }

    void put_text(unsigned char type, std::string_view text) noexcept {
        put(type, std::span(reinterpret_cast<const unsigned char *>(text.data()), text.size()));
    }

    // The inverse of take_kind: 30023 becomes 00 00 75 47.
    void put_kind(std::uint32_t kind) noexcept {
        const std::array<unsigned char, kKindSize> big_endian = {
            static_cast<unsigned char>(kind >> 24), static_cast<unsigned char>(kind >> 16),
            static_cast<unsigned char>(kind >> 8), static_cast<unsigned char>(kind)};
        put(kKind, big_endian);
    }

    // A view into the writer, which must outlive its use.
    std::span<const unsigned char> bytes() const noexcept { return std::span(bytes_).first(size_); }

  private:
    std::array<unsigned char, kMaxWritePayload> bytes_{};
    std::size_t size_ = 0;
};

// The text of a slot that must hold a NUL within NOSTR_NIP19_MAX_VALUE + 1 bytes.
bool slot_text(const char *slot, std::string_view &text) noexcept {
    // Without a NUL in the slot the length comes out as kValueSlot, one over the limit, and the
    // result is false. The view is set even then, so use it only after true.
    const std::size_t length = strnlen(slot, kValueSlot);
    text = {slot, length};
    return length <= NOSTR_NIP19_MAX_VALUE;
}

bool relays_fit(const RelayTable &relays, std::size_t count) noexcept {
    // The count is tested first, so the walk over the slots stays inside the table.
    return count <= NOSTR_NIP19_MAX_RELAYS &&
           std::all_of(relays, relays + count, [](const char *relay) {
               std::string_view text;
               return slot_text(relay, text);
           });
}

// Call only after relays_fit has passed, which guarantees a NUL in each slot measured here.
void put_relays(TlvWriter &writer, const RelayTable &relays, std::size_t count) noexcept {
    for (std::size_t i = 0; i < count; ++i) {
        writer.put_text(kRelay, {relays[i], strnlen(relays[i], kValueSlot)});
    }
}

// Texts longer than the decoders read are refused rather than written.
int write_text(std::string_view prefix, std::span<const unsigned char> payload, char *output,
               std::size_t output_size) noexcept {
    const std::size_t length = quorvel::bech32_text_length(prefix.size(), payload.size());
    if (length > NOSTR_NIP19_MAX_TEXT) {
        return NOSTR_ERROR_INVALID_INPUT;
    }
    // Equal is too small as well, since the NUL needs a byte: a note has 63 characters (4 of
    // prefix, a separator, 52 of data, 6 of checksum) and so needs an output_size of 64.
    if (length >= output_size) {
        return NOSTR_ERROR_NIP19_BUFFER_TOO_SMALL;
    }
    quorvel::bech32_encode(prefix, payload, output);
    return NOSTR_SUCCESS;
}

}  // namespace

int nostr_note_encode(const unsigned char id32[32], char *output, size_t output_size) {
    if (id32 == nullptr || output == nullptr) {
        return NOSTR_ERROR_INVALID_INPUT;
    }
    return write_text(kNotePrefix, std::span(id32, kIdSize), output, output_size);
}

int nostr_note_decode(const char *text, unsigned char id32[32]) {
    if (text == nullptr || id32 == nullptr) {
        return NOSTR_ERROR_INVALID_INPUT;
    }
    PayloadRead read;
    read_payload(text, kNotePrefix, read);
    if (read.status != NOSTR_SUCCESS) {
        return read.status;
    }
    // The bare id is the one entry a note has; any other size is no id.
    if (read.size != kIdSize) {
        return NOSTR_ERROR_NIP19_TLV;
    }
    // The caller's id is first written here, after every check, so a failure leaves it unchanged.
    std::ranges::copy(read.view(), id32);
    return NOSTR_SUCCESS;
}

int nostr_nprofile_encode(const nostr_nprofile *profile, char *output, size_t output_size) {
    if (profile == nullptr || output == nullptr ||
        !relays_fit(profile->relays, profile->relay_count)) {
        return NOSTR_ERROR_INVALID_INPUT;
    }
    TlvWriter writer;
    // Relays go out before the pubkey. read_entries does not depend on the order, but changing it
    // would change the text made from the same record.
    put_relays(writer, profile->relays, profile->relay_count);
    writer.put(kSpecial, profile->pubkey);
    return write_text(kProfilePrefix, writer.bytes(), output, output_size);
}

int nostr_nprofile_decode(const char *text, nostr_nprofile *profile) {
    return decode_entity(text, kProfilePrefix, profile, [](nostr_nprofile &record) {
        // No author or kind target, so such entries in an nprofile are passed over.
        return EntryTargets{.special_id = record.pubkey,
                            .relays = &record.relays,
                            .relay_count = &record.relay_count};
    });
}

int nostr_nevent_encode(const nostr_nevent *event, char *output, size_t output_size) {
    if (event == nullptr || output == nullptr || !relays_fit(event->relays, event->relay_count)) {
        return NOSTR_ERROR_INVALID_INPUT;
    }
    TlvWriter writer;
    // A flag decides, not the value, because 0 is itself a valid kind.
    if (event->has_kind != 0) {
        writer.put_kind(event->kind);
    }
    if (event->has_author != 0) {
        writer.put(kAuthor, event->author);
    }
    put_relays(writer, event->relays, event->relay_count);
    writer.put(kSpecial, event->id);
    return write_text(kEventPrefix, writer.bytes(), output, output_size);
}

int nostr_nevent_decode(const char *text, nostr_nevent *event) {
    return decode_entity(text, kEventPrefix, event, [](nostr_nevent &record) {
        // With both flags given, author and kind are optional: when absent they stay zero and
        // their flag is 0.
        return EntryTargets{.special_id = record.id,
                            .relays = &record.relays,
                            .relay_count = &record.relay_count,
                            .author = record.author,
                            .has_author = &record.has_author,
                            .kind = &record.kind,
                            .has_kind = &record.has_kind};
    });
}

int nostr_naddr_encode(const nostr_naddr *address, char *output, size_t output_size) {
    std::string_view identifier;
    // The null tests must stay ahead of slot_text and relays_fit, which read from the record.
    if (address == nullptr || output == nullptr || !slot_text(address->identifier, identifier) ||
        !relays_fit(address->relays, address->relay_count)) {
        return NOSTR_ERROR_INVALID_INPUT;
    }
    TlvWriter writer;
    // Kind and author are written unconditionally, as the decoder refuses an naddr that lacks
    // either.
    writer.put_kind(address->kind);
    writer.put(kAuthor, address->pubkey);
    put_relays(writer, address->relays, address->relay_count);
    // Written even when the identifier is empty, as a header with length 0, since settle requires
    // this entry.
    writer.put_text(kSpecial, identifier);
    return write_text(kAddressPrefix, writer.bytes(), output, output_size);
}

int nostr_naddr_decode(const char *text, nostr_naddr *address) {
    return decode_entity(text, kAddressPrefix, address, [](nostr_naddr &record) {
        // Leaving out the has_author and has_kind flags is what makes both entries required;
        // without one of them the result is NOSTR_ERROR_NIP19_TLV.
        return EntryTargets{.special_text = record.identifier,
                            .relays = &record.relays,
                            .relay_count = &record.relay_count,
                            .author = record.pubkey,
                            .kind = &record.kind};
    });
}
