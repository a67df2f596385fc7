#include "status_line.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>

namespace {

TEST(StatusLineTest, ShortDurations) {
    const struct {
        double seconds;
        const char *text;
    } cases[] = {
        {0, "0s"},
        {59.4, "59s"},
        {60, "1m00s"},
        {187, "3m07s"},
        {3600, "1h00m"},
        {18120, "5h02m"},
        {86400, "1d00h"},
        {1054800, "12d05h"},
        {31536000, "1 year"},
        {63071999, "1 year"},
        {94608000, "3 years"},
        {3.15e10, "998 years"},
        {3.2e10, "1 thousand years"},
        {3.2e13, "1 million years"},
        {4.5e16, "1 billion years"},
        {3.15e22, "998 trillion years"},
        {5e25, "10^18 years"},
        {std::numeric_limits<double>::infinity(), "forever"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(short_duration(c.seconds), c.text) << c.seconds;
    }
}

// At 2^20 attempts a second a 26-bit target has a mean wait of 64 s: median ln 2 of it (44 s),
// 95% by ln 20 of it (191 s). Before any attempt there is no rate, and no estimate.
TEST(StatusLineTest, EstimatesFromTheMeasuredRate) {
    EXPECT_EQ(status_line({2097152, 17, 26, 2.0}),
              "2097152 attempts, 1.0 M/s, best 17 of 26, 2s elapsed, median 44s, 95% by 3m11s");
    EXPECT_EQ(status_line({0, 0, 20, 0.0}), "0 attempts, best 0 of 20, 0s elapsed");
    EXPECT_EQ(status_line({5000, 3, 24, 1.0}),
              "5000 attempts, 5 k/s, best 3 of 24, 1s elapsed, median 38m45s, 95% by 2h47m");
    EXPECT_EQ(
        status_line({10000000, 30, 47, 1.0}),
        "10000000 attempts, 10.0 M/s, best 30 of 47, 1s elapsed, median 112d21h, 95% by 1 year");
    EXPECT_EQ(status_line({52428800, 21, 32, 2.0, "keys"}),
              "52428800 keys, 26.2 M/s, best 21 of 32, 2s elapsed, median 1m53s, 95% by 8m10s");
}

}  // namespace
