// The ARMv8 SHA-2 engine on its own, against the published vectors and the portable path.
// Built only where its compile probe passed, on aarch64.
#include <asm/hwcap.h>
#include <gtest/gtest.h>
#include <sys/auxv.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "nostr_crypto/sha2.h"
#include "nostr_crypto/sha256_armv8.h"
#include "nostr_crypto/sha256_engine.h"
#include "vectors.h"

namespace {

namespace detail = quorvel::sha256::detail;
using quorvel::test::from_hex;
using quorvel::test::json_string;
using StateWords = std::array<std::uint32_t, 8>;

constexpr std::size_t kBlock = 64;
// The number of streams the batch and search functions take per call, and so the size of the tail
// and result arrays below.
constexpr std::size_t kStreams = detail::kArmv8Streams;

// Skipping in SetUp keeps the test body from running, so no SHA-2 instruction is executed on a CPU
// that lacks them, where it would end the process with an illegal instruction.
class Armv8Test : public ::testing::Test {
  protected:
    void SetUp() override {
        if ((getauxval(AT_HWCAP) & HWCAP_SHA2) == 0) {
            GTEST_SKIP() << "this CPU has no SHA-2 instructions (HWCAP_SHA2)";
        }
    }
};

// Applies the SHA-256 padding: the byte 0x80, zeros, then the message length in bits as a 64-bit
// big-endian number, ending on a block boundary.
std::vector<unsigned char> padded(std::vector<unsigned char> message) {
    // Taken before the 0x80 byte is added, because the length field counts the message alone.
    const std::uint64_t bits = static_cast<std::uint64_t>(message.size()) * 8;
    message.push_back(0x80);
    // Rounds up to whole blocks with room for the 8 length bytes. A 55-byte message gives 56 + 8 =
    // 64, one block; a 56-byte message gives 65 and grows to two blocks, 128 bytes.
    message.resize((message.size() + 8 + kBlock - 1) / kBlock * kBlock);
    for (std::size_t i = 0; i < 8; ++i) {
        // Fills from the end backwards: i = 0 puts the lowest byte last.
        message[message.size() - 1 - i] = static_cast<unsigned char>(bits >> (8 * i));
    }
    return message;
}

// Turns a hex digest into the eight state words, so it compares directly with a compression
// result. A short digest leaves the remaining words zero instead of reading past the bytes.
StateWords digest_words(const std::string &hex) {
    const std::vector<unsigned char> bytes = from_hex(hex);
    StateWords words{};
    for (std::size_t i = 0; i < words.size() && 4 * i + 3 < bytes.size(); ++i) {
        words[i] = quorvel::load_be<std::uint32_t>(bytes.data() + 4 * i);
    }
    return words;
}

// Takes the state by value, so the caller keeps its starting state and can run the ARMv8 path from
// the same one.
StateWords portable(StateWords state, const unsigned char *blocks, std::size_t nblocks) {
    detail::compress_portable(state.data(), blocks, nblocks);
    return state;
}

TEST_F(Armv8Test, SingleStreamMeetsTheVectorsInOneCallAndBlockByBlock) {
    const quorvel::CjsonPtr root = quorvel::test::load_json_vectors("sha256.json");
    std::size_t checked = 0;
    const cJSON *group = nullptr;
    cJSON_ArrayForEach(group, root.get()) {
        // Top-level entries that are not arrays hold no test cases.
        if (!cJSON_IsArray(group)) {
            continue;
        }
        const cJSON *item = nullptr;
        cJSON_ArrayForEach(item, group) {
            const cJSON *count = cJSON_GetObjectItemCaseSensitive(item, "repeat_count");
            std::vector<unsigned char> message;
            // Long messages are stored as one byte and a count; at(0) throws if that byte is
            // missing.
            if (cJSON_IsNumber(count)) {
                message.assign(static_cast<std::size_t>(count->valuedouble),
                               from_hex(json_string(item, "repeat_byte")).at(0));
            } else {
                message = from_hex(json_string(item, "msg"));
            }
            SCOPED_TRACE(std::string(group->string) + " " + std::to_string(checked));
            const std::vector<unsigned char> blocks = padded(message);
            const std::size_t nblocks = blocks.size() / kBlock;
            // The same blocks run once in a single call and once a block at a time. A difference
            // between the two points to state carried wrongly from block to block within a call.
            StateWords whole = quorvel::SHA256_INITIAL_STATE;
            detail::compress_armv8(whole.data(), blocks.data(), nblocks);
            StateWords one_by_one = quorvel::SHA256_INITIAL_STATE;
            for (std::size_t b = 0; b < nblocks; ++b) {
                detail::compress_armv8(one_by_one.data(), blocks.data() + b * kBlock, 1);
            }
            const StateWords expected = digest_words(json_string(item, "digest"));
            EXPECT_EQ(whole, expected);
            EXPECT_EQ(one_by_one, expected);
            ++checked;
        }
    }
    // Guards against a vector file that loads but yields few or no cases.
    EXPECT_GT(checked, 100u);
}

TEST_F(Armv8Test, SingleStreamMatchesThePortablePathFromRandomStates) {
    std::mt19937 random(0xa64);
    // Starts at 0 blocks, where the state must come back unchanged.
    for (std::size_t nblocks = 0; nblocks <= 5; ++nblocks) {
        StateWords state;
        std::generate(state.begin(), state.end(), random);
        // The extra byte lets the blocks start at offset 1 and still end inside the buffer.
        std::vector<unsigned char> blocks(nblocks * kBlock + 1);
        std::generate(blocks.begin(), blocks.end(),
                      [&] { return static_cast<unsigned char>(random()); });
        // Misaligned on purpose.
        StateWords fast = state;
        detail::compress_armv8(fast.data(), blocks.data() + 1, nblocks);
        EXPECT_EQ(fast, portable(state, blocks.data() + 1, nblocks)) << nblocks << " blocks";
    }
}

// Each stream has its own random tail, so a stream mix-up shows.
TEST_F(Armv8Test, BatchMatchesThePortablePathInEveryStream) {
    std::mt19937 random(0xba7c4);
    for (std::size_t nblocks = 1; nblocks <= 3; ++nblocks) {
        StateWords midstate;
        std::generate(midstate.begin(), midstate.end(), random);
        std::vector<unsigned char> bytes(kStreams * nblocks * kBlock);
        std::generate(bytes.begin(), bytes.end(),
                      [&] { return static_cast<unsigned char>(random()); });
        std::array<const unsigned char *, kStreams> tails;
        for (std::size_t s = 0; s < kStreams; ++s) {
            // Lays the tails out in reverse, so stream 0 reads the last chunk. With four streams
            // of one block, stream 0 would start at byte 192 and stream 3 at byte 0; code that
            // walks memory from the first pointer gets wrong results.
            tails[s] = bytes.data() + (kStreams - 1 - s) * nblocks * kBlock;
        }
        std::uint32_t out[kStreams][8];
        detail::compress_batch_armv8(midstate.data(), tails.data(), nblocks, out);
        for (std::size_t s = 0; s < kStreams; ++s) {
            StateWords got;
            std::copy_n(out[s], 8, got.begin());
            EXPECT_EQ(got, portable(midstate, tails[s], nblocks))
                << nblocks << " blocks, stream " << s;
        }
    }
}

// Tails that differ only in a region: before, across and after block boundaries, with shared
// blocks on either side, so the plan's entry state and precomputed schedules are both used.
TEST_F(Armv8Test, SearchMatchesThePortablePath) {
    struct Region {
        std::size_t offset;
        std::size_t len;
    };
    constexpr std::size_t kBlocks = 4;
    constexpr std::size_t kTail = kBlocks * kBlock;
    // Within the 256-byte tail these cover the start of block 0, bytes 60 to 68 across the first
    // block boundary, bytes 75 to 80 inside block 1, bytes 130 to 139 inside block 2, and the last
    // six bytes of block 3.
    constexpr Region kRegions[] = {{0, 8}, {60, 9}, {75, 6}, {130, 10}, {250, 6}};
    std::mt19937 random(0x5ea2c4);
    for (const Region &region : kRegions) {
        std::vector<unsigned char> bytes(kStreams * kTail);
        std::generate_n(bytes.begin(), kTail, [&] { return static_cast<unsigned char>(random()); });
        std::array<const unsigned char *, kStreams> tails;
        for (std::size_t s = 0; s < kStreams; ++s) {
            unsigned char *tail = bytes.data() + s * kTail;
            std::copy_n(bytes.data(), kTail, tail);
            // Fresh bytes go into the region alone. The rest stays equal in all streams, which the
            // plan relies on, since it is prepared once for all of them.
            std::generate_n(tail + region.offset, region.len,
                            [&] { return static_cast<unsigned char>(random()); });
            tails[s] = tail;
        }
        StateWords midstate;
        std::generate(midstate.begin(), midstate.end(), random);
        quorvel::sha256::SearchPlan plan;
        // The plan is built from stream 0, whose region bytes are random. They must not influence
        // the plan, or the other streams would come out wrong.
        quorvel::sha256::prepare_search(midstate.data(), tails[0], kBlocks, region.offset,
                                        region.len, plan);
        std::uint32_t out[kStreams][8];
        detail::search_armv8(plan, tails.data(), out);
        std::uint32_t first[kStreams];
        // This variant returns one word per stream, which must equal word 0 of the full state.
        detail::search_first_armv8(plan, tails.data(), first);
        for (std::size_t s = 0; s < kStreams; ++s) {
            SCOPED_TRACE("region at " + std::to_string(region.offset) + ", stream " +
                         std::to_string(s));
            const StateWords expected = portable(midstate, tails[s], kBlocks);
            StateWords got;
            std::copy_n(out[s], 8, got.begin());
            EXPECT_EQ(got, expected);
            EXPECT_EQ(first[s], expected[0]);
        }
    }
}

}  // namespace
