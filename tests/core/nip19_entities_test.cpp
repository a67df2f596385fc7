// NIP-19 entities: the vectors of an independent encoder both ways, and
// texts that are malformed in each way a decoder must name.
#include <gtest/gtest.h>
#include <quorvel.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdint>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "nip19.h"
#include "vectors.h"

namespace {

using quorvel::test::bech32_text;
using quorvel::test::entity_relays;
using quorvel::test::EntityVector;
using quorvel::test::from_hex;
using quorvel::test::joined;
using quorvel::test::json_string;
using quorvel::test::tlv;
using quorvel::test::tlv_text;
using quorvel::test::to_hex;
using quorvel::test::upper;

using Bytes = std::vector<unsigned char>;

// Fills a record before decoding. It is not zero, so a decoder that clears the record on failure
// is caught as well.
constexpr unsigned char kMarker = 0xA5;
// This and kId are 32 bytes in hex. The repeated-entries test uses each in the other's role too,
// which keeps first and second values distinct.
constexpr std::string_view kPubkey =
    "3bf0c63fcb93463407af97a5e5ee64fa883d107ef9e558472c4eb9aaaefa459d";
constexpr std::string_view kId = "46aa52e9b5cb81b6c5bcb8fd7e3a4b8f8db47a1e4b6ed36b1ed5c8ba8a4a1cba";

// ---- Records as comparable text ------------------------------------------

std::string relays_text(const char (*relays)[NOSTR_NIP19_MAX_VALUE + 1], std::size_t count) {
    // A count of 0 gives an empty text. A relay is read up to its NUL, so the record must be a
    // decoded or properly filled one.
    std::string text;
    for (std::size_t i = 0; i < count; ++i) {
        text += i == 0 ? "" : ",";
        text += relays[i];
    }
    return text;
}

// The describe overloads let decode_marked treat every record type alike. Taking the array by
// reference keeps its length of 32 in the type, so a note's bare id fits the same call.
std::string describe(const unsigned char (&id)[32]) {
    return to_hex(id);
}

// The field order and spelling must stay the same as in describe_json, since the tests compare the
// two texts directly.
std::string describe(const nostr_nprofile &p) {
    return "pubkey=" + to_hex(p.pubkey) + " relays=" + relays_text(p.relays, p.relay_count);
}

// Author and kind are shown as "none" unless their flags are set, whatever the fields contain. Two
// records that differ only in unflagged fields therefore compare as equal.
std::string describe(const nostr_nevent &e) {
    return "id=" + to_hex(e.id) + " relays=" + relays_text(e.relays, e.relay_count) +
           " author=" + (e.has_author != 0 ? to_hex(e.author) : "none") +
           " kind=" + (e.has_kind != 0 ? std::to_string(e.kind) : "none");
}

// The kind stands before the relays here but after them in an nevent. The expected texts written
// out in the tests below depend on this order.
std::string describe(const nostr_naddr &a) {
    return "identifier=" + std::string(a.identifier) + " pubkey=" + to_hex(a.pubkey) +
           " kind=" + std::to_string(a.kind) + " relays=" + relays_text(a.relays, a.relay_count);
}

std::string json_relays(const cJSON *data) {
    std::string text;
    for (const std::string &relay : entity_relays(data)) {
        text += text.empty() ? "" : ",";
        text += relay;
    }
    return text;
}

// An absent kind becomes "none", as in describe for an nevent without has_kind, while a kind of 0
// still becomes "0".
std::string json_kind(const cJSON *data) {
    const std::optional<std::uint32_t> kind = quorvel::test::entity_kind(data);
    return kind ? std::to_string(*kind) : "none";
}

// The description of a vector's data, in the form describe() gives.
std::string describe_json(const std::string &type, const cJSON *data) {
    // A note's data is a bare JSON string with the id in hex, while the other types have an object
    // with named fields.
    if (type == "note") {
        return cJSON_GetStringValue(data);
    }
    if (type == "nprofile") {
        return "pubkey=" + json_string(data, "pubkey") + " relays=" + json_relays(data);
    }
    if (type == "nevent") {
        const std::string author = json_string(data, "author");
        return "id=" + json_string(data, "id") + " relays=" + json_relays(data) +
               " author=" + (author.empty() ? "none" : author) + " kind=" + json_kind(data);
    }
    // Whatever is not named above is taken as an naddr. decode_as and encode_json end the same
    // way, so a new entity type needs a branch in all three.
    return "identifier=" + json_string(data, "identifier") +
           " pubkey=" + json_string(data, "pubkey") + " kind=" + json_kind(data) +
           " relays=" + json_relays(data);
}

// ---- Decoders and encoders by type ---------------------------------------

struct Decoded {
    int status;
    std::string description;  // on success
};

// Decodes into a marked record: a failure must leave every byte of it as it was.
template <typename Record, typename Decode>
Decoded decode_marked(const std::string &text, Decode decode) {
    Record record;
    // Marks the padding between fields as well, so the check after a failure can cover the whole
    // sizeof without exceptions.
    std::memset(&record, kMarker, sizeof record);
    const int status = decode(text.c_str(), &record);
    if (status == NOSTR_SUCCESS) {
        // Record selects the describe overload at compile time.
        return {status, describe(record)};
    }
    // Reading any object through unsigned char pointers is permitted, which allows one check for
    // every record type.
    const auto *bytes = reinterpret_cast<const unsigned char *>(&record);
    // EXPECT lets the function still return the status, so the caller's own comparison is reported
    // beside this one.
    EXPECT_TRUE(std::all_of(bytes, bytes + sizeof record, [](unsigned char b) {
        return b == kMarker;
    })) << "a failed decode wrote to the record";
    return {status, ""};
}

using IdRecord = unsigned char[32];

// The type names the decoder to call, not what the text is. The prefix cases below rely on giving
// a decoder another entity's text.
Decoded decode_as(const std::string &type, const std::string &text) {
    if (type == "note") {
        // decode_marked passes the address of the whole array, while nostr_note_decode takes the
        // array itself, so the lambda dereferences it.
        return decode_marked<IdRecord>(
            text, [](const char *t, IdRecord *id) { return nostr_note_decode(t, *id); });
    }
    if (type == "nprofile") {
        return decode_marked<nostr_nprofile>(text, nostr_nprofile_decode);
    }
    if (type == "nevent") {
        return decode_marked<nostr_nevent>(text, nostr_nevent_decode);
    }
    return decode_marked<nostr_naddr>(text, nostr_naddr_decode);
}

// Returns void because ASSERT needs that. A failed size check leaves this function before the
// copy, and the caller then goes on with the failure recorded. The output must have room for 32
// bytes.
void copy_hex(const std::string &hex, unsigned char *out32) {
    const Bytes bytes = from_hex(hex);
    ASSERT_EQ(bytes.size(), 32U) << hex;
    std::copy(bytes.begin(), bytes.end(), out32);
}

template <typename Record>
void copy_relays(const cJSON *data, Record &record) {
    // Appends at relay_count, so the record must start zeroed, as the callers' {} makes it. The
    // relays in the vectors must fit the record's rows with their NUL and must not outnumber the
    // rows.
    for (const std::string &relay : entity_relays(data)) {
        std::strcpy(record.relays[record.relay_count++], relay.c_str());
    }
}

// Encodes a vector's data into a buffer of output_size bytes.
int encode_json(const std::string &type, const cJSON *data, char *output, std::size_t output_size) {
    if (type == "note") {
        unsigned char id[32];
        copy_hex(cJSON_GetStringValue(data), id);
        return nostr_note_encode(id, output, output_size);
    }
    if (type == "nprofile") {
        nostr_nprofile profile{};
        copy_hex(json_string(data, "pubkey"), profile.pubkey);
        copy_relays(data, profile);
        return nostr_nprofile_encode(&profile, output, output_size);
    }
    if (type == "nevent") {
        nostr_nevent event{};
        copy_hex(json_string(data, "id"), event.id);
        copy_relays(data, event);
        // The author bytes count only together with has_author, so both are set here or neither
        // is.
        if (const std::string author = json_string(data, "author"); !author.empty()) {
            event.has_author = 1;
            copy_hex(author, event.author);
        }
        // An optional is used because 0 is itself a possible kind: present, it must still set
        // has_kind.
        if (const std::optional<std::uint32_t> kind = quorvel::test::entity_kind(data)) {
            event.has_kind = 1;
            event.kind = *kind;
        }
        return nostr_nevent_encode(&event, output, output_size);
    }
    nostr_naddr address{};
    std::strcpy(address.identifier, json_string(data, "identifier").c_str());
    copy_hex(json_string(data, "pubkey"), address.pubkey);
    // An naddr has no flag for its kind. value() throws if a vector lacks one, which gtest reports
    // as a failure.
    address.kind = quorvel::test::entity_kind(data).value();
    copy_relays(data, address);
    return nostr_naddr_encode(&address, output, output_size);
}

// ---- Texts made from chosen bytes ------------------------------------------

Bytes kind_entry(std::uint32_t kind) {
    // The kind is four bytes, highest first, under entry type 3: 30023 is 0x7547 and becomes 00 00
    // 75 47.
    return tlv(3, {static_cast<unsigned char>(kind >> 24), static_cast<unsigned char>(kind >> 16),
                   static_cast<unsigned char>(kind >> 8), static_cast<unsigned char>(kind)});
}

Bytes repeated(const Bytes &part, std::size_t times) {
    Bytes bytes;
    for (std::size_t i = 0; i < times; ++i) {
        bytes.insert(bytes.end(), part.begin(), part.end());
    }
    return bytes;
}

// resize works both ways: size 31 drops the last byte of the key, and size 33 adds one 0x42 at the
// end.
Bytes key_of(std::string_view hex, std::size_t size) {
    Bytes bytes = from_hex(hex);
    bytes.resize(size, 0x42);
    return bytes;
}

// Both "q" and "p" are bech32 data characters, so the text stays well formed and just the checksum
// is wrong; bech32 detects any single changed character. The text must not be empty.
std::string with_last_changed(std::string text) {
    text.back() = text.back() == 'q' ? 'p' : 'q';
    return text;
}

// Derives straight from gtest's Test, and nothing here starts the library: encoding and decoding
// entities are expected to work without it.
class Nip19EntitiesTest : public ::testing::Test {
  protected:
    // gtest builds a new fixture for each test, so the vectors are loaded anew each time. The
    // order of the file matters, because the malformed cases pick entries by position.
    const quorvel::test::EntityVectors vectors_ = quorvel::test::load_entity_vectors();
};

// ---- The vectors -------------------------------------------------------------

TEST_F(Nip19EntitiesTest, DecodesEveryVectorInEitherCase) {
    const std::vector<EntityVector> &all = vectors_.all;
    // Pins the count, so that vectors which fail to load do not pass as an empty loop.
    ASSERT_EQ(all.size(), 10U);
    for (const EntityVector &v : all) {
        SCOPED_TRACE(v.bech32);
        const std::string expected = describe_json(v.type, v.data);
        // Bech32 permits a text wholly in lower or wholly in upper case, and both must give the
        // same record.
        for (const std::string &text : {v.bech32, upper(v.bech32)}) {
            const Decoded decoded = decode_as(v.type, text);
            EXPECT_EQ(decoded.status, NOSTR_SUCCESS);
            EXPECT_EQ(decoded.description, expected);
        }
    }
}

TEST_F(Nip19EntitiesTest, EncodesEveryVectorByteForByte) {
    for (const EntityVector &v : vectors_.all) {
        SCOPED_TRACE(v.bech32);
        // Room for the longest text and its NUL, so the size of the output cannot be what fails
        // here.
        std::array<char, NOSTR_NIP19_MAX_TEXT + 1> text{};
        ASSERT_EQ(encode_json(v.type, v.data, text.data(), text.size()), NOSTR_SUCCESS);
        if (v.encoded_elsewhere) {
            EXPECT_EQ(std::string(text.data()), v.bech32);
        } else {
            // Written with its pubkey first: ours writes the highest type first,
            // and reads back the same record.
            EXPECT_NE(std::string(text.data()), v.bech32);
            EXPECT_EQ(decode_as(v.type, text.data()).description, describe_json(v.type, v.data));
        }
    }
}

// The text and its NUL fit exactly; one byte less writes nothing.
TEST_F(Nip19EntitiesTest, OutputOfExactlyTheTextAndItsNul) {
    for (const EntityVector &v : vectors_.all) {
        // For these vectors the encoder writes a different text, so their bech32 cannot serve as
        // the expected result.
        if (!v.encoded_elsewhere) {
            continue;
        }
        SCOPED_TRACE(v.bech32);
        std::vector<char> exact(v.bech32.size() + 1, '#');
        EXPECT_EQ(encode_json(v.type, v.data, exact.data(), exact.size()), NOSTR_SUCCESS);
        EXPECT_EQ(std::string(exact.data()), v.bech32);

        // A note's text has 63 characters and needs 64 bytes, so 63 is already too few. The
        // extremes 1 and 0 must be refused in the same way.
        for (const std::size_t size : {v.bech32.size(), std::size_t{1}, std::size_t{0}}) {
            // The real buffer is larger than the size passed, so a write past that size is seen as
            // well.
            std::vector<char> short_output(v.bech32.size() + 1, '#');
            EXPECT_EQ(encode_json(v.type, v.data, short_output.data(), size),
                      NOSTR_ERROR_NIP19_BUFFER_TOO_SMALL);
            EXPECT_TRUE(std::ranges::all_of(short_output, [](char c) { return c == '#'; }));
        }
    }
}

// ---- Malformed texts ---------------------------------------------------------

struct DecodeCase {
    std::string name;
    // The decoder to call, which in the prefix cases is not the one the text belongs to.
    std::string type;
    std::string text;
    int status;
};

TEST_F(Nip19EntitiesTest, MalformedTextsNameTheirFault) {
    const Bytes pubkey = from_hex(kPubkey);
    const Bytes id = from_hex(kId);
    // Entry type 0 depends on the entity: the pubkey in an nprofile, the id in an nevent and the
    // identifier in an naddr.
    const Bytes special_pubkey = tlv(0, pubkey);
    const Bytes special_id = tlv(0, id);
    const Bytes author = tlv(2, pubkey);
    const Bytes relay = tlv_text(1, "wss://relay.example.com");
    // Everything an naddr needs except its identifier, so a case can leave that out or add a bad
    // one.
    const Bytes naddr_rest = joined({kind_entry(30023), author});

    const std::vector<EntityVector> &all = vectors_.all;
    std::vector<DecodeCase> cases;
    for (const EntityVector &v : all) {
        cases.push_back({"checksum character changed", v.type, with_last_changed(v.bech32),
                         NOSTR_ERROR_NIP19_CHECKSUM});
        std::string data_changed = v.bech32;
        // The separator stands at index type.size(), so this is the third data character; for a
        // note it is index 7. The checksum is left as it was and no longer matches.
        data_changed[v.type.size() + 3] = data_changed[v.type.size() + 3] == 'q' ? 'p' : 'q';
        cases.push_back(
            {"data character changed", v.type, data_changed, NOSTR_ERROR_NIP19_CHECKSUM});
    }
    std::string mixed = all.at(1).bech32;
    // The last letter is looked up because upper-casing a digit changes nothing. The prefix itself
    // has letters, so the search finds one.
    const std::size_t letter = mixed.find_last_of("acdefghjklmnpqrstuvwxyz");
    mixed[letter] = static_cast<char>(std::toupper(mixed[letter]));
    const std::string npub = "npub180cvv07tjdrrgpa0j7j7tmnyl2yr6yr7l8j4s3evf6u64th6gkwsyjh6w6";

    // Three groups of status: a valid text under another prefix gives PREFIX, a text that is not
    // well-formed bech32 gives INVALID_INPUT, and sound bech32 with bad contents gives TLV. The
    // last group is built with bech32_text so that the checksum holds and the decoder reaches the
    // entries. "checksum cut short" leaves 5 characters after the separator where the checksum
    // alone needs 6. Strings with a NUL carry an explicit length, or they would end at it. The row
    // with 16 relays succeeds and marks the limit.
    const std::vector<DecodeCase> table = {
        {"npub to nprofile", "nprofile", npub, NOSTR_ERROR_NIP19_PREFIX},
        {"nevent to nprofile", "nprofile", all.at(3).bech32, NOSTR_ERROR_NIP19_PREFIX},
        {"nprofile to naddr", "naddr", all.at(1).bech32, NOSTR_ERROR_NIP19_PREFIX},
        {"note to nevent", "nevent", all.at(0).bech32, NOSTR_ERROR_NIP19_PREFIX},
        {"nevent to note", "note", all.at(3).bech32, NOSTR_ERROR_NIP19_PREFIX},
        {"naddr to nevent", "nevent", all.at(6).bech32, NOSTR_ERROR_NIP19_PREFIX},
        {"prefix of a longer one", "note", bech32_text("notes", id), NOSTR_ERROR_NIP19_PREFIX},

        {"mixed case", "nprofile", mixed, NOSTR_ERROR_INVALID_INPUT},
        {"empty", "nprofile", "", NOSTR_ERROR_INVALID_INPUT},
        {"no separator", "note", "note", NOSTR_ERROR_INVALID_INPUT},
        {"b is no data character", "note", "note1b" + all.at(0).bech32.substr(6),
         NOSTR_ERROR_INVALID_INPUT},
        {"space inside", "note", "note1 " + all.at(0).bech32.substr(5), NOSTR_ERROR_INVALID_INPUT},
        {"checksum cut short", "note", all.at(0).bech32.substr(0, 10), NOSTR_ERROR_INVALID_INPUT},

        {"note of 31 bytes", "note", bech32_text("note", key_of(kId, 31)), NOSTR_ERROR_NIP19_TLV},
        {"note of 33 bytes", "note", bech32_text("note", key_of(kId, 33)), NOSTR_ERROR_NIP19_TLV},

        {"relay length past the end", "nprofile",
         bech32_text("nprofile", joined({special_pubkey, {1, 10, 'w', 's', 's'}})),
         NOSTR_ERROR_NIP19_TLV},
        {"pubkey length past the end", "nprofile", bech32_text("nprofile", Bytes{0, 32, 1, 2}),
         NOSTR_ERROR_NIP19_TLV},
        {"type byte without length", "nprofile",
         bech32_text("nprofile", joined({special_pubkey, {1}})), NOSTR_ERROR_NIP19_TLV},
        {"pubkey of 31 bytes", "nprofile", bech32_text("nprofile", tlv(0, key_of(kPubkey, 31))),
         NOSTR_ERROR_NIP19_TLV},
        {"pubkey of 33 bytes", "nprofile", bech32_text("nprofile", tlv(0, key_of(kPubkey, 33))),
         NOSTR_ERROR_NIP19_TLV},
        {"id of 31 bytes", "nevent", bech32_text("nevent", tlv(0, key_of(kId, 31))),
         NOSTR_ERROR_NIP19_TLV},
        {"id of 33 bytes", "nevent", bech32_text("nevent", tlv(0, key_of(kId, 33))),
         NOSTR_ERROR_NIP19_TLV},
        {"author of 31 bytes", "nevent",
         bech32_text("nevent", joined({tlv(2, key_of(kPubkey, 31)), special_id})),
         NOSTR_ERROR_NIP19_TLV},
        {"author of 33 bytes", "nevent",
         bech32_text("nevent", joined({tlv(2, key_of(kPubkey, 33)), special_id})),
         NOSTR_ERROR_NIP19_TLV},
        {"naddr pubkey of 31 bytes", "naddr",
         bech32_text("naddr",
                     joined({kind_entry(1), tlv(2, key_of(kPubkey, 31)), tlv_text(0, "d")})),
         NOSTR_ERROR_NIP19_TLV},
        {"nevent kind of 3 bytes", "nevent",
         bech32_text("nevent", joined({tlv(3, {0, 0, 1}), special_id})), NOSTR_ERROR_NIP19_TLV},
        {"nevent kind of 5 bytes", "nevent",
         bech32_text("nevent", joined({tlv(3, {0, 0, 0, 0, 1}), special_id})),
         NOSTR_ERROR_NIP19_TLV},
        {"naddr kind of 3 bytes", "naddr",
         bech32_text("naddr", joined({tlv(3, {0, 0, 1}), author, tlv_text(0, "d")})),
         NOSTR_ERROR_NIP19_TLV},
        {"second pubkey of the wrong size", "nprofile",
         bech32_text("nprofile", joined({special_pubkey, tlv(0, key_of(kPubkey, 31))})),
         NOSTR_ERROR_NIP19_TLV},

        {"nprofile without pubkey", "nprofile", bech32_text("nprofile", relay),
         NOSTR_ERROR_NIP19_TLV},
        {"nprofile with nothing", "nprofile", bech32_text("nprofile", {}), NOSTR_ERROR_NIP19_TLV},
        {"nevent without id", "nevent",
         bech32_text("nevent", joined({kind_entry(1), author, relay})), NOSTR_ERROR_NIP19_TLV},
        {"naddr without identifier", "naddr", bech32_text("naddr", naddr_rest),
         NOSTR_ERROR_NIP19_TLV},
        {"naddr without pubkey", "naddr",
         bech32_text("naddr", joined({kind_entry(1), tlv_text(0, "d")})), NOSTR_ERROR_NIP19_TLV},
        {"naddr without kind", "naddr", bech32_text("naddr", joined({author, tlv_text(0, "d")})),
         NOSTR_ERROR_NIP19_TLV},

        {"relay with a NUL byte", "nprofile",
         bech32_text("nprofile",
                     joined({tlv_text(1, std::string("wss://a\0b", 9)), special_pubkey})),
         NOSTR_ERROR_NIP19_TLV},
        {"relay of one NUL byte", "nevent",
         bech32_text("nevent", joined({tlv(1, {0}), special_id})), NOSTR_ERROR_NIP19_TLV},
        {"identifier with a NUL byte", "naddr",
         bech32_text("naddr", joined({naddr_rest, tlv_text(0, std::string("a\0", 2))})),
         NOSTR_ERROR_NIP19_TLV},
        {"17 relays", "nprofile",
         bech32_text("nprofile", joined({repeated(tlv_text(1, "wss://a"), 17), special_pubkey})),
         NOSTR_ERROR_NIP19_TLV},
        {"16 relays", "nprofile",
         bech32_text("nprofile", joined({repeated(tlv_text(1, "wss://a"), 16), special_pubkey})),
         NOSTR_SUCCESS},
    };
    cases.insert(cases.end(), table.begin(), table.end());
    for (const DecodeCase &c : cases) {
        SCOPED_TRACE(c.name + ": " + c.text);
        // decode_as also checks that the record is untouched whenever the status is not success,
        // so each refused row tests that too.
        EXPECT_EQ(decode_as(c.type, c.text).status, c.status);
    }
}

// 12 + 4988 characters for 3117 bytes; one byte more makes 5001.
TEST_F(Nip19EntitiesTest, TextsUpToTheLongestThatIsRead) {
    // The head has 6 bytes for the kind, 34 for the author, 257 for the identifier and 10 times
    // 257 for the relays, 2867 in all. An identifier or relay of 255 bytes is the longest that a
    // one-byte length can state.
    const Bytes head =
        joined({kind_entry(1), tlv(2, from_hex(kPubkey)), tlv_text(0, std::string(255, 'd')),
                repeated(tlv_text(1, "wss://" + std::string(249, 'r')), 10)});
    // The 2 is the filler entry's own type and length byte: 3117 - 2867 - 2 = 248. One more is
    // 249, which still fits one length byte.
    const std::size_t filler = 3117 - head.size() - 2;
    // Type 9 is one the decoder passes over, so the filler changes the length of the text and
    // nothing in the record.
    const std::string longest = bech32_text("naddr", joined({head, tlv(9, Bytes(filler, 7))}));
    const std::string too_long = bech32_text("naddr", joined({head, tlv(9, Bytes(filler + 1, 7))}));
    // Confirms the arithmetic first: 3117 bytes are 24936 bits, or 4988 characters of five bits,
    // and prefix, separator and checksum add 12.
    ASSERT_EQ(longest.size(), static_cast<std::size_t>(NOSTR_NIP19_MAX_TEXT));
    ASSERT_EQ(too_long.size(), static_cast<std::size_t>(NOSTR_NIP19_MAX_TEXT) + 1);

    const Decoded decoded = decode_as("naddr", longest);
    EXPECT_EQ(decoded.status, NOSTR_SUCCESS);
    EXPECT_NE(decoded.description.find(" kind=1 "), std::string::npos);
    // This text has a correct checksum and sound entries, so its length is the one thing left to
    // refuse.
    EXPECT_EQ(decode_as("naddr", too_long).status, NOSTR_ERROR_INVALID_INPUT);
    EXPECT_EQ(decode_as("naddr", upper(too_long)).status, NOSTR_ERROR_INVALID_INPUT);
}

// Types a decoder does not know are passed over wherever they stand; so are
// author and kind in an nprofile, which has neither.
TEST_F(Nip19EntitiesTest, UnknownEntriesAreIgnored) {
    const Bytes pubkey = from_hex(kPubkey);
    const Bytes id = from_hex(kId);
    // Covers a short entry, one of length 0 and one of the greatest length, 255. A decoder that
    // steps over any of them wrongly loses the entries that follow.
    const Bytes unknown = joined({tlv(4, {1, 2, 3}), tlv(255, {}), tlv(7, Bytes(255, 0))});
    struct Case {
        std::string type;
        Bytes payload;
        std::string description;
    };
    // In the second row the author entry has a single byte. An nevent would refuse that size, but
    // an nprofile passes over the entry without judging its length. The last row holds the largest
    // kind, 4294967295.
    const Case cases[] = {
        {"nprofile", joined({unknown, tlv(0, pubkey), unknown}),
         "pubkey=" + std::string(kPubkey) + " relays="},
        {"nprofile", joined({tlv(2, {1}), kind_entry(5), tlv(0, pubkey)}),
         "pubkey=" + std::string(kPubkey) + " relays="},
        {"nevent", joined({tlv(0, id), unknown, tlv_text(1, "wss://a"), unknown, kind_entry(7)}),
         "id=" + std::string(kId) + " relays=wss://a author=none kind=7"},
        {"naddr", joined({tlv_text(0, "x"), unknown, tlv(2, pubkey), kind_entry(0xFFFFFFFF)}),
         "identifier=x pubkey=" + std::string(kPubkey) + " kind=4294967295 relays="},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.description);
        const Decoded decoded = decode_as(c.type, bech32_text(c.type, c.payload));
        EXPECT_EQ(decoded.status, NOSTR_SUCCESS);
        EXPECT_EQ(decoded.description, c.description);
    }
}

// A repeated single entry keeps its first value; relays keep their order.
TEST_F(Nip19EntitiesTest, RepeatedEntries) {
    const Bytes first = from_hex(kPubkey);
    const Bytes second = from_hex(kId);
    // The id is given as first then second, the author as second then first. The expected text
    // therefore shows the pubkey constant as id and the id constant as author.
    const std::string text = bech32_text(
        "nevent",
        joined({tlv(0, first), tlv(0, second), kind_entry(1), kind_entry(2), tlv_text(1, "wss://b"),
                tlv_text(1, "wss://a"), tlv(2, second), tlv(2, first)}));
    // The relays stay as "b" before "a", which shows that they are neither sorted nor cut to the
    // first.
    EXPECT_EQ(decode_as("nevent", text).description,
              "id=" + std::string(kPubkey) + " relays=wss://b,wss://a author=" + std::string(kId) +
                  " kind=1");
}

// ---- Records the encoders refuse ------------------------------------------

nostr_nprofile profile_with_relays(std::size_t count, std::size_t length) {
    nostr_nprofile profile{};
    const Bytes pubkey = from_hex(kPubkey);
    std::copy(pubkey.begin(), pubkey.end(), profile.pubkey);
    // The count is stored as given, even above the number of rows, which is how a record that
    // claims too many relays is made. The loop below stops at the last real row.
    profile.relay_count = count;
    for (std::size_t i = 0; i < count && i < NOSTR_NIP19_MAX_RELAYS; ++i) {
        const std::string relay = "wss://" + std::string(length - 6, 'r');
        std::strcpy(profile.relays[i], relay.c_str());
    }
    return profile;
}

struct EncodeCase {
    std::string name;
    // Holds the record to encode, so the loop supplies just the output and its size, whichever
    // encoder is behind it.
    std::function<int(char *, std::size_t)> encode;
    int status;
};

TEST_F(Nip19EntitiesTest, EncodersRefuseRecordsThatDoNotFit) {
    nostr_nprofile unterminated = profile_with_relays(2, 20);
    // Overwrites the second row to its last byte, so it has no NUL. The first relay stays good,
    // and the encoder has to check beyond it.
    std::memset(unterminated.relays[1], 'r', sizeof unterminated.relays[1]);
    nostr_naddr address{};
    address.relay_count = 0;
    std::memset(address.identifier, 'd', sizeof address.identifier);
    nostr_nevent event{};
    // Just the count is wrong; the rows stay empty.
    event.relay_count = NOSTR_NIP19_MAX_RELAYS + 1;
    const nostr_nprofile too_many = profile_with_relays(NOSTR_NIP19_MAX_RELAYS + 1, 10);
    // Eleven relays take 11 * 257 bytes and the pubkey 34, together 2861, which is 4578 data
    // characters plus 15, or 4593. A twelfth makes 3118 bytes and 5004 characters, above the limit
    // of 5000.
    const nostr_nprofile full_length = profile_with_relays(11, NOSTR_NIP19_MAX_VALUE);
    const nostr_nprofile past_the_longest = profile_with_relays(12, NOSTR_NIP19_MAX_VALUE);

    // The lambdas refer to the records above by reference, so those must be declared first and
    // outlive this list.
    const std::vector<EncodeCase> cases = {
        {"17 relays",
         [&](char *out, std::size_t size) { return nostr_nprofile_encode(&too_many, out, size); },
         NOSTR_ERROR_INVALID_INPUT},
        {"17 relays in an nevent",
         [&](char *out, std::size_t size) { return nostr_nevent_encode(&event, out, size); },
         NOSTR_ERROR_INVALID_INPUT},
        {"relay without its NUL",
         [&](char *out, std::size_t size) {
             return nostr_nprofile_encode(&unterminated, out, size);
         },
         NOSTR_ERROR_INVALID_INPUT},
        {"identifier without its NUL",
         [&](char *out, std::size_t size) { return nostr_naddr_encode(&address, out, size); },
         NOSTR_ERROR_INVALID_INPUT},
        // nostr-tools writes 4593 characters for these 11 relays and refuses 12 (5004).
        {"11 relays of 255 bytes",
         [&](char *out, std::size_t size) {
             // A success of the wrong length is turned into a status that is not NOSTR_SUCCESS, so
             // the case fails. The length is taken only after success, because a refused output is
             // filled with '#' and has no NUL.
             const int status = nostr_nprofile_encode(&full_length, out, size);
             return status == NOSTR_SUCCESS && std::strlen(out) != 4593 ? -100 : status;
         },
         NOSTR_SUCCESS},
        {"12 relays of 255 bytes: longer than the longest text",
         [&](char *out, std::size_t size) {
             return nostr_nprofile_encode(&past_the_longest, out, size);
         },
         NOSTR_ERROR_INVALID_INPUT},
    };
    for (const EncodeCase &c : cases) {
        SCOPED_TRACE(c.name);
        // Large enough for the longest text, so a refusal concerns the record and not the buffer.
        std::vector<char> output(NOSTR_NIP19_MAX_TEXT + 1, '#');
        const int status = c.encode(output.data(), output.size());
        EXPECT_EQ(status, c.status);
        if (status != NOSTR_SUCCESS) {
            EXPECT_TRUE(std::ranges::all_of(output, [](char ch) { return ch == '#'; }));
        }
    }
}

// Encoding writes what the record holds: kind and author only when flagged,
// an empty identifier, any kind up to 2^32 - 1; decoding gives it back.
TEST_F(Nip19EntitiesTest, RecordsRoundTrip) {
    // The author and kind are filled in but their flags stay 0. Encoding must leave both out, and
    // the decoded record must then describe them as "none".
    nostr_nevent event{};
    std::memset(event.id, 0x11, sizeof event.id);
    std::memset(event.author, 0x22, sizeof event.author);
    event.kind = 9;
    nostr_nevent flagged = event;
    flagged.has_author = 1;
    flagged.has_kind = 1;
    flagged.kind = 0xFFFFFFFF;
    // The two records differ in the flags and in the kind, so the pair shows both fields absent
    // and both present.
    for (const nostr_nevent &e : {event, flagged}) {
        SCOPED_TRACE(describe(e));
        std::array<char, NOSTR_NIP19_MAX_TEXT + 1> text{};
        ASSERT_EQ(nostr_nevent_encode(&e, text.data(), text.size()), NOSTR_SUCCESS);
        const Decoded decoded = decode_as("nevent", text.data());
        EXPECT_EQ(decoded.status, NOSTR_SUCCESS);
        EXPECT_EQ(decoded.description, describe(e));
    }
    // The greatest number of relays, here 40 bytes each: 34 + 16 * 42 = 706 bytes make 1145
    // characters, well under the limit, so the count is what is tested.
    const nostr_nprofile relays = profile_with_relays(NOSTR_NIP19_MAX_RELAYS, 40);
    std::array<char, NOSTR_NIP19_MAX_TEXT + 1> text{};
    ASSERT_EQ(nostr_nprofile_encode(&relays, text.data(), text.size()), NOSTR_SUCCESS);
    EXPECT_EQ(decode_as("nprofile", text.data()).description, describe(relays));
}

}  // namespace
