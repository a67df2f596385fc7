/*
 * Checks the internal count of leading zero bits in a 32-byte id, against the NIP-13 examples and
 * then with the first set bit at each of the 256 positions.
 */
#include "core/leading_zeros.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>

#include "vectors.h"

namespace {

using quorvel::count_leading_zero_bits;
using quorvel::test::from_hex;

int count(std::string_view hex) {
    const std::vector<unsigned char> bytes = from_hex(hex);
    std::array<unsigned char, 32> id{};
    // Copies 32 bytes whatever was parsed, so the hex text must have at least 64 digits.
    std::memcpy(id.data(), bytes.data(), id.size());
    return count_leading_zero_bits(id);
}

TEST(LeadingZeroBits, PublishedExamples) {
    const quorvel::CjsonPtr vectors = quorvel::test::load_json_vectors("nip13_pow.json");
    const cJSON *cases = cJSON_GetObjectItem(vectors.get(), "difficulty_examples");
    // An empty or missing list would let the loop pass without comparing anything.
    ASSERT_GT(cJSON_GetArraySize(cases), 0);
    const cJSON *item = nullptr;
    cJSON_ArrayForEach(item, cases) {
        const std::string id = quorvel::test::json_string(item, "id");
        EXPECT_EQ(count(id), cJSON_GetObjectItem(item, "leading_zero_bits")->valueint) << id;
    }
}

TEST(LeadingZeroBits, EveryBitPosition) {
    for (int bit = 0; bit < 256; ++bit) {
        std::array<unsigned char, 32> id{};
        // Bits count from the top of the first byte. Bit 10 sets 0x80 >> 2 = 0x20 in byte 1,
        // behind 8 + 2 zero bits, so the count must be 10.
        id[static_cast<std::size_t>(bit / 8)] = static_cast<unsigned char>(0x80u >> (bit % 8));
        id[31] |= 1;  // lower bits must not matter
        EXPECT_EQ(count_leading_zero_bits(id), bit);
    }
    std::array<unsigned char, 32> zero{};
    EXPECT_EQ(count_leading_zero_bits(zero), 256);
}

}  // namespace
