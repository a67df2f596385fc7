#include <gtest/gtest.h>
#include <quorvel.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <functional>
#include <limits>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "core/leading_zeros.h"
#include "fixtures.h"
#include "nostr_crypto/sha256/engine.h"
#include "vectors.h"

namespace {

using quorvel::CjsonPtr;
using quorvel::sha256::Implementation;

// The options take a plain function pointer and a void pointer, so the recorder passes its own
// address as user_data and casts it back in the static callback. It must stay alive, at the same
// address, until the search returns.
struct Recorder {
    // Difficulty first, nonce second, in the order the callback was called; the tests rely on
    // index i being attempt i.
    std::vector<std::pair<int, std::uint64_t>> calls;
    static void record(int difficulty, std::uint64_t nonce, void *user_data) {
        static_cast<Recorder *>(user_data)->calls.emplace_back(difficulty, nonce);
    }
};

class PowOptionsTest : public quorvel::test::WorkingDirTest {
  protected:
    std::array<unsigned char, 32> key_ = quorvel::test::small_key(5);

    nostr_pow_options options(int target, Recorder *recorder = nullptr) {
        // Value-initialization zeroes the struct, so a test names just the fields it is about. The
        // rest keep their defaults: no stop flag, no deadline, no attempt limit, no placement.
        nostr_pow_options o{};
        o.target_difficulty = target;
        // Without a recorder the callback stays null, and the search runs unobserved.
        if (recorder != nullptr) {
            o.progress_callback = &Recorder::record;
            o.user_data = recorder;
        }
        return o;
    }

    // The difficulties a search reports depend on the second it ran in: runs `search` up to three
    // times, until one starts and ends within one second, and gives that second. False, with a
    // failure, when the clock ticked during every run and so nothing can be checked.
    static bool within_one_second(const std::function<void()> &search, time_t &second) {
        for (int tries = 0; tries < 3; ++tries) {
            // Read before the search and compared after it. A run that starts at 100.9 and ends at
            // 101.1 gives 100 and then 101, so it is repeated: its attempts may carry either
            // timestamp. Since `search` can run again, it has to reset whatever it fills.
            second = std::time(nullptr);
            search();
            if (std::time(nullptr) == second) {
                return true;
            }
        }
        ADD_FAILURE() << "the clock ticked during all 3 tries, so nothing was checked";
        return false;
    }

    // The leading zero bits of the fully built and signed candidate.
    int reference_difficulty(const cJSON *event, std::uint64_t nonce, int target,
                             time_t created_at) {
        // A deep copy, because the nonce tag is appended below and the caller's event serves again
        // for the next nonce. It also means the event must not already hold a nonce tag, or the
        // candidate would have two.
        CjsonPtr tags(cJSON_Duplicate(cJSON_GetObjectItem(event, "tags"), true));
        cJSON *tag = cJSON_CreateArray();
        // The id is a hash of the serialized text, so the tag needs the same three strings in the
        // same order as the search uses, the target included even when it cannot be reached.
        cJSON_AddItemToArray(tag, cJSON_CreateString("nonce"));
        cJSON_AddItemToArray(tag, cJSON_CreateString(std::to_string(nonce).c_str()));
        cJSON_AddItemToArray(tag, cJSON_CreateString(std::to_string(target).c_str()));
        // The array takes ownership of the tag, so freeing `tags` frees it too.
        cJSON_AddItemToArray(tags.get(), tag);
        CjsonPtr signed_event(
            nostr_create_and_sign_event(cJSON_GetObjectItem(event, "kind")->valueint,
                                        cJSON_GetStringValue(cJSON_GetObjectItem(event, "content")),
                                        tags.get(), key_.data(), created_at));
        // The id arrives as 64 hex digits and is counted as 32 bytes. An id starting 00 1f has 8 +
        // 3 = 11 leading zero bits.
        std::array<unsigned char, 32> id{};
        EXPECT_EQ(nostr_hex_to_bytes(quorvel::test::json_string(signed_event.get(), "id").c_str(),
                                     id.data(), 32),
                  0);
        return quorvel::count_leading_zero_bits(id);
    }
};

// Every attempt's reported difficulty is that of the real candidate, across nonce lengths,
// changes of the digits before the changing ones, block boundaries and contents that look like
// the nonce tag.
TEST_F(PowOptionsTest, FastDifficultiesMatchSignedCandidates) {
    const std::string long_content(4096, 'x');
    // The third entry mixes a lookalike tag with characters that JSON escapes and one outside
    // ASCII, so its serialized length differs from its length here. The control character stands
    // in a separate literal because a raw string would keep the backslash as text.
    const std::vector<std::string> contents = {
        "",
        "short",
        R"(["nonce","0","300"] \ " / é)"
        "\x01",
        long_content,
        std::string(37, 'a'),  // pushes the digits across a block boundary
    };
    struct Range {
        std::uint64_t start;
        std::uint64_t step;
    };
    // With 40 attempts the last nonce is start + 39 * 3. The first range goes from 97 to 100 at
    // its sixth attempt, gaining a digit; the second goes from 1999999 to 2000002 at its 25th,
    // changing the leading digit while the length stays.
    const Range ranges[] = {
        {85, 3},       // 85 .. 202: two and three digits
        {1999930, 3},  // .. 2000047: the seventh digit from the end changes
    };
    for (const std::string &content : contents) {
        for (const Range &range : ranges) {
            SCOPED_TRACE(content.substr(0, 40) + " from " + std::to_string(range.start));
            CjsonPtr event(cJSON_Parse(R"({"kind":1,"created_at":0,"tags":[["t","x"]]})"));
            // Added through cJSON rather than spliced into the text above, so quotes, backslashes
            // and control characters need no escaping by hand.
            cJSON_AddStringToObject(event.get(), "content", content.c_str());
            Recorder recorder;
            nostr_pow_options o{};
            time_t second = 0;
            // The helper has already recorded a failure when this is false, so the comparison is
            // skipped and the next range still runs.
            if (!within_one_second(
                    [&] {
                        // A repeated run would otherwise append to the calls of the one before,
                        // giving 80 instead of 40. Assigning keeps the recorder's address, which
                        // the options hold.
                        recorder = {};
                        o = options(300, &recorder);
                        o.start_nonce = range.start;
                        o.nonce_step = range.step;
                        o.max_attempts = 40;
                        EXPECT_EQ(
                            nostr_add_proof_of_work_with_options(event.get(), key_.data(), &o),
                            NOSTR_ERROR_CRYPTO_FAILED);
                    },
                    second)) {
                continue;
            }
            ASSERT_EQ(recorder.calls.size(), 40u);
            EXPECT_EQ(o.attempts, 40u);
            for (std::size_t i = 0; i < recorder.calls.size(); ++i) {
                const std::uint64_t nonce = range.start + range.step * i;
                ASSERT_EQ(recorder.calls[i].second, nonce);
                // The reference starts from the event as the failed search left it, so this also
                // depends on that search leaving no nonce tag behind.
                EXPECT_EQ(recorder.calls[i].first,
                          reference_difficulty(event.get(), nonce, 300, second))
                    << "nonce " << nonce;
            }
        }
    }
}

// Three ways to end a search without a winner, tried on one event. They share a status, so the
// attempt counts and the log tell them apart.
TEST_F(PowOptionsTest, StopDeadlineAndAttemptLimit) {
    CjsonPtr event(cJSON_Parse(R"({"kind":1,"content":"","created_at":0,"tags":[]})"));
    int stop = 1;
    nostr_pow_options stopped = options(300);
    // The flag is already raised when the search starts, so not even the first nonce is hashed.
    stopped.stop = &stop;
    EXPECT_EQ(nostr_add_proof_of_work_with_options(event.get(), key_.data(), &stopped),
              NOSTR_ERROR_CRYPTO_FAILED);
    EXPECT_EQ(stopped.attempts, 0u);

    nostr_pow_options late = options(300);
    // One second in the past, so the deadline has passed whatever the clock does during the test.
    late.deadline = std::time(nullptr) - 1;
    EXPECT_EQ(nostr_add_proof_of_work_with_options(event.get(), key_.data(), &late),
              NOSTR_ERROR_CRYPTO_FAILED);
    // Checked before the third search, which does write a log: neither the raised flag nor the
    // passed deadline produced a line.
    EXPECT_FALSE(debug_log_exists());

    nostr_pow_options limited = options(300);
    limited.max_attempts = 25000;
    // Progress lines go by time here. An hour never elapses in this run, so 25000 attempts give
    // just the opening line, where the default interval of 10000 attempts would have added two
    // more.
    limited.progress_log_seconds = 3600;
    EXPECT_EQ(nostr_add_proof_of_work_with_options(event.get(), key_.data(), &limited),
              NOSTR_ERROR_CRYPTO_FAILED);
    EXPECT_EQ(limited.attempts, 25000u);
    EXPECT_EQ(debug_log(),
              "PoW mining: 0 attempts, best this round: 0, overall best: 0, goal: 300\n"
              "PoW FAILED: Mining failed after 25000 attempts\n");
    EXPECT_EQ(quorvel::test::json_string(event.get(), "id"), "");
}

TEST_F(PowOptionsTest, ProgressLinesEveryTenThousandAttemptsByDefault) {
    CjsonPtr event(cJSON_Parse(R"({"kind":1,"content":"","created_at":0,"tags":[]})"));
    nostr_pow_options o = options(300);
    // One past the second interval, so the lines for 10000 and 20000 are both due.
    o.max_attempts = 20001;
    EXPECT_EQ(nostr_add_proof_of_work_with_options(event.get(), key_.data(), &o),
              NOSTR_ERROR_CRYPTO_FAILED);
    const std::string log = debug_log();
    // Position 0 makes this the first line, and the leading newline in the later patterns ties
    // each match to the start of a line. The best values are left out of those patterns because
    // they vary with the timestamp.
    EXPECT_EQ(log.find("PoW mining: 0 attempts, best this round: 0, overall best: 0, goal: 300\n"),
              0u);
    EXPECT_NE(log.find("\nPoW mining: 10000 attempts, best this round: "), std::string::npos);
    EXPECT_NE(log.find("\nPoW mining: 20000 attempts, best this round: "), std::string::npos);
    EXPECT_NE(log.find("\nPoW FAILED: Mining failed after 20001 attempts\n"), std::string::npos);
}

TEST_F(PowOptionsTest, UnreachableTargetRunsTheFullSearch) {
    CjsonPtr event(cJSON_Parse(R"({"kind":1,"content":"","created_at":0,"tags":[]})"));
    // 257 is the smallest target beyond a 256-bit id. This call takes no attempt limit, so the
    // search runs its built-in 10000000 attempts, and the last progress line comes one interval
    // earlier, at 9990000.
    EXPECT_EQ(nostr_add_proof_of_work(event.get(), key_.data(), 257, nullptr, nullptr),
              NOSTR_ERROR_CRYPTO_FAILED);
    const std::string log = debug_log();
    EXPECT_NE(log.find("\nPoW mining: 9990000 attempts, "), std::string::npos);
    EXPECT_NE(log.find("\nPoW FAILED: Mining failed after 10000000 attempts\n"), std::string::npos);
}

// Nonces end at 2^64 - 1: the search stops at the last one that fits, each
// attempt hashes the very text it would sign, and no step wraps around.
TEST_F(PowOptionsTest, NoncesStopAtTheLargestThatFits) {
    constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
    struct Case {
        std::uint64_t start;
        std::uint64_t step;
        std::vector<std::uint64_t> nonces;
    };
    // In the second case another step of 2^63 would wrap from 2^63 to 0, and in the third 5 + kMax
    // would wrap to 4, so both must end before that. The last case crosses from 19 to 20 digits
    // between its second and third nonce.
    const Case cases[] = {
        {kMax - 2, 1, {kMax - 2, kMax - 1, kMax}},
        {0, std::uint64_t{1} << 63, {0, std::uint64_t{1} << 63}},
        {5, kMax, {5}},
        {kMax, kMax, {kMax}},
        {9999999999999999990u,
         7,
         {9999999999999999990u, 9999999999999999997u, 10000000000000000004u,
          10000000000000000011u}},
    };
    CjsonPtr event(cJSON_Parse(R"({"kind":1,"content":"edge","created_at":0,"tags":[]})"));
    for (const Case &c : cases) {
        SCOPED_TRACE(c.start);
        Recorder recorder;
        nostr_pow_options o{};
        time_t second = 0;
        if (!within_one_second(
                [&] {
                    // The log is compared whole below, so lines from an earlier case or a repeated
                    // run would break the match.
                    std::remove("debug.log");
                    recorder = {};
                    o = options(300, &recorder);
                    o.start_nonce = c.start;
                    o.nonce_step = c.step;
                    // The four-nonce case could go on far beyond its list, so it is limited to the
                    // list's length. The others may make 1000 attempts, so stopping after one to
                    // three shows that the range ended the search and not the limit.
                    o.max_attempts = c.nonces.size() > 3 ? c.nonces.size() : 1000;
                    EXPECT_EQ(nostr_add_proof_of_work_with_options(event.get(), key_.data(), &o),
                              NOSTR_ERROR_CRYPTO_FAILED);
                },
                second)) {
            continue;
        }
        EXPECT_EQ(o.attempts, c.nonces.size());
        ASSERT_EQ(recorder.calls.size(), c.nonces.size());
        for (std::size_t i = 0; i < c.nonces.size(); ++i) {
            EXPECT_EQ(recorder.calls[i].second, c.nonces[i]);
            EXPECT_EQ(recorder.calls[i].first,
                      reference_difficulty(event.get(), c.nonces[i], 300, second));
        }
        EXPECT_EQ(debug_log(),
                  "PoW mining: 0 attempts, best this round: 0, overall best: 0, goal: 300\n"
                  "PoW FAILED: Mining failed after " +
                      std::to_string(c.nonces.size()) + " attempts\n");
    }
}

TEST_F(PowOptionsTest, TwentyDigitNonceWinsAndVerifies) {
    CjsonPtr event(cJSON_Parse(R"({"kind":1,"content":"edge","created_at":0,"tags":[]})"));
    nostr_pow_options o = options(4);
    // Leaves exactly 1000 nonces, all of 20 digits. About one id in 16 has four leading zero bits,
    // so finding no winner among them is practically impossible.
    o.start_nonce = std::numeric_limits<std::uint64_t>::max() - 999;
    ASSERT_EQ(nostr_add_proof_of_work_with_options(event.get(), key_.data(), &o), NOSTR_SUCCESS);
    // The event began without tags, so the nonce tag is the first one.
    const cJSON *tag = cJSON_GetArrayItem(cJSON_GetObjectItem(event.get(), "tags"), 0);
    // The winner counts as an attempt, hence the - 1: a win on the first attempt has the start
    // itself as its nonce. nonce_step is left at 0, which this expects to act as a step of 1.
    EXPECT_EQ(std::string(cJSON_GetArrayItem(tag, 1)->valuestring),
              std::to_string(o.start_nonce + o.attempts - 1));
    EXPECT_EQ(quorvel::test::json_string(event.get(), "id"),
              quorvel::test::recomputed_id(event.get()));
    EXPECT_TRUE(quorvel::test::event_verifies(event.get(), key_.data()));
    // The search's own count, not one derived from the nonce.
    EXPECT_NE(debug_log().find("at nonce " + std::to_string(o.start_nonce + o.attempts - 1) +
                               " after " + std::to_string(o.attempts) + " attempts\n"),
              std::string::npos)
        << debug_log().substr(0, 300);
}

// Searches sharing a stop flag: the one that succeeds raises it before it logs, and a winner
// found once it is raised (here by the callback, as another's success would) is dropped unlogged.
TEST_F(PowOptionsTest, OnlyOneSearchOfAStopFlagSucceeds) {
    const char *json = R"({"kind":1,"content":"shared","created_at":0,"tags":[]})";
    CjsonPtr first(cJSON_Parse(json));
    int stop = 0;
    nostr_pow_options o = options(1);
    o.stop = &stop;
    ASSERT_EQ(nostr_add_proof_of_work_with_options(first.get(), key_.data(), &o), NOSTR_SUCCESS);
    EXPECT_EQ(stop, 1);
    // The second search's log is compared whole, so the first one's success line must be gone.
    std::remove("debug.log");

    // Raises the flag during the callback for the winning attempt itself, after its difficulty is
    // known but before the search has claimed success.
    struct StopAtWinner {
        int *stop;
        static void on_attempt(int difficulty, std::uint64_t, void *user_data) {
            if (difficulty >= 1) {
                *static_cast<StopAtWinner *>(user_data)->stop = 1;
            }
        }
    };
    // The first search left the flag at 1, which would end the second before its first attempt.
    stop = 0;
    StopAtWinner raiser{&stop};
    CjsonPtr second(cJSON_Parse(json));
    o = options(1);
    o.stop = &stop;
    o.progress_callback = &StopAtWinner::on_attempt;
    o.user_data = &raiser;
    EXPECT_EQ(nostr_add_proof_of_work_with_options(second.get(), key_.data(), &o),
              NOSTR_ERROR_CRYPTO_FAILED);
    // Tells a dropped winner from a search that never started, which would return the same status.
    EXPECT_GT(o.attempts, 0u);
    EXPECT_EQ(quorvel::test::json_string(second.get(), "id"), "");
    // The opening line alone: the dropped winner adds neither a success line nor a failure line.
    EXPECT_EQ(debug_log(),
              "PoW mining: 0 attempts, best this round: 0, overall best: 0, goal: 1\n");
}

// Mined for a public key alone: the event is left unsigned, and signing its members as they are
// with the matching key gives the very id, so the work is kept.
TEST_F(PowOptionsTest, PublicKeySearchLeavesAnEventThatSigningKeeps) {
    // The old signature would not match the new id, so it has to disappear. The existing tag shows
    // whether earlier tags survive into the id that signing gives.
    CjsonPtr event(cJSON_Parse(
        R"({"sig":"stale","kind":1,"content":"later","created_at":0,"tags":[["t","x"]]})"));
    // Derives the x-only public key from key_, so that signing with key_ later puts the same
    // pubkey into the hashed text.
    nostr_secp256k1_keypair keypair;
    nostr_secp256k1_xonly_pubkey point;
    std::array<unsigned char, 32> public_key{};
    ASSERT_EQ(nostr_secp256k1_keypair_create(&keypair, key_.data()), 1);
    ASSERT_EQ(nostr_secp256k1_keypair_xonly_pub(&point, &keypair), 1);
    ASSERT_EQ(nostr_secp256k1_xonly_pubkey_serialize(public_key.data(), &point), 1);
    nostr_pow_options o = options(6);
    ASSERT_EQ(nostr_add_proof_of_work_for_pubkey(event.get(), public_key.data(), &o),
              NOSTR_SUCCESS);
    std::vector<std::string> members;
    // Walks the object's linked list, so the comparison covers the order of the members as well as
    // their names: sig is gone, and tags and created_at now follow the added pubkey and id.
    for (const cJSON *member = event->child; member != nullptr; member = member->next) {
        members.emplace_back(member->string);
    }
    EXPECT_EQ(members,
              (std::vector<std::string>{"kind", "content", "pubkey", "id", "tags", "created_at"}));
    EXPECT_EQ(quorvel::test::json_string(event.get(), "pubkey"), quorvel::test::to_hex(public_key));
    const std::string id = quorvel::test::json_string(event.get(), "id");
    EXPECT_EQ(id, quorvel::test::recomputed_id(event.get()));
    std::array<unsigned char, 32> id_bytes{};
    ASSERT_EQ(nostr_hex_to_bytes(id.c_str(), id_bytes.data(), 32), 0);
    EXPECT_GE(nostr_leading_zero_bits(id_bytes.data()), 6);
    const cJSON *created_at = cJSON_GetObjectItem(event.get(), "created_at");
    // The id covers pubkey, created_at, kind, tags and content. Taking the tags and the time from
    // the mined event leaves the signer nothing to change, so the ids must be equal; a fresh
    // timestamp would lose the work.
    CjsonPtr signed_later(nostr_create_and_sign_event(
        1, "later", cJSON_GetObjectItem(event.get(), "tags"), key_.data(),
        static_cast<time_t>(cJSON_GetNumberValue(created_at))));
    EXPECT_EQ(quorvel::test::json_string(signed_later.get(), "id"), id);
    EXPECT_TRUE(quorvel::test::event_verifies(signed_later.get(), key_.data()));
}

TEST_F(PowOptionsTest, PublicKeySearchRefusals) {
    std::array<unsigned char, 32> above_field{};
    above_field.fill(0xff);  // no x coordinate: larger than the field
    // Each case has one bad argument. A missing one counts as invalid input, while 32 bytes that
    // are no valid x coordinate fail as a crypto error.
    const struct {
        const char *name;
        const unsigned char *key;
        bool with_event;
        int status;
    } cases[] = {
        {"null key", nullptr, true, NOSTR_ERROR_INVALID_INPUT},
        {"null event", key_.data(), false, NOSTR_ERROR_INVALID_INPUT},
        {"no curve point", above_field.data(), true, NOSTR_ERROR_CRYPTO_FAILED},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        CjsonPtr event(cJSON_Parse(R"({"kind":1,"content":"","created_at":0,"tags":[]})"));
        nostr_pow_options o = options(4);
        EXPECT_EQ(
            nostr_add_proof_of_work_for_pubkey(c.with_event ? event.get() : nullptr, c.key, &o),
            c.status);
        EXPECT_EQ(quorvel::test::json_string(event.get(), "id"), "");
    }
}

// A watcher's counters, shared by two searches: every attempt counted once, the best of all kept.
TEST_F(PowOptionsTest, WatchersSeeTheAttemptsAndTheBest) {
    // Declared outside the loop and not reset between searches, so a search has to add to `seen`
    // and may only raise `best_seen`.
    std::uint64_t seen = 0;
    int best_seen = 0;
    int best = 0;
    // The long search comes first: its best is very likely above that of three attempts, so a
    // second search that overwrote the value would show up.
    for (const std::uint64_t attempts : {std::uint64_t{25001}, std::uint64_t{3}}) {
        CjsonPtr event(cJSON_Parse(R"({"kind":1,"content":"w","created_at":0,"tags":[]})"));
        Recorder recorder;
        nostr_pow_options o = options(300, &recorder);
        o.max_attempts = attempts;
        o.attempts_seen = &seen;
        o.best_seen = &best_seen;
        EXPECT_EQ(nostr_add_proof_of_work_with_options(event.get(), key_.data(), &o),
                  NOSTR_ERROR_CRYPTO_FAILED);
        for (const auto &[difficulty, nonce] : recorder.calls) {
            best = std::max(best, difficulty);
        }
    }
    // 25001 + 3. An odd count like 25001 also reveals attempts left over from a batch and not
    // added at the end.
    EXPECT_EQ(seen, 25004u);
    EXPECT_EQ(best_seen, best);
}

// created_at kept as the event has it, whatever the clock says; refused when it is no integer.
TEST_F(PowOptionsTest, KeptCreatedAt) {
    // Zero is a real time here and not a sign that the field is unset. The fraction, the negative
    // number and the quoted number are refused, although the last one holds valid digits.
    const struct {
        const char *created_at;
        int status;
    } cases[] = {
        {"1700000000", NOSTR_SUCCESS},
        {"0", NOSTR_SUCCESS},
        {"1.5", NOSTR_ERROR_INVALID_INPUT},
        {"-1", NOSTR_ERROR_INVALID_INPUT},
        {"\"1700000000\"", NOSTR_ERROR_INVALID_INPUT},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.created_at);
        // The text goes in unquoted, so each case sets the JSON type as well as the value.
        const std::string json =
            std::string(R"({"kind":1,"content":"k","tags":[],"created_at":)") + c.created_at + "}";
        CjsonPtr event(cJSON_Parse(json.c_str()));
        nostr_pow_options o = options(8);
        o.keep_created_at = 1;
        ASSERT_EQ(nostr_add_proof_of_work_with_options(event.get(), key_.data(), &o), c.status);
        if (c.status == NOSTR_SUCCESS) {
            EXPECT_EQ(cJSON_GetNumberValue(cJSON_GetObjectItem(event.get(), "created_at")),
                      std::stod(c.created_at));
            EXPECT_TRUE(quorvel::test::event_verifies(event.get(), key_.data()));
        }
    }
}

// A short reply: "e" and "p" tags put its nonce where a longer one reaches the last block.
std::string short_reply(const char *content) {
    const std::string hex(64, 'a');
    // The content is spliced in as it is, so it must need no JSON escaping. The fixed created_at
    // is the time the placement test passes to reference_difficulty.
    return std::string(R"({"kind":1,"created_at":1700000000,"tags":[["e",")") + hex +
           R"(","","root"],["p",")" + hex + R"("]],"content":")" + content + R"("})";
}

// Shards of N and their workers, placed: one base for all, a multiple of N, no nonce tried twice,
// every nonce in its shard, and each attempt's difficulty that of the real candidate.
TEST_F(PowOptionsTest, PlacedShardsAndWorkersStayApart) {
    struct Split {
        std::uint64_t shards;
        std::uint64_t workers;
    };
    // Attempts per split are shards * workers * 20, so three shards of two workers try 120
    // different nonces.
    const Split splits[] = {{1, 1}, {1, 3}, {3, 2}};
    constexpr std::uint64_t kAttempts = 20;
    CjsonPtr event(cJSON_Parse(short_reply("gm").c_str()));
    for (const Split &split : splits) {
        SCOPED_TRACE(std::to_string(split.shards) + " shards of " + std::to_string(split.workers) +
                     " workers");
        std::set<std::uint64_t> tried;
        std::set<std::uint64_t> bases;
        for (std::uint64_t shard = 0; shard < split.shards; ++shard) {
            for (std::uint64_t worker = 0; worker < split.workers; ++worker) {
                Recorder recorder;
                nostr_pow_options o = options(300, &recorder);
                // Workers of a shard start one shard count apart and step over each other. With 3
                // shards of 2 workers, shard 1's worker 1 starts at 1 + 3 * 1 = 4 and steps by 6:
                // offsets 4, 10, 16, each 1 modulo 3.
                o.start_nonce = shard + split.shards * worker;
                o.nonce_step = split.shards * split.workers;
                // Asks for a base divisible by the shard count. Adding such a base leaves the
                // remainder alone, so a nonce stays in its shard.
                o.nonce_placement = split.shards;
                o.max_attempts = kAttempts;
                // With the time fixed, the reported difficulties can be checked without waiting
                // for a run within one second.
                o.keep_created_at = 1;
                ASSERT_EQ(nostr_add_proof_of_work_with_options(event.get(), key_.data(), &o),
                          NOSTR_ERROR_CRYPTO_FAILED);
                ASSERT_EQ(recorder.calls.size(), kAttempts);
                bases.insert(o.nonce_base);
                EXPECT_EQ(o.nonce_base % split.shards, 0u);
                for (std::uint64_t k = 0; k < kAttempts; ++k) {
                    const std::uint64_t nonce = recorder.calls[k].second;
                    EXPECT_EQ(nonce, o.nonce_base + o.start_nonce + k * o.nonce_step);
                    EXPECT_EQ(nonce % split.shards, shard);
                    // insert gives false for a nonce already in the set, which spans the split's
                    // shards and workers, so overlaps between them are caught too.
                    EXPECT_TRUE(tried.insert(nonce).second) << "nonce " << nonce;
                    EXPECT_EQ(recorder.calls[k].first,
                              reference_difficulty(event.get(), nonce, 300, 1700000000))
                        << "nonce " << nonce;
                }
            }
        }
        // Searches run separately and must still agree on the base. With starts 0 and 3 and a step
        // of 6, bases 3 apart would make two workers try the same nonces.
        ASSERT_EQ(bases.size(), 1u);
        // A base of 0 would mean an ordinary search from the start, and the checks above would
        // pass without any placement.
        EXPECT_NE(*bases.begin(), 0u);
    }
}

// The winner's nonce is a plain decimal of at most 20 digits and the event verifies, placed or,
// for a layout that leaves no room, searched from 0 as without placement.
TEST_F(PowOptionsTest, PlacedWinnersVerify) {
    struct Case {
        std::string json;
        bool placed;
    };
    // The second layout gets base 0 and must still find a winner: placement is a preference, not a
    // condition for success.
    const Case cases[] = {
        {short_reply("gm"), true},
        {R"({"kind":1,"created_at":0,"tags":[["t","x"]],"content":"no room"})", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.json);
        CjsonPtr event(cJSON_Parse(c.json.c_str()));
        nostr_pow_options o = options(8);
        o.nonce_placement = 1;
        ASSERT_EQ(nostr_add_proof_of_work_with_options(event.get(), key_.data(), &o),
                  NOSTR_SUCCESS);
        EXPECT_EQ(o.nonce_base != 0, c.placed);
        const cJSON *tags = cJSON_GetObjectItem(event.get(), "tags");
        // The nonce tag is appended after the event's own tags, two in the reply and one in the
        // other, so it is read from the end.
        const cJSON *nonce_tag = cJSON_GetArrayItem(tags, cJSON_GetArraySize(tags) - 1);
        const std::string nonce = cJSON_GetStringValue(cJSON_GetArrayItem(nonce_tag, 1));
        // Start and step are left at 0, so the nonce is the base plus the number of attempts
        // before the winner. Without a base, a win on attempt 200 has nonce 199.
        EXPECT_EQ(nonce, std::to_string(o.nonce_base + o.attempts - 1));
        EXPECT_LE(nonce.size(), 20u);
        EXPECT_EQ(quorvel::test::json_string(event.get(), "id"),
                  quorvel::test::recomputed_id(event.get()));
        EXPECT_TRUE(quorvel::test::event_verifies(event.get(), key_.data()));
    }
}

// A start that the base would carry past 2^64 - 1 leaves no nonce to try.
TEST_F(PowOptionsTest, PlacedStartBeyondTheLastNonce) {
    CjsonPtr event(cJSON_Parse(short_reply("gm").c_str()));
    nostr_pow_options o = options(300);
    o.nonce_placement = 1;
    // Any base above 0 pushes this start past the largest nonce. A wrapped sum would give a small
    // nonce and at least one attempt.
    o.start_nonce = std::numeric_limits<std::uint64_t>::max();
    EXPECT_EQ(nostr_add_proof_of_work_with_options(event.get(), key_.data(), &o),
              NOSTR_ERROR_CRYPTO_FAILED);
    EXPECT_EQ(o.attempts, 0u);
    // The base is reported even though nothing was tried, which shows that the overflow, not a
    // missing placement, ended the search.
    EXPECT_NE(o.nonce_base, 0u);
    EXPECT_EQ(quorvel::test::json_string(event.get(), "id"), "");
}

// A note of this content at a fixed time.
std::string note(const std::string &content) {
    return R"({"kind":1,"created_at":1700000000,"tags":[["t","x"]],"content":")" + content +
           R"("})";
}

// What a search without a callback ends with: the engine may then run whole batches itself.
struct SearchOutcome {
    int status;
    std::uint64_t attempts;
    int best;
    std::string id;
    bool operator==(const SearchOutcome &) const = default;
};

void PrintTo(const SearchOutcome &outcome, std::ostream *os) {
    *os << "status " << outcome.status << ", " << outcome.attempts << " attempts, best "
        << outcome.best << ", id " << outcome.id;
}

// Every engine, forced, ends a search as the portable one does: the same winner after the same
// attempts, or the same best of a search that cannot succeed. The cases cross the digits before
// the last two, nonce lengths, steps of the miner's size and beyond 100, a placed base, a long
// note, and digits across a block boundary, which the engines hash batch by batch.
TEST_F(PowOptionsTest, EveryEngineEndsAsThePortableOne) {
    struct Case {
        std::string json;
        std::uint64_t start;
        std::uint64_t step;
        std::uint64_t placement;
        int target;
        std::uint64_t max_attempts;
    };
    constexpr std::uint64_t kLast = std::numeric_limits<std::uint64_t>::max();
    const Case cases[] = {
        {note("short"), 0, 1, 0, 11, 20000},
        {note("short"), 0, 1, 0, 300, 3001},
        {note("short"), 85, 3, 0, 300, 2000},
        {note("short"), 99998000, 8, 0, 10, 20000},
        {note("short"), 1999930, 7, 0, 300, 3000},
        {note("short"), 5, 100, 0, 300, 1500},
        {note("short"), 123, 1000003, 0, 9, 20000},
        {note("short"), kLast - 2999, 1, 0, 300, 5000},
        {short_reply("gm"), 3, 8, 1, 10, 20000},
        {short_reply("gm"), 0, 1, 1, 300, 2500},
        {note(std::string(37, 'a')), 0, 1, 0, 300, 1000},
        {note(std::string(4096, 'x')), 90, 1, 0, 300, 700},
    };
    const auto search = [this](Implementation engine, const Case &c) {
        EXPECT_TRUE(quorvel::sha256::force_search_engine(engine));
        CjsonPtr event(cJSON_Parse(c.json.c_str()));
        int best = 0;
        nostr_pow_options o = options(c.target);
        o.start_nonce = c.start;
        o.nonce_step = c.step;
        o.nonce_placement = c.placement;
        o.max_attempts = c.max_attempts;
        o.keep_created_at = 1;
        o.best_seen = &best;
        const int status = nostr_add_proof_of_work_with_options(event.get(), key_.data(), &o);
        return SearchOutcome{status, o.attempts, best,
                             quorvel::test::json_string(event.get(), "id")};
    };
    const Implementation chosen = quorvel::sha256::search_engine().implementation;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.json.substr(0, 80) + " from " + std::to_string(c.start) + " by " +
                     std::to_string(c.step) + ", target " + std::to_string(c.target));
        const SearchOutcome expected = search(Implementation::portable, c);
        for (Implementation engine : quorvel::sha256::available_implementations()) {
            SCOPED_TRACE(quorvel::sha256::implementation_name(engine));
            EXPECT_EQ(search(engine, c), expected);
        }
    }
    quorvel::sha256::force_search_engine(chosen);
}

// Leaves out one pointer at a time while the other two stay valid, so each refusal has a single
// cause.
TEST_F(PowOptionsTest, NullArguments) {
    CjsonPtr event(cJSON_Parse(R"({"kind":1,"content":"","created_at":0,"tags":[]})"));
    nostr_pow_options o = options(4);
    EXPECT_EQ(nostr_add_proof_of_work_with_options(nullptr, key_.data(), &o),
              NOSTR_ERROR_INVALID_INPUT);
    EXPECT_EQ(nostr_add_proof_of_work_with_options(event.get(), nullptr, &o),
              NOSTR_ERROR_INVALID_INPUT);
    EXPECT_EQ(nostr_add_proof_of_work_with_options(event.get(), key_.data(), nullptr),
              NOSTR_ERROR_INVALID_INPUT);
}

}  // namespace
