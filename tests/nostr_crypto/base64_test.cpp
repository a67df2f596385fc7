// base64: RFC 4648 vectors, the output-size rule, the decoder's lenient and
// strict cases; and memory_clear.
#include <gtest/gtest.h>
#include <quorvel.h>

#include <array>
#include <cstddef>
#include <cstring>
#include <string>
#include <vector>

#include "nostr_crypto/base64.h"
#include "nostr_crypto/memory_clear.h"
#include "vectors.h"

namespace {

using quorvel::test::from_hex;
using quorvel::test::json_string;
using quorvel::test::load_json_vectors;
using quorvel::test::to_hex;
using Bytes = std::vector<unsigned char>;

// The decoder's output, sized as its callers size it.
Bytes decode(const std::string &text, std::size_t &result) {
    Bytes out(3 * ((text.size() + 3) / 4) + 1, 0xee);
    result = base64_decode(text.c_str(), out.data());
    return out;
}

TEST(Base64, Rfc4648VectorsBothWays) {
    const quorvel::CjsonPtr root = load_json_vectors("base64_rfc4648.json");
    const cJSON *item = nullptr;
    int count = 0;
    cJSON_ArrayForEach(item, cJSON_GetObjectItemCaseSensitive(root.get(), "cases")) {
        ++count;
        Bytes data = from_hex(json_string(item, "input"));
        const std::size_t size = data.size();
        data.push_back(0);  // so that the empty input still has an address
        const std::string encoded = json_string(item, "encoded");
        SCOPED_TRACE("\"" + encoded + "\"");

        // Exactly the characters and the NUL fit; one byte less is refused untouched.
        std::vector<char> out(encoded.size() + 1, '#');
        EXPECT_EQ(base64_encode(data.data(), size, out.data(), out.size()), encoded.size());
        EXPECT_STREQ(out.data(), encoded.c_str());
        if (!encoded.empty()) {
            std::vector<char> short_out(encoded.size(), '#');
            EXPECT_EQ(base64_encode(data.data(), size, short_out.data(), short_out.size()), 0U);
            EXPECT_EQ(std::string(short_out.begin(), short_out.end()),
                      std::string(encoded.size(), '#'));
        }

        std::size_t decoded_size = 0;
        const Bytes decoded = decode(encoded, decoded_size);
        EXPECT_EQ(to_hex(std::span(decoded).first(decoded_size)),
                  to_hex(std::span(data).first(size)));
    }
    EXPECT_EQ(count, 7);
}

TEST(Base64, EncodeNeedsRoomForTheTerminator) {
    const unsigned char abc[] = {'A', 'B', 'C'};
    std::array<char, 5> out;
    out.fill('#');
    EXPECT_EQ(base64_encode(abc, sizeof abc, out.data(), 4), 0U);
    EXPECT_EQ(std::string(out.data(), out.size()), "#####");
    EXPECT_EQ(base64_encode(abc, sizeof abc, out.data(), out.size()), 4U);
    EXPECT_STREQ(out.data(), "QUJD");

    // Empty data gives the empty text and, like a failure, the count 0.
    out.fill('#');
    EXPECT_EQ(base64_encode(abc, 0, out.data(), 1), 0U);
    EXPECT_EQ(out[0], '\0');
    EXPECT_EQ(base64_encode(abc, 0, out.data(), 0), 0U);
}

TEST(Base64, EncodeRejectsNullPointers) {
    const unsigned char byte = 'A';
    std::array<char, 8> out{};
    EXPECT_EQ(base64_encode(nullptr, 1, out.data(), out.size()), 0U);
    EXPECT_EQ(base64_encode(&byte, 1, nullptr, out.size()), 0U);
}

TEST(Base64, DecoderAcceptsAndRefuses) {
    struct DecodeCase {
        const char *text;
        const char *bytes_hex;  // expected output; "" for a result of 0
    };
    const DecodeCase cases[] = {
        {"QUJD", "414243"},
        {"QUI", "4142"},  // missing padding
        {"QUI=", "4142"},
        {"QQ", "41"},
        {"QQ==", "41"},
        {"QR==", "41"},            // left-over bits are ignored
        {"QQ=B", "4101"},          // third and fourth character count on their own
        {"QQ==QUJD", "41414243"},  // a padded group may be followed by more
        {"QUJDRA", "41424344"},
        {"", ""},
        {"Q", ""},  // the second character is the terminator
        {"QUJDR", ""},
        {"QU!D", ""},
        {"!UJD", ""},
        {"=QUJ", ""},
        {"Q=JD", ""},
        {"QUJD ", ""},  // whitespace is not skipped
        {"QU\nJD", ""},
        {"QUJD\xc3\xa9", ""},
        {"Zm9v-_8=", ""},  // URL-safe alphabet
    };
    for (const DecodeCase &c : cases) {
        SCOPED_TRACE(std::string("\"") + c.text + "\"");
        std::size_t result = 0;
        const Bytes out = decode(c.text, result);
        EXPECT_EQ(result, std::strlen(c.bytes_hex) / 2);
        EXPECT_EQ(to_hex(std::span(out).first(result)), c.bytes_hex);
        if (result != 0) {
            EXPECT_EQ(out[result], 0xee) << "nothing written past the result";
        }
    }
}

TEST(Base64, DecodeRejectsNullPointers) {
    unsigned char out[4];
    EXPECT_EQ(base64_decode(nullptr, out), 0U);
    EXPECT_EQ(base64_decode("QUJD", nullptr), 0U);
}

TEST(MemoryClear, ZeroesExactlyTheGivenBytes) {
    std::array<unsigned char, 8> bytes;
    bytes.fill(0x5a);
    memory_clear(bytes.data() + 2, 4);
    EXPECT_EQ(to_hex(bytes), "5a5a000000005a5a");
    memory_clear(bytes.data(), 0);
    memory_clear(nullptr, 4);
    EXPECT_EQ(to_hex(bytes), "5a5a000000005a5a");
}

}  // namespace
