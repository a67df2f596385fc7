// Events: arbitrary JSON mined at a small target, and signed as the tags of a
// new event with arbitrary kind, content and time. Whatever succeeds must
// verify; whatever fails must leave the caller's event as it was.
#include <quorvel.h>

#include <strings.h>

#include <string>

#include "core/event_shape.h"
#include "fuzz_support.h"
#include "internal/cjson_owner.h"

namespace {

using quorvel::CjsonPtr;
using quorvel::fuzz::alice;
using quorvel::fuzz::ByteReader;
using quorvel::fuzz::Key;
using quorvel::fuzz::require;

// Encoded on the first call and reused for later inputs in the same process.
const std::string &alice_pubkey_hex() {
    static const std::string hex =
        quorvel::fuzz::to_hex(alice().public_key.data(), alice().public_key.size());
    return hex;
}

// Counts from the highest bit of the first byte to the first bit that is set: an id starting 00 1f
// has 8 + 3 = 11. An id of zeros alone gives its full number of bits.
int leading_zero_bits(const std::string &id_hex) {
    Key id{};
    require(nostr_hex_to_bytes(id_hex.c_str(), id.data(), id.size()) == 0, "id is hex");
    int bits = 0;
    for (const unsigned char byte : id) {
        for (int bit = 7; bit >= 0; --bit) {
            if ((byte >> bit & 1) != 0) {
                return bits;
            }
            ++bits;
        }
    }
    return bits;
}

// Each NIP-01 member once, under its own name and no other spelling, so every
// reader finds the same members the signature covers.
bool names_each_member_once(const cJSON *event) {
    for (const char *name : {"pubkey", "created_at", "kind", "tags", "content", "id", "sig"}) {
        // Counting without regard to case and then looking up the exact name catches both faults:
        // "id" beside "ID" counts 2, while "ID" alone counts 1 but is not found by the exact
        // lookup.
        int spellings = 0;
        const cJSON *member = nullptr;
        cJSON_ArrayForEach(member, event) {
            spellings += strcasecmp(member->string, name) == 0 ? 1 : 0;
        }
        if (spellings != 1 || cJSON_GetObjectItemCaseSensitive(event, name) == nullptr) {
            return false;
        }
    }
    return true;
}

void check_proof_of_work(cJSON *event, int target) {
    // A deep copy, taken before the call because mining changes the event in place; it is what a
    // failed search is compared with.
    const CjsonPtr before(cJSON_Duplicate(event, true));
    require(before != nullptr, "copy of the input");
    const int status =
        nostr_add_proof_of_work(event, alice().private_key.data(), target, nullptr, nullptr);
    if (status != NOSTR_SUCCESS) {
        // Arbitrary JSON may be refused for these reasons; any other status counts as a finding.
        require(status == NOSTR_ERROR_INVALID_INPUT || status == NOSTR_ERROR_CRYPTO_FAILED ||
                    status == NOSTR_ERROR_MEMORY_FAILED,
                "search status");
        require(quorvel::fuzz::same_json(before.get(), event), "failed search leaves the event");
        return;
    }
    require(names_each_member_once(event), "one spelling of each member");
    // cJSON gives null for a missing member or one that is not a string, so the pointer is tested
    // before it is used.
    const char *id = cJSON_GetStringValue(cJSON_GetObjectItemCaseSensitive(event, "id"));
    require(id != nullptr && leading_zero_bits(id) >= target, "id meets the target");
    const char *pubkey = cJSON_GetStringValue(cJSON_GetObjectItemCaseSensitive(event, "pubkey"));
    require(pubkey != nullptr && pubkey == alice_pubkey_hex(), "event names the signer");
    // What is printed is what was signed: verified from the event's own members.
    const cJSON *kind = cJSON_GetObjectItemCaseSensitive(event, "kind");
    const char *content = cJSON_GetStringValue(cJSON_GetObjectItemCaseSensitive(event, "content"));
    require(cJSON_IsNumber(kind) && content != nullptr, "kind and content as signed");
    require(quorvel::fuzz::signed_event_verifies(
                event, pubkey, cJSON_GetObjectItemCaseSensitive(event, "created_at"),
                static_cast<int>(kind->valuedouble),
                cJSON_GetObjectItemCaseSensitive(event, "tags"), content),
            "mined event verifies");
}

// Signs once and holds the result against an expectation worked out separately from the inputs.
// tags is null when the fuzzed JSON did not parse.
void check_signing(const cJSON *tags, int kind, const std::string &content, time_t created_at,
                   const Key &key) {
    const CjsonPtr event(
        nostr_create_and_sign_event(kind, content.c_str(), tags, key.data(), created_at));
    const bool nip01_shape =
        quorvel::is_kind_in_range(kind) && (tags == nullptr || quorvel::is_tag_list(tags));
    // nostr_ec_private_key_verify gives 0 for a valid key. Both directions are checked: bad input
    // must give no event, and good input must give one.
    if (nostr_ec_private_key_verify(key.data()) != 0 || !nip01_shape) {
        require(event == nullptr, "invalid key, kind or tags give no event");
        return;
    }
    require(event != nullptr, "valid key gives an event");
    Key pubkey{};
    // The public key is derived anew from the private key, so the event's own claim is not taken
    // as proof.
    require(nostr_ec_public_key_from_private_key(key.data(), pubkey.data()) == 0, "pubkey");
    const std::string pubkey_hex = quorvel::fuzz::to_hex(pubkey.data(), pubkey.size());
    require(cJSON_GetStringValue(cJSON_GetObjectItem(event.get(), "pubkey")) == pubkey_hex,
            "event names the signer");
    const cJSON *stored_tags = cJSON_GetObjectItem(event.get(), "tags");
    // Signing without tags must store an empty array, not leave the member out.
    const CjsonPtr empty(cJSON_CreateArray());
    require(quorvel::fuzz::same_json(stored_tags, tags != nullptr ? tags : empty.get()),
            "tags copied unchanged");
    const cJSON *stored_time = cJSON_GetObjectItem(event.get(), "created_at");
    // A created_at of 0 is exempt: the stored time may then differ, and the signature is checked
    // against the stored one.
    require(created_at == 0 || cJSON_GetNumberValue(stored_time) == static_cast<double>(created_at),
            "created_at kept");
    require(cJSON_GetNumberValue(cJSON_GetObjectItem(event.get(), "kind")) == kind, "kind kept");
    require(quorvel::fuzz::signed_event_verifies(event.get(), pubkey_hex, stored_time, kind,
                                                 stored_tags, content.c_str()),
            "signed event verifies");
}

}  // namespace

// The reads below fix the layout of an input: target, kind, time, key choice, content length,
// content, perhaps a key, then JSON. Reordering them changes what saved inputs mean.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    quorvel::fuzz::start_library();
    ByteReader reader(data, size);
    // Gives 1 to 6 bits, for instance 4 for the byte 255. At 6 bits a search takes about 64
    // attempts on average, which keeps each run short.
    const int target = 1 + reader.byte() % 6;
    // Mostly a kind NIP-01 allows; one in eight any int, mostly one to be refused.
    const std::uint32_t kind_bits = reader.u32();
    // The upper half alone gives 0 to 65535: 0x00010001 becomes kind 1. When the low three bits
    // are zero all 32 bits count, so 0x00010008 becomes 65544.
    const auto kind = static_cast<int>(kind_bits % 8 == 0 ? kind_bits : kind_bits >> 16);
    // Kept within what a double holds exactly, as cJSON stores numbers.
    const auto created_at = static_cast<time_t>(reader.u32()) - (time_t{1} << 31);
    const std::uint8_t key_choice = reader.byte();
    // One byte gives the length, so the content has at most 255 bytes.
    const std::vector<unsigned char> content_bytes = reader.bytes(reader.byte());
    const std::string content(content_bytes.begin(), content_bytes.end());
    // Mostly Alice; sometimes key bytes from the input itself, valid or not.
    Key key = alice().private_key;
    // True for 16 of the 256 values of the byte.
    if (key_choice >= 0xF0) {
        const std::vector<unsigned char> key_bytes = reader.bytes(32);
        // Cleared first, so that no byte of Alice's key remains where the copy does not reach.
        key = {};
        std::copy(key_bytes.begin(), key_bytes.end(), key.begin());
    }
    const std::string json = reader.rest_as_text();

    const CjsonPtr parsed(cJSON_Parse(json.c_str()));
    // The content is cut at its first NUL, because signing takes a C string and would see no more;
    // without a NUL, find gives npos and all of it stays. Signing must come before mining, which
    // alters the parsed tree that serves here as tags.
    check_signing(parsed.get(), kind, content.substr(0, content.find('\0')), created_at, key);
    if (parsed != nullptr) {
        check_proof_of_work(parsed.get(), target);
    }
    return 0;
}
