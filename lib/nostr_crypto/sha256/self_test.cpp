#include "nostr_crypto/sha256/self_test.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "nostr_crypto/sha2.h"

namespace quorvel::sha256::detail {
namespace {

constexpr std::size_t kBlock = 64;

using StateWords = std::array<std::uint32_t, 8>;

// FIPS 180-4 examples, padded by hand: "abc" in one block, the 448-bit message in two.
bool passes_known_digests(CompressFn compress_blocks) noexcept {
    std::array<unsigned char, kBlock> abc{};
    std::memcpy(abc.data(), "abc", 3);
    abc[3] = 0x80;
    // The last byte of the block holds the message length in bits: 3 bytes * 8 = 24.
    abc[kBlock - 1] = 24;
    constexpr StateWords abc_digest = {0xba7816bf, 0x8f01cfea, 0x414140de, 0x5dae2223,
                                       0xb00361a3, 0x96177a9c, 0xb410ff61, 0xf20015ad};

    constexpr char long_text[] = "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq";
    constexpr std::size_t long_size = sizeof(long_text) - 1;
    std::array<unsigned char, 2 * kBlock> two_blocks{};
    std::memcpy(two_blocks.data(), long_text, long_size);
    two_blocks[long_size] = 0x80;
    // 56 bytes are 448 bits, 0x01c0, so the last two bytes become 0x01 and 0xc0. Text, the 0x80
    // byte and the 8-byte length need 65 bytes, hence the second block.
    two_blocks[2 * kBlock - 2] = (long_size * 8) >> 8;
    two_blocks[2 * kBlock - 1] = (long_size * 8) & 0xff;
    constexpr StateWords two_block_digest = {0x248d6a61, 0xd20638b8, 0xe5c02693, 0x0c3e6039,
                                             0xa33ce459, 0x64ff2167, 0xf6ecedd4, 0x19db06c1};

    StateWords state = SHA256_INITIAL_STATE;
    compress_blocks(state.data(), abc.data(), 1);
    if (state != abc_digest) {
        return false;
    }
    // The engine updates state in place, so the second message needs a fresh initial state.
    state = SHA256_INITIAL_STATE;
    compress_blocks(state.data(), two_blocks.data(), 2);
    return state == two_block_digest;
}

// Every lane against the portable path.
bool lanes_match(const BatchEngine &engine, const StateWords &midstate,
                 const unsigned char *const *tails, std::size_t nblocks,
                 const std::uint32_t (*out)[8]) noexcept {
    for (std::size_t lane = 0; lane < engine.width; ++lane) {
        // Each lane restarts from the shared midstate, since compress_portable overwrites its
        // input state.
        StateWords expected = midstate;
        compress_portable(expected.data(), tails[lane], nblocks);
        if (!std::equal(expected.begin(), expected.end(), out[lane])) {
            return false;
        }
    }
    return true;
}

// Every lane has its own message, so a lane mix-up or a transposition slip shows.
bool passes_compress_self_test(const BatchEngine &engine) noexcept {
    TestPattern pattern(0x2545f491);
    for (std::size_t nblocks = 1; nblocks <= 3; ++nblocks) {
        std::array<unsigned char, kMaxWidth * 3 * kBlock> bytes;
        pattern.fill(bytes.data(), bytes.size());
        StateWords midstate;
        for (std::uint32_t &word : midstate) {
            word = pattern.next();
        }
        std::array<const unsigned char *, kMaxWidth> tails;
        for (std::size_t lane = 0; lane < engine.width; ++lane) {
            // Lanes stay three blocks apart even when fewer are hashed.
            tails[lane] = bytes.data() + lane * 3 * kBlock;
        }
        std::uint32_t out[kMaxWidth][8];
        engine.compress(midstate.data(), tails.data(), nblocks, out);
        if (!lanes_match(engine, midstate, tails.data(), nblocks, out)) {
            return false;
        }
    }
    return true;
}

// Tails alike but for their own bytes in a varying region: one across a block boundary, and
// one after shared rounds with a shared block behind it.
bool passes_search_self_test(const BatchEngine &engine) noexcept {
    constexpr std::size_t kBlocks = 3;
    constexpr std::size_t kTail = kBlocks * kBlock;
    constexpr struct {
        std::size_t offset;
        std::size_t len;
    } kRegions[] = {{60, 9}, {75, 6}};
    TestPattern pattern(0x6d2b79f5);
    for (const auto &region : kRegions) {
        std::array<unsigned char, kMaxWidth * kTail> bytes;
        pattern.fill(bytes.data(), kTail);
        std::array<const unsigned char *, kMaxWidth> tails;
        for (std::size_t lane = 0; lane < engine.width; ++lane) {
            unsigned char *tail = bytes.data() + lane * kTail;
            // Lane 0 is the template: the others copy it whole, then overwrite only the region,
            // which keeps the shared bytes identical as the plan requires.
            if (lane > 0) {
                std::copy_n(bytes.data(), kTail, tail);
            }
            pattern.fill(tail + region.offset, region.len);
            tails[lane] = tail;
        }
        StateWords midstate;
        for (std::uint32_t &word : midstate) {
            word = pattern.next();
        }
        SearchPlan plan;
        prepare_search(midstate.data(), bytes.data(), kBlocks, region.offset, region.len, plan);
        std::uint32_t out[kMaxWidth][8];
        engine.search(plan, tails.data(), out);
        if (!lanes_match(engine, midstate, tails.data(), kBlocks, out)) {
            return false;
        }
        std::uint32_t first[kMaxWidth];
        engine.search_first(plan, tails.data(), first);
        for (std::size_t lane = 0; lane < engine.width; ++lane) {
            // out has already matched the portable states, so it can serve as the reference here.
            if (first[lane] != out[lane][0]) {
                return false;
            }
        }
    }
    return true;
}

// Writes the `digits` decimal digits of value.
void write_digits(unsigned char *out, std::uint64_t value, unsigned digits) noexcept {
    for (unsigned i = digits; i-- > 0; value /= 10) {
        out[i] = static_cast<unsigned char>('0' + value % 10);
    }
}

// Three batches of one run, whose digits carry into the ones before the last two and start after
// an odd number of shared pairs of rounds, a pair before the word of the last two: the tails
// then hold the last batch's nonces, and its first words are theirs.
bool passes_run_self_test(const BatchEngine &engine) noexcept {
    if (engine.run == nullptr) {
        return true;
    }
    constexpr std::size_t kBlocks = 2;
    constexpr std::size_t kTail = kBlocks * kBlock;
    constexpr std::size_t kOffset = 88;
    constexpr unsigned kDigits = 12;
    constexpr std::uint64_t kFirstNonce = 199990;
    constexpr std::uint64_t kStep = 3;
    constexpr std::uint64_t kBatches = 3;
    TestPattern pattern(0x85ebca6b);
    std::array<unsigned char, kMaxWidth * kTail> bytes;
    pattern.fill(bytes.data(), kTail);
    std::array<unsigned char *, kMaxWidth> tails;
    for (std::size_t lane = 0; lane < engine.width; ++lane) {
        tails[lane] = bytes.data() + lane * kTail;
        std::copy_n(bytes.data(), kTail, tails[lane]);
        write_digits(tails[lane] + kOffset, kFirstNonce + lane * kStep, kDigits);
    }
    StateWords midstate;
    for (std::uint32_t &word : midstate) {
        word = pattern.next();
    }
    SearchPlan plan;
    prepare_search(midstate.data(), bytes.data(), kBlocks, kOffset, kDigits, plan);
    std::uint32_t first[kMaxWidth];
    SearchRun run{tails.data(), kOffset, kDigits, engine.width * kStep, kBatches, 0, 0, 0, first};
    engine.run(plan, run);
    if (run.done != kBatches) {
        return false;
    }
    std::array<unsigned char, kTail> expected_tail;
    for (std::size_t lane = 0; lane < engine.width; ++lane) {
        std::copy_n(bytes.data(), kTail, expected_tail.data());
        const std::uint64_t last = kFirstNonce + ((kBatches - 1) * engine.width + lane) * kStep;
        write_digits(expected_tail.data() + kOffset, last, kDigits);
        StateWords expected = midstate;
        compress_portable(expected.data(), expected_tail.data(), kBlocks);
        if (!std::equal(expected_tail.begin(), expected_tail.end(), tails[lane]) ||
            first[lane] != expected[0]) {
            return false;
        }
    }
    return true;
}

}  // namespace

bool passes_self_test(CompressFn compress_blocks) noexcept {
    if (!passes_known_digests(compress_blocks)) {
        return false;
    }
    TestPattern pattern(0x9e3779b9);
    std::array<unsigned char, 5 * kBlock> blocks;
    pattern.fill(blocks.data(), blocks.size());
    StateWords expected;
    for (std::uint32_t &word : expected) {
        word = pattern.next();
    }
    // Copied before the portable run overwrites expected, so both paths start from the same state.
    StateWords state = expected;
    compress_portable(expected.data(), blocks.data(), 5);
    compress_blocks(state.data(), blocks.data(), 5);
    return state == expected;
}

bool passes_self_test(const BatchEngine &engine) noexcept {
    return passes_compress_self_test(engine) && passes_search_self_test(engine) &&
           passes_run_self_test(engine);
}

}  // namespace quorvel::sha256::detail
