// HMAC-SHA256 and HMAC-SHA512: RFC 4231, the key-block boundary, buffer overlap.
#include <gtest/gtest.h>
#include <quorvel.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <ostream>
#include <span>
#include <string>
#include <vector>

#include "vectors.h"

namespace {

using quorvel::test::from_hex;
using quorvel::test::json_string;
using quorvel::test::load_json_vectors;
using quorvel::test::to_hex;

using Bytes = std::vector<unsigned char>;
using HashFunction = int (*)(const unsigned char *, size_t, unsigned char *);
using HmacFunction = int (*)(const unsigned char *, size_t, const unsigned char *, size_t,
                             unsigned char *);

// One row per hash. The tests take every length from block_size and digest_size, so the same
// bodies serve SHA-256 (64 and 32 bytes) and SHA-512 (128 and 64 bytes).
struct HmacUnderTest {
    const char *name;
    HmacFunction hmac;
    HashFunction hash;
    std::size_t block_size;
    std::size_t digest_size;
    // Names of JSON fields in a vector, not values. The first holds the published MAC, which may
    // be shortened; the second is read only when the vector carries a numeric truncate_bits.
    const char *published_field;
    const char *full_generated_field;
};

// Names the parameter in failure messages instead of dumping its bytes.
void PrintTo(const HmacUnderTest &param, std::ostream *os) {
    *os << param.name;
}

// Inputs are copied into buffers one byte longer, so an empty key or message
// still arrives through a non-null pointer.
Bytes padded_copy(std::span<const unsigned char> bytes, std::size_t min_size = 0) {
    // min_size makes room for a digest when the buffer is also the output: a 4-byte key with
    // min_size 32 gets 32 bytes, while a 131-byte key gets 132. The bytes after the copied input
    // are zero, and callers must pass the original length, not the size of this buffer.
    Bytes copy(std::max(bytes.size() + 1, min_size));
    std::copy(bytes.begin(), bytes.end(), copy.data());
    return copy;
}

Bytes digest_of(const HmacUnderTest &h, std::span<const unsigned char> message) {
    const Bytes input = padded_copy(message);
    Bytes digest(h.digest_size);
    EXPECT_EQ(h.hash(input.data(), message.size(), digest.data()), 0);
    return digest;
}

Bytes hmac_of(const HmacUnderTest &h, std::span<const unsigned char> key,
              std::span<const unsigned char> data) {
    const Bytes key_copy = padded_copy(key);
    const Bytes data_copy = padded_copy(data);
    Bytes mac(h.digest_size);
    EXPECT_EQ(h.hmac(key_copy.data(), key.size(), data_copy.data(), data.size(), mac.data()), 0);
    return mac;
}

// RFC 2104 written out over the plain hash, as an independent reference.
Bytes hmac_by_hand(const HmacUnderTest &h, std::span<const unsigned char> key,
                   std::span<const unsigned char> data) {
    // Only a key strictly longer than the block is hashed; one of exactly block_size bytes is kept
    // as it is. For SHA-256 a 133-byte key becomes 32 digest bytes, and the resize then adds 32
    // zeros to fill the 64-byte block.
    Bytes k0 = key.size() > h.block_size ? digest_of(h, key) : Bytes(key.begin(), key.end());
    k0.resize(h.block_size, 0);
    Bytes inner = k0;
    for (unsigned char &b : inner) {
        b ^= 0x36;
    }
    inner.insert(inner.end(), data.begin(), data.end());
    const Bytes inner_digest = digest_of(h, inner);
    // The outer block starts again from k0, not from inner, which by now holds the 0x36 mask and
    // the message.
    Bytes outer = k0;
    for (unsigned char &b : outer) {
        b ^= 0x5c;
    }
    outer.insert(outer.end(), inner_digest.begin(), inner_digest.end());
    return digest_of(h, outer);
}

// Byte i is seed + 31 * i modulo 256, so seed 0x11 gives 0x11, 0x30, 0x4f. Two patterns with the
// same seed agree over the shorter length, which the block-boundary test relies on.
Bytes patterned(std::size_t size, unsigned char seed) {
    Bytes bytes(size);
    for (std::size_t i = 0; i < size; ++i) {
        bytes[i] = static_cast<unsigned char>(seed + 31 * i);
    }
    return bytes;
}

class HmacTest : public ::testing::TestWithParam<HmacUnderTest> {};

TEST_P(HmacTest, Rfc4231CasesWithSeparateAndOverlappingBuffers) {
    const HmacUnderTest &h = GetParam();
    const quorvel::CjsonPtr root = load_json_vectors("hmac_sha2_rfc4231.json");
    const cJSON *cases = cJSON_GetObjectItemCaseSensitive(root.get(), "cases");
    // An absent or empty array has size 0 in cJSON, and the loop below would then pass without
    // checking anything.
    ASSERT_GT(cJSON_GetArraySize(cases), 0);
    const cJSON *item = nullptr;
    cJSON_ArrayForEach(item, cases) {
        SCOPED_TRACE(json_string(item, "name"));
        const Bytes key = from_hex(json_string(item, "key"));
        const Bytes data = from_hex(json_string(item, "data"));
        EXPECT_EQ(key.size(), static_cast<std::size_t>(cJSON_GetNumberValue(
                                  cJSON_GetObjectItemCaseSensitive(item, "key_len"))));

        // A truncated published value is checked as a prefix; the full one is then the generated.
        const std::string published = json_string(item, h.published_field);
        const cJSON *truncate_bits = cJSON_GetObjectItemCaseSensitive(item, "truncate_bits");
        const std::string full =
            cJSON_IsNumber(truncate_bits) ? json_string(item, h.full_generated_field) : published;
        // Two hex digits per byte, so 64 for SHA-256. The next assertion ties the generated value
        // to the published one: a MAC cut to 128 bits must equal the first 32 digits.
        ASSERT_EQ(full.size(), 2 * h.digest_size);
        ASSERT_EQ(full.substr(0, published.size()), published);

        EXPECT_EQ(to_hex(hmac_of(h, key, data)), full);

        // The key doubles as the output, so the implementation must finish reading it before it
        // writes the MAC. Only first(digest_size) is compared, because a long key leaves a buffer
        // larger than the digest.
        Bytes key_then_mac = padded_copy(key, h.digest_size);
        ASSERT_EQ(
            h.hmac(key_then_mac.data(), key.size(), data.data(), data.size(), key_then_mac.data()),
            0);
        EXPECT_EQ(to_hex(std::span(key_then_mac).first(h.digest_size)), full) << "output = key";

        Bytes data_then_mac = padded_copy(data, h.digest_size);
        ASSERT_EQ(
            h.hmac(key.data(), key.size(), data_then_mac.data(), data.size(), data_then_mac.data()),
            0);
        EXPECT_EQ(to_hex(std::span(data_then_mac).first(h.digest_size)), full) << "output = data";
    }
}

TEST_P(HmacTest, KeyAndDataLengthsAroundTheBlockSize) {
    const HmacUnderTest &h = GetParam();
    const std::size_t b = h.block_size;
    struct Lengths {
        std::size_t key;
        std::size_t data;
    };
    // With b = 64 the last pair is a 133-byte key and 67 bytes of data, so both span more than one
    // block. The keys of b - 1, b and b + 1 bytes surround the point where hashing the key begins.
    const Lengths lengths[] = {
        {0, 0},     {0, 9}, {1, 0},     {h.digest_size, 9},
        {b - 1, 9}, {b, 9}, {b + 1, 9}, {2 * b + 5, b + 3},
    };
    for (const Lengths &len : lengths) {
        SCOPED_TRACE("key " + std::to_string(len.key) + ", data " + std::to_string(len.data));
        const Bytes key = patterned(len.key, 0x11);
        const Bytes data = patterned(len.data, 0x70);
        EXPECT_EQ(to_hex(hmac_of(h, key, data)), to_hex(hmac_by_hand(h, key, data)));
    }
}

TEST_P(HmacTest, OnlyKeysLongerThanTheBlockAreReplacedByTheirDigest) {
    const HmacUnderTest &h = GetParam();
    const Bytes data = patterned(40, 0x03);
    const Bytes block_key = patterned(h.block_size, 0x42);
    const Bytes long_key = patterned(h.block_size + 1, 0x42);
    EXPECT_EQ(hmac_of(h, long_key, data), hmac_of(h, digest_of(h, long_key), data));
    // A key of exactly one block must not be hashed first. This line fails if the implementation
    // compares with >= instead of >, which the equality above would not notice.
    EXPECT_NE(hmac_of(h, block_key, data), hmac_of(h, digest_of(h, block_key), data));
}

TEST_P(HmacTest, NullPointersFailWithoutWriting) {
    const HmacUnderTest &h = GetParam();
    const unsigned char byte = 0x5a;
    struct NullCase {
        const char *what;
        const unsigned char *key;
        size_t key_len;
        const unsigned char *data;
        size_t data_len;
        bool output;
    };
    // A null pointer is refused even with length 0, so it does not stand for an empty input. That
    // is why the other tests pass empty inputs through padded_copy.
    const NullCase null_cases[] = {
        {"null key, length 0", nullptr, 0, &byte, 1, true},
        {"null key, length 1", nullptr, 1, &byte, 1, true},
        {"null data, length 0", &byte, 1, nullptr, 0, true},
        {"null data, length 1", &byte, 1, nullptr, 1, true},
        {"null output", &byte, 1, &byte, 1, false},
    };
    for (const NullCase &c : null_cases) {
        SCOPED_TRACE(c.what);
        // The fill byte makes a write visible after a failure. For the null output case out is
        // never handed over, so there only the status matters.
        Bytes out(h.digest_size, 0xee);
        EXPECT_EQ(h.hmac(c.key, c.key_len, c.data, c.data_len, c.output ? out.data() : nullptr),
                  -1);
        EXPECT_EQ(out, Bytes(h.digest_size, 0xee));
    }
}

// No buffer is that long: the length must fail, not be read past the byte given.
TEST_P(HmacTest, DataLongerThanAnyBufferFails) {
    const HmacUnderTest &h = GetParam();
    const unsigned char byte = 0x5a;
    Bytes out(h.digest_size, 0xee);
    EXPECT_EQ(h.hmac(&byte, 1, &byte, SIZE_MAX, out.data()), -1);
    EXPECT_EQ(out, Bytes(h.digest_size, 0xee));
}

// The lambda turns name into the test suffix, as in
// Hashes/HmacTest.NullPointersFailWithoutWriting/sha256. GoogleTest needs these suffixes to be
// unique and made of letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Hashes, HmacTest,
    ::testing::Values(HmacUnderTest{"sha256", nostr_hmac_sha256, nostr_sha256, 64, 32,
                                    "hmac_sha256", "full_hmac_sha256_generated"},
                      HmacUnderTest{"sha512", nostr_hmac_sha512, nostr_sha512, 128, 64,
                                    "hmac_sha512", "full_hmac_sha512_generated"}),
    [](const auto &test_info) { return std::string(test_info.param.name); });

}  // namespace
