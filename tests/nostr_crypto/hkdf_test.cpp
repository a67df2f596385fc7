// HKDF-SHA256: RFC 5869 cases, the salt and info defaults, the output length limits.
#include <gtest/gtest.h>
#include <quorvel.h>

#include <array>
#include <cstddef>
#include <string>
#include <vector>

#include "vectors.h"

namespace {

using quorvel::test::from_hex;
using quorvel::test::json_string;
using quorvel::test::load_json_vectors;
using quorvel::test::to_hex;

using Bytes = std::vector<unsigned char>;

// Checks nostr_hkdf and its two halves, nostr_hkdf_extract and nostr_hkdf_expand, against the same
// published output, so the single call and the two steps have to agree. Where no published value
// is at hand, the expected bytes are built from nostr_hmac_sha256: one call with a zero key for
// the default salt, and the loop in expand_by_hand for the longest output. The remaining tests
// tell inputs that have a default, such as a null salt or info, from those that make the call
// fail.
constexpr std::size_t kHashLen = 32;
// RFC 5869 numbers the blocks with one byte that starts at 1, so 255 blocks of 32 bytes, 8160 in
// all, are the most one expansion can give.
constexpr std::size_t kMaxOutput = 255 * kHashLen;

// Copies one byte longer, so an empty salt or info still has a non-null pointer.
Bytes with_spare_byte(const Bytes &bytes) {
    Bytes copy(bytes);
    copy.push_back(0);
    return copy;
}

TEST(HkdfTest, Rfc5869Cases) {
    const quorvel::CjsonPtr root = load_json_vectors("hkdf_sha256_rfc5869.json");
    const cJSON *cases = cJSON_GetObjectItemCaseSensitive(root.get(), "cases");
    ASSERT_EQ(cJSON_GetArraySize(cases), 3);
    const cJSON *item = nullptr;
    cJSON_ArrayForEach(item, cases) {
        SCOPED_TRACE(json_string(item, "name"));
        const Bytes ikm = from_hex(json_string(item, "ikm"));
        const Bytes salt = with_spare_byte(from_hex(json_string(item, "salt")));
        const Bytes info = with_spare_byte(from_hex(json_string(item, "info")));
        const std::size_t salt_len = salt.size() - 1;
        const std::size_t info_len = info.size() - 1;
        const std::string expected_okm = json_string(item, "okm");
        const auto length = static_cast<std::size_t>(
            cJSON_GetNumberValue(cJSON_GetObjectItemCaseSensitive(item, "length")));
        ASSERT_EQ(2 * length, expected_okm.size());

        Bytes okm(length);
        ASSERT_EQ(nostr_hkdf(salt.data(), salt_len, ikm.data(), ikm.size(), info.data(), info_len,
                             okm.data(), okm.size()),
                  0);
        EXPECT_EQ(to_hex(okm), expected_okm);

        // The same case in two steps: the prk that extract writes is fed to expand, so a mismatch
        // shows which half it comes from.
        std::array<unsigned char, kHashLen> prk{};
        ASSERT_EQ(nostr_hkdf_extract(salt.data(), salt_len, ikm.data(), ikm.size(), prk.data()), 0);
        EXPECT_EQ(to_hex(prk), json_string(item, "prk"));
        Bytes expanded(length);
        ASSERT_EQ(nostr_hkdf_expand(prk.data(), prk.size(), info.data(), info_len, expanded.data(),
                                    expanded.size()),
                  0);
        EXPECT_EQ(to_hex(expanded), expected_okm);
    }
}

TEST(HkdfTest, NullOrEmptySaltIsThirtyTwoZeroBytes) {
    const Bytes ikm = from_hex("0b0b0b0b0b0b0b0b0b0b0b0b");
    const std::array<unsigned char, kHashLen> zeros{};
    std::array<unsigned char, kHashLen> expected{};
    ASSERT_EQ(
        nostr_hmac_sha256(zeros.data(), zeros.size(), ikm.data(), ikm.size(), expected.data()), 0);

    const unsigned char salt_byte = 0x42;
    std::array<unsigned char, kHashLen> from_null{};
    std::array<unsigned char, kHashLen> from_empty{};
    std::array<unsigned char, kHashLen> from_null_with_length{};
    ASSERT_EQ(nostr_hkdf_extract(nullptr, 0, ikm.data(), ikm.size(), from_null.data()), 0);
    // A non-null pointer with length 0. The byte behind it is not zero, so a call that read it
    // would give another result.
    ASSERT_EQ(nostr_hkdf_extract(&salt_byte, 0, ikm.data(), ikm.size(), from_empty.data()), 0);
    // With a null pointer the length 7 is ignored and the default salt is used.
    ASSERT_EQ(nostr_hkdf_extract(nullptr, 7, ikm.data(), ikm.size(), from_null_with_length.data()),
              0);
    EXPECT_EQ(from_null, expected);
    EXPECT_EQ(from_empty, expected);
    EXPECT_EQ(from_null_with_length, expected);
}

TEST(HkdfTest, NullInfoIsEmptyWhateverItsLength) {
    const Bytes prk = from_hex("077709362c2e32df0ddc3f0dc47bba6390b6c73bb50f9c3122ec844ad7c2b3e5");
    const unsigned char info_byte = 0;
    Bytes from_empty(42);
    Bytes from_null(42);
    ASSERT_EQ(nostr_hkdf_expand(prk.data(), prk.size(), &info_byte, 0, from_empty.data(), 42), 0);
    ASSERT_EQ(nostr_hkdf_expand(prk.data(), prk.size(), nullptr, 10, from_null.data(), 42), 0);
    EXPECT_EQ(from_null, from_empty);
}

// Written out over the HMAC, to see all 255 counters used and none wrap.
Bytes expand_by_hand(const Bytes &prk, const Bytes &info, std::size_t length) {
    Bytes okm;
    Bytes previous;
    // Each block is the HMAC of the previous block, info and the counter; the first has no
    // previous block. For 8160 bytes the loop ends after counter 255, so the cast to a byte loses
    // nothing.
    for (unsigned counter = 1; okm.size() < length; ++counter) {
        Bytes input = previous;
        input.insert(input.end(), info.begin(), info.end());
        input.push_back(static_cast<unsigned char>(counter));
        // Reset after input has taken its copy, as the HMAC writes the new block here.
        previous.assign(kHashLen, 0);
        EXPECT_EQ(
            nostr_hmac_sha256(prk.data(), prk.size(), input.data(), input.size(), previous.data()),
            0);
        okm.insert(okm.end(), previous.begin(), previous.end());
    }
    // Whole blocks are appended, so for a length of 42 the 64 bytes are cut back.
    okm.resize(length);
    return okm;
}

TEST(HkdfTest, OutputLengthLimits) {
    const Bytes prk = from_hex("19ef24a32c717b167f33a91d6f648bdf96596776afdb6377ac434c1c293ccb04");
    const Bytes info = from_hex("f0f1f2");

    // The extra byte is a guard. It is popped before the comparison, so that both sides have 8160
    // bytes.
    Bytes longest(kMaxOutput + 1, 0xee);
    ASSERT_EQ(nostr_hkdf_expand(prk.data(), prk.size(), info.data(), info.size(), longest.data(),
                                kMaxOutput),
              0);
    EXPECT_EQ(longest.back(), 0xee) << "wrote past the requested length";
    longest.pop_back();
    EXPECT_EQ(to_hex(longest), to_hex(expand_by_hand(prk, info, kMaxOutput)));

    for (const std::size_t bad_length : {std::size_t{0}, kMaxOutput + 1}) {
        SCOPED_TRACE(bad_length);
        // Has room for 8161 bytes, so the refusal comes from the limit and not from the size of
        // the buffer.
        Bytes okm(kMaxOutput + 1, 0xee);
        EXPECT_EQ(nostr_hkdf_expand(prk.data(), prk.size(), info.data(), info.size(), okm.data(),
                                    bad_length),
                  -1);
        EXPECT_EQ(okm, Bytes(kMaxOutput + 1, 0xee));
        const unsigned char ikm = 1;
        // Null salt and info are accepted, so the length is what fails here.
        EXPECT_EQ(nostr_hkdf(nullptr, 0, &ikm, 1, nullptr, 0, okm.data(), bad_length), -1);
    }
}

TEST(HkdfTest, NullPointersFail) {
    const unsigned char byte = 0x0b;
    std::array<unsigned char, kHashLen> out{};
    // ikm and prk have no default: null fails even with length 0, unlike a null salt or info.
    EXPECT_EQ(nostr_hkdf_extract(&byte, 1, nullptr, 0, out.data()), -1);
    EXPECT_EQ(nostr_hkdf_extract(&byte, 1, &byte, 1, nullptr), -1);
    EXPECT_EQ(nostr_hkdf_expand(nullptr, 0, &byte, 1, out.data(), out.size()), -1);
    EXPECT_EQ(nostr_hkdf_expand(&byte, 1, &byte, 1, nullptr, out.size()), -1);
    EXPECT_EQ(nostr_hkdf(&byte, 1, nullptr, 0, &byte, 1, out.data(), out.size()), -1);
    EXPECT_EQ(nostr_hkdf(&byte, 1, &byte, 1, &byte, 1, nullptr, out.size()), -1);
}

}  // namespace
