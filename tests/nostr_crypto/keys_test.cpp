/*
 * Checks secp256k1 key validation, public key derivation and Schnorr signing against the BIP-340
 * vectors and at the edges of the valid key range. Most tests run in a fixture that starts the
 * library before the body and stops it afterwards, while the last one runs outside it to see the
 * calls fail in the stopped state. Vector rows are filtered by what a call can express, and a
 * counter then proves that some rows were really used. Two return conventions meet here: the
 * nostr_ec and nostr_schnorr functions give 0 or -1, whereas the nostr_secp256k1 adapter gives 1
 * on success.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "quorvel.h"
#include "vectors.h"

namespace {

using quorvel::test::Bip340Row;
using quorvel::test::from_hex;
using quorvel::test::load_bip340_rows;
using quorvel::test::to_hex;
using Bytes = std::vector<unsigned char>;

// Starts and stops the library around each test, so no test depends on the state left by another.
// A fatal failure in SetUp makes GoogleTest skip the test body.
class KeyFunctions : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_EQ(nostr_init(), NOSTR_SUCCESS); }
    void TearDown() override { nostr_cleanup(); }
};

// An empty vector also counts as all zero, since all_of is true for an empty range.
bool all_zero(const Bytes &bytes) {
    return std::all_of(bytes.begin(), bytes.end(), [](unsigned char b) { return b == 0; });
}

TEST_F(KeyFunctions, Bip340SigningVectors) {
    int signed_rows = 0;
    for (const Bip340Row &row : load_bip340_rows()) {
        // A row without a secret key can only be verified, so there is nothing to derive or sign.
        if (row.secret_key.empty()) {
            continue;
        }
        std::array<unsigned char, 32> public_key{};
        ASSERT_EQ(nostr_ec_public_key_from_private_key(row.secret_key.data(), public_key.data()), 0)
            << "row " << row.index;
        EXPECT_EQ(to_hex(public_key), to_hex(row.public_key)) << "row " << row.index;

        // The 32-byte signing call cannot express the rows with other message lengths.
        if (row.message.size() != 32 || !all_zero(row.aux_rand)) {
            continue;
        }
        // This call takes no auxiliary randomness, so its signature is compared only for rows
        // whose aux_rand is zero. The public key above has already been checked for the rows that
        // are skipped here.
        std::array<unsigned char, 64> sig{};
        ASSERT_EQ(nostr_schnorr_sign(row.secret_key.data(), row.message.data(), sig.data()), 0)
            << "row " << row.index;
        EXPECT_EQ(to_hex(sig), to_hex(row.signature)) << "row " << row.index;
        ++signed_rows;
    }
    // Without this the test would pass if the filters rejected all rows.
    EXPECT_GT(signed_rows, 0);
}

TEST_F(KeyFunctions, Bip340SigningWithAuxRandThroughAdapter) {
    int signed_rows = 0;
    for (const Bip340Row &row : load_bip340_rows()) {
        if (row.secret_key.empty() || row.message.size() != 32) {
            continue;
        }
        nostr_secp256k1_keypair keypair{};
        ASSERT_EQ(nostr_secp256k1_keypair_create(&keypair, row.secret_key.data()), 1);
        std::array<unsigned char, 64> sig{};
        // The adapter takes aux_rand explicitly, so rows with non-zero randomness can be
        // reproduced byte for byte too.
        ASSERT_EQ(nostr_secp256k1_schnorrsig_sign32(sig.data(), row.message.data(), &keypair,
                                                    row.aux_rand.data()),
                  1)
            << "row " << row.index;
        EXPECT_EQ(to_hex(sig), to_hex(row.signature)) << "row " << row.index;
        ++signed_rows;
    }
    EXPECT_GT(signed_rows, 1);
}

TEST_F(KeyFunctions, Bip340VerificationVectors) {
    int checked_rows = 0;
    for (const Bip340Row &row : load_bip340_rows()) {
        if (row.message.size() != 32) {
            continue;
        }
        nostr_secp256k1_xonly_pubkey pubkey{};
        // A key that does not parse counts as a rejected signature, and && then keeps the verifier
        // from running on an unparsed key. Rows that are meant to fail may therefore fail at
        // either step.
        const bool accepted =
            nostr_secp256k1_xonly_pubkey_parse(&pubkey, row.public_key.data()) == 1 &&
            nostr_secp256k1_schnorrsig_verify(row.signature.data(), row.message.data(), &pubkey) ==
                1;
        EXPECT_EQ(accepted, row.valid) << "row " << row.index;
        ++checked_rows;
    }
    EXPECT_GT(checked_rows, 0);
}

// A valid private key lies in 1 to n - 1, where n is the order of the secp256k1 group. The cases
// sit on both sides of each limit: n - 1 ends in 4140 and passes, n ends in 4141 and fails.
TEST_F(KeyFunctions, KeyRangeEdges) {
    struct Case {
        const char *name;
        const char *key_hex;
        bool valid;
    };
    constexpr Case cases[] = {
        {"zero", "0000000000000000000000000000000000000000000000000000000000000000", false},
        {"one", "0000000000000000000000000000000000000000000000000000000000000001", true},
        {"n-1", "fffffffffffffffffffffffffffffffebaaedce6af48a03bbfd25e8cd0364140", true},
        {"n", "fffffffffffffffffffffffffffffffebaaedce6af48a03bbfd25e8cd0364141", false},
        {"n+1", "fffffffffffffffffffffffffffffffebaaedce6af48a03bbfd25e8cd0364142", false},
        {"all ff", "ffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff", false},
    };
    const std::array<unsigned char, 32> msg{};
    for (const Case &c : cases) {
        const Bytes key = from_hex(c.key_hex);
        const int expected = c.valid ? 0 : -1;
        EXPECT_EQ(nostr_ec_private_key_verify(key.data()), expected) << c.name;

        std::array<unsigned char, 32> public_key;
        // Non-zero fill, so that even an output cleared to zero on failure would be noticed below.
        public_key.fill(0xa5);
        EXPECT_EQ(nostr_ec_public_key_from_private_key(key.data(), public_key.data()), expected)
            << c.name;
        std::array<unsigned char, 64> sig;
        sig.fill(0x5a);
        // Both signing functions write to the same buffer, so for an invalid key the one check on
        // sig below covers them both.
        EXPECT_EQ(nostr_schnorr_sign(key.data(), msg.data(), sig.data()), expected) << c.name;
        EXPECT_EQ(nostr_ec_sign(key.data(), msg.data(), sig.data()), expected) << c.name;
        if (!c.valid) {
            EXPECT_TRUE(std::all_of(public_key.begin(), public_key.end(), [](unsigned char b) {
                return b == 0xa5;
            })) << c.name;
            EXPECT_TRUE(std::all_of(sig.begin(), sig.end(), [](unsigned char b) {
                return b == 0x5a;
            })) << c.name;
        }
    }
}

// The public key for private key 1 is the curve generator itself, so the expected value is its
// well-known x coordinate.
TEST_F(KeyFunctions, KeyOneGivesGeneratorX) {
    const Bytes key = from_hex("0000000000000000000000000000000000000000000000000000000000000001");
    std::array<unsigned char, 32> public_key{};
    ASSERT_EQ(nostr_ec_public_key_from_private_key(key.data(), public_key.data()), 0);
    EXPECT_EQ(to_hex(public_key),
              "79be667ef9dcbbac55a06295ce870b07029bfcdb2dce28d959f2815b16f81798");
}

TEST_F(KeyFunctions, SigningIsDeterministicAndVerifies) {
    const Bytes key = from_hex("b7e151628aed2a6abf7158809cf4f3c762e7160f38b4da56a784d9045190cfef");
    const Bytes msg = from_hex("7e2d58d8b3bcdf1abadec7829054f90dda9805aab56c77333024b9d0a508b75c");
    std::array<unsigned char, 64> first{};
    std::array<unsigned char, 64> second{};
    std::array<unsigned char, 64> via_ec_sign{};
    ASSERT_EQ(nostr_schnorr_sign(key.data(), msg.data(), first.data()), 0);
    ASSERT_EQ(nostr_schnorr_sign(key.data(), msg.data(), second.data()), 0);
    ASSERT_EQ(nostr_ec_sign(key.data(), msg.data(), via_ec_sign.data()), 0);
    // Equal signatures mean no fresh randomness enters the signing. The next line also pins
    // nostr_ec_sign to the same result as nostr_schnorr_sign.
    EXPECT_EQ(first, second);
    EXPECT_EQ(first, via_ec_sign);

    std::array<unsigned char, 32> public_key{};
    ASSERT_EQ(nostr_ec_public_key_from_private_key(key.data(), public_key.data()), 0);
    nostr_secp256k1_xonly_pubkey xonly{};
    ASSERT_EQ(nostr_secp256k1_xonly_pubkey_parse(&xonly, public_key.data()), 1);
    EXPECT_EQ(nostr_secp256k1_schnorrsig_verify(first.data(), msg.data(), &xonly), 1);
}

// Each call has exactly one null argument and is otherwise valid, so the -1 can only come from
// that argument. The 64-byte out also serves as the 32-byte public key output.
TEST_F(KeyFunctions, NullPointersFail) {
    const Bytes key = from_hex("0000000000000000000000000000000000000000000000000000000000000001");
    std::array<unsigned char, 32> msg{};
    std::array<unsigned char, 64> out{};
    EXPECT_EQ(nostr_ec_private_key_verify(nullptr), -1);
    EXPECT_EQ(nostr_ec_public_key_from_private_key(nullptr, out.data()), -1);
    EXPECT_EQ(nostr_ec_public_key_from_private_key(key.data(), nullptr), -1);
    EXPECT_EQ(nostr_schnorr_sign(nullptr, msg.data(), out.data()), -1);
    EXPECT_EQ(nostr_schnorr_sign(key.data(), nullptr, out.data()), -1);
    EXPECT_EQ(nostr_schnorr_sign(key.data(), msg.data(), nullptr), -1);
    EXPECT_EQ(nostr_ec_sign(key.data(), msg.data(), nullptr), -1);
}

// A plain TEST, because the fixture would initialise the library. The explicit cleanup gives a
// stopped library whichever tests ran earlier in the process.
TEST(KeyFunctionsStopped, EveryFunctionFailsBeforeInit) {
    nostr_cleanup();
    // Key 1 is in range, so the failures below come from the stopped library and not from the key.
    const Bytes key = from_hex("0000000000000000000000000000000000000000000000000000000000000001");
    const std::array<unsigned char, 32> msg{};
    std::array<unsigned char, 32> public_key{};
    std::array<unsigned char, 64> sig{};
    EXPECT_EQ(nostr_ec_private_key_verify(key.data()), -1);
    EXPECT_EQ(nostr_ec_public_key_from_private_key(key.data(), public_key.data()), -1);
    EXPECT_EQ(nostr_schnorr_sign(key.data(), msg.data(), sig.data()), -1);
    EXPECT_EQ(nostr_ec_sign(key.data(), msg.data(), sig.data()), -1);
    EXPECT_EQ(public_key, (std::array<unsigned char, 32>{}));
    EXPECT_EQ(sig, (std::array<unsigned char, 64>{}));
}

}  // namespace
