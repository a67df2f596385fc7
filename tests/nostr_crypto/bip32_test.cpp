// BIP-32 private derivation: test vectors 1 to 4 (SHA-256 fingerprints), the
// seed and depth limits, and the results while the library is stopped.
#include <gtest/gtest.h>
#include <quorvel.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "fixtures.h"
#include "vectors.h"

namespace {

using quorvel::test::from_hex;
using quorvel::test::json_string;
using quorvel::test::load_json_vectors;
using quorvel::test::to_hex;

using Bytes = std::vector<unsigned char>;

// Derives keys and compares them field by field with JSON vectors, or byte by byte with a prepared
// record. check_vectors carries the vector tests: it makes one master from each seed, then derives
// each chain from that master. The limit and argument tests mostly prefill the output with 0xaa,
// so that a written, a cleared and an untouched record look different. Tests on Bip32Test need a
// running library and leave that to the LibraryTest base; Bip32StoppedTest is a plain TEST because
// it calls nostr_init and nostr_cleanup itself, in the order it checks.
class Bip32Test : public quorvel::test::LibraryTest {};

nostr_bip32_key filled_key(unsigned char byte) {
    nostr_bip32_key key;
    std::memset(&key, byte, sizeof key);
    return key;
}

// Raw bytes are compared, so one changed byte in any field is enough to make two records differ.
bool same_record(const nostr_bip32_key &a, const nostr_bip32_key &b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}

// Goes through cJSON's double, which holds any 32-bit value exactly; a hardened index such as
// 0x80000000 = 2147483648 would not fit a signed int. The item must exist and be a number.
std::uint32_t number(const cJSON *item, const char *name) {
    return static_cast<std::uint32_t>(
        cJSON_GetNumberValue(cJSON_GetObjectItemCaseSensitive(item, name)));
}

// An empty path_indexes array, or none, gives an empty path, which check_vectors takes to mean the
// master itself.
std::vector<std::uint32_t> path_of(const cJSON *chain) {
    std::vector<std::uint32_t> path;
    const cJSON *index = nullptr;
    cJSON_ArrayForEach(index, cJSON_GetObjectItemCaseSensitive(chain, "path_indexes")) {
        path.push_back(static_cast<std::uint32_t>(cJSON_GetNumberValue(index)));
    }
    return path;
}

// Every chain of every vector: raw keys and chain code as published, the
// fingerprint as SHA-256 of the parent's key.
void check_vectors(const char *file_name, std::size_t expected_vectors) {
    const quorvel::CjsonPtr root = load_json_vectors(file_name);
    const cJSON *vectors = cJSON_GetObjectItemCaseSensitive(root.get(), "vectors");
    // A missing array has size 0 and the loop would then check nothing, so the count is settled
    // first.
    ASSERT_EQ(static_cast<std::size_t>(cJSON_GetArraySize(vectors)), expected_vectors);
    const cJSON *vector = nullptr;
    cJSON_ArrayForEach(vector, vectors) {
        const Bytes seed = from_hex(json_string(vector, "seed"));
        nostr_bip32_key master{};
        ASSERT_EQ(nostr_bip32_key_from_seed(seed.data(), seed.size(), &master), 0)
            << json_string(vector, "name");
        const cJSON *chain = nullptr;
        cJSON_ArrayForEach(chain, cJSON_GetObjectItemCaseSensitive(vector, "chains")) {
            SCOPED_TRACE(json_string(vector, "name") + " " + json_string(chain, "chain"));
            const std::vector<std::uint32_t> path = path_of(chain);
            // nostr_bip32_derive_path refuses a path of length 0 (see PathArguments), so the
            // master's own chain is checked on this copy.
            nostr_bip32_key key = master;
            if (!path.empty()) {
                ASSERT_EQ(nostr_bip32_derive_path(&master, path.data(), path.size(), &key), 0);
            }
            EXPECT_EQ(to_hex(key.private_key), json_string(chain, "private_key"));
            EXPECT_EQ(to_hex(key.public_key), json_string(chain, "public_key"));
            EXPECT_EQ(to_hex(key.chain_code), json_string(chain, "chain_code"));
            EXPECT_EQ(key.depth, number(chain, "depth"));
            EXPECT_EQ(key.child_number, number(chain, "child_number"));
            // A master has no parent and its text is empty; std::stoul would throw on that, so it
            // is mapped to 0. Other text is read as hex: "0000001f" gives 31.
            const std::string fingerprint =
                json_string(chain, "parent_fingerprint_sha256_generated");
            const std::uint32_t expected_fingerprint =
                fingerprint.empty()
                    ? 0
                    : static_cast<std::uint32_t>(std::stoul(fingerprint, nullptr, 16));
            EXPECT_EQ(key.parent_fingerprint, expected_fingerprint);
        }
    }
}

TEST_F(Bip32Test, Vectors1To3) {
    check_vectors("bip32_vectors.json", 3);
}

TEST_F(Bip32Test, Vector4KeepsLeadingZeros) {
    check_vectors("bip32_vectors_4_5.json", 1);
}

TEST_F(Bip32Test, SeedLengthsFrom16To64) {
    // The buffer is as long as the longest case, so each length stays inside it and the length
    // alone decides the result.
    const Bytes seed(65, 0x3c);
    struct Case {
        std::size_t length;
        bool accepted;
    };
    for (const Case c : {Case{15, false}, Case{16, true}, Case{64, true}, Case{65, false}}) {
        SCOPED_TRACE(c.length);
        nostr_bip32_key master = filled_key(0xaa);
        EXPECT_EQ(nostr_bip32_key_from_seed(seed.data(), c.length, &master), c.accepted ? 0 : -1);
        if (c.accepted) {
            EXPECT_EQ(master.depth, 0U);
            EXPECT_EQ(master.parent_fingerprint, 0U);
            EXPECT_EQ(master.child_number, 0U);
        } else {
            EXPECT_TRUE(same_record(master, filled_key(0xaa))) << "nothing written";
        }
    }
    nostr_bip32_key master{};
    EXPECT_EQ(nostr_bip32_key_from_seed(nullptr, 16, &master), -1);
    EXPECT_EQ(nostr_bip32_key_from_seed(seed.data(), 16, nullptr), -1);
}

TEST_F(Bip32Test, DepthStopsAt255WithTheChildCleared) {
    const Bytes seed = from_hex("000102030405060708090a0b0c0d0e0f");
    nostr_bip32_key parent{};
    ASSERT_EQ(nostr_bip32_key_from_seed(seed.data(), seed.size(), &parent), 0);

    // Set by hand to reach the limit without 254 derivations: 254 + 1 = 255 is the last value that
    // fits BIP-32's one-byte depth.
    parent.depth = 254;
    nostr_bip32_key child = filled_key(0xaa);
    ASSERT_EQ(nostr_bip32_derive_child(&parent, 0, &child), 0);
    EXPECT_EQ(child.depth, 255U);

    // A refused depth clears the output, whereas the refused arguments in PathArguments leave it
    // as it was. The 0xaa filling tells the two apart.
    nostr_bip32_key grandchild = filled_key(0xaa);
    EXPECT_EQ(nostr_bip32_derive_child(&child, 0, &grandchild), -1);
    EXPECT_TRUE(same_record(grandchild, nostr_bip32_key{})) << "child record not cleared";
}

TEST_F(Bip32Test, PathArguments) {
    const Bytes seed = from_hex("000102030405060708090a0b0c0d0e0f");
    nostr_bip32_key master{};
    ASSERT_EQ(nostr_bip32_key_from_seed(seed.data(), seed.size(), &master), 0);
    const std::uint32_t path[] = {0x80000000};
    nostr_bip32_key key = filled_key(0xaa);
    EXPECT_EQ(nostr_bip32_derive_path(&master, path, 0, &key), -1);
    EXPECT_EQ(nostr_bip32_derive_path(nullptr, path, 1, &key), -1);
    EXPECT_EQ(nostr_bip32_derive_path(&master, nullptr, 1, &key), -1);
    EXPECT_TRUE(same_record(key, filled_key(0xaa))) << "nothing written";
    EXPECT_EQ(nostr_bip32_derive_path(&master, path, 1, nullptr), -1);
    EXPECT_EQ(nostr_bip32_derive_child(nullptr, 0, &key), -1);
    EXPECT_EQ(nostr_bip32_derive_child(&master, 0, nullptr), -1);

    // A path of one index is that child.
    nostr_bip32_key child{};
    ASSERT_EQ(nostr_bip32_derive_child(&master, path[0], &child), 0);
    ASSERT_EQ(nostr_bip32_derive_path(&master, path, 1, &key), 0);
    EXPECT_TRUE(same_record(key, child));
}

TEST(Bip32StoppedTest, FailsBeforeInitAndAfterCleanup) {
    const Bytes seed = from_hex("000102030405060708090a0b0c0d0e0f");
    const std::uint32_t path[] = {0x80000000, 1};
    nostr_bip32_key master{};
    nostr_bip32_key out{};
    EXPECT_EQ(nostr_bip32_key_from_seed(seed.data(), seed.size(), &master), -1);

    ASSERT_EQ(nostr_init(), NOSTR_SUCCESS);
    // The parent has to be a good key, so that the failures after nostr_cleanup come from the
    // stopped library and not from the record.
    ASSERT_EQ(nostr_bip32_key_from_seed(seed.data(), seed.size(), &master), 0);
    nostr_cleanup();
    EXPECT_EQ(nostr_bip32_key_from_seed(seed.data(), seed.size(), &out), -1);
    // One normal and one hardened index, since BIP-32 feeds the parent's public key to the first
    // and its private key to the second.
    EXPECT_EQ(nostr_bip32_derive_child(&master, 0, &out), -1);
    EXPECT_EQ(nostr_bip32_derive_child(&master, 0x80000000, &out), -1);
    EXPECT_EQ(nostr_bip32_derive_path(&master, path, 2, &out), -1);
}

}  // namespace
