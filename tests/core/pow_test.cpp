/*
 * Exercises nostr_add_proof_of_work on small events parsed from JSON text. Refused calls and a
 * zero target must leave the event's printed form as it was and create no debug log. Successful
 * calls are judged by the rewritten event: member order, pubkey, id, signature and the nonce tag
 * appended to the tags. The search itself is followed through the progress callback and the log,
 * which the tests read back through the fixture's base class. That log has to belong to one test
 * alone, since the checks compare its exact opening or its absence.
 */
#include <gtest/gtest.h>
#include <quorvel.h>

#include <ctime>
#include <string>
#include <vector>

#include "core/leading_zeros.h"
#include "fixtures.h"
#include "vectors.h"

namespace {

using quorvel::CjsonPtr;
using quorvel::test::json_string;

class PowTest : public quorvel::test::WorkingDirTest {
  protected:
    std::array<unsigned char, 32> key_ = quorvel::test::small_key(9);

    // Returns the library's status unchanged and signs with key_, so ResultIsRewrittenInPlace can
    // check the outcome against the same key. Tests that need a null or invalid key call the
    // library directly.
    int mine(cJSON *event, int target, nostr_pow_progress_callback callback = nullptr,
             void *user_data = nullptr) {
        return nostr_add_proof_of_work(event, key_.data(), target, callback, user_data);
    }

    static CjsonPtr parse(const char *json) { return CjsonPtr(cJSON_Parse(json)); }

    static std::string print(const cJSON *item) {
        // cJSON returns an allocated string, or null on failure. The owner releases it after the
        // copy into std::string, and null becomes "".
        quorvel::CjsonText text(cJSON_PrintUnformatted(item));
        return text ? text.get() : "";
    }

    // Lists names in stored order, which shows where a member was put as well as whether it
    // exists. The event must be an object, because array elements carry a null string and cannot
    // build a std::string.
    static std::vector<std::string> member_names(const cJSON *event) {
        std::vector<std::string> names;
        const cJSON *member = nullptr;
        cJSON_ArrayForEach(member, event) {
            names.emplace_back(member->string);
        }
        return names;
    }
};

TEST_F(PowTest, ZeroTargetLeavesEverythingAlone) {
    CjsonPtr event = parse(R"({"kind":1,"content":"","created_at":0,"tags":[]})");
    const std::string before = print(event.get());
    EXPECT_EQ(mine(event.get(), 0), NOSTR_SUCCESS);
    EXPECT_EQ(print(event.get()), before);
    EXPECT_FALSE(debug_log_exists());
}

TEST_F(PowTest, RefusedEventsAreUntouchedAndUnlogged) {
    // The first four rows each leave out one required member: tags, created_at, kind, then
    // content. The kind 4294967296 is 2^32, which would turn into 0 if cut to 32 bits.
    const char *events[] = {
        R"({"kind":1,"content":"","created_at":0})",
        R"({"kind":1,"content":"","tags":[]})",
        R"({"content":"","created_at":0,"tags":[]})",
        R"({"kind":1,"created_at":0,"tags":[]})",
        R"([1,2,3])",
        R"({"kind":"1","content":"","created_at":0,"tags":[]})",
        R"({"kind":4294967296,"content":"","created_at":0,"tags":[]})",
        // What other clients refuse: kinds outside 0..65535, empty tags.
        R"({"kind":-1,"content":"","created_at":0,"tags":[]})",
        R"({"kind":65536,"content":"","created_at":0,"tags":[]})",
        R"({"kind":1,"content":"","created_at":0,"tags":[[]]})",
        R"({"kind":1,"content":"","created_at":0,"tags":[["t","x"],[]]})",
        R"({"kind":1,"content":"","created_at":0,"tags":"x"})",
        // What would print differently from what is signed, or break NIP-01.
        R"({"kind":1.5,"content":"","created_at":0,"tags":[]})",
        R"({"kind":1,"content":5,"created_at":0,"tags":[]})",
        R"({"kind":1,"content":null,"created_at":0,"tags":[]})",
        R"({"kind":1,"kind":7,"content":"","created_at":0,"tags":[]})",
        R"({"x":1,"kind":1,"content":"","created_at":0,"tags":[],"x":2})",
        R"({"Kind":1,"content":"","created_at":0,"tags":[]})",
        R"({"kind":1,"Content":"","created_at":0,"tags":[]})",
        R"({"kind":1,"content":"","created_at":0,"tags":[],"Tags":[]})",
        R"({"pubkey":"a","PUBKEY":"b","kind":1,"content":"","created_at":0,"tags":[]})",
        R"({"kind":1,"content":"","created_at":0,"tags":[["t",1]]})",
        R"({"kind":1,"content":"","created_at":0,"tags":["t"]})",
        "{\"kind\":1,\"content\":\"\xff\",\"created_at\":0,\"tags\":[]}",
        "{\"kind\":1,\"content\":\"\",\"created_at\":0,\"tags\":[[\"\xc0\xaf\"]]}",
        "{\"kind\":1,\"content\":\"\",\"created_at\":0,\"tags\":[],\"\xed\xa0\x80\":1}",
    };
    for (const char *json : events) {
        SCOPED_TRACE(json);
        CjsonPtr event = parse(json);
        EXPECT_EQ(mine(event.get(), 4), NOSTR_ERROR_INVALID_INPUT);
        // The reference is a second parse of the same text, printed the same way, so differences
        // between the source text and cJSON's own formatting do not count as changes.
        EXPECT_EQ(print(event.get()), print(parse(json).get()));
    }
    EXPECT_EQ(nostr_add_proof_of_work(nullptr, key_.data(), 4, nullptr, nullptr),
              NOSTR_ERROR_INVALID_INPUT);
    // This event is acceptable in itself, so the null key is the sole reason left for the refusal.
    CjsonPtr event = parse(R"({"kind":1,"content":"","created_at":0,"tags":[]})");
    EXPECT_EQ(nostr_add_proof_of_work(event.get(), nullptr, 4, nullptr, nullptr),
              NOSTR_ERROR_INVALID_INPUT);
    EXPECT_FALSE(debug_log_exists());
}

// The signer's pubkey takes the place of the event's own (whatever its
// spelling or value), or comes just before "id"; the result verifies as it is.
TEST_F(PowTest, ResultIsRewrittenInPlace) {
    struct Case {
        const char *json;
        std::vector<std::string> names;
    };
    // In the first row "ID" is dropped, "pubkey" keeps its first place, and "Tags" and created_at
    // leave their places to return in lower case at the end. In the third row no pubkey exists, so
    // one is inserted after "y", and the old "sig" gives way to a new one behind "id".
    const Case cases[] = {
        {R"({"ID":"old","pubkey":"theirs","kind":1,"content":"pow","created_at":5,"x":[1],"Tags":[]})",
         {"pubkey", "kind", "content", "x", "id", "sig", "tags", "created_at"}},
        {R"({"kind":1,"PubKey":7,"content":"pow","created_at":"soon","tags":[]})",
         {"kind", "pubkey", "content", "id", "sig", "tags", "created_at"}},
        {R"({"kind":1,"content":"pow","created_at":5,"tags":[],"sig":"x","y":null})",
         {"kind", "content", "y", "pubkey", "id", "sig", "tags", "created_at"}},
    };
    const std::array<unsigned char, 32> pub = quorvel::test::public_key_of(key_);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.json);
        CjsonPtr event = parse(c.json);
        // Taken before mining, so a created_at carried over from the input, such as 5, falls below
        // it. The text "soon" must likewise have become a number.
        const time_t before = std::time(nullptr);
        ASSERT_EQ(mine(event.get(), 6), NOSTR_SUCCESS);
        EXPECT_EQ(member_names(event.get()), c.names);
        EXPECT_EQ(json_string(event.get(), "pubkey"), quorvel::test::to_hex(pub));
        EXPECT_GE(cJSON_GetNumberValue(cJSON_GetObjectItem(event.get(), "created_at")),
                  static_cast<double>(before));
        EXPECT_EQ(json_string(event.get(), "id"), quorvel::test::recomputed_id(event.get()));
        EXPECT_TRUE(quorvel::test::event_verifies(event.get(), key_.data()));

        std::array<unsigned char, 32> id{};
        ASSERT_EQ(nostr_hex_to_bytes(json_string(event.get(), "id").c_str(), id.data(), 32), 0);
        // At least 6, not exactly 6: the first id that meets the target may have more leading zero
        // bits than asked for.
        EXPECT_GE(quorvel::count_leading_zero_bits(id), 6);
    }
}

TEST_F(PowTest, NonceTagReplacement) {
    struct Case {
        const char *tags;
        const char *kept;  // the tags before the new nonce tag
    };
    // A tag is replaced when its first element is exactly "nonce" and it has at least two
    // elements. So ["nonce",""] goes, while the lone ["nonce"], the capitalised "Nonce" and
    // ["x","nonce"] stay.
    const Case cases[] = {
        {R"([["e","1"],["nonce","9","3"],["p","2"]])", R"([["e","1"],["p","2"]])"},
        {R"([["nonce","1","5"],["nonce","2","200"]])", "[]"},
        {R"([["e","1"],["nonce","1","5"],["p","2"],["nonce",""],["t","x"]])",
         R"([["e","1"],["p","2"],["t","x"]])"},
        {R"([["nonce"],["Nonce","1","1"],["x","nonce"]])",
         R"([["nonce"],["Nonce","1","1"],["x","nonce"]])"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.tags);
        CjsonPtr event =
            parse((std::string(R"({"kind":1,"content":"","created_at":0,"tags":)") + c.tags + "}")
                      .c_str());
        ASSERT_EQ(mine(event.get(), 1), NOSTR_SUCCESS);
        cJSON *tags = cJSON_GetObjectItem(event.get(), "tags");
        const int count = cJSON_GetArraySize(tags);
        // Detaching hands the new tag to its own owner and leaves the array holding just the tags
        // that were kept, ready to compare. Without the detach, the varying nonce would be part of
        // the printed text.
        CjsonPtr last(cJSON_DetachItemFromArray(tags, count - 1));
        EXPECT_EQ(print(tags), c.kept);
        ASSERT_EQ(cJSON_GetArraySize(last.get()), 3);
        EXPECT_STREQ(cJSON_GetArrayItem(last.get(), 0)->valuestring, "nonce");
        // The third element records the target that was asked for, not the number of bits the id
        // reached.
        EXPECT_STREQ(cJSON_GetArrayItem(last.get(), 2)->valuestring, "1");
    }
}

struct Progress {
    std::vector<std::pair<int, std::uint64_t>> calls;
    // Matches the library's callback type; user_data must be the Progress passed to the mining
    // call, and it has to outlive that call.
    static void record(int difficulty, std::uint64_t nonce, void *user_data) {
        static_cast<Progress *>(user_data)->calls.emplace_back(difficulty, nonce);
    }
};

TEST_F(PowTest, ProgressAndLogFollowEveryAttempt) {
    CjsonPtr event = parse(R"({"kind":1,"content":"log","created_at":0,"tags":[]})");
    Progress progress;
    // A target of -1 is mined as 4, as the tag and the log lines below confirm.
    ASSERT_EQ(mine(event.get(), -1, &Progress::record, &progress), NOSTR_SUCCESS);
    ASSERT_FALSE(progress.calls.empty());
    for (std::size_t i = 0; i < progress.calls.size(); ++i) {
        EXPECT_EQ(progress.calls[i].second, i);
        // Every attempt but the last must be under 4 bits and the last at least 4. With 12 calls,
        // indices 0 to 10 are below the target and index 11 meets it.
        EXPECT_EQ(progress.calls[i].first < 4, i + 1 < progress.calls.size());
    }
    const auto [winning_bits, nonce] = progress.calls.back();
    const cJSON *tags = cJSON_GetObjectItem(event.get(), "tags");
    const cJSON *tag = cJSON_GetArrayItem(tags, 0);
    EXPECT_EQ(cJSON_GetArrayItem(tag, 1)->valuestring, std::to_string(nonce));
    EXPECT_STREQ(cJSON_GetArrayItem(tag, 2)->valuestring, "4");

    const std::string log = debug_log();
    const std::string first =
        "PoW mining: 0 attempts, best this round: 0, overall best: 0, goal: 4\n";
    // Nonces start at 0, so the attempt count is the nonce plus one: a win at nonce 11 is logged
    // after 12 attempts.
    const std::string success = "PoW SUCCESS: Found difficulty " + std::to_string(winning_bits) +
                                " (target 4) at nonce " + std::to_string(nonce) + " after " +
                                std::to_string(nonce + 1) + " attempts\nFinal event: {\n";
    EXPECT_EQ(log.substr(0, first.size()), first);
    EXPECT_NE(log.find(success), std::string::npos) << log.substr(0, 400);
    // The tabs come from cJSON's formatted printing, and the pubkey shows that the logged event is
    // the finished one.
    EXPECT_NE(log.find("\t\"pubkey\":\t\""), std::string::npos);
}

TEST_F(PowTest, InvalidKeyFailsAfterFirstProgressLine) {
    CjsonPtr event = parse(R"({"kind":1,"content":"","created_at":0,"tags":[]})");
    const std::string before = print(event.get());
    // Zero is not a valid secp256k1 private key, so the pointer check passes and the failure comes
    // from the cryptography.
    const std::array<unsigned char, 32> zero{};
    EXPECT_EQ(nostr_add_proof_of_work(event.get(), zero.data(), 4, nullptr, nullptr),
              NOSTR_ERROR_CRYPTO_FAILED);
    EXPECT_EQ(print(event.get()), before);
    // The whole log is compared: the search wrote its opening line before the key was refused, and
    // nothing after it.
    EXPECT_EQ(debug_log(),
              "PoW mining: 0 attempts, best this round: 0, overall best: 0, goal: 4\n");
}

}  // namespace
