// SHA-256 engines: every path this CPU runs, against the published vectors and
// the portable path, and the choice the dispatcher makes.
#include <gtest/gtest.h>
#include <quorvel.h>

#if defined(__x86_64__)
#include <cpuid.h>
#elif defined(__aarch64__)
#include <asm/hwcap.h>
#include <sys/auxv.h>
#endif

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <ostream>
#include <random>
#include <span>
#include <string>
#include <vector>

#include "nostr_crypto/sha2.h"
#include "nostr_crypto/sha256/engine.h"
#include "vectors.h"

namespace quorvel::sha256 {

// Names the path in failure messages.
void PrintTo(Implementation implementation, std::ostream *os) {
    *os << implementation_name(implementation);
}

}  // namespace quorvel::sha256

namespace {

using quorvel::sha256::BatchEngine;
using quorvel::sha256::CompressFn;
using quorvel::sha256::Implementation;
using quorvel::sha256::kImplementations;
using quorvel::sha256::SearchPlan;
using quorvel::test::DigestCase;
using quorvel::test::to_hex;

using StateWords = std::array<std::uint32_t, 8>;

constexpr std::size_t kBlock = 64;

// The reference every path is compared with.
void compress_portable(std::uint32_t state[8], const unsigned char *blocks, std::size_t nblocks) {
    // Looks the function up on each call and uses it at once, so the portable path must always
    // provide a single-stream function.
    quorvel::sha256::single_stream(Implementation::portable)(state, blocks, nblocks);
}

// Available means listed at run time. This is narrower than built: a path can be compiled in while
// the CPU cannot run it.
bool is_available(Implementation implementation) {
    const std::vector<Implementation> available = quorvel::sha256::available_implementations();
    return std::find(available.begin(), available.end(), implementation) != available.end();
}

// The whole padded message through `compress`, at most `chunk` blocks per call.
std::string hash_with(CompressFn compress, std::span<const unsigned char> message,
                      std::size_t chunk) {
    std::vector<unsigned char> padded(message.begin(), message.end());
    padded.push_back(0x80);
    // Leaves room for the 8 length bytes and rounds up to whole blocks: 55 message bytes fit in
    // one block (55 + 1 + 8 = 64), 56 need two.
    padded.resize((padded.size() + 8 + kBlock - 1) / kBlock * kBlock);
    const std::uint64_t bits = static_cast<std::uint64_t>(message.size()) * 8;
    for (std::size_t i = 0; i < 8; ++i) {
        padded[padded.size() - 1 - i] = static_cast<unsigned char>(bits >> (8 * i));
    }
    StateWords state = quorvel::SHA256_INITIAL_STATE;
    const std::size_t nblocks = padded.size() / kBlock;
    // With chunk at SIZE_MAX, min() hands over all blocks in the first call and the next value of
    // done ends the loop. A chunk of 0 would never advance, so it must be at least 1.
    for (std::size_t done = 0; done < nblocks; done += chunk) {
        compress(state.data(), padded.data() + done * kBlock, std::min(chunk, nblocks - done));
    }
    std::array<unsigned char, 32> digest;
    // SHA-256 writes its state words big-endian, so store_be gives the same digest bytes on any
    // host.
    for (std::size_t i = 0; i < state.size(); ++i) {
        quorvel::store_be(state[i], digest.data() + 4 * i);
    }
    return to_hex(digest);
}

// Marks memory that an engine must not write. A real result could match one word by chance, about
// once in 2^32, but hardly a full row of eight.
constexpr std::uint32_t kSentinel = 0xdeadbeef;

// Taking a reference to an array of exactly eight words keeps the row size in the type; the copy
// can be compared with == as a whole.
StateWords words_of(const std::uint32_t (&row)[8]) {
    StateWords words;
    std::copy_n(row, 8, words.begin());
    return words;
}

bool row_untouched(const std::uint32_t (&row)[8]) {
    return std::all_of(row, row + 8, [](std::uint32_t word) { return word == kSentinel; });
}

// Runs each test once per implementation. The two skips tell apart a path that was not compiled in
// and one that this machine cannot run, so the report says why a path went untested.
class Sha256PathTest : public ::testing::TestWithParam<Implementation> {
  protected:
    void SetUp() override {
        if (!quorvel::sha256::built(GetParam())) {
            GTEST_SKIP() << "not built for this CPU family or by this compiler";
        }
        if (!is_available(GetParam())) {
            GTEST_SKIP() << "this CPU does not run it";
        }
    }
};

class SingleStreamTest : public Sha256PathTest {
  protected:
    void SetUp() override {
        Sha256PathTest::SetUp();
        // GTEST_SKIP in the base SetUp returns from that function only, so control still arrives
        // here. Without the IsSkipped check, an unavailable path, whose function is null too,
        // would be given a second and wrong reason.
        if (!IsSkipped() && quorvel::sha256::single_stream(GetParam()) == nullptr) {
            GTEST_SKIP() << "comes in batches only";
        }
    }
};
using BatchTest = Sha256PathTest;
using SearchTest = Sha256PathTest;

// One call with all blocks tests the loop inside the engine, one call per block tests that the
// state is complete between calls. Both must give the published digest.
TEST_P(SingleStreamTest, MeetsEveryVectorInOneCallAndBlockByBlock) {
    const CompressFn compress = quorvel::sha256::single_stream(GetParam());
    ASSERT_NE(compress, nullptr);
    const std::vector<DigestCase> cases = quorvel::test::load_digest_cases("sha256.json");
    // Keeps a vector file with few or no cases from counting as a pass.
    ASSERT_GT(cases.size(), 100u);
    for (const DigestCase &c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(hash_with(compress, c.message, SIZE_MAX), c.digest);
        EXPECT_EQ(hash_with(compress, c.message, 1), c.digest);
    }
}

// Random states and misaligned blocks, so that a path that assumes the initial state or an
// alignment fails.
TEST_P(SingleStreamTest, MatchesThePortablePathFromRandomStates) {
    const CompressFn compress = quorvel::sha256::single_stream(GetParam());
    ASSERT_NE(compress, nullptr);
    std::mt19937 random(0xa64);
    // Zero blocks have a test of their own below, so the count starts at 1.
    for (std::size_t nblocks = 1; nblocks <= 5; ++nblocks) {
        StateWords state;
        std::generate(state.begin(), state.end(), random);
        // One spare byte, so that the blocks can start at offset 1.
        std::vector<unsigned char> blocks(nblocks * kBlock + 1);
        std::generate(blocks.begin(), blocks.end(),
                      [&] { return static_cast<unsigned char>(random()); });
        StateWords fast = state;
        // Both paths start from equal copies of the state; the portable result then overwrites the
        // original and serves as the expected value.
        compress(fast.data(), blocks.data() + 1, nblocks);
        compress_portable(state.data(), blocks.data() + 1, nblocks);
        EXPECT_EQ(fast, state) << nblocks << " blocks";
    }
}

TEST_P(SingleStreamTest, NoBlocksLeaveTheState) {
    const CompressFn compress = quorvel::sha256::single_stream(GetParam());
    ASSERT_NE(compress, nullptr);
    // A valid block is passed although the count is 0, so an engine that processes one block
    // before testing the count changes the state and fails.
    const unsigned char block[kBlock] = {};
    StateWords state = quorvel::SHA256_INITIAL_STATE;
    compress(state.data(), block, 0);
    EXPECT_EQ(state, quorvel::SHA256_INITIAL_STATE);
}

// Random midstates and tails; each lane's tail sits at its own misaligned place, in
// reverse lane order, so an engine that assumes a stride or alignment fails. A
// sentinel row after the last lane catches writes past `width`.
TEST_P(BatchTest, MatchesThePortablePathInEveryLane) {
    const std::optional<BatchEngine> engine = quorvel::sha256::batch(GetParam());
    ASSERT_TRUE(engine.has_value());
    ASSERT_EQ(engine->implementation, GetParam());
    ASSERT_GE(engine->width, 1u);
    // The seed is fixed, so a failure can be repeated, and differs per implementation, so each
    // engine sees its own data.
    std::mt19937 random(0x5eed + static_cast<unsigned>(GetParam()));
    const std::size_t width = engine->width;
    for (std::size_t nblocks = 1; nblocks <= 3; ++nblocks) {
        for (int trial = 0; trial < 8; ++trial) {
            SCOPED_TRACE("nblocks " + std::to_string(nblocks) + ", trial " + std::to_string(trial));
            StateWords midstate;
            std::generate(midstate.begin(), midstate.end(), random);
            // Three bytes more than the tail, so the alignment changes from lane to lane. With one
            // block the stride is 67 and the tails start at 1, 68, 135 and 202, which are 1, 0, 3
            // and 2 modulo 4.
            const std::size_t stride = nblocks * kBlock + 3;
            std::vector<unsigned char> bytes(width * stride + 1);
            std::generate(bytes.begin(), bytes.end(),
                          [&] { return static_cast<unsigned char>(random()); });
            std::vector<const unsigned char *> tails(width);
            for (std::size_t lane = 0; lane < width; ++lane) {
                // The leading 1 shifts the whole set off the start of the buffer. Lane 0 gets the
                // highest address and the last lane the lowest.
                tails[lane] = bytes.data() + 1 + (width - 1 - lane) * stride;
            }
            // One row more than the engine may write; the last one holds the sentinel.
            const auto out = std::make_unique<std::uint32_t[][8]>(width + 1);
            std::fill_n(out[width], 8, kSentinel);

            engine->compress(midstate.data(), tails.data(), nblocks, out.get());
            for (std::size_t lane = 0; lane < width; ++lane) {
                // The midstate is copied for each lane because the reference path works in place.
                StateWords expected = midstate;
                compress_portable(expected.data(), tails[lane], nblocks);
                EXPECT_EQ(words_of(out[lane]), expected) << "lane " << lane;
            }
            EXPECT_TRUE(row_untouched(out[width])) << "written past the last lane";
        }
    }
}

// A byte range within the tail, counted from its start, in which the lanes may differ.
struct Region {
    std::size_t offset;
    std::size_t len;
};

// Varying regions for a tail of nblocks, those that fit: at the start, within and across
// words, across block boundaries, at the start of the last block, right before the padding
// of a message that ends 9 bytes short of the tail's end, over whole blocks.
std::vector<Region> regions_for(std::size_t nblocks) {
    const std::size_t size = nblocks * kBlock;
    // For one block, size - 15 is 49, so that region covers bytes 49 to 54 and leaves 55 to 63 for
    // the 0x80 byte and the 8-byte length. The 140-byte region runs from 62 to 201: the end of
    // block 0, blocks 1 and 2 whole, and the start of block 3.
    const Region candidates[] = {
        {0, 1},
        {0, 4},
        {5, 3},
        {44, 7},
        {60, 8},
        {63, 2},
        {kBlock, 4},
        {kBlock + 30, 10},
        {kBlock - 2, 140},
        {size - kBlock, 1},
        {size - 15, 6},
        {0, size},
    };
    std::vector<Region> regions;
    for (const Region &region : candidates) {
        // With one block, {63, 2} would end at 65 and is dropped, while {44, 7} ends at 51 and
        // stays. The 140-byte region ends at 202 and first appears with four blocks.
        if (region.offset + region.len <= size) {
            regions.push_back(region);
        }
    }
    return regions;
}

// Lanes whose tails share every byte outside `region`, each at its own misaligned place as
// in the batch test; the plan comes from a template whose own region bytes are zero.
void expect_search_matches(const BatchEngine &engine, std::size_t nblocks, Region region,
                           std::mt19937 &random, SearchPlan &plan) {
    // Prepares one plan, runs both search functions of the engine on it and compares each lane
    // with the portable path, which hashes the full tail without any plan.
    SCOPED_TRACE("nblocks " + std::to_string(nblocks) + ", region at " +
                 std::to_string(region.offset) + " of " + std::to_string(region.len));
    const auto random_byte = [&] { return static_cast<unsigned char>(random()); };
    StateWords midstate;
    std::generate(midstate.begin(), midstate.end(), random);
    const std::size_t tail_size = nblocks * kBlock;
    std::vector<unsigned char> shared(tail_size);
    std::generate(shared.begin(), shared.end(), random_byte);
    // The lanes get random bytes here, so a plan that took the template's region bytes into its
    // precomputed values would give wrong results.
    std::fill_n(shared.begin() + static_cast<std::ptrdiff_t>(region.offset), region.len, 0);

    const std::size_t width = engine.width;
    const std::size_t stride = tail_size + 3;
    std::vector<unsigned char> bytes(width * stride + 1);
    std::vector<const unsigned char *> tails(width);
    for (std::size_t lane = 0; lane < width; ++lane) {
        unsigned char *tail = bytes.data() + 1 + (width - 1 - lane) * stride;
        std::copy(shared.begin(), shared.end(), tail);
        // Overwrites the region after the copy, so the lanes differ there and nowhere else, as the
        // plan requires.
        std::generate_n(tail + region.offset, region.len, random_byte);
        tails[lane] = tail;
    }
    const auto out = std::make_unique<std::uint32_t[][8]>(width + 1);
    std::fill_n(out[width], 8, kSentinel);

    // The caller passes the same plan object again and again, so this call has to replace whatever
    // the previous region left in it.
    quorvel::sha256::prepare_search(midstate.data(), shared.data(), nblocks, region.offset,
                                    region.len, plan);
    engine.search(plan, tails.data(), out.get());
    // One word per lane plus a sentinel, the counterpart of the extra row in out.
    std::vector<std::uint32_t> first(width + 1, kSentinel);
    engine.search_first(plan, tails.data(), first.data());
    for (std::size_t lane = 0; lane < width; ++lane) {
        StateWords expected = midstate;
        compress_portable(expected.data(), tails[lane], nblocks);
        EXPECT_EQ(words_of(out[lane]), expected) << "lane " << lane;
        // search_first must agree with the first word of the full result, so a caller can filter
        // on that word alone.
        EXPECT_EQ(first[lane], expected[0]) << "lane " << lane;
    }
    EXPECT_TRUE(row_untouched(out[width])) << "written past the last lane";
    EXPECT_EQ(first[width], kSentinel) << "first word written past the last lane";
}

TEST_P(SearchTest, MatchesThePortablePathOverTheWholeTail) {
    const std::optional<BatchEngine> engine = quorvel::sha256::batch(GetParam());
    ASSERT_TRUE(engine.has_value());
    std::mt19937 random(0x91a2 + static_cast<unsigned>(GetParam()));
    // One plan serves all rounds, going from small tails to larger ones, so values left over from
    // an earlier region would show up as mismatches.
    const auto plan = std::make_unique<SearchPlan>();
    for (std::size_t nblocks = 1; nblocks <= 5; ++nblocks) {
        for (const Region &region : regions_for(nblocks)) {
            expect_search_matches(*engine, nblocks, region, random, *plan);
        }
    }
}

// More shared blocks after the region than the plan holds schedules for, and many shared
// blocks before it.
TEST_P(SearchTest, MatchesThePortablePathOnLongTails) {
    const std::optional<BatchEngine> engine = quorvel::sha256::batch(GetParam());
    ASSERT_TRUE(engine.has_value());
    std::mt19937 random(0x7a11 + static_cast<unsigned>(GetParam()));
    const auto plan = std::make_unique<SearchPlan>();
    // Three more than the plan can schedule, which leaves room for the region and still exceeds
    // the limit after it.
    constexpr std::size_t nblocks = SearchPlan::kMaxScheduledBlocks + 3;
    // The first region lies in block 1 and leaves nblocks - 2 shared blocks after it, one more
    // than kMaxScheduledBlocks. The second takes the last 3 bytes of one block and the first 3 of
    // the next to last, with kMaxScheduledBlocks shared blocks before it and one after.
    for (const Region &region : {Region{70, 5}, Region{(nblocks - 2) * kBlock - 3, 6}}) {
        expect_search_matches(*engine, nblocks, region, random, *plan);
    }
}

class RunTest : public Sha256PathTest {
  protected:
    void SetUp() override {
        Sha256PathTest::SetUp();
        if (!IsSkipped() && quorvel::sha256::batch(GetParam())->run == nullptr) {
            GTEST_SKIP() << "hashes one batch per call";
        }
    }
};

void write_decimal(unsigned char *out, std::uint64_t value, unsigned digits) {
    for (unsigned i = digits; i-- > 0; value /= 10) {
        out[i] = static_cast<unsigned char>('0' + value % 10);
    }
}

// A run's digits at every place in their block, in the first block and after a shared one; in
// every lane the last two carry into the ones before them twice, from "199" to "200" and then to
// "201", however wide the engine. Every batch is
// checked against the portable path: the lowest first word, and the last batch's tails and first
// words. A limit that every word meets ends the run after its first batch.
TEST_P(RunTest, GivesThePortableResultsWhereverTheDigitsAre) {
    const BatchEngine engine = *quorvel::sha256::batch(GetParam());
    constexpr std::size_t kBlocks = 3;
    constexpr std::size_t kTail = kBlocks * kBlock;
    constexpr unsigned kDigits = 5;
    constexpr std::uint64_t kFirstNonce = 19950;
    constexpr std::uint64_t kStep = 7;
    std::mt19937 random(0x5eed + static_cast<unsigned>(GetParam()));
    const auto plan = std::make_unique<SearchPlan>();
    const std::size_t width = engine.width;
    for (std::size_t first_block = 0; first_block < 2; ++first_block) {
        for (std::size_t start = 0; start + kDigits <= kBlock; ++start) {
            const std::size_t offset = first_block * kBlock + start;
            SCOPED_TRACE("digits at " + std::to_string(offset));
            StateWords midstate;
            std::generate(midstate.begin(), midstate.end(), random);
            std::vector<unsigned char> shared(kTail);
            std::generate(shared.begin(), shared.end(),
                          [&] { return static_cast<unsigned char>(random()); });
            quorvel::sha256::prepare_search(midstate.data(), shared.data(), kBlocks, offset,
                                            kDigits, *plan);
            const auto tail_of = [&](std::uint64_t nonce) {
                std::vector<unsigned char> tail = shared;
                write_decimal(tail.data() + offset, nonce, kDigits);
                return tail;
            };
            const auto first_word_of = [&](std::uint64_t nonce) {
                StateWords state = midstate;
                compress_portable(state.data(), tail_of(nonce).data(), kBlocks);
                return state[0];
            };
            const std::uint64_t two_carries = 260 / (width * kStep) + 2;
            for (const auto &[batches, limit] :
                 {std::pair{two_carries, std::uint32_t{0}}, std::pair{two_carries, UINT32_MAX}}) {
                std::vector<std::vector<unsigned char>> lanes(width);
                std::vector<unsigned char *> tails(width);
                for (std::size_t lane = 0; lane < width; ++lane) {
                    lanes[lane] = tail_of(kFirstNonce + lane * kStep);
                    tails[lane] = lanes[lane].data();
                }
                std::vector<std::uint32_t> first(width);
                quorvel::sha256::SearchRun run{tails.data(), offset, kDigits, width * kStep,
                                               batches,      limit,  0,       0,
                                               first.data()};
                engine.run(*plan, run);
                const std::uint64_t expected_done = limit == 0 ? batches : 1;
                ASSERT_EQ(run.done, expected_done);
                std::uint32_t lowest = UINT32_MAX;
                for (std::uint64_t attempt = 0; attempt < expected_done * width; ++attempt) {
                    lowest = std::min(lowest, first_word_of(kFirstNonce + attempt * kStep));
                }
                EXPECT_EQ(run.lowest, lowest);
                for (std::size_t lane = 0; lane < width; ++lane) {
                    const std::uint64_t last =
                        kFirstNonce + ((expected_done - 1) * width + lane) * kStep;
                    EXPECT_EQ(lanes[lane], tail_of(last)) << "lane " << lane;
                    EXPECT_EQ(first[lane], first_word_of(last)) << "lane " << lane;
                }
            }
        }
    }
}

// Used as the suffix of the test name, where GoogleTest accepts only letters, digits and
// underscores and wants each name once; implementation names have to keep to that.
std::string path_name(const ::testing::TestParamInfo<Implementation> &test_info) {
    return quorvel::sha256::implementation_name(test_info.param);
}

INSTANTIATE_TEST_SUITE_P(Sha256, SingleStreamTest, ::testing::ValuesIn(kImplementations),
                         path_name);
INSTANTIATE_TEST_SUITE_P(Sha256, BatchTest, ::testing::ValuesIn(kImplementations), path_name);
INSTANTIATE_TEST_SUITE_P(Sha256, SearchTest, ::testing::ValuesIn(kImplementations), path_name);
INSTANTIATE_TEST_SUITE_P(Sha256, RunTest, ::testing::ValuesIn(kImplementations), path_name);

TEST(Sha256DispatchTest, ChoicesAreAmongTheAvailablePaths) {
    // The portable path is the fallback and the reference for the other tests, so nothing below
    // makes sense without it.
    ASSERT_TRUE(is_available(Implementation::portable));
    const Implementation single = quorvel::sha256::single_stream_implementation();
    EXPECT_TRUE(is_available(single)) << quorvel::sha256::implementation_name(single);
    // Some paths come in batches only; the dispatcher must not choose one of them for
    // single-stream work.
    EXPECT_NE(quorvel::sha256::single_stream(single), nullptr);

    const BatchEngine &search = quorvel::sha256::search_engine();
    EXPECT_TRUE(is_available(search.implementation))
        << quorvel::sha256::implementation_name(search.implementation);
    // Looks the chosen engine up again by its implementation and compares width and functions, so
    // the search engine cannot mix parts of different paths.
    const std::optional<BatchEngine> same = quorvel::sha256::batch(search.implementation);
    ASSERT_TRUE(same.has_value());
    EXPECT_EQ(same->width, search.width);
    EXPECT_EQ(same->compress, search.compress);
    EXPECT_EQ(same->search, search.search);
    EXPECT_EQ(same->search_first, search.search_first);
}

// The public engine names are the names the engine list gives them.
TEST(Sha256DispatchTest, EveryEngineHasItsListedName) {
    // The list header is included with the macro defined to turn each entry into an enumerator and
    // its spelling. An engine added to the list is therefore checked here without a change to this
    // test.
    constexpr struct {
        Implementation implementation;
        const char *name;
    } kListed[] = {
#define QUORVEL_SHA256_ENGINE(name) {Implementation::name, #name},
#include "nostr_crypto/sha256/engine_list.h"
#undef QUORVEL_SHA256_ENGINE
    };
    for (const auto &listed : kListed) {
        EXPECT_STREQ(quorvel::sha256::implementation_name(listed.implementation), listed.name);
    }
}

// An available path always has a batch engine but may lack a single-stream function, so the second
// branch checks the batch alone.
TEST(Sha256DispatchTest, UnavailablePathsGiveNothing) {
    for (Implementation implementation : kImplementations) {
        SCOPED_TRACE(quorvel::sha256::implementation_name(implementation));
        if (!is_available(implementation)) {
            EXPECT_EQ(quorvel::sha256::single_stream(implementation), nullptr);
            EXPECT_FALSE(quorvel::sha256::batch(implementation).has_value());
        } else {
            EXPECT_TRUE(quorvel::sha256::batch(implementation).has_value());
        }
    }
}

// The probes pass on every compiler this project builds with, so what the CPU reports must be
// available, and nothing of another CPU family may be built. A path that the CPU runs but that
// is missing has failed its self-test at start-up.
TEST(Sha256DispatchTest, AvailabilityFollowsTheCpu) {
    struct Expectation {
        Implementation implementation;
        bool cpu_has_it;
    };
    std::vector<Expectation> expectations;
    std::vector<Implementation> other_family;
#if defined(__x86_64__)
    // The compiler's own detection (CPUID and XGETBV), but clang 14 has no name for SHA: that is
    // CPUID leaf 7, EBX bit 29 (the xmm state it needs is always saved on x86-64).
    __builtin_cpu_init();
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
    const bool sha_extensions =
        __get_cpuid_count(7, 0, &eax, &ebx, &ecx, &edx) != 0 && ((ebx >> 29) & 1U) != 0;
    const bool sha = sha_extensions && __builtin_cpu_supports("sse4.1");
    const bool avx512 = __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512vl");
    const bool avx2 = __builtin_cpu_supports("avx2");
    expectations = {{Implementation::shani, sha},     {Implementation::shani_multi, sha},
                    {Implementation::shani_x4, sha},  {Implementation::shani_x6, sha},
                    {Implementation::avx512, avx512}, {Implementation::avx2, avx2}};
    other_family = {Implementation::armv8};
#else
    other_family = {Implementation::shani,    Implementation::shani_multi, Implementation::shani_x4,
                    Implementation::shani_x6, Implementation::avx512,      Implementation::avx2};
#if defined(__aarch64__)
    expectations = {{Implementation::armv8, (getauxval(AT_HWCAP) & HWCAP_SHA2) != 0}};
#else
    other_family.push_back(Implementation::armv8);
#endif
#endif
    for (const Expectation &e : expectations) {
        SCOPED_TRACE(quorvel::sha256::implementation_name(e.implementation));
        EXPECT_TRUE(quorvel::sha256::built(e.implementation));
        EXPECT_EQ(is_available(e.implementation), e.cpu_has_it);
    }
    for (Implementation implementation : other_family) {
        SCOPED_TRACE(quorvel::sha256::implementation_name(implementation));
        EXPECT_FALSE(quorvel::sha256::built(implementation));
        EXPECT_FALSE(is_available(implementation));
    }
}

// Remembers the search engine in use and forces it back on destruction. The engine is shared by
// the whole process, and a failed ASSERT returns early from a test, so a restore written as the
// last statement would be missed.
class RestoreSearchEngine {
  public:
    RestoreSearchEngine() : saved_(quorvel::sha256::search_engine().implementation) {}
    // A copy would restore the engine a second time, at the end of its own lifetime.
    RestoreSearchEngine(const RestoreSearchEngine &) = delete;
    RestoreSearchEngine &operator=(const RestoreSearchEngine &) = delete;
    ~RestoreSearchEngine() { quorvel::sha256::force_search_engine(saved_); }

  private:
    Implementation saved_;
};

TEST(Sha256DispatchTest, ForcingTakesAvailablePathsAndRefusesOthers) {
    const RestoreSearchEngine restore;
    for (Implementation implementation : kImplementations) {
        SCOPED_TRACE(quorvel::sha256::implementation_name(implementation));
        // Read anew in each round: after a refusal the engine must be the one forced last, not the
        // one the test started with.
        const Implementation before = quorvel::sha256::search_engine().implementation;
        const bool forced = quorvel::sha256::force_search_engine(implementation);
        EXPECT_EQ(forced, is_available(implementation));
        EXPECT_EQ(quorvel::sha256::search_engine().implementation,
                  forced ? implementation : before);
    }
    // A value outside the enumerators is refused as well, not just a known path that is
    // unavailable.
    EXPECT_FALSE(quorvel::sha256::force_search_engine(static_cast<Implementation>(99)));
}

// The public name reports the engine the search really runs, forced or chosen.
TEST(SearchEngineName, NamesTheEngineInUse) {
    const RestoreSearchEngine restore;
    // Taken before the loop forces anything, so it is the name of the engine in use when the test
    // began.
    const std::string chosen = nostr_search_engine_name();
    bool listed = false;
    for (const Implementation implementation : quorvel::sha256::available_implementations()) {
        // Collects over the whole loop whether the initial name belongs to any available engine; a
        // single match is enough.
        listed = listed || chosen == quorvel::sha256::implementation_name(implementation);
        ASSERT_TRUE(quorvel::sha256::force_search_engine(implementation));
        EXPECT_STREQ(nostr_search_engine_name(),
                     quorvel::sha256::implementation_name(implementation));
    }
    EXPECT_TRUE(listed) << chosen;
}

}  // namespace
