/*
 * Checks how events are built, serialized, hashed and signed. The fixture holds one fixed key with
 * its public key, and make() turns a kind, content, JSON tags and a time into a signed event. The
 * tests then follow the chain from the serialized text to the id, which is its SHA-256, and on to
 * a signature that verifies. The rest covers member order, the default time, repeatability,
 * ownership of the tags and the input for which no event is returned.
 */
#include <gtest/gtest.h>
#include <quorvel.h>

#include <cstring>
#include <ctime>
#include <limits>
#include <string>
#include <vector>

#include "core/event_serialization.h"
#include "fixtures.h"
#include "vectors.h"

namespace {

using quorvel::CjsonPtr;
using quorvel::test::small_key;

class EventTest : public quorvel::test::LibraryTest {
  protected:
    std::array<unsigned char, 32> key_ = small_key(3);
    // The x-only public key that belongs to key_. The expected serializations are built from it,
    // so the two can only be changed together.
    std::string pubkey_hex_ = "f9308a019258c31049344f85f89d5229b531c845836f99b08601f113bce036f9";

    // Null tags_json passes null tags on. The parsed tags are freed on return while the event
    // lives on, so this works only because the event holds its own copy.
    CjsonPtr make(int kind, const char *content, const char *tags_json, time_t created_at) {
        CjsonPtr tags(tags_json != nullptr ? cJSON_Parse(tags_json) : nullptr);
        return CjsonPtr(
            nostr_create_and_sign_event(kind, content, tags.get(), key_.data(), created_at));
    }

    static std::string sha256_hex(const std::string &text) {
        std::array<unsigned char, 32> digest{};
        EXPECT_EQ(nostr_sha256(reinterpret_cast<const unsigned char *>(text.data()), text.size(),
                               digest.data()),
                  0);
        return quorvel::test::to_hex(digest);
    }
};

struct SerializationCase {
    const char *name;
    int kind;
    const char *content;
    const char *tags_json;
    time_t created_at;
    std::string expected_tail;  // what follows [0,"<pubkey>",
};

TEST_F(EventTest, IdIsHashOfExactSerialization) {
    const std::vector<SerializationCase> cases = {
        {"null content and tags", 1, nullptr, nullptr, 1700000000, R"(1700000000,1,[],""])"},
        {"escapes", 7,
         "a\nb\"c\\d\x01"
         "e/f\xc3\xa9\t\b\f\r",
         "[]", 5,
         R"(5,7,[],"a\nb\"c\\d\u0001e/f)"
         "\xc3\xa9"
         R"(\t\b\f\r"])"},
        {"negative time, kind 0", 0, "x", "[]", -100, R"(-100,0,[],"x"])"},
        {"largest kind, tags copied", 65535, "", R"([["e","1",""],["t"]])", 9,
         R"(9,65535,[["e","1",""],["t"]],""])"},
    };
    for (const SerializationCase &c : cases) {
        SCOPED_TRACE(c.name);
        CjsonPtr event = make(c.kind, c.content, c.tags_json, c.created_at);
        ASSERT_TRUE(event);
        const std::string serialization = "[0,\"" + pubkey_hex_ + "\"," + c.expected_tail;
        // The text is compared before its hash, so a failure shows whether the serialization or
        // only the id is off.
        EXPECT_EQ(quorvel::serialize_for_id(event.get()).get(), serialization);
        EXPECT_EQ(quorvel::test::json_string(event.get(), "id"), sha256_hex(serialization));
        EXPECT_TRUE(quorvel::test::event_verifies(event.get(), key_.data()));
    }
}

TEST_F(EventTest, PublishedMinedNoteSerializesToItsId) {
    const CjsonPtr vectors = quorvel::test::load_json_vectors("nip13_pow.json");
    const cJSON *note = cJSON_GetObjectItem(vectors.get(), "example_mined_note");
    ASSERT_NE(note, nullptr);
    quorvel::CjsonText serialization = quorvel::serialize_for_id(note);
    ASSERT_TRUE(serialization);
    // Here the note and its id come from outside the library, so a mistake shared by the
    // serializer and the signing code would still show.
    EXPECT_EQ(serialization.get(),
              quorvel::test::json_string(vectors.get(), "serialization_generated"));
    EXPECT_EQ(sha256_hex(serialization.get()), quorvel::test::json_string(note, "id"));
}

TEST_F(EventTest, MembersInOrder) {
    CjsonPtr event = make(1, "hi", "[]", 1);
    ASSERT_TRUE(event);
    std::vector<std::string> names;
    const cJSON *member = nullptr;
    cJSON_ArrayForEach(member, event.get()) {
        names.emplace_back(member->string);
    }
    // The id follows the five members it is computed from, and the signature over that id comes
    // last. A signature is 64 bytes, hence 128 hex digits.
    EXPECT_EQ(names, (std::vector<std::string>{"pubkey", "created_at", "kind", "tags", "content",
                                               "id", "sig"}));
    EXPECT_EQ(quorvel::test::json_string(event.get(), "pubkey"), pubkey_hex_);
    EXPECT_EQ(quorvel::test::json_string(event.get(), "sig").size(), 128u);
}

TEST_F(EventTest, ZeroTimeMeansNow) {
    // Reading the clock on both sides of the call allows for a second that ticks over in between.
    const time_t before = std::time(nullptr);
    CjsonPtr event = make(1, "", "[]", 0);
    const time_t after = std::time(nullptr);
    ASSERT_TRUE(event);
    const double created_at = cJSON_GetNumberValue(cJSON_GetObjectItem(event.get(), "created_at"));
    EXPECT_GE(created_at, static_cast<double>(before));
    EXPECT_LE(created_at, static_cast<double>(after));
}

TEST_F(EventTest, DeterministicSignature) {
    // The time must not be 0, which would take the clock and could differ between the two events.
    // The comparison includes the signature, so random signing data would make it fail.
    CjsonPtr first = make(1, "same", R"([["t","x"]])", 42);
    CjsonPtr second = make(1, "same", R"([["t","x"]])", 42);
    ASSERT_TRUE(first && second);
    EXPECT_TRUE(cJSON_Compare(first.get(), second.get(), true));
}

TEST_F(EventTest, TagsArgumentIsLeftAlone) {
    CjsonPtr tags(cJSON_Parse(R"([["p","abc"]])"));
    CjsonPtr event(nostr_create_and_sign_event(1, "", tags.get(), key_.data(), 1));
    ASSERT_TRUE(event);
    CjsonPtr printed(cJSON_Parse(R"([["p","abc"]])"));
    EXPECT_TRUE(cJSON_Compare(tags.get(), printed.get(), true));
    // Two owners free these trees, so sharing the node would free it twice.
    EXPECT_NE(cJSON_GetObjectItem(event.get(), "tags"), tags.get());
}

// What other clients would refuse is not signed at all.
TEST_F(EventTest, Refusals) {
    const std::array<unsigned char, 32> zero{};
    struct Case {
        const char *name;
        int kind;
        const char *tags_json;
        const unsigned char *key;
    };
    // Kinds run from 0 to 65535, and -1 and 65536 lie just outside. Tags must be an array of
    // non-empty arrays of strings; a bad tag behind a good one shows that checking goes past the
    // first.
    const Case cases[] = {
        {"zero key", 1, nullptr, zero.data()},
        {"no key", 1, nullptr, nullptr},
        {"kind -1", -1, nullptr, key_.data()},
        {"kind 65536", 65536, nullptr, key_.data()},
        {"largest int kind", std::numeric_limits<int>::max(), nullptr, key_.data()},
        {"tags not an array", 1, "{}", key_.data()},
        {"tags a number", 1, "-0", key_.data()},
        {"tag not an array", 1, R"([["t","x"],"y"])", key_.data()},
        {"tag of a number", 1, R"([["e",1]])", key_.data()},
        {"tag of an object", 1, R"([["e",{"a":null}]])", key_.data()},
        {"empty tag", 1, R"([["t","x"],[]])", key_.data()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        CjsonPtr tags(c.tags_json != nullptr ? cJSON_Parse(c.tags_json) : nullptr);
        // A typo in the JSON would parse to null, which counts as no tags and is accepted, so the
        // case would no longer test what its name says.
        ASSERT_EQ(c.tags_json != nullptr, tags != nullptr);
        EXPECT_EQ(CjsonPtr(nostr_create_and_sign_event(c.kind, "", tags.get(), c.key, 1)), nullptr);
    }
    // Has to come last, because the cases above need the library initialized. After cleanup even
    // arguments that are otherwise fine give no event.
    nostr_cleanup();
    EXPECT_EQ(nostr_create_and_sign_event(1, "", nullptr, key_.data(), 1), nullptr);
}

}  // namespace
