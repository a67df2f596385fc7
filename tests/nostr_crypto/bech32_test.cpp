#include "nostr_crypto/bech32.h"

#include <gtest/gtest.h>
#include <quorvel.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "vectors.h"

namespace {

using quorvel::bech32_decode;
using quorvel::test::from_hex;
using quorvel::test::json_string;
using quorvel::test::load_json_vectors;
using quorvel::test::to_hex;
using quorvel::test::upper;

constexpr unsigned char kGuard = 0xA5;
constexpr size_t kKeyTextSize = 64;  // "npub"/"nsec" plus 60

// NIP-19 example (tests/vectors/nip19_keys.json).
constexpr std::string_view kNpub =
    "npub180cvv07tjdrrgpa0j7j7tmnyl2yr6yr7l8j4s3evf6u64th6gkwsyjh6w6";
constexpr std::string_view kNpubHex =
    "3bf0c63fcb93463407af97a5e5ee64fa883d107ef9e558472c4eb9aaaefa459d";

// BIP-173 strings this decoder accepts though BIP-173 does not, on purpose: it
// has no 90-character limit, and an empty prefix may be expected.
const std::map<std::string, std::string> kInvalidButAccepted = {
    {"an84characterslonghumanreadablepartthatcontainsthenumber1andtheexcludedcharactersbio1569pvx",
     "no 90-character limit"},
    {"10a06t8", "an empty prefix is accepted; the checksum alone decodes to zero bytes"},
};

struct Decoded {
    int result = 0;
    std::vector<unsigned char> bytes;
};

Decoded decode(std::string_view text, std::string_view prefix, size_t capacity) {
    Decoded decoded;
    decoded.bytes.assign(capacity, 0);
    size_t len = 0;
    decoded.result = bech32_decode(text, prefix, decoded.bytes, len);
    decoded.bytes.resize(decoded.result == 1 ? len : 0);
    return decoded;
}

// A test-side checksum built from the step alone, to make strings the
// encoder cannot: other lengths and padding bits.
std::string with_checksum(std::string_view prefix, const std::vector<unsigned char> &values) {
    std::uint32_t state = 1;
    const auto feed = [&state](std::uint32_t value) {
        state = quorvel::bech32_polymod_step(state) ^ value;
    };
    for (const char c : prefix) {
        feed(static_cast<unsigned char>(c) >> 5);
    }
    feed(0);
    for (const char c : prefix) {
        feed(static_cast<unsigned char>(c) & 0x1F);
    }
    std::string text = std::string(prefix) + "1";
    for (const unsigned char value : values) {
        feed(value);
        text += quorvel::bech32_charset[value];
    }
    for (int i = 0; i < 6; ++i) {
        feed(0);
    }
    state ^= 1;
    for (int shift = 25; shift >= 0; shift -= 5) {
        text += quorvel::bech32_charset[(state >> shift) & 0x1F];
    }
    return text;
}

std::string replaced(std::string_view text, size_t position, char c) {
    std::string out(text);
    out[position] = c;
    return out;
}

TEST(Bech32DecodeTest, Bip173ValidStrings) {
    const auto root = load_json_vectors("bech32_bip173.json");
    const cJSON *item = nullptr;
    int checked = 0;
    cJSON_ArrayForEach(item, cJSON_GetObjectItemCaseSensitive(root.get(), "valid")) {
        const std::string text = json_string(item, "string");
        SCOPED_TRACE(text);
        const cJSON *bytes = cJSON_GetObjectItemCaseSensitive(item, "data_bytes_8bit");
        // Words that leave non-zero bits over are no byte string.
        const bool expect_bytes = cJSON_IsString(bytes);

        const Decoded decoded = decode(text, json_string(item, "hrp"), text.size());
        EXPECT_EQ(decoded.result, expect_bytes ? 1 : 0);
        if (expect_bytes) {
            EXPECT_EQ(to_hex(decoded.bytes), cJSON_GetStringValue(bytes));
        }
        ++checked;
    }
    EXPECT_EQ(checked, 7);
}

TEST(Bech32DecodeTest, Bip173InvalidStrings) {
    const auto root = load_json_vectors("bech32_bip173.json");
    const cJSON *item = nullptr;
    int checked = 0;
    cJSON_ArrayForEach(item, cJSON_GetObjectItemCaseSensitive(root.get(), "invalid")) {
        const auto raw = from_hex(json_string(item, "string_hex"));
        const std::string text(raw.begin(), raw.end());
        SCOPED_TRACE(json_string(item, "reason") + ": " + json_string(item, "string_hex"));
        const size_t separator = text.rfind('1');
        const std::string prefix = separator == std::string::npos ? "" : text.substr(0, separator);
        const auto known = kInvalidButAccepted.find(text);
        const bool accepted = known != kInvalidButAccepted.end();

        EXPECT_EQ(decode(text, prefix, text.size()).result, accepted ? 1 : 0)
            << (accepted ? known->second : "");
        ++checked;
    }
    EXPECT_EQ(checked, 12);
}

TEST(Bech32EncodeTest, Nip19KeysEncodeAndDecodeBack) {
    const auto root = load_json_vectors("nip19_keys.json");
    const cJSON *item = nullptr;
    int checked = 0;
    cJSON_ArrayForEach(item, cJSON_GetObjectItemCaseSensitive(root.get(), "cases")) {
        const std::string prefix = json_string(item, "type");
        const std::string bech32 = json_string(item, "bech32");
        const auto key = from_hex(json_string(item, "hex"));
        SCOPED_TRACE(bech32);
        ASSERT_EQ(key.size(), 32U);

        std::array<char, kKeyTextSize> text{};
        ASSERT_EQ(nostr_key_to_bech32(key.data(), prefix.c_str(), text.data()), NOSTR_SUCCESS);
        EXPECT_EQ(std::string(text.data()), bech32);

        const Decoded decoded = decode(bech32, prefix, 32);
        EXPECT_EQ(decoded.result, 1);
        EXPECT_EQ(decoded.bytes, key);
        ++checked;
    }
    EXPECT_EQ(checked, 7);
}

TEST(Bech32EncodeTest, ZeroKeyAndEmptyPrefix) {
    const std::array<unsigned char, 32> zero{};
    struct Case {
        const char *prefix;
        size_t length;
    };
    for (const Case c : {Case{"npub", 63}, Case{"nsec", 63}, Case{"", 59}}) {
        SCOPED_TRACE(c.prefix);
        std::vector<char> text(c.length + 2, '#');
        ASSERT_EQ(nostr_key_to_bech32(zero.data(), c.prefix, text.data()), NOSTR_SUCCESS);
        const std::string written(text.data());
        EXPECT_EQ(written.size(), c.length);
        EXPECT_EQ(text.back(), '#');
        EXPECT_EQ(written.substr(0, c.length - 6),
                  std::string(c.prefix) + "1" + std::string(52, 'q'));

        const Decoded decoded = decode(written, c.prefix, 32);
        EXPECT_EQ(decoded.result, 1);
        EXPECT_TRUE(std::ranges::equal(decoded.bytes, zero));
    }
}

TEST(Bech32EncodeTest, RejectedArgumentsLeaveOutputUntouched) {
    const auto key = from_hex(kNpubHex);
    struct Case {
        const unsigned char *key;
        const char *prefix;
        int expected;
    };
    const Case cases[] = {
        {key.data(), "Npub", NOSTR_ERROR_CRYPTO_FAILED},
        {key.data(), "np ub", NOSTR_ERROR_CRYPTO_FAILED},
        {key.data(), "npub\x7f", NOSTR_ERROR_CRYPTO_FAILED},
        {key.data(), "npub\x80", NOSTR_ERROR_CRYPTO_FAILED},
        {key.data(), "\t", NOSTR_ERROR_CRYPTO_FAILED},
        {nullptr, "npub", NOSTR_ERROR_INVALID_INPUT},
        {key.data(), nullptr, NOSTR_ERROR_INVALID_INPUT},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.prefix != nullptr ? c.prefix : "(null)");
        std::array<char, kKeyTextSize + 8> text{};
        text.fill('#');
        const auto before = text;
        EXPECT_EQ(nostr_key_to_bech32(c.key, c.prefix, text.data()), c.expected);
        EXPECT_EQ(text, before);
    }
    EXPECT_EQ(nostr_key_to_bech32(key.data(), "npub", nullptr), NOSTR_ERROR_INVALID_INPUT);
}

TEST(Bech32DecodeTest, VariantsOfAValidKeyText) {
    const std::string_view data = kNpub.substr(5);
    std::string mixed(kNpub);
    for (size_t i = 5; i < mixed.size(); i += 2) {
        mixed[i] = static_cast<char>(std::toupper(static_cast<unsigned char>(mixed[i])));
    }
    const std::string upper_npub = upper(kNpub);
    struct Case {
        const char *name;
        std::string text;
        const char *prefix;
        bool decodes;
    };
    const Case cases[] = {
        {"unchanged", std::string(kNpub), "npub", true},
        {"all upper case", upper_npub, "npub", true},
        {"upper-case prefix expected", upper_npub, "NPUB", true},
        {"upper-case prefix expected of lower-case text", std::string(kNpub), "NPUB", true},
        {"upper-case data part", "npub1" + upper(data), "npub", false},
        {"upper-case prefix", "NPUB1" + std::string(data), "npub", false},
        {"one upper-case letter in the prefix", "nPub1" + std::string(data), "npub", false},
        {"mixed-case data part", mixed, "npub", false},
        {"upper-case checksum character changed",
         replaced(upper_npub, 62, upper_npub[62] == 'Q' ? 'P' : 'Q'), "npub", false},
        {"other prefix expected", std::string(kNpub), "nsec", false},
        {"other prefix expected of upper-case text", upper_npub, "NSEC", false},
        {"data character changed", replaced(kNpub, 10, kNpub[10] == 'q' ? 'p' : 'q'), "npub",
         false},
        {"checksum character changed", replaced(kNpub, 62, kNpub[62] == 'q' ? 'p' : 'q'), "npub",
         false},
        {"b in data", replaced(kNpub, 10, 'b'), "npub", false},
        {"i in data", replaced(kNpub, 10, 'i'), "npub", false},
        {"o in data", replaced(kNpub, 10, 'o'), "npub", false},
        {"1 in data", replaced(kNpub, 10, '1'), "npub", false},
        {"byte above 0x7f in data", replaced(kNpub, 10, '\xe9'), "npub", false},
        {"space in data", replaced(kNpub, 10, ' '), "npub", false},
        {"no separator", replaced(kNpub, 4, 'q'), "npub", false},
        {"checksum cut short", std::string(kNpub.substr(0, 62)), "npub", false},
        {"shorter than prefix plus 7", "npub1qqqqq", "npub", false},
        {"empty", "", "", false},
    };
    const auto key = from_hex(kNpubHex);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const Decoded decoded = decode(c.text, c.prefix, 32);
        EXPECT_EQ(decoded.result, c.decodes ? 1 : 0);
        if (c.decodes) {
            EXPECT_EQ(decoded.bytes, key);
        }
    }
}

TEST(Bech32DecodeTest, DataLengthsAndPaddingBits) {
    // Checks the test's own checksum against a BIP-173 string first.
    ASSERT_EQ(with_checksum("a", {}), "a12uel5l");

    std::vector<unsigned char> key_bit_set(52, 0);
    key_bit_set.back() = 0x10;
    std::vector<unsigned char> padding_bit_set(52, 0);
    padding_bit_set.back() = 0x01;
    struct Case {
        const char *name;
        std::vector<unsigned char> values;
        size_t capacity;
        int result;
        size_t bytes;
    };
    const Case cases[] = {
        {"checksum alone", {}, 32, 1, 0},
        {"52 values: a key", key_bit_set, 32, 1, 32},
        {"non-zero padding bit", padding_bit_set, 32, 0, 0},
        {"51 values leave 7 bits", std::vector<unsigned char>(51, 0), 32, 0, 0},
        {"53 values give 33 bytes", std::vector<unsigned char>(53, 0), 32, 0, 0},
        {"53 values with room for 33", std::vector<unsigned char>(53, 0), 33, 1, 33},
        {"one value leaves 5 bits", {0}, 32, 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const Decoded decoded = decode(with_checksum("npub", c.values), "npub", c.capacity);
        EXPECT_EQ(decoded.result, c.result);
        EXPECT_EQ(decoded.bytes.size(), c.bytes);
    }
    const Decoded key = decode(with_checksum("npub", key_bit_set), "npub", 32);
    EXPECT_EQ(key.bytes.back(), 0x01);
}

TEST(Bech32DecodeTest, LongValidStringNeverWritesPastTheKey) {
    std::vector<unsigned char> values(1024);
    for (size_t i = 0; i < values.size(); ++i) {
        values[i] = static_cast<unsigned char>(i % 32);
    }
    for (const char *prefix : {"nsec", "npub"}) {
        SCOPED_TRACE(prefix);
        const std::string text = with_checksum(prefix, values);
        // The checksum is good: with room enough, the whole text decodes.
        EXPECT_EQ(decode(text, prefix, 1024).bytes.size(), 640U);

        std::array<unsigned char, 32 + 64> buffer{};
        buffer.fill(kGuard);
        size_t len = 0;
        EXPECT_EQ(bech32_decode(text, prefix, std::span(buffer).first(32), len), 0);
        const auto is_guard = [](unsigned char b) { return b == kGuard; };
        EXPECT_TRUE(std::all_of(buffer.begin() + 32, buffer.end(), is_guard));

        buffer.fill(kGuard);
        const int result = std::string_view(prefix) == "nsec"
                               ? nostr_decode_nsec(text.c_str(), buffer.data())
                               : nostr_decode_npub(text.c_str(), buffer.data());
        EXPECT_EQ(result, NOSTR_ERROR_INVALID_INPUT);
        EXPECT_TRUE(std::all_of(buffer.begin() + 32, buffer.end(), is_guard));
    }
}

// ---- Whole texts as BIP-173 reads them (the NIP-19 entities) -------------

struct ReadText {
    quorvel::Bech32Read result;
    std::string prefix;
    std::vector<unsigned char> bytes;
};

ReadText read_text(std::string_view text, size_t max_length) {
    ReadText read{};
    std::vector<unsigned char> bytes(text.size());
    std::string_view prefix;
    size_t len = 0;
    read.result = quorvel::bech32_decode_text(text, max_length, prefix, bytes, len);
    if (read.result == quorvel::Bech32Read::decoded) {
        read.prefix = std::string(prefix);
        read.bytes.assign(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(len));
    }
    return read;
}

// Every valid string reads, and every invalid one fails, the one whose checksum
// was taken over the upper-case prefix as a bad checksum.
TEST(Bech32TextTest, Bip173StringsWithTheir90CharacterLimit) {
    const auto root = load_json_vectors("bech32_bip173.json");
    const cJSON *item = nullptr;
    int valid = 0;
    cJSON_ArrayForEach(item, cJSON_GetObjectItemCaseSensitive(root.get(), "valid")) {
        const std::string text = json_string(item, "string");
        SCOPED_TRACE(text);
        const ReadText read = read_text(text, 90);
        EXPECT_EQ(read.result, quorvel::Bech32Read::decoded);
        EXPECT_EQ(read.prefix, json_string(item, "hrp"));
        EXPECT_EQ(to_hex(read.bytes), json_string(item, "data_bytes_8bit"));
        ++valid;
    }
    EXPECT_EQ(valid, 7);
    int invalid = 0;
    cJSON_ArrayForEach(item, cJSON_GetObjectItemCaseSensitive(root.get(), "invalid")) {
        const auto raw = from_hex(json_string(item, "string_hex"));
        const std::string text(raw.begin(), raw.end());
        const std::string reason = json_string(item, "reason");
        SCOPED_TRACE(reason + ": " + json_string(item, "string_hex"));
        const bool checksum = reason.find("checksum calculated") != std::string::npos;
        EXPECT_EQ(read_text(text, 90).result,
                  checksum ? quorvel::Bech32Read::bad_checksum : quorvel::Bech32Read::not_bech32);
        if (reason == "overall max length exceeded") {
            EXPECT_EQ(read_text(text, text.size()).result, quorvel::Bech32Read::decoded);
        }
        ++invalid;
    }
    EXPECT_EQ(invalid, 12);
}

TEST(Bech32TextTest, OneLetterCaseThroughout) {
    const std::string upper_npub = upper(kNpub);
    std::string mixed_prefix(kNpub);
    mixed_prefix[0] = 'N';
    std::string mixed_data(kNpub);
    mixed_data[7] = static_cast<char>(std::toupper(static_cast<unsigned char>(mixed_data[7])));
    ASSERT_NE(mixed_data, std::string(kNpub));

    const ReadText read = read_text(upper_npub, 90);
    EXPECT_EQ(read.result, quorvel::Bech32Read::decoded);
    EXPECT_EQ(read.prefix, "NPUB");
    EXPECT_EQ(to_hex(read.bytes), kNpubHex);
    EXPECT_EQ(read_text(mixed_prefix, 90).result, quorvel::Bech32Read::not_bech32);
    EXPECT_EQ(read_text(mixed_data, 90).result, quorvel::Bech32Read::not_bech32);
    EXPECT_EQ(read_text(kNpub, kNpub.size() - 1).result, quorvel::Bech32Read::not_bech32);
    EXPECT_EQ(read_text(replaced(kNpub, 62, kNpub[62] == 'q' ? 'p' : 'q'), 90).result,
              quorvel::Bech32Read::bad_checksum);
}

// The public check says only which of the three a text is, under any prefix, up to the entity
// texts' length.
TEST(Bech32TextTest, PublicCheckTellsABadChecksumApart) {
    // 4992 zero groups are 3120 whole bytes: with "n" the text is 5000 characters.
    const std::vector<unsigned char> zeros(4992, 0);
    const std::string bad_checksum = replaced(kNpub, 62, kNpub[62] == 'q' ? 'p' : 'q');
    const struct {
        std::string text;
        int status;
    } cases[] = {
        {std::string(kNpub), NOSTR_SUCCESS},
        {upper(kNpub), NOSTR_SUCCESS},
        {with_checksum("anything", {0, 1, 2, 3}), NOSTR_ERROR_INVALID_INPUT},
        {with_checksum("anything", {0, 1, 2, 0}), NOSTR_SUCCESS},
        {bad_checksum, NOSTR_ERROR_NIP19_CHECKSUM},
        {upper(bad_checksum), NOSTR_ERROR_NIP19_CHECKSUM},
        {replaced(kNpub, 0, 'N'), NOSTR_ERROR_INVALID_INPUT},
        {replaced(kNpub, 20, 'b'), NOSTR_ERROR_INVALID_INPUT},
        {std::string(kNpub.substr(0, 9)), NOSTR_ERROR_INVALID_INPUT},
        {std::string(kNpubHex), NOSTR_ERROR_INVALID_INPUT},
        {"", NOSTR_ERROR_INVALID_INPUT},
        {with_checksum("n", zeros), NOSTR_SUCCESS},
        {with_checksum("nn", zeros), NOSTR_ERROR_INVALID_INPUT},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text.substr(0, 70));
        EXPECT_EQ(nostr_bech32_check(c.text.c_str()), c.status);
    }
    EXPECT_EQ(nostr_bech32_check(nullptr), NOSTR_ERROR_INVALID_INPUT);
}

// The encoder writes the BIP-173 strings back from their bytes, wherever the
// bytes fill the same number of 5-bit groups.
TEST(Bech32TextTest, EncodesTheBip173StringsFromTheirBytes) {
    const auto root = load_json_vectors("bech32_bip173.json");
    const cJSON *item = nullptr;
    int written = 0;
    cJSON_ArrayForEach(item, cJSON_GetObjectItemCaseSensitive(root.get(), "valid")) {
        const std::string text = quorvel::test::lower(json_string(item, "string"));
        const std::string prefix = quorvel::test::lower(json_string(item, "hrp"));
        const auto bytes = from_hex(json_string(item, "data_bytes_8bit"));
        if (quorvel::bech32_text_length(prefix.size(), bytes.size()) != text.size()) {
            continue;
        }
        SCOPED_TRACE(text);
        std::vector<char> out(text.size() + 2, '#');
        quorvel::bech32_encode(prefix, bytes, out.data());
        EXPECT_EQ(std::string(out.data()), text);
        EXPECT_EQ(out.back(), '#');
        ++written;
    }
    EXPECT_GE(written, 5);
}

}  // namespace
