// RFC 6979 nonces over secp256k1: published k values, the hash reduced mod n,
// the range of k, and the untouched output on failure.
#include <gtest/gtest.h>
#include <quorvel.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "vectors.h"

namespace {

using quorvel::test::from_hex;
using quorvel::test::json_string;
using quorvel::test::load_json_vectors;
using quorvel::test::to_hex;

using Bytes = std::vector<unsigned char>;
using Nonce = std::array<unsigned char, 32>;

// The group order n as 32 big-endian bytes, the exclusive upper bound for a nonce.
const Bytes kOrder = from_hex("fffffffffffffffffffffffffffffffebaaedce6af48a03bbfd25e8cd0364141");

// Inputs go in as bare pointers without lengths, so both must hold the full 32 bytes. EXPECT is
// used because ASSERT cannot return from a function with a result; k starts as zero, which
// in_scalar_range rejects.
Nonce nonce_of(const Bytes &private_key, const Bytes &hash) {
    Nonce k{};
    EXPECT_EQ(nostr_rfc6979_generate_k(private_key.data(), hash.data(), k.data()), 0);
    return k;
}

// Big-endian comparison of equal-length byte strings.
bool in_scalar_range(const Nonce &k) {
    // Accepts 1 <= k < n. Comparing bytes from the left equals comparing the numbers, because both
    // are big-endian and 32 bytes long; k equal to n is not less and so fails.
    const bool zero = std::all_of(k.begin(), k.end(), [](unsigned char b) { return b == 0; });
    return !zero && std::lexicographical_compare(k.begin(), k.end(), kOrder.begin(), kOrder.end());
}

TEST(Rfc6979Test, PublishedSecp256k1Nonces) {
    const quorvel::CjsonPtr root = load_json_vectors("rfc6979_secp256k1.json");
    const cJSON *cases = cJSON_GetObjectItemCaseSensitive(root.get(), "cases");
    // A missing "cases" array has size 0, so this stops the test before a loop that would check
    // nothing.
    ASSERT_EQ(cJSON_GetArraySize(cases), 6);
    const cJSON *item = nullptr;
    cJSON_ArrayForEach(item, cases) {
        SCOPED_TRACE(json_string(item, "message_ascii"));
        const Bytes private_key = from_hex(json_string(item, "private_key"));
        const Bytes hash = from_hex(json_string(item, "message_hash"));
        EXPECT_EQ(to_hex(nonce_of(private_key, hash)), json_string(item, "k"));
    }
}

// bits2octets: a hash of n + d must give the nonce of d.
TEST(Rfc6979Test, HashIsReducedModuloTheOrder) {
    const Bytes private_key =
        from_hex("0000000000000000000000000000000000000000000000000000000000000001");
    struct Case {
        const char *unreduced;
        const char *reduced;
    };
    // The three hashes are n + 0, n + 5 and the largest 32-byte value. For the second, the last
    // bytes 4146 less 4141 leave 5. As 2^256 is below 2n, taking n away once is enough for any
    // hash.
    const Case cases[] = {
        {"fffffffffffffffffffffffffffffffebaaedce6af48a03bbfd25e8cd0364141",
         "0000000000000000000000000000000000000000000000000000000000000000"},
        {"fffffffffffffffffffffffffffffffebaaedce6af48a03bbfd25e8cd0364146",
         "0000000000000000000000000000000000000000000000000000000000000005"},
        {"ffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff",
         "000000000000000000000000000000014551231950b75fc4402da1732fc9bebe"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.unreduced);
        EXPECT_EQ(nonce_of(private_key, from_hex(c.unreduced)),
                  nonce_of(private_key, from_hex(c.reduced)));
    }
    // The largest value that must stay as it is. The check also fails a function that ignores the
    // hash, which the equal pairs above would let through.
    const Bytes below_order =
        from_hex("fffffffffffffffffffffffffffffffebaaedce6af48a03bbfd25e8cd0364140");
    EXPECT_NE(nonce_of(private_key, below_order), nonce_of(private_key, Bytes(32, 0)))
        << "n - 1 is already reduced";
}

TEST(Rfc6979Test, DeterministicAndInRange) {
    // Unchecked keys (zero, n and above) are accepted as their bytes.
    const char *const keys[] = {
        "0000000000000000000000000000000000000000000000000000000000000000",
        "0000000000000000000000000000000000000000000000000000000000000001",
        "fffffffffffffffffffffffffffffffebaaedce6af48a03bbfd25e8cd0364141",
        "ffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff",
    };
    // Collects 4 keys times 16 hashes, 64 nonces in all. If keys were reduced mod n, key n would
    // repeat the nonces of key zero and the search for duplicates below would find them.
    std::vector<Nonce> seen;
    for (const char *key_hex : keys) {
        const Bytes key = from_hex(key_hex);
        for (unsigned char i = 0; i < 16; ++i) {
            Bytes hash(32);
            // Hashing the single byte i gives 16 different, reproducible 32-byte hashes.
            ASSERT_EQ(nostr_sha256(&i, 1, hash.data()), 0);
            const Nonce k = nonce_of(key, hash);
            EXPECT_TRUE(in_scalar_range(k)) << to_hex(k);
            // A second call with the same inputs must give the same nonce, as no randomness
            // enters.
            EXPECT_EQ(nonce_of(key, hash), k);
            seen.push_back(k);
        }
    }
    // Sorting brings equal nonces next to each other, the only place adjacent_find looks.
    std::sort(seen.begin(), seen.end());
    EXPECT_EQ(std::adjacent_find(seen.begin(), seen.end()), seen.end()) << "a nonce repeated";
}

TEST(Rfc6979Test, NullPointersFailWithoutWriting) {
    const Bytes key = from_hex("0000000000000000000000000000000000000000000000000000000000000001");
    const Bytes hash(32, 0x11);
    Nonce k;
    k.fill(0xee);
    // The copy is compared after all three failing calls, so a write by either call that receives
    // k would show.
    const Nonce untouched = k;
    EXPECT_EQ(nostr_rfc6979_generate_k(nullptr, hash.data(), k.data()), -1);
    EXPECT_EQ(nostr_rfc6979_generate_k(key.data(), nullptr, k.data()), -1);
    EXPECT_EQ(nostr_rfc6979_generate_k(key.data(), hash.data(), nullptr), -1);
    EXPECT_EQ(k, untouched);
}

}  // namespace
