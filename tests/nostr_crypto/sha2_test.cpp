// SHA-256 and SHA-512 against the published vectors, from any buffer placement.
#include <gtest/gtest.h>
#include <quorvel.h>

#include <algorithm>
#include <array>
#include <cstddef>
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

using HashFunction = int (*)(const unsigned char *, size_t, unsigned char *);

struct HashUnderTest {
    const char *name;
    const char *vector_file;
    HashFunction hash;
    std::size_t digest_size;
};

// Names the parameter in failure messages instead of dumping its bytes.
void PrintTo(const HashUnderTest &param, std::ostream *os) {
    *os << param.name;
}

struct DigestCase {
    std::string label;
    std::vector<unsigned char> message;
    std::string digest;
};

constexpr std::array kGroups = {"fips180_examples", "nist_cavp_shortmsg",
                                "nist_additional_examples", "padding_boundaries"};

std::vector<unsigned char> case_message(const cJSON *item) {
    const cJSON *count = cJSON_GetObjectItemCaseSensitive(item, "repeat_count");
    if (!cJSON_IsNumber(count)) {
        return from_hex(json_string(item, "msg"));
    }
    const std::vector<unsigned char> byte = from_hex(json_string(item, "repeat_byte"));
    EXPECT_EQ(byte.size(), 1u);
    return std::vector<unsigned char>(static_cast<std::size_t>(count->valuedouble), byte.at(0));
}

// A stated length beside the message guards the loader (hex and repeat forms alike).
void expect_stated_length(const cJSON *item, std::size_t message_size) {
    const cJSON *bits = cJSON_GetObjectItemCaseSensitive(item, "len_bits");
    if (cJSON_IsNumber(bits)) {
        EXPECT_EQ(message_size * 8, static_cast<std::size_t>(bits->valuedouble));
    }
    const cJSON *bytes = cJSON_GetObjectItemCaseSensitive(item, "len_bytes");
    if (cJSON_IsNumber(bytes)) {
        EXPECT_EQ(message_size, static_cast<std::size_t>(bytes->valuedouble));
    }
}

std::vector<DigestCase> load_cases(const char *file) {
    const quorvel::CjsonPtr root = load_json_vectors(file);
    std::vector<DigestCase> cases;
    for (const char *group : kGroups) {
        const cJSON *items = cJSON_GetObjectItemCaseSensitive(root.get(), group);
        EXPECT_GT(cJSON_GetArraySize(items), 0) << file << ": " << group;
        int index = 0;
        const cJSON *item = nullptr;
        cJSON_ArrayForEach(item, items) {
            DigestCase c{std::string(group) + "[" + std::to_string(index++) + "] " +
                             json_string(item, "name"),
                         case_message(item), json_string(item, "digest")};
            expect_stated_length(item, c.message.size());
            cases.push_back(std::move(c));
        }
    }
    return cases;
}

// The message sits `offset` bytes into a larger buffer, so even an empty
// message is passed through a non-null pointer.
std::string hash_at_offset(const HashUnderTest &h, std::span<const unsigned char> message,
                           std::size_t offset) {
    std::vector<unsigned char> storage(offset + message.size() + 1);
    std::copy(message.begin(), message.end(), storage.data() + offset);
    std::vector<unsigned char> digest(h.digest_size);
    EXPECT_EQ(h.hash(storage.data() + offset, message.size(), digest.data()), 0);
    return to_hex(digest);
}

std::string hash_in_place(const HashUnderTest &h, std::span<const unsigned char> message) {
    std::vector<unsigned char> buffer(std::max(message.size(), h.digest_size));
    std::copy(message.begin(), message.end(), buffer.data());
    EXPECT_EQ(h.hash(buffer.data(), message.size(), buffer.data()), 0);
    return to_hex(std::span(buffer).first(h.digest_size));
}

class Sha2Test : public ::testing::TestWithParam<HashUnderTest> {
  protected:
    void SetUp() override { cases_ = load_cases(GetParam().vector_file); }
    std::vector<DigestCase> cases_;
};

TEST_P(Sha2Test, EveryVectorFromAlignedMisalignedAndAliasedBuffers) {
    ASSERT_FALSE(cases_.empty());
    for (const DigestCase &c : cases_) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(hash_at_offset(GetParam(), c.message, 0), c.digest);
        EXPECT_EQ(hash_at_offset(GetParam(), c.message, 1), c.digest);
        EXPECT_EQ(hash_in_place(GetParam(), c.message), c.digest);
    }
}

TEST_P(Sha2Test, EmptyMessageThroughNonNullPointer) {
    const auto empty = std::find_if(cases_.begin(), cases_.end(),
                                    [](const DigestCase &c) { return c.message.empty(); });
    ASSERT_NE(empty, cases_.end());
    const unsigned char byte = 0x5a;
    std::vector<unsigned char> digest(GetParam().digest_size);
    ASSERT_EQ(GetParam().hash(&byte, 0, digest.data()), 0);
    EXPECT_EQ(to_hex(digest), empty->digest);
}

TEST_P(Sha2Test, NullPointersFailWithoutWriting) {
    const HashUnderTest &h = GetParam();
    const unsigned char byte = 0x5a;
    struct NullCase {
        const char *what;
        const unsigned char *data;
        size_t len;
        bool output;
    };
    const NullCase null_cases[] = {
        {"null data, length 0", nullptr, 0, true},
        {"null data, length 1", nullptr, 1, true},
        {"null output", &byte, 1, false},
    };
    for (const NullCase &c : null_cases) {
        SCOPED_TRACE(c.what);
        std::vector<unsigned char> out(h.digest_size, 0xee);
        EXPECT_EQ(h.hash(c.data, c.len, c.output ? out.data() : nullptr), -1);
        EXPECT_EQ(out, std::vector<unsigned char>(h.digest_size, 0xee));
    }
}

INSTANTIATE_TEST_SUITE_P(Hashes, Sha2Test,
                         ::testing::Values(HashUnderTest{"sha256", "sha256.json", nostr_sha256, 32},
                                           HashUnderTest{"sha512", "sha512.json", nostr_sha512,
                                                         64}),
                         [](const auto &test_info) { return std::string(test_info.param.name); });

}  // namespace
