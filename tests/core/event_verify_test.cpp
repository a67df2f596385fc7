// The verification half: ids, signatures and difficulty of events signed
// elsewhere and here, each member tampered, each malformed shape.
#include <gtest/gtest.h>
#include <quorvel.h>

#include <algorithm>
#include <array>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "fixtures.h"
#include "vectors.h"

namespace {

using quorvel::CjsonPtr;
using quorvel::test::json_string;

// One labelled sample: the name goes into the failure trace, and the event is a copy of its own,
// so it stays valid after the vector file it came from is freed.
struct NamedEvent {
    std::string name;
    CjsonPtr event;
    // Signed elsewhere, but of a shape refused here.
    bool refused = false;
};

// Holds the empty tag [], which other readers refuse.
constexpr std::string_view kRefusedShape = "tags of several kinds";

// Events signed by an independent implementation. cJSON cuts strings at a
// NUL, so the two that hold one would be other events once parsed.
std::vector<NamedEvent> foreign_events() {
    std::vector<NamedEvent> events;
    // The loaded tree owns everything the loop looks at. Entries are borrowed pointers that die
    // with it on return, so each event is duplicated in depth before it goes into the list.
    const CjsonPtr root = quorvel::test::load_json_vectors("nip01_events.json");
    const cJSON *entry = nullptr;
    // The macro runs zero times for a null array, so a missing "events" member raises no error
    // here. The size check in the first test is what catches a list that came out short.
    cJSON_ArrayForEach(entry, cJSON_GetObjectItemCaseSensitive(root.get(), "events")) {
        const std::string name = json_string(entry, "name");
        // The filter looks at the case name and not at the content, so a new vector with a NUL in
        // a string must have "NUL" in its name to be left out.
        if (name.find("NUL") == std::string::npos) {
            events.push_back({name,
                              CjsonPtr(cJSON_Duplicate(cJSON_GetObjectItem(entry, "event"), true)),
                              name == kRefusedShape});
        }
    }
    const CjsonPtr pow = quorvel::test::load_json_vectors("nip13_pow.json");
    // With the third member left out, refused keeps its default of false, so this event is
    // expected to verify.
    events.push_back(
        {"nip13 example",
         CjsonPtr(cJSON_Duplicate(cJSON_GetObjectItem(pow.get(), "example_mined_note"), true))});
    return events;
}

class EventVerifyTest : public quorvel::test::LibraryTest {};

TEST_F(EventVerifyTest, EventsSignedElsewhereVerify) {
    const std::vector<NamedEvent> events = foreign_events();
    // The loop below would pass without checking anything on an empty list, so a minimum count
    // comes first.
    ASSERT_GE(events.size(), 10U);
    // The refused event is found by its name alone. If the vector were renamed, the count would
    // drop to 0 and fail here with a clearer cause than a wrong status in the loop.
    EXPECT_EQ(
        std::count_if(events.begin(), events.end(), [](const NamedEvent &e) { return e.refused; }),
        1);
    for (const NamedEvent &e : events) {
        SCOPED_TRACE(e.name);
        EXPECT_EQ(nostr_verify_event(e.event.get()),
                  e.refused ? NOSTR_ERROR_INVALID_INPUT : NOSTR_SUCCESS);
        // The id is computed for the refused event too, and must succeed: nostr_event_id accepts
        // an empty tag that nostr_verify_event turns down.
        std::array<unsigned char, 32> id{};
        ASSERT_EQ(nostr_event_id(e.event.get(), id.data()), NOSTR_SUCCESS);
        EXPECT_EQ(quorvel::test::to_hex(id), json_string(e.event.get(), "id"));
    }
}

TEST_F(EventVerifyTest, OwnSignedEventVerifies) {
    const std::array<unsigned char, 32> key = quorvel::test::small_key(7);
    CjsonPtr tags(cJSON_Parse(R"([["t","x"],["e","abc",""]])"));
    // The content mixes a non-ASCII letter, a line break and a quote, one tag ends in an empty
    // string and the last argument is negative. All of it must serialize the same way when signing
    // and when verifying.
    CjsonPtr event(nostr_create_and_sign_event(30023, "é\n\"", tags.get(), key.data(), -5));
    ASSERT_NE(event, nullptr);
    EXPECT_EQ(nostr_verify_event(event.get()), NOSTR_SUCCESS);
}

// Every change a forger might make: the id or signature no longer checks out.
TEST_F(EventVerifyTest, TamperedMembersFailTheCryptoCheck) {
    // A real public key derived from another private key, so the swapped member still has the
    // right form and the failure must come from the cryptographic check.
    const std::string other_pubkey =
        quorvel::test::to_hex(quorvel::test::public_key_of(quorvel::test::small_key(9)));
    // Each change keeps the member well formed, with the right type, length and range. Otherwise
    // the result would be NOSTR_ERROR_INVALID_INPUT and the id and signature checks would not be
    // what is tested.
    const std::vector<std::pair<const char *, std::function<void(cJSON *)>>> tamperings = {
        {"content",
         [](cJSON *e) { cJSON_ReplaceItemInObject(e, "content", cJSON_CreateString("forged")); }},
        {"kind",
         [](cJSON *e) {
             // Kind 0 becomes 1 and any other kind drops by one, for example 65535 to 65534, so
             // the new value never leaves the range 0 to 65535.
             cJSON *kind = cJSON_GetObjectItem(e, "kind");
             cJSON_SetNumberHelper(kind, kind->valuedouble == 0 ? 1 : kind->valuedouble - 1);
         }},
        {"created_at",
         [](cJSON *e) {
             cJSON *at = cJSON_GetObjectItem(e, "created_at");
             cJSON_SetNumberHelper(at, at->valuedouble + 1);
         }},
        {"tags",
         [](cJSON *e) {
             // The added tag is ["t"], a non-empty array of strings. An empty one would be refused
             // for its shape.
             cJSON *tag = cJSON_CreateArray();
             cJSON_AddItemToArray(tag, cJSON_CreateString("t"));
             cJSON_AddItemToArray(cJSON_GetObjectItem(e, "tags"), tag);
         }},
        {"pubkey",
         [&other_pubkey](cJSON *e) {
             cJSON_ReplaceItemInObject(e, "pubkey", cJSON_CreateString(other_pubkey.c_str()));
         }},
        {"id",
         [](cJSON *e) {
             std::string id = json_string(e, "id");
             // A 0 turns into 1 and any other digit into 0, so the character is sure to change and
             // the id remains lower-case hex.
             id[10] = id[10] == '0' ? '1' : '0';
             cJSON_ReplaceItemInObject(e, "id", cJSON_CreateString(id.c_str()));
         }},
        {"sig",
         [](cJSON *e) {
             std::string sig = json_string(e, "sig");
             // Two digits make a byte, so position 100 lies in byte 50 of the 64, in the second
             // half of the signature. The id still matches the content here, which leaves the
             // signature check to notice.
             sig[100] = sig[100] == '0' ? '1' : '0';
             cJSON_ReplaceItemInObject(e, "sig", cJSON_CreateString(sig.c_str()));
         }},
    };
    for (const NamedEvent &e : foreign_events()) {
        // This event already fails for its shape, so tampering with it could not give the status
        // expected below.
        if (e.refused) {
            continue;
        }
        for (const auto &[member, tamper] : tamperings) {
            SCOPED_TRACE(e.name + ", " + member);
            // A fresh copy for each tampering keeps exactly one member changed at a time; changes
            // would pile up on a shared event.
            CjsonPtr copy(cJSON_Duplicate(e.event.get(), true));
            tamper(copy.get());
            EXPECT_EQ(nostr_verify_event(copy.get()), NOSTR_ERROR_CRYPTO_FAILED);
        }
    }
}

TEST_F(EventVerifyTest, MalformedEventsAreInvalidInput) {
    // The list always holds at least the NIP-13 note, so front() is valid. The move takes the tree
    // out of the temporary vector, which is destroyed at the end of this statement.
    const CjsonPtr good = std::move(foreign_events().front().event);
    const std::string id = json_string(good.get(), "id");
    struct Case {
        const char *name;
        const char *member;
        const char *value;  // JSON, or null to remove the member
    };
    // Each row spoils one member of an otherwise good event. The numbers sit just outside the
    // accepted kinds (-1 and 65536), between two integers (1.5) or far beyond any integer type
    // (1e300).
    const Case cases[] = {
        {"no id", "id", nullptr},
        {"no pubkey", "pubkey", nullptr},
        {"no sig", "sig", nullptr},
        {"no created_at", "created_at", nullptr},
        {"no kind", "kind", nullptr},
        {"no tags", "tags", nullptr},
        {"no content", "content", nullptr},
        {"short id", "id", R"("00")"},
        {"pubkey not hex", "pubkey", R"("zz")"},
        {"sig too short", "sig", R"("0123456789")"},
        {"kind fraction", "kind", "1.5"},
        {"kind text", "kind", R"("1")"},
        {"kind negative", "kind", "-1"},
        {"kind above 65535", "kind", "65536"},
        {"created_at huge", "created_at", "1e300"},
        {"tags of numbers", "tags", R"([["t",1]])"},
        {"tags not nested", "tags", R"(["t"])"},
        {"an empty tag", "tags", R"([["t","x"],[]])"},
        {"content number", "content", "5"},
        {"content null", "content", "null"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        CjsonPtr copy(cJSON_Duplicate(good.get(), true));
        // The old member has to go first. cJSON_AddItemToObject appends without looking for the
        // name, and an event with the member twice would be refused for that reason, hiding the
        // one under test.
        cJSON_DeleteItemFromObjectCaseSensitive(copy.get(), c.member);
        if (c.value != nullptr) {
            cJSON_AddItemToObject(copy.get(), c.member, cJSON_Parse(c.value));
        }
        EXPECT_EQ(nostr_verify_event(copy.get()), NOSTR_ERROR_INVALID_INPUT);
    }
    // Upper case spells the same 32 bytes, yet the event is refused as malformed and not as a
    // failed check: the text of the id counts, not just its value.
    CjsonPtr upper_id(cJSON_Duplicate(good.get(), true));
    cJSON_ReplaceItemInObject(upper_id.get(), "id",
                              cJSON_CreateString(quorvel::test::upper(id).c_str()));
    EXPECT_EQ(nostr_verify_event(upper_id.get()), NOSTR_ERROR_INVALID_INPUT);

    // Readers differ on which of two members counts.
    CjsonPtr twice(cJSON_Duplicate(good.get(), true));
    // A lookup by name returns the first match, here the signed content, so the event would verify
    // unless duplicates are refused on their own.
    cJSON_AddItemToObject(twice.get(), "content", cJSON_CreateString("other"));
    EXPECT_EQ(nostr_verify_event(twice.get()), NOSTR_ERROR_INVALID_INPUT);

    const CjsonPtr array(cJSON_Parse("[1]"));
    EXPECT_EQ(nostr_verify_event(array.get()), NOSTR_ERROR_INVALID_INPUT);
}

TEST_F(EventVerifyTest, EventIdRefusesMissingOrMistypedMembersAndWritesNothing) {
    // The first row lacks pubkey and the next four give one member the wrong type. The last has it
    // under an upper-case name, which a lookup that ignores case, as cJSON_GetObjectItem does,
    // would accept.
    const char *events[] = {
        R"({"created_at":1,"kind":1,"tags":[],"content":""})",
        R"({"pubkey":1,"created_at":1,"kind":1,"tags":[],"content":""})",
        R"({"pubkey":"","created_at":"1","kind":1,"tags":[],"content":""})",
        R"({"pubkey":"","created_at":1,"kind":1,"tags":{},"content":""})",
        R"({"pubkey":"","created_at":1,"kind":1,"tags":[],"content":null})",
        R"({"PUBKEY":"","created_at":1,"kind":1,"tags":[],"content":""})",
    };
    for (const char *json : events) {
        SCOPED_TRACE(json);
        const CjsonPtr event(cJSON_Parse(json));
        // The buffer starts with a non-zero pattern so that even a call that only cleared the
        // output would be noticed.
        std::array<unsigned char, 32> marked{};
        marked.fill(0xA5);
        std::array<unsigned char, 32> id = marked;
        EXPECT_EQ(nostr_event_id(event.get(), id.data()), NOSTR_ERROR_INVALID_INPUT);
        EXPECT_EQ(id, marked);
    }
}

TEST(LeadingZeroBits, NipThirteenExamples) {
    const CjsonPtr root = quorvel::test::load_json_vectors("nip13_pow.json");
    const cJSON *example = nullptr;
    // Counts the loop's passes, since a missing or empty array would otherwise let the test
    // succeed without a single comparison.
    int checked = 0;
    cJSON_ArrayForEach(example, cJSON_GetObjectItem(root.get(), "difficulty_examples")) {
        const std::vector<unsigned char> id = quorvel::test::from_hex(json_string(example, "id"));
        // The function gets a bare pointer with no length, so the 32 bytes must be there before
        // the call.
        ASSERT_EQ(id.size(), 32U);
        EXPECT_EQ(nostr_leading_zero_bits(id.data()),
                  cJSON_GetObjectItem(example, "leading_zero_bits")->valueint);
        ++checked;
    }
    EXPECT_EQ(checked, 2);
    const std::vector<unsigned char> mined = quorvel::test::from_hex(
        json_string(cJSON_GetObjectItem(root.get(), "example_mined_note"), "id"));
    EXPECT_EQ(nostr_leading_zero_bits(mined.data()),
              cJSON_GetObjectItem(root.get(), "example_mined_note_leading_zero_bits")->valueint);
    const std::array<unsigned char, 32> zero{};
    // With no set bit to stop at, the count is the full length: 32 bytes of 8 bits.
    EXPECT_EQ(nostr_leading_zero_bits(zero.data()), 256);
}

}  // namespace
