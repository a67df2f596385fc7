// The shares of the nonces: every shard's workers together, across shards and thread counts,
// try each nonce of a range exactly once, at the bottom of the range and at its top.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include "shard.h"

namespace {

constexpr std::uint64_t kTop = std::numeric_limits<std::uint64_t>::max();

struct Layout {
    std::uint64_t shards;
    std::vector<std::uint64_t> threads;  // each shard's own count
};

// Counts, for every nonce from low to high, how many (shard, worker, i) try it.
std::map<std::uint64_t, int> tries(const Layout &layout, std::uint64_t low, std::uint64_t high) {
    std::map<std::uint64_t, int> count;
    for (std::uint64_t k = 0; k < layout.shards; ++k) {
        const std::uint64_t threads = layout.threads[k];
        for (std::uint64_t j = 0; j < threads; ++j) {
            const auto nonces = worker_nonces({k, layout.shards}, j, threads);
            EXPECT_TRUE(nonces.has_value());
            if (!nonces || nonces->first > high) {
                continue;
            }
            // From the first i whose nonce reaches low, up to the last that fits 64 bits.
            const std::uint64_t last = (kTop - nonces->first) / nonces->step;
            for (std::uint64_t i = low > nonces->first ? (low - nonces->first) / nonces->step : 0;
                 nonces->first + i * nonces->step <= high; ++i) {
                const std::uint64_t nonce = nonces->first + i * nonces->step;
                if (nonce >= low) {
                    ++count[nonce];
                }
                if (i == last) {
                    break;
                }
            }
        }
    }
    return count;
}

TEST(ShardTest, EveryNonceOnceAcrossShardsAndWorkers) {
    const std::vector<Layout> layouts = {
        {1, {1}}, {1, {7}}, {3, {1, 2, 4}}, {3, {8, 8, 8}}, {5, {3, 1, 6, 2, 5}},
    };
    constexpr std::uint64_t kSpan = 2000;
    for (const Layout &layout : layouts) {
        SCOPED_TRACE("shards " + std::to_string(layout.shards));
        for (const std::uint64_t low : {std::uint64_t{0}, kTop - kSpan + 1}) {
            const std::map<std::uint64_t, int> count = tries(layout, low, low + (kSpan - 1));
            ASSERT_EQ(count.size(), kSpan) << "from " << low;
            for (const auto &[nonce, times] : count) {
                ASSERT_EQ(times, 1) << nonce;
            }
        }
    }
}

TEST(ShardTest, ParsesAndRefuses) {
    const struct {
        const char *text;
        bool valid;
        std::uint64_t index, count;
    } cases[] = {
        {"0/1", true, 0, 1},
        {"2/3", true, 2, 3},
        {"18446744073709551614/18446744073709551615", true, kTop - 1, kTop},
        {"3/3", false, 0, 0},
        {"0/0", false, 0, 0},
        {"1", false, 0, 0},
        {"/3", false, 0, 0},
        {"1/", false, 0, 0},
        {"-1/3", false, 0, 0},
        {"+1/3", false, 0, 0},
        {"1/3x", false, 0, 0},
        {"1 /3", false, 0, 0},
        {"1/18446744073709551616", false, 0, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        const auto shard = parse_shard(c.text);
        ASSERT_EQ(shard.has_value(), c.valid);
        if (shard) {
            EXPECT_EQ(shard->index, c.index);
            EXPECT_EQ(shard->count, c.count);
        }
    }
}

TEST(ShardTest, NoncesThatWouldNotFitAreRefused) {
    EXPECT_FALSE(worker_nonces({0, kTop / 2 + 1}, 1, 2).has_value());
    EXPECT_TRUE(worker_nonces({0, kTop / 2}, 1, 2).has_value());
    EXPECT_FALSE(worker_nonces({kTop - 1, kTop}, 1, 2).has_value());
}

}  // namespace
