// The NIP-06 key pair: published vectors, the account index, bad mnemonics,
// and the result while the library is stopped.
#include <gtest/gtest.h>
#include <quorvel.h>

#include <array>
#include <climits>
#include <cstdint>
#include <string>
#include <vector>

#include "fixtures.h"
#include "vectors.h"

namespace {

using quorvel::test::json_string;
using quorvel::test::load_json_vectors;
using quorvel::test::to_hex;

using Key = std::array<unsigned char, 32>;

const char *const kMnemonic =
    "leader monkey parrot ring guide accident before fence cannon height naive bean";

class Nip06Test : public quorvel::test::LibraryTest {};

Key filled(unsigned char byte) {
    Key key;
    key.fill(byte);
    return key;
}

TEST_F(Nip06Test, PublishedVectors) {
    const quorvel::CjsonPtr root = load_json_vectors("nip06_vectors.json");
    const cJSON *cases = cJSON_GetObjectItemCaseSensitive(root.get(), "cases");
    ASSERT_EQ(cJSON_GetArraySize(cases), 2);
    const cJSON *item = nullptr;
    cJSON_ArrayForEach(item, cases) {
        const std::string mnemonic = json_string(item, "mnemonic");
        SCOPED_TRACE(mnemonic);
        const int account = static_cast<int>(
            cJSON_GetNumberValue(cJSON_GetObjectItemCaseSensitive(item, "account")));
        Key private_key{};
        Key public_key{};
        ASSERT_EQ(nostr_derive_keys_from_mnemonic(mnemonic.c_str(), account, private_key.data(),
                                                  public_key.data()),
                  NOSTR_SUCCESS);
        EXPECT_EQ(to_hex(private_key), json_string(item, "private_key"));
        EXPECT_EQ(to_hex(public_key), json_string(item, "public_key"));
    }
}

// The account is the third index, hardened.
TEST_F(Nip06Test, AccountIsTheThirdIndexOfThePath) {
    std::array<unsigned char, 64> seed{};
    ASSERT_EQ(nostr_bip39_mnemonic_to_seed(kMnemonic, nullptr, seed.data(), seed.size()), 0);
    nostr_bip32_key master{};
    ASSERT_EQ(nostr_bip32_key_from_seed(seed.data(), seed.size(), &master), 0);

    struct Case {
        int account;
        std::uint32_t index;
    };
    const Case cases[] = {{0, 0x80000000}, {1, 0x80000001}, {2147483647, 0xffffffff}};
    std::vector<Key> seen;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.account);
        const std::uint32_t path[] = {0x8000002c, 0x800004d5, c.index, 0, 0};
        nostr_bip32_key expected{};
        ASSERT_EQ(nostr_bip32_derive_path(&master, path, 5, &expected), 0);

        Key private_key{};
        Key public_key{};
        ASSERT_EQ(nostr_derive_keys_from_mnemonic(kMnemonic, c.account, private_key.data(),
                                                  public_key.data()),
                  NOSTR_SUCCESS);
        EXPECT_EQ(to_hex(private_key), to_hex(expected.private_key));
        Key x_only{};
        ASSERT_EQ(nostr_ec_public_key_from_private_key(private_key.data(), x_only.data()), 0);
        EXPECT_EQ(public_key, x_only);
        seen.push_back(private_key);
    }
    EXPECT_NE(seen[0], seen[1]) << "account 1 gives the key of account 0";
}

TEST_F(Nip06Test, RejectedInputLeavesOutputsAlone) {
    struct Case {
        const char *what;
        const char *mnemonic;
        int account;
        bool private_out;
        bool public_out;
    };
    const Case cases[] = {
        {"13 words",
         "leader monkey parrot ring guide accident before fence cannon height naive "
         "bean bean",
         0, true, true},
        {"unlisted word",
         "leader monkey parrot ring guide accident before fence cannon height "
         "naive beans",
         0, true, true},
        {"empty", "", 0, true, true},
        {"null mnemonic", nullptr, 0, true, true},
        {"null private key", kMnemonic, 0, false, true},
        {"null public key", kMnemonic, 0, true, false},
        {"account -1", kMnemonic, -1, true, true},
        {"account INT_MIN", kMnemonic, INT_MIN, true, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Key private_key = filled(0xee);
        Key public_key = filled(0xee);
        EXPECT_EQ(nostr_derive_keys_from_mnemonic(c.mnemonic, c.account,
                                                  c.private_out ? private_key.data() : nullptr,
                                                  c.public_out ? public_key.data() : nullptr),
                  NOSTR_ERROR_INVALID_INPUT);
        EXPECT_EQ(private_key, filled(0xee));
        EXPECT_EQ(public_key, filled(0xee));
    }
}

// Validation does not check the checksum, so these twelve words give keys.
TEST_F(Nip06Test, WrongChecksumStillDerives) {
    Key private_key{};
    Key public_key{};
    EXPECT_EQ(nostr_derive_keys_from_mnemonic("zoo zoo zoo zoo zoo zoo zoo zoo zoo zoo zoo zoo", 0,
                                              private_key.data(), public_key.data()),
              NOSTR_SUCCESS);
    EXPECT_EQ(nostr_ec_private_key_verify(private_key.data()), 0);
}

TEST(Nip06StoppedTest, ValidMnemonicBeforeInitIsACryptoFailure) {
    nostr_cleanup();
    Key private_key = filled(0xee);
    Key public_key = filled(0xee);
    EXPECT_EQ(nostr_derive_keys_from_mnemonic(kMnemonic, 0, private_key.data(), public_key.data()),
              NOSTR_ERROR_CRYPTO_FAILED);
    EXPECT_EQ(private_key, filled(0xee));
    EXPECT_EQ(public_key, filled(0xee));
}

}  // namespace
