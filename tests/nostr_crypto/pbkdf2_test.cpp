// PBKDF2-HMAC-SHA512: published and generated vectors, the length and count
// rules, and the first block against the HMAC itself.
#include <gtest/gtest.h>
#include <quorvel.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "vectors.h"

namespace {

using quorvel::test::from_hex;
using quorvel::test::json_string;
using quorvel::test::load_json_vectors;
using quorvel::test::to_hex;

using Bytes = std::vector<unsigned char>;

// SHA-512 gives 64 bytes, so PBKDF2 output here comes in 64-byte blocks; the tests below treat any
// other output length as an error.
constexpr std::size_t kBlock = 64;

// cJSON gives NaN for a missing or non-numeric field, so a vector must carry the field as a number
// before the result is cast to int.
double number(const cJSON *item, const char *name) {
    return cJSON_GetNumberValue(cJSON_GetObjectItemCaseSensitive(item, name));
}

// One byte longer, so empty inputs still come through non-null pointers.
Bytes input_bytes(const cJSON *item, const char *name) {
    Bytes bytes = from_hex(json_string(item, name));
    // Callers pass size() - 1 to drop this byte again: an empty salt becomes a vector of size 1
    // with a length of 0.
    bytes.push_back(0);
    return bytes;
}

TEST(Pbkdf2Test, PublishedAndGeneratedVectors) {
    const quorvel::CjsonPtr root = load_json_vectors("pbkdf2_hmac_sha512.json");
    int checked = 0;
    for (const char *group : {"published", "generated"}) {
        const cJSON *item = nullptr;
        cJSON_ArrayForEach(item, cJSON_GetObjectItemCaseSensitive(root.get(), group)) {
            SCOPED_TRACE(json_string(item, "name"));
            // Vectors marked slow are skipped before the counter, so they are not part of the 16
            // expected at the end.
            if (cJSON_IsTrue(cJSON_GetObjectItemCaseSensitive(item, "slow"))) {
                continue;
            }
            // A published length that is not whole blocks is compared through the rounded-up value.
            const std::string dk = json_string(item, "dk");
            // An empty string here selects dk itself as the expected output.
            const std::string full_blocks = json_string(item, "dk_full_blocks_generated");
            const std::string expected = full_blocks.empty() ? dk : full_blocks;
            // Ties the rounded-up value to the published one: the published digits must be its
            // prefix, or the comparison would prove nothing about them.
            ASSERT_EQ(expected.substr(0, dk.size()), dk);
            // Both sides are hex, two digits a byte, so one block is 128 digits. A 20-byte dk (40
            // digits) therefore needs a 128-digit full-block value.
            ASSERT_EQ(expected.size() % (2 * kBlock), 0U);

            const Bytes password = input_bytes(item, "password");
            const Bytes salt = input_bytes(item, "salt");
            Bytes out(expected.size() / 2);
            ASSERT_EQ(nostr_pbkdf2_hmac_sha512(
                          password.data(), password.size() - 1, salt.data(), salt.size() - 1,
                          static_cast<int>(number(item, "iterations")), out.data(), out.size()),
                      0);
            EXPECT_EQ(to_hex(out), expected);
            ++checked;
        }
    }
    // cJSON_ArrayForEach runs zero times over a missing group, so without this count an empty or
    // renamed group would pass unnoticed.
    EXPECT_EQ(checked, 16);
}

// With a single iteration there is nothing to XOR in, so output block i is just HMAC(password,
// salt || i). Two blocks are asked for, to check that the index advances.
TEST(Pbkdf2Test, OneIterationIsTheHmacOfSaltAndBlockIndex) {
    const Bytes password = from_hex("70617373776f7264");
    Bytes salt_block = from_hex("73616c74");
    const std::size_t salt_len = salt_block.size();
    Bytes out(2 * kBlock);
    ASSERT_EQ(nostr_pbkdf2_hmac_sha512(password.data(), password.size(), salt_block.data(),
                                       salt_len, 1, out.data(), out.size()),
              0);
    for (unsigned char index = 1; index <= 2; ++index) {
        SCOPED_TRACE(index);
        // Cuts off the index appended in the previous round; otherwise the second HMAC would run
        // over salt, 1 and 2 together.
        salt_block.resize(salt_len);
        // The index is four bytes, big-endian and counted from 1: 00 00 00 01, then 00 00 00 02.
        salt_block.insert(salt_block.end(), {0, 0, 0, index});
        std::array<unsigned char, kBlock> u1{};
        ASSERT_EQ(nostr_hmac_sha512(password.data(), password.size(), salt_block.data(),
                                    salt_block.size(), u1.data()),
                  0);
        // Index 1 covers output bytes 0 to 63, index 2 bytes 64 to 127.
        EXPECT_EQ(to_hex({out.data() + (index - 1) * kBlock, kBlock}), to_hex(u1));
    }
}

TEST(Pbkdf2Test, OutputAtAnyAlignmentIsTheSame) {
    const Bytes password = from_hex("70617373776f7264");
    const Bytes salt = from_hex("73616c74");
    Bytes aligned(kBlock);
    ASSERT_EQ(nostr_pbkdf2_hmac_sha512(password.data(), password.size(), salt.data(), salt.size(),
                                       3, aligned.data(), aligned.size()),
              0);
    // Offsets 1 to 7 shift the output through the other positions within an 8-byte word. The
    // buffer grows by the same offset, so the output ends exactly at its end.
    for (std::size_t offset = 1; offset < 8; ++offset) {
        SCOPED_TRACE(offset);
        Bytes buffer(kBlock + offset);
        ASSERT_EQ(nostr_pbkdf2_hmac_sha512(password.data(), password.size(), salt.data(),
                                           salt.size(), 3, buffer.data() + offset, kBlock),
                  0);
        EXPECT_EQ(Bytes(buffer.begin() + static_cast<std::ptrdiff_t>(offset), buffer.end()),
                  aligned);
    }
}

// Each row breaks one rule and keeps the other arguments valid, so a failure can be traced to that
// rule. Password and salt lengths are 0 throughout, which shows that a null pointer is refused
// even when no byte would be read from it.
TEST(Pbkdf2Test, BadArgumentsFailWithoutWriting) {
    const unsigned char byte = 0x70;
    struct Case {
        const char *what;
        const unsigned char *password;
        const unsigned char *salt;
        int iterations;
        // False passes a null output pointer instead of the buffer.
        bool output;
        std::size_t output_len;
    };
    // 64 << 32 bytes would need a 33-bit block index; the buffer is never that large.
    const std::size_t too_many_blocks = static_cast<std::size_t>(kBlock) << 32;
    const Case cases[] = {
        {"output length 0", &byte, &byte, 1, true, 0},
        {"output length 63", &byte, &byte, 1, true, 63},
        {"output length 65", &byte, &byte, 1, true, 65},
        {"block index past 32 bits", &byte, &byte, 1, true, too_many_blocks},
        {"zero iterations", &byte, &byte, 0, true, kBlock},
        {"negative iterations", &byte, &byte, -1, true, kBlock},
        {"null password", nullptr, &byte, 1, true, kBlock},
        {"null salt", &byte, nullptr, 1, true, kBlock},
        {"null output", &byte, &byte, 1, false, kBlock},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // The fill pattern reveals any write. For the oversized length the buffer holds only 128
        // bytes, so the call has to reject the length before it produces output.
        Bytes out(2 * kBlock, 0xee);
        EXPECT_EQ(nostr_pbkdf2_hmac_sha512(c.password, 0, c.salt, 0, c.iterations,
                                           c.output ? out.data() : nullptr, c.output_len),
                  -1);
        EXPECT_EQ(out, Bytes(2 * kBlock, 0xee));
    }
}

}  // namespace
