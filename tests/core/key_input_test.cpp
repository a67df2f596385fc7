/*
 * Checks how key text is classified by its shape and how nsec, npub and hex forms decode to 32
 * bytes. Good keys come from the NIP-19 vectors, and many of the bad ones are good keys with a
 * character, the case or the length changed. Decoding an nsec needs a started library, so its
 * fixture starts and stops one around each test; the classifier and npub tests do without. Outputs
 * are filled with a marker beforehand, so a success that wrote nothing would show.
 */
#include <gtest/gtest.h>
#include <quorvel.h>

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "vectors.h"

namespace {

using quorvel::test::from_hex;
using quorvel::test::json_string;
using quorvel::test::load_json_vectors;
using quorvel::test::upper;

constexpr unsigned char kUntouched = 0x5A;

// NIP-19 examples (tests/vectors/nip19_keys.json).
constexpr std::string_view kNsec =
    "nsec1vl029mgpspedva04g90vltkh6fvh240zqtv9k0t9af8935ke9laqsnlfe5";
// The same key as kNsec, in hex. The test on a stopped library decodes both texts and compares
// each result with this one.
constexpr std::string_view kNsecHex =
    "67dea2ed018072d675f5415ecfaed7d2597555e202d85b3d65ea4e58d2d92ffa";
constexpr std::string_view kNpub =
    "npub180cvv07tjdrrgpa0j7j7tmnyl2yr6yr7l8j4s3evf6u64th6gkwsyjh6w6";

struct KeyCase {
    std::string bech32;
    std::string hex;
};

// Picks the cases of one type. An absent array or an unknown type gives an empty list and no
// error, so callers assert the number of keys before looping.
std::vector<KeyCase> nip19_keys(std::string_view type) {
    const auto root = load_json_vectors("nip19_keys.json");
    std::vector<KeyCase> keys;
    const cJSON *item = nullptr;
    cJSON_ArrayForEach(item, cJSON_GetObjectItemCaseSensitive(root.get(), "cases")) {
        if (json_string(item, "type") == type) {
            keys.push_back({json_string(item, "bech32"), json_string(item, "hex")});
        }
    }
    return keys;
}

// The separator goes between words only: words(3) is "word word word", with nothing before or
// after.
std::string words(size_t count, std::string_view separator = " ") {
    std::string text;
    for (size_t i = 0; i < count; ++i) {
        text += (i == 0 ? "" : std::string(separator)) + "word";
    }
    return text;
}

// Eleven words that fill exactly `length` characters.
std::string eleven_words_of_length(size_t length) {
    // Ten times " b" takes 20 characters and the first word gets the rest, so a length of 1021
    // starts with 1001 letters. The length must be above 20, or the subtraction leaves no first
    // word or wraps around.
    std::string text(length - 20, 'a');
    for (int i = 0; i < 10; ++i) {
        text += " b";
    }
    return text;
}

std::string with_char_changed(std::string_view text, size_t position) {
    std::string out(text);
    // Both q and p belong to the bech32 alphabet and are lower case, so the text stays well formed
    // and only its checksum is wrong. The position must lie inside the text.
    out[position] = out[position] == 'q' ? 'p' : 'q';
    return out;
}

std::array<unsigned char, 32> untouched_key() {
    std::array<unsigned char, 32> key{};
    key.fill(kUntouched);
    return key;
}

std::vector<unsigned char> as_vector(const std::array<unsigned char, 32> &key) {
    return {key.begin(), key.end()};
}

TEST(DetectInputTypeTest, ClassifiesByShapeOnly) {
    const std::string hex(kNsecHex);
    // The expected results put the window at 1023 characters, indexes 0 to 1022. After 1021
    // characters and a space, the w of the 12th word is at index 1022 and still counts; one
    // character more moves it to 1023, where it is not seen.
    std::string cut_window_word = eleven_words_of_length(1021) + " wxyz";
    std::string past_window_word = eleven_words_of_length(1022) + " wxyz";
    // 24 words take 119 characters, and spaces pad them to 1023. The 25th word then starts right
    // behind the window, so the text still passes as 24 words.
    std::string past_window_25th = words(24);
    past_window_25th.resize(1023, ' ');
    past_window_25th += "word";
    // Padding to 1022 puts the first letter of the 25th word on the last index in the window,
    // which is enough to make the count 25.
    std::string cut_window_25th = words(24);
    cut_window_25th.resize(1022, ' ');
    cut_window_25th += "word";
    struct Case {
        const char *name;
        std::string text;
        int expected;
    };
    // Shape only means that the nsec1 prefix needs just one more character, valid or not, while
    // hex needs exactly 64 digits. Spaces alone separate words, so a tab inside the 12th word
    // leaves the count at 12.
    const Case cases[] = {
        {"empty", "", NOSTR_INPUT_UNKNOWN},
        {"nsec1 alone", "nsec1", NOSTR_INPUT_UNKNOWN},
        {"nsec1 and anything", "nsec1 not bech32!", NOSTR_INPUT_NSEC},
        {"valid nsec", std::string(kNsec), NOSTR_INPUT_NSEC},
        {"upper-case nsec", upper(kNsec), NOSTR_INPUT_NSEC},
        {"NSEC1 alone", "NSEC1", NOSTR_INPUT_UNKNOWN},
        {"mixed-case prefix", "Nsec1" + std::string(kNsec.substr(5)), NOSTR_INPUT_UNKNOWN},
        {"npub", std::string(kNpub), NOSTR_INPUT_UNKNOWN},
        {"64 lower-case hex digits", hex, NOSTR_INPUT_HEX},
        {"64 upper-case hex digits", upper(hex), NOSTR_INPUT_HEX},
        {"63 hex digits", hex.substr(1), NOSTR_INPUT_UNKNOWN},
        {"65 hex digits", hex + "0", NOSTR_INPUT_UNKNOWN},
        {"64 with a g", std::string("g").append(hex, 1), NOSTR_INPUT_UNKNOWN},
        {"11 words", words(11), NOSTR_INPUT_UNKNOWN},
        {"12 words", words(12), NOSTR_INPUT_MNEMONIC},
        {"24 words", words(24), NOSTR_INPUT_MNEMONIC},
        {"25 words", words(25), NOSTR_INPUT_UNKNOWN},
        {"12 words in runs of spaces", std::string("  ").append(words(12, "   ")).append("  "),
         NOSTR_INPUT_MNEMONIC},
        {"12 words by tabs", words(12, "\t"), NOSTR_INPUT_UNKNOWN},
        {"12 words by line breaks", words(12, "\n"), NOSTR_INPUT_UNKNOWN},
        {"tab inside the 12th word", words(11) + " a\tb", NOSTR_INPUT_MNEMONIC},
        {"12th word cut by the window", cut_window_word, NOSTR_INPUT_MNEMONIC},
        {"12th word past the window", past_window_word, NOSTR_INPUT_UNKNOWN},
        {"25th word past the window", past_window_25th, NOSTR_INPUT_MNEMONIC},
        {"25th word cut by the window", cut_window_25th, NOSTR_INPUT_UNKNOWN},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(nostr_detect_input_type(c.text.c_str()), c.expected);
    }
    // Kept out of the table because a std::string can't be built from a null pointer.
    EXPECT_EQ(nostr_detect_input_type(nullptr), NOSTR_INPUT_UNKNOWN);
}

// Starts the library for each test, because nostr_decode_nsec reports a crypto failure even for a
// good key while it is stopped. A failed assertion in SetUp keeps the test body from running.
class DecodeNsecTest : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_EQ(nostr_init(), NOSTR_SUCCESS); }
    void TearDown() override { nostr_cleanup(); }
};

TEST_F(DecodeNsecTest, Nip19KeysInEveryForm) {
    const auto keys = nip19_keys("nsec");
    ASSERT_EQ(keys.size(), 3U);
    for (const KeyCase &key : keys) {
        const std::string forms[] = {key.bech32, upper(key.bech32), key.hex, upper(key.hex)};
        for (const std::string &form : forms) {
            SCOPED_TRACE(form);
            auto decoded = untouched_key();
            EXPECT_EQ(nostr_decode_nsec(form.c_str(), decoded.data()), NOSTR_SUCCESS);
            EXPECT_EQ(as_vector(decoded), from_hex(key.hex));
        }
    }
}

TEST_F(DecodeNsecTest, RejectsMalformedAndInvalidKeys) {
    const std::array<unsigned char, 32> zero{};
    // An nsec of 32 bytes fills this exactly: 5 characters of prefix and separator, 52 of data, 6
    // of checksum and the NUL make 64.
    std::array<char, 64> zero_nsec{};
    ASSERT_EQ(nostr_key_to_bech32(zero.data(), "nsec", zero_nsec.data()), NOSTR_SUCCESS);
    struct Case {
        const char *name;
        std::string text;
        int expected;
    };
    // Two kinds of failure are told apart. Text that doesn't decode is invalid input; text that
    // decodes to a number outside 1 to the group order minus 1 is a crypto failure, so zero and
    // the order itself fail that way. Position 62 is the last of the 63 characters, inside the
    // checksum.
    const Case cases[] = {
        {"64 zero digits", std::string(64, '0'), NOSTR_ERROR_CRYPTO_FAILED},
        {"zero key as nsec", zero_nsec.data(), NOSTR_ERROR_CRYPTO_FAILED},
        {"group order", "FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFEBAAEDCE6AF48A03BBFD25E8CD0364141",
         NOSTR_ERROR_CRYPTO_FAILED},
        {"checksum character changed", with_char_changed(kNsec, 62), NOSTR_ERROR_INVALID_INPUT},
        {"data character changed", with_char_changed(kNsec, 20), NOSTR_ERROR_INVALID_INPUT},
        {"npub", std::string(kNpub), NOSTR_ERROR_INVALID_INPUT},
        {"mnemonic", words(12), NOSTR_ERROR_INVALID_INPUT},
        {"upper-case data part", "nsec1" + upper(kNsec.substr(5)), NOSTR_ERROR_INVALID_INPUT},
        {"upper-case prefix", "NSEC1" + std::string(kNsec.substr(5)), NOSTR_ERROR_INVALID_INPUT},
        {"one upper-case letter",
         "nsec1" + upper(kNsec.substr(5, 1)) + std::string(kNsec.substr(6)),
         NOSTR_ERROR_INVALID_INPUT},
        {"upper-case checksum character changed", upper(with_char_changed(kNsec, 62)),
         NOSTR_ERROR_INVALID_INPUT},
        {"63 hex digits", std::string(kNsecHex.substr(1)), NOSTR_ERROR_INVALID_INPUT},
        {"empty", "", NOSTR_ERROR_INVALID_INPUT},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        auto decoded = untouched_key();
        EXPECT_EQ(nostr_decode_nsec(c.text.c_str(), decoded.data()), c.expected);
    }
    auto decoded = untouched_key();
    EXPECT_EQ(nostr_decode_nsec(nullptr, decoded.data()), NOSTR_ERROR_INVALID_INPUT);
    // The pointer may be used as a C string because the view covers a whole literal, which ends in
    // a NUL.
    EXPECT_EQ(nostr_decode_nsec(kNsec.data(), nullptr), NOSTR_ERROR_INVALID_INPUT);
}

TEST_F(DecodeNsecTest, RejectedKeyStaysInOutput) {
    auto decoded = untouched_key();
    EXPECT_EQ(nostr_decode_nsec(std::string(64, '0').c_str(), decoded.data()),
              NOSTR_ERROR_CRYPTO_FAILED);
    // The marker is gone: the bytes are written before the key is checked, so only the return
    // value tells whether the output is a usable key.
    EXPECT_EQ(decoded, (std::array<unsigned char, 32>{}));
}

TEST(DecodeNsecStoppedTest, ValidKeyWhileStoppedIsCryptoFailure) {
    // An earlier test in the same process may have left the library running, so the test stops it
    // itself.
    nostr_cleanup();
    for (const std::string_view text : {kNsec, kNsecHex}) {
        SCOPED_TRACE(text);
        auto decoded = untouched_key();
        EXPECT_EQ(nostr_decode_nsec(std::string(text).c_str(), decoded.data()),
                  NOSTR_ERROR_CRYPTO_FAILED);
        // Decoding needs no curve context; only the validity check after it fails, by which time
        // the right bytes are in place.
        EXPECT_EQ(as_vector(decoded), from_hex(kNsecHex));
    }
}

TEST(DecodeNpubTest, Nip19KeysInEveryForm) {
    const auto keys = nip19_keys("npub");
    ASSERT_EQ(keys.size(), 4U);
    for (const KeyCase &key : keys) {
        for (const std::string &form : {key.bech32, upper(key.bech32), key.hex, upper(key.hex)}) {
            SCOPED_TRACE(form);
            auto decoded = untouched_key();
            EXPECT_EQ(nostr_decode_npub(form.c_str(), decoded.data()), 0);
            EXPECT_EQ(as_vector(decoded), from_hex(key.hex));
        }
    }
}

TEST(DecodeNpubTest, AcceptsAnyHexWithoutACurveCheck) {
    // BIP-340 test vectors 5 (not on the curve) and 14 (x above the field size).
    for (const char *hex : {"EEFDEA4CDB677750A420FEE807EACF21EB9898AE79B9768766E4FAA04A2D4A34",
                            "FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFEFFFFFC30"}) {
        SCOPED_TRACE(hex);
        auto decoded = untouched_key();
        // A result of 0 says that the text gave 32 bytes, not that they are a point on the curve.
        EXPECT_EQ(nostr_decode_npub(hex, decoded.data()), 0);
        EXPECT_EQ(as_vector(decoded), from_hex(hex));
    }
}

TEST(DecodeNpubTest, RejectsAnythingElse) {
    // Every cause gives the same -1, unlike nostr_decode_nsec with its two error codes. The list
    // covers wrong checksums, mixed case, the other key type, a cut text, a mnemonic and hex one
    // digit short.
    const std::string texts[] = {
        std::string(kNsec),
        with_char_changed(kNpub, 62),
        upper(with_char_changed(kNpub, 62)),
        "npub1" + upper(kNpub.substr(5)),
        "Npub1" + std::string(kNpub.substr(5)),
        upper(kNsec),
        std::string(kNpub.substr(0, 40)),
        words(12),
        std::string(kNsecHex.substr(1)),
        "",
    };
    for (const std::string &text : texts) {
        SCOPED_TRACE(text);
        auto decoded = untouched_key();
        EXPECT_EQ(nostr_decode_npub(text.c_str(), decoded.data()), -1);
    }
    auto decoded = untouched_key();
    EXPECT_EQ(nostr_decode_npub(nullptr, decoded.data()), -1);
    EXPECT_EQ(nostr_decode_npub(kNpub.data(), nullptr), -1);
}

}  // namespace
