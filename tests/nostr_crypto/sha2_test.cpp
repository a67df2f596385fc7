// SHA-256 and SHA-512 against the published vectors, from any buffer placement.
#include <gtest/gtest.h>
#include <quorvel.h>

#include <algorithm>
#include <cstddef>
#include <ostream>
#include <span>
#include <string>
#include <vector>

#include "vectors.h"

namespace {

using quorvel::test::DigestCase;
using quorvel::test::to_hex;

using HashFunction = int (*)(const unsigned char *, size_t, unsigned char *);

// digest_size sizes the output buffers in these tests, so it must equal what hash writes: 32 bytes
// for SHA-256, 64 for SHA-512. A smaller value would let the hash write past the end of a vector.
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

// The message sits `offset` bytes into a larger buffer, so even an empty
// message is passed through a non-null pointer.
std::string hash_at_offset(const HashUnderTest &h, std::span<const unsigned char> message,
                           std::size_t offset) {
    // The extra byte keeps the vector non-empty for an empty message at offset 0, where data()
    // could otherwise be null, and null data is an error even at length 0. A 3-byte message at
    // offset 1 gets 5 bytes and occupies indexes 1 to 3.
    std::vector<unsigned char> storage(offset + message.size() + 1);
    std::copy(message.begin(), message.end(), storage.data() + offset);
    std::vector<unsigned char> digest(h.digest_size);
    EXPECT_EQ(h.hash(storage.data() + offset, message.size(), digest.data()), 0);
    return to_hex(digest);
}

// Message and digest share the start of one buffer, so the result is right only if the hash has
// finished with its input before the digest overwrites it.
std::string hash_in_place(const HashUnderTest &h, std::span<const unsigned char> message) {
    // Both uses must fit: a 3-byte message under SHA-512 needs 64 bytes, a 200-byte message needs
    // 200.
    std::vector<unsigned char> buffer(std::max(message.size(), h.digest_size));
    std::copy(message.begin(), message.end(), buffer.data());
    EXPECT_EQ(h.hash(buffer.data(), message.size(), buffer.data()), 0);
    // After a long message the buffer still holds message bytes behind the digest, so only the
    // front is converted.
    return to_hex(std::span(buffer).first(h.digest_size));
}

class Sha2Test : public ::testing::TestWithParam<HashUnderTest> {
  protected:
    void SetUp() override { cases_ = quorvel::test::load_digest_cases(GetParam().vector_file); }
    std::vector<DigestCase> cases_;
};

TEST_P(Sha2Test, EveryVectorFromAlignedMisalignedAndAliasedBuffers) {
    // With no cases the loop would pass without checking anything.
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
    // Must be fatal, because empty is dereferenced below.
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
        // The 0xee fill makes any write to the digest visible, including one that only clears it.
        std::vector<unsigned char> out(h.digest_size, 0xee);
        EXPECT_EQ(h.hash(c.data, c.len, c.output ? out.data() : nullptr), -1);
        EXPECT_EQ(out, std::vector<unsigned char>(h.digest_size, 0xee));
    }
}

// The last argument names each instance sha256 or sha512; gtest needs these names to be unique and
// free of punctuation.
INSTANTIATE_TEST_SUITE_P(Hashes, Sha2Test,
                         ::testing::Values(HashUnderTest{"sha256", "sha256.json", nostr_sha256, 32},
                                           HashUnderTest{"sha512", "sha512.json", nostr_sha512,
                                                         64}),
                         [](const auto &test_info) { return std::string(test_info.param.name); });

}  // namespace
