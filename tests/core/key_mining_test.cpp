// The key search's patterns, its results and the owner's side of a tweak.
#include <gtest/gtest.h>
#include <quorvel.h>

#include <array>
#include <string>

#include "vectors.h"

namespace {

using Bytes32 = std::array<unsigned char, 32>;

class KeyMiningTest : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_EQ(nostr_init(), NOSTR_SUCCESS); }
    void TearDown() override { nostr_cleanup(); }
};

TEST(KeyPatternTest, NamesTheFirstProblem) {
    const std::string all_q(52, 'q');
    const std::string ending_s = all_q.substr(0, 51) + "s";
    const std::string ending_p = all_q.substr(0, 51) + "p";
    const struct {
        int zero_bits;
        const char *prefix;
        int problem;
        std::size_t position;
    } cases[] = {
        {0, nullptr, NOSTR_KEY_PATTERN_EMPTY, 0},
        {0, "", NOSTR_KEY_PATTERN_EMPTY, 0},
        {-1, nullptr, NOSTR_KEY_PATTERN_BITS_RANGE, 0},
        {257, nullptr, NOSTR_KEY_PATTERN_BITS_RANGE, 0},
        {256, nullptr, NOSTR_KEY_PATTERN_OK, 0},
        {0, "qpzry9x8gf2tvdw0s3jn54khce6mua7l", NOSTR_KEY_PATTERN_OK, 0},
        {0, "QPZRY9X8GF2TVDW0S3JN54KHCE6MUA7L", NOSTR_KEY_PATTERN_OK, 0},
        {0, "ab", NOSTR_KEY_PATTERN_BAD_LETTER, 1},
        {0, "xi", NOSTR_KEY_PATTERN_BAD_LETTER, 1},
        {0, "o", NOSTR_KEY_PATTERN_BAD_LETTER, 0},
        {0, "q1", NOSTR_KEY_PATTERN_BAD_LETTER, 1},
        {0, "q-", NOSTR_KEY_PATTERN_BAD_LETTER, 1},
        {0, "q\xc3\xa9", NOSTR_KEY_PATTERN_BAD_LETTER, 1},
        {0, "qqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqq", NOSTR_KEY_PATTERN_TOO_LONG, 0},
        // The 52nd letter holds the last bit and four zero bits of padding.
        {0, all_q.c_str(), NOSTR_KEY_PATTERN_OK, 0},
        {0, ending_s.c_str(), NOSTR_KEY_PATTERN_OK, 0},
        {0, ending_p.c_str(), NOSTR_KEY_PATTERN_UNREACHABLE, 0},
        // Six zero bits: "q", then a letter below 16.
        {6, "qz", NOSTR_KEY_PATTERN_OK, 0},
        {6, "q0", NOSTR_KEY_PATTERN_OK, 0},
        {6, "qs", NOSTR_KEY_PATTERN_UNREACHABLE, 0},
        {5, "p", NOSTR_KEY_PATTERN_UNREACHABLE, 0},
        {4, "p", NOSTR_KEY_PATTERN_OK, 0},
        {1, "l", NOSTR_KEY_PATTERN_UNREACHABLE, 0},
        {256, "q", NOSTR_KEY_PATTERN_OK, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::to_string(c.zero_bits) + " " + (c.prefix != nullptr ? c.prefix : "-"));
        std::size_t position = 99;
        EXPECT_EQ(nostr_key_pattern_problem(c.zero_bits, c.prefix, &position), c.problem);
        EXPECT_EQ(position, c.position);
        if (c.problem != NOSTR_KEY_PATTERN_OK) {
            EXPECT_EQ(nostr_key_pattern_bits(c.zero_bits, c.prefix), -1);
        }
    }
}

// The bits a pattern fixes: the zero bits, or five a letter, whichever reaches further.
TEST(KeyPatternTest, CountsTheBitsItFixes) {
    const std::string all_q(52, 'q');
    const struct {
        int zero_bits;
        const char *prefix;
        int bits;
    } cases[] = {
        {20, nullptr, 20}, {0, "sats", 20},         {7, "qr", 10},
        {12, "qq", 12},    {0, all_q.c_str(), 256}, {256, "q", 256},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(nostr_key_pattern_bits(c.zero_bits, c.prefix), c.bits) << c.zero_bits;
    }
}

std::string npub_of(const Bytes32 &pubkey) {
    std::array<char, 64> text{};
    EXPECT_EQ(nostr_key_to_bech32(pubkey.data(), "npub", text.data()), NOSTR_SUCCESS);
    return text.data();
}

Bytes32 xonly_of(const Bytes32 &seckey) {
    Bytes32 pubkey{};
    EXPECT_EQ(nostr_ec_public_key_from_private_key(seckey.data(), pubkey.data()), 0);
    return pubkey;
}

TEST_F(KeyMiningTest, FindsAKeyOfEachPattern) {
    const struct {
        int zero_bits;
        const char *prefix;
        const char *npub_start;
    } cases[] = {
        {14, nullptr, "npub1qq"},
        {0, "Ac", "npub1ac"},
        {8, "qz", "npub1qz"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.npub_start);
        nostr_key_mining_options options{};
        options.zero_bits = c.zero_bits;
        options.npub_prefix = c.prefix;
        std::uint64_t seen = 0;
        options.attempts_seen = &seen;
        Bytes32 seckey{};
        Bytes32 pubkey{};
        ASSERT_EQ(nostr_mine_key(&options, seckey.data(), pubkey.data()), NOSTR_SUCCESS);
        EXPECT_EQ(xonly_of(seckey), pubkey);
        EXPECT_GE(nostr_leading_zero_bits(pubkey.data()), c.zero_bits);
        EXPECT_TRUE(npub_of(pubkey).starts_with(c.npub_start)) << npub_of(pubkey);
        EXPECT_GT(options.attempts, 0U);
        EXPECT_EQ(seen, options.attempts);
    }
}

TEST_F(KeyMiningTest, EndsFailingWhenStoppedOrRefused) {
    Bytes32 key{};
    Bytes32 pubkey{};
    nostr_key_mining_options options{};
    options.zero_bits = 8;
    int stop = 1;
    options.stop = &stop;
    EXPECT_EQ(nostr_mine_key(&options, key.data(), pubkey.data()), NOSTR_ERROR_CRYPTO_FAILED);
    EXPECT_EQ(options.attempts, 0U);
    options.stop = nullptr;
    options.deadline = 1;
    EXPECT_EQ(nostr_mine_key(&options, key.data(), pubkey.data()), NOSTR_ERROR_CRYPTO_FAILED);
    options.deadline = 0;
    // x of the BIP-340 vector that is no point.
    const auto off_curve =
        quorvel::test::from_hex("eefdea4cdb677750a420fee807eacf21eb9898ae79b9768766e4faa04a2d4a34");
    options.base_public_key32 = off_curve.data();
    EXPECT_EQ(nostr_mine_key(&options, key.data(), pubkey.data()), NOSTR_ERROR_CRYPTO_FAILED);
    options.base_public_key32 = nullptr;
    options.npub_prefix = "b";
    EXPECT_EQ(nostr_mine_key(&options, key.data(), pubkey.data()), NOSTR_ERROR_INVALID_INPUT);
    EXPECT_EQ(nostr_mine_key(nullptr, key.data(), pubkey.data()), NOSTR_ERROR_INVALID_INPUT);
}

// The owner of a key whose point has odd y too: the tweak found for its x-only key, at each
// power of the endomorphism, combines into a key of the public key found.
TEST_F(KeyMiningTest, TweakForSomeoneElsesKeyCombinesWithTheirs) {
    for (const char *hex : {"0000000000000000000000000000000000000000000000000000000000000003",
                            "b7e151628aed2a6abf7158809cf4f3c762e7160f38b4da56a784d9045190cfef"}) {
        const Bytes32 owner = quorvel::test::bytes32_from_hex(hex);
        const Bytes32 base = xonly_of(owner);
        bool seen_power[3] = {};
        for (int search = 0; search < 40 && !(seen_power[0] && seen_power[1] && seen_power[2]);
             ++search) {
            nostr_key_mining_options options{};
            options.zero_bits = 4;
            options.base_public_key32 = base.data();
            Bytes32 tweak{};
            Bytes32 found{};
            ASSERT_EQ(nostr_mine_key(&options, tweak.data(), found.data()), NOSTR_SUCCESS);
            ASSERT_LT(options.endomorphism_power, 3U);
            seen_power[options.endomorphism_power] = true;
            Bytes32 combined{};
            Bytes32 combined_pubkey{};
            ASSERT_EQ(
                nostr_combine_key_tweak(owner.data(), tweak.data(), options.endomorphism_power,
                                        combined.data(), combined_pubkey.data()),
                NOSTR_SUCCESS);
            EXPECT_EQ(combined_pubkey, found) << hex;
            EXPECT_EQ(xonly_of(combined), found) << hex;
        }
        EXPECT_TRUE(seen_power[0] && seen_power[1] && seen_power[2]) << hex;
    }
}

TEST_F(KeyMiningTest, CombineRefusesWhatIsNoKeyOrPower) {
    Bytes32 out{};
    Bytes32 pubkey{};
    const Bytes32 one = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                         0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
    const Bytes32 zero{};
    EXPECT_EQ(nostr_combine_key_tweak(one.data(), one.data(), 3, out.data(), pubkey.data()),
              NOSTR_ERROR_INVALID_INPUT);
    EXPECT_EQ(nostr_combine_key_tweak(zero.data(), one.data(), 0, out.data(), pubkey.data()),
              NOSTR_ERROR_CRYPTO_FAILED);
    EXPECT_EQ(nostr_combine_key_tweak(one.data(), one.data(), 0, nullptr, pubkey.data()),
              NOSTR_ERROR_INVALID_INPUT);
}

}  // namespace
