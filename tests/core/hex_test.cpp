/*
 * Checks the conversion of bytes to hex text and back, first with fixed cases and then as a round
 * trip over all 256 byte values. Output buffers are filled with a marker before most calls, so the
 * tests see both what was written and what was left alone. No test starts the library first.
 */
#include <gtest/gtest.h>
#include <quorvel.h>

#include <array>
#include <cctype>
#include <string>
#include <vector>

#include "vectors.h"

namespace {

// Differs from every converted byte in the tables below, so a leftover marker can't pass for
// output.
constexpr unsigned char kUntouched = 0x5A;

TEST(BytesToHexTest, WritesLowerCaseDigitsAndOneNul) {
    struct Case {
        std::vector<unsigned char> bytes;
        std::string expected;
    };
    const Case cases[] = {
        {{0x00, 0xAB, 0xFF}, "00abff"},
        {{}, ""},
        {{0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF}, "0123456789abcdef"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.expected);
        // Room for the digits, the NUL and one guard character. Three bytes give 8 characters:
        // digits at 0 to 5, the NUL at 6 and the guard at 7.
        std::vector<char> hex(2 * c.bytes.size() + 2, '#');
        nostr_bytes_to_hex(c.bytes.data(), c.bytes.size(), hex.data());
        EXPECT_EQ(std::string(hex.data()), c.expected);
        EXPECT_EQ(hex.back(), '#') << "wrote past 2 * len + 1";
    }
}

TEST(HexToBytesTest, AcceptsOnlyExactPairsOfHexDigits) {
    struct Case {
        const char *hex;
        size_t len;
        int expected;
        // Expected output; kUntouched marks bytes that must not be written.
        std::vector<unsigned char> output;
    };
    // The length counts output bytes, not characters. "00ABff" holds three, so 2 and 4 both fail
    // with nothing written: the length is checked before any pair is converted. Signs and blanks
    // are listed because number parsers such as strtol accept them.
    const Case cases[] = {
        {"00ABff", 3, 0, {0x00, 0xAB, 0xFF}},
        {"00ABff", 2, -1, {kUntouched, kUntouched, kUntouched, kUntouched}},
        {"00ABff", 4, -1, {kUntouched, kUntouched, kUntouched, kUntouched}},
        {"", 0, 0, {kUntouched}},
        {"", 1, -1, {kUntouched}},
        {"0", 1, -1, {kUntouched}},
        {"g0", 1, -1, {kUntouched}},
        {",0", 1, -1, {kUntouched}},
        {"1g", 1, -1, {kUntouched}},
        {" 1", 1, -1, {kUntouched}},
        {"+1", 1, -1, {kUntouched}},
        {"-1", 1, -1, {kUntouched}},
        // Bytes before the bad pair stay converted.
        {"0102x3", 3, -1, {0x01, 0x02, kUntouched}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string("\"") + c.hex + "\" for " + std::to_string(c.len));
        std::vector<unsigned char> bytes(c.output.size(), kUntouched);
        EXPECT_EQ(nostr_hex_to_bytes(c.hex, bytes.data(), c.len), c.expected);
        EXPECT_EQ(bytes, c.output);
    }
}

TEST(HexToBytesTest, RejectsNullPointers) {
    unsigned char byte = kUntouched;
    // A null input fails even for length 0, where an empty string succeeds.
    EXPECT_EQ(nostr_hex_to_bytes(nullptr, &byte, 0), -1);
    EXPECT_EQ(nostr_hex_to_bytes("00", nullptr, 1), -1);
    EXPECT_EQ(byte, kUntouched);
}

TEST(HexToBytesTest, RoundTripsEveryByteInBothCases) {
    std::array<unsigned char, 256> all{};
    for (size_t i = 0; i < all.size(); ++i) {
        all[i] = static_cast<unsigned char>(i);
    }
    std::array<char, 2 * all.size() + 1> hex{};
    nostr_bytes_to_hex(all.data(), all.size(), hex.data());
    ASSERT_EQ(std::string(hex.data()), quorvel::test::to_hex(all));

    std::string upper(hex.data());
    for (char &c : upper) {
        // toupper is undefined for negative values other than EOF, hence the cast to unsigned char
        // first.
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    for (const std::string &text : {std::string(hex.data()), upper}) {
        std::array<unsigned char, all.size()> back{};
        ASSERT_EQ(nostr_hex_to_bytes(text.c_str(), back.data(), back.size()), 0);
        EXPECT_EQ(back, all);
    }
}

}  // namespace
