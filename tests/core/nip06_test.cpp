// The NIP-06 key pair: published vectors, the account index, bad mnemonics,
// BIP-39 passphrases, and the result while the library is stopped.
#include <gtest/gtest.h>
#include <quorvel.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "fixtures.h"
#include "vectors.h"

namespace {

using quorvel::test::from_hex;
using quorvel::test::json_string;
using quorvel::test::load_json_vectors;
using quorvel::test::public_key_of;
using quorvel::test::to_hex;

using Key = std::array<unsigned char, 32>;

// Twelve words. The failing cases below are made from them, one by repeating "bean" as a
// thirteenth word and one by turning the last word into "beans".
const char *const kMnemonic =
    "leader monkey parrot ring guide accident before fence cannon height naive bean";

// Tests that expect keys or argument errors use this fixture. The Nip06StoppedTest cases use plain
// TEST, because they need the library not to be running.
class Nip06Test : public quorvel::test::LibraryTest {};

// Used twice in a failure test: to mark the output before the call, and as the value expected
// afterwards. With a non-zero marker, an output that is cleared on failure is noticed too, which
// an all-zero start would hide.
Key filled(unsigned char byte) {
    Key key;
    key.fill(byte);
    return key;
}

// Fixes the passphrase argument so that the five-argument function has the same signature as
// nostr_derive_keys_from_mnemonic and can stand beside it in kDerivations.
int derive_under_empty_passphrase(const char *mnemonic, int account, unsigned char *private_key32,
                                  unsigned char *public_key32) {
    return nostr_derive_keys_from_mnemonic_with_passphrase(mnemonic, "", account, private_key32,
                                                           public_key32);
}

// The library's two ways to the keys of the empty passphrase, which must agree.
struct Derivation {
    // Goes into SCOPED_TRACE, so a failure says which of the two functions gave it.
    const char *name;
    // The arguments are the mnemonic, the account, the 32-byte private key output and the 32-byte
    // public key output.
    int (*derive)(const char *, int, unsigned char *, unsigned char *);
};
// The tests that loop over this table hold both functions to the same expectations, so a new row
// is put through vectors, accounts, rejected input, checksum and stopped library at once.
const Derivation kDerivations[] = {
    {"nostr_derive_keys_from_mnemonic", nostr_derive_keys_from_mnemonic},
    {"nostr_derive_keys_from_mnemonic_with_passphrase, \"\"", derive_under_empty_passphrase},
};

TEST_F(Nip06Test, PublishedVectors) {
    // The smart pointer owns the parsed tree. The cases and item pointers refer into it, so root
    // has to stay in scope until the loop ends.
    const quorvel::CjsonPtr root = load_json_vectors("nip06_vectors.json");
    const cJSON *cases = cJSON_GetObjectItemCaseSensitive(root.get(), "cases");
    // A missing or empty array has size 0 and the loop below would then pass without checking
    // anything, so the count is pinned first.
    ASSERT_EQ(cJSON_GetArraySize(cases), 2);
    const cJSON *item = nullptr;
    cJSON_ArrayForEach(item, cases) {
        const std::string mnemonic = json_string(item, "mnemonic");
        SCOPED_TRACE(mnemonic);
        // cJSON keeps numbers as doubles, while the derivation takes an int account.
        const int account = static_cast<int>(
            cJSON_GetNumberValue(cJSON_GetObjectItemCaseSensitive(item, "account")));
        for (const Derivation &d : kDerivations) {
            SCOPED_TRACE(d.name);
            Key private_key{};
            Key public_key{};
            // ASSERT ends the test on a bad status, since comparing keys that were not written
            // would only add noise.
            ASSERT_EQ(d.derive(mnemonic.c_str(), account, private_key.data(), public_key.data()),
                      NOSTR_SUCCESS);
            EXPECT_EQ(to_hex(private_key), json_string(item, "private_key"));
            EXPECT_EQ(to_hex(public_key), json_string(item, "public_key"));
        }
    }
}

// The account is the third index, hardened.
TEST_F(Nip06Test, AccountIsTheThirdIndexOfThePath) {
    // The null passphrase is accepted here and must give the seed of the empty one, because the
    // keys below it are compared with both kDerivations.
    // nostr_derive_keys_from_mnemonic_with_passphrase refuses null instead.
    std::array<unsigned char, 64> seed{};
    ASSERT_EQ(nostr_bip39_mnemonic_to_seed(kMnemonic, nullptr, seed.data(), seed.size()), 0);
    // The master key depends on the seed alone, so one serves every account and only the path
    // changes.
    nostr_bip32_key master{};
    ASSERT_EQ(nostr_bip32_key_from_seed(seed.data(), seed.size(), &master), 0);

    struct Case {
        int account;
        // The account with the top bit set, written out as a literal so that the test does not
        // repeat the library's arithmetic: account 1 becomes 0x80000001.
        std::uint32_t index;
    };
    // 2147483647 is the largest 32-bit int. With the hardened bit it becomes 0xffffffff, the last
    // index a path element can hold.
    const Case cases[] = {{0, 0x80000000}, {1, 0x80000001}, {2147483647, 0xffffffff}};
    for (const Derivation &d : kDerivations) {
        SCOPED_TRACE(d.name);
        std::vector<Key> seen;
        for (const Case &c : cases) {
            SCOPED_TRACE(c.account);
            // 0x8000002c is 44 hardened and 0x800004d5 is 1237 hardened. The two zeros after the
            // account are not hardened, so the path reads m/44'/1237'/account'/0/0.
            const std::uint32_t path[] = {0x8000002c, 0x800004d5, c.index, 0, 0};
            nostr_bip32_key expected{};
            ASSERT_EQ(nostr_bip32_derive_path(&master, path, 5, &expected), 0);

            Key private_key{};
            Key public_key{};
            ASSERT_EQ(d.derive(kMnemonic, c.account, private_key.data(), public_key.data()),
                      NOSTR_SUCCESS);
            EXPECT_EQ(to_hex(private_key), to_hex(expected.private_key));
            // The public key is recomputed from the private key just returned, which shows that
            // the two outputs belong together.
            Key x_only{};
            ASSERT_EQ(nostr_ec_public_key_from_private_key(private_key.data(), x_only.data()), 0);
            EXPECT_EQ(public_key, x_only);
            seen.push_back(private_key);
        }
        // The cases run in order, so seen[0] is account 0 and seen[1] is account 1. The comparison
        // with expected could not tell if both sides ignored the index; this can.
        EXPECT_NE(seen[0], seen[1]) << "account 1 gives the key of account 0";
    }
}

TEST_F(Nip06Test, RejectedInputLeavesOutputsAlone) {
    struct Case {
        const char *what;
        const char *mnemonic;
        int account;
        // When false, a null pointer is passed in place of this buffer. The buffer then stays
        // marked in any event, and the telling check is the one on the other key.
        bool private_out;
        bool public_out;
    };
    // Each row spoils one argument and keeps the others valid, so the status can come from that
    // argument alone.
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
    for (const Derivation &d : kDerivations) {
        for (const Case &c : cases) {
            SCOPED_TRACE(std::string(d.name) + ": " + c.what);
            // The buffers are marked afresh for each case, so a write in one case cannot show up
            // as a failure in the next.
            Key private_key = filled(0xee);
            Key public_key = filled(0xee);
            EXPECT_EQ(d.derive(c.mnemonic, c.account, c.private_out ? private_key.data() : nullptr,
                               c.public_out ? public_key.data() : nullptr),
                      NOSTR_ERROR_INVALID_INPUT);
            EXPECT_EQ(private_key, filled(0xee));
            EXPECT_EQ(public_key, filled(0xee));
        }
    }
}

// Validation does not check the checksum, so these twelve words give keys.
TEST_F(Nip06Test, WrongChecksumStillDerives) {
    for (const Derivation &d : kDerivations) {
        SCOPED_TRACE(d.name);
        Key private_key{};
        Key public_key{};
        // "zoo" is the last English word, index 2047, so twelve of them are 132 one bits: 128 of
        // entropy and the checksum 1111. That entropy needs the checksum 0101, which would make
        // the last word "wrong".
        EXPECT_EQ(d.derive("zoo zoo zoo zoo zoo zoo zoo zoo zoo zoo zoo zoo", 0, private_key.data(),
                           public_key.data()),
                  NOSTR_SUCCESS);
        // The buffer started as zeros, and zero is no valid secp256k1 private key, so this also
        // fails when success is reported without a key being written.
        EXPECT_EQ(nostr_ec_private_key_verify(private_key.data()), 0);
    }
}

TEST(Nip06StoppedTest, ValidMnemonicBeforeInitIsACryptoFailure) {
    // Another test in the same process may have left the library running. Stopping it here makes
    // the result independent of test order.
    nostr_cleanup();
    for (const Derivation &d : kDerivations) {
        SCOPED_TRACE(d.name);
        Key private_key = filled(0xee);
        Key public_key = filled(0xee);
        // The arguments are all valid, so the status must come from the stopped library and not
        // from the argument checks.
        EXPECT_EQ(d.derive(kMnemonic, 0, private_key.data(), public_key.data()),
                  NOSTR_ERROR_CRYPTO_FAILED);
        EXPECT_EQ(private_key, filled(0xee));
        EXPECT_EQ(public_key, filled(0xee));
    }
}

// ---- BIP-39 passphrases ----------------------------------------------------

constexpr std::size_t kMinBuffer = 256;
// Set in a BIP-32 index to ask for hardened derivation: kHardened | 44 is 0x8000002c, the first
// path element.
constexpr std::uint32_t kHardened = 0x80000000;

// The NIP-06 private key below a seed, through the public BIP-32 functions.
Key nip06_key_of_seed(const std::vector<unsigned char> &seed, std::uint32_t account) {
    nostr_bip32_key master{};
    nostr_bip32_key key{};
    // The account must be below 2^31. From there on it would already contain the hardened bit, and
    // the OR would give two accounts the same index.
    const std::uint32_t path[] = {kHardened | 44, kHardened | 1237, kHardened | account, 0, 0};
    // EXPECT is used because ASSERT returns without a value and so cannot stand in a function that
    // returns a Key. After a failure the function carries on, and the test is already marked as
    // failed.
    EXPECT_EQ(nostr_bip32_key_from_seed(seed.data(), seed.size(), &master), 0);
    EXPECT_EQ(nostr_bip32_derive_path(&master, path, 5, &key), 0);
    Key private_key{};
    // The length comes from the source array, which must therefore not be longer than the 32 bytes
    // of Key. As a Key the result can be compared with == in the tests.
    std::copy(std::begin(key.private_key), std::end(key.private_key), private_key.begin());
    return private_key;
}

// Every English BIP-39 vector gives its seed under "TREZOR"; the keys are
// that seed's along the NIP-06 path, for any account.
TEST_F(Nip06Test, PassphraseOfTheBip39Vectors) {
    const quorvel::CjsonPtr root = load_json_vectors("bip39_vectors.json");
    const cJSON *english = cJSON_GetObjectItemCaseSensitive(root.get(), "english");
    // Pins the number of vectors, so that a missing "english" array cannot pass as an empty loop.
    ASSERT_EQ(cJSON_GetArraySize(english), 24);
    const cJSON *vector = nullptr;
    cJSON_ArrayForEach(vector, english) {
        // A vector is an array, not an object: element 1 is the mnemonic and element 2 the seed in
        // hex, and both must be strings.
        const std::string mnemonic = cJSON_GetStringValue(cJSON_GetArrayItem(vector, 1));
        const std::vector<unsigned char> seed =
            from_hex(cJSON_GetStringValue(cJSON_GetArrayItem(vector, 2)));
        // Account 7 becomes the path index 0x80000007, so the passphrase and the account are tried
        // together and not just with account 0.
        for (const int account : {0, 7}) {
            SCOPED_TRACE(mnemonic + " account " + std::to_string(account));
            Key private_key{};
            Key public_key{};
            ASSERT_EQ(
                nostr_derive_keys_from_mnemonic_with_passphrase(
                    mnemonic.c_str(), "TREZOR", account, private_key.data(), public_key.data()),
                NOSTR_SUCCESS);
            // The expected key starts from the seed in the vector file, so the library's step from
            // words and passphrase to seed is measured against outside data rather than against
            // itself.
            EXPECT_EQ(private_key, nip06_key_of_seed(seed, static_cast<std::uint32_t>(account)));
            EXPECT_EQ(public_key, public_key_of(private_key));
        }
    }
}

// Apart from NFKD, every byte of the passphrase counts: no trimming, no case folding.
TEST_F(Nip06Test, EveryByteOfThePassphraseCounts) {
    // The last three differ from "TREZOR" by a trailing newline, by case and by a leading space.
    // Trimming or folding would make two of the keys equal.
    const char *const passphrases[] = {"", "TREZOR", "TREZOR\n", "trezor", " TREZOR"};
    std::vector<Key> seen;
    for (const char *passphrase : passphrases) {
        // PrintToString quotes the text and escapes the newline, so passphrases that differ in
        // white space can be told apart in a failure message.
        SCOPED_TRACE(::testing::PrintToString(std::string_view(passphrase)));
        Key private_key{};
        Key public_key{};
        ASSERT_EQ(nostr_derive_keys_from_mnemonic_with_passphrase(
                      kMnemonic, passphrase, 0, private_key.data(), public_key.data()),
                  NOSTR_SUCCESS);
        // Compares the new key with each earlier one, which over five passphrases makes 0+1+2+3+4
        // = 10 pairs.
        for (const Key &other : seen) {
            EXPECT_NE(private_key, other);
        }
        // Added after the comparison, since otherwise the key would meet itself and fail.
        seen.push_back(private_key);
    }
}

// Keys nostr-tools 2.26.1 derives (nip06.privateKeyFromSeedWords) under
// passphrases that NFKD changes, or leaves alone though not ASCII.
TEST_F(Nip06Test, PassphraseInNfkdAsNostrToolsTakesIt) {
    // Twenty-four words, so that passphrases are tried with both a short and a long mnemonic.
    const char *const kLongMnemonic =
        "what bleak badge arrange retreat wolf trade produce cricket blur garlic valid proud rude "
        "strong choose busy staff weather area salt hollow arm fade";
    struct Case {
        const char *what;
        const char *mnemonic;
        const char *passphrase;
        int account;
        const char *private_key;
    };
    // The first two rows expect the same key: NFKD turns U+00E4 into "a" and U+0308, which the
    // second row already spells out. The ligature U+FB01 becomes "fi", the full-width letters
    // become plain "TREZOR", and the angstrom sign becomes "A" and U+030A.
    const Case cases[] = {
        {"precomposed", kMnemonic, "p\u00e4ssw\u00f6rd", 0,
         "05591decc4aebe233b1c482ce42bdaa12eaf5aa5a48c1874aeddb8065d8e8057"},
        {"one letter decomposed", kMnemonic, "pa\u0308ssw\u00f6rd", 0,
         "05591decc4aebe233b1c482ce42bdaa12eaf5aa5a48c1874aeddb8065d8e8057"},
        {"ligature", kMnemonic, "\ufb01ligrane", 0,
         "68e86f819b0acd58c7a196238f93d273e2c157ce80f9968e77e3afb4bc918f39"},
        {"full-width", kMnemonic, "\uff34\uff32\uff25\uff3a\uff2f\uff32", 0,
         "3e8ef6dcb3fd0d9fe65ae48accd01a3058677b033de5310c4d8b6c28377aada8"},
        {"the Japanese vectors' passphrase", kLongMnemonic,
         "\u334d\u30ac\u30d0\u30f4\u30a1\u3071\u3070\u3050\u309e\u3061\u3062\u5341\u4eba"
         "\u5341\u8272",
         3, "92ff2d520f8099ccc8e4042f952f16e00c9f1d07650e8929e088613be4698699"},
        {"angstrom sign", kLongMnemonic, "\u212bngstr\u00f6m", 0,
         "df2a7be037bdacd9ed216364f7e3d6cfcb443a4d23159c51d58e48f2d396f8ef"},
        {"unchanged by NFKD", kMnemonic, "\U0001f511 \u03ba\u03bb\u03b5\u03b9\u03b4\u03af", 1,
         "0bc7008a82f4c851f3e0387e744399b9420e22be388359f9492841c962c0bda5"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Key private_key{};
        Key public_key{};
        ASSERT_EQ(nostr_derive_keys_from_mnemonic_with_passphrase(
                      c.mnemonic, c.passphrase, c.account, private_key.data(), public_key.data()),
                  NOSTR_SUCCESS);
        // to_hex gives a std::string, so this compares the characters and not two pointers.
        EXPECT_EQ(to_hex(private_key), c.private_key);
        EXPECT_EQ(public_key, public_key_of(private_key));
    }
}

// A generated mnemonic's keys are those its words derive under the same
// passphrase, and under no other.
TEST_F(Nip06Test, GeneratedMnemonicUnderAPassphraseDerivesItsKeys) {
    struct Case {
        const char *passphrase;
        // A passphrase that must give a different key for the same words. It has to differ from
        // passphrase, or the last check fails.
        const char *other;
        int account;
    };
    // The second pair differs by one trailing space. The third makes the empty passphrase the one
    // that generates.
    const Case cases[] = {{"TREZOR", "", 0}, {"correct horse", "correct horse ", 3}, {"", "x", 9}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.passphrase);
        // Exactly the smallest size that is accepted; a test below shows 255 refused.
        std::vector<char> mnemonic(kMinBuffer, '#');
        Key private_key{};
        Key public_key{};
        ASSERT_EQ(nostr_generate_mnemonic_and_keys_with_passphrase(
                      mnemonic.data(), mnemonic.size(), c.passphrase, c.account, private_key.data(),
                      public_key.data()),
                  NOSTR_SUCCESS);
        // The words are not known beforehand, so the test checks how the outputs relate to each
        // other rather than comparing them with fixed text.
        EXPECT_EQ(nostr_bip39_mnemonic_check(mnemonic.data()), 0);
        EXPECT_EQ(public_key, public_key_of(private_key));

        Key again_private{};
        Key again_public{};
        ASSERT_EQ(nostr_derive_keys_from_mnemonic_with_passphrase(mnemonic.data(), c.passphrase,
                                                                  c.account, again_private.data(),
                                                                  again_public.data()),
                  NOSTR_SUCCESS);
        EXPECT_EQ(again_private, private_key);
        EXPECT_EQ(again_public, public_key);
        // This must succeed before the next check means anything: again_private still holds the
        // matching key from the call above, and a failed call could leave it there.
        ASSERT_EQ(
            nostr_derive_keys_from_mnemonic_with_passphrase(
                mnemonic.data(), c.other, c.account, again_private.data(), again_public.data()),
            NOSTR_SUCCESS);
        EXPECT_NE(again_private, private_key);
    }
}

// A NULL passphrase is refused, not taken as the empty one, and so is one that
// is not UTF-8; both functions check every argument before they write anything.
TEST_F(Nip06Test, PassphraseFunctionsRefuseBadArgumentsAndWriteNothing) {
    using Call = int (*)(char *mnemonic, unsigned char *private_key32, unsigned char *public_key32);
    struct Case {
        const char *what;
        // A plain function pointer, which works because the lambdas capture nothing. kMnemonic and
        // kMinBuffer are at namespace scope and need no capture. An argument that a case does not
        // use is left unnamed.
        Call call;
    };
    const Case cases[] = {
        {"derive: null passphrase",
         [](char *, unsigned char *sk, unsigned char *pk) {
             return nostr_derive_keys_from_mnemonic_with_passphrase(kMnemonic, nullptr, 0, sk, pk);
         }},
        {"derive: 13 words",
         [](char *, unsigned char *sk, unsigned char *pk) {
             return nostr_derive_keys_from_mnemonic_with_passphrase(
                 "leader monkey parrot ring guide accident before fence cannon height naive "
                 "bean bean",
                 "TREZOR", 0, sk, pk);
         }},
        {"derive: null mnemonic",
         [](char *, unsigned char *sk, unsigned char *pk) {
             return nostr_derive_keys_from_mnemonic_with_passphrase(nullptr, "TREZOR", 0, sk, pk);
         }},
        {"derive: passphrase not UTF-8",
         [](char *, unsigned char *sk, unsigned char *pk) {
             // 0xe4 opens a three-byte UTF-8 sequence, but "s" is no continuation byte. The hex
             // escape ends before it, as "s" is not a hex digit.
             return nostr_derive_keys_from_mnemonic_with_passphrase(kMnemonic, "p\xe4ss", 0, sk,
                                                                    pk);
         }},
        {"derive: account -1",
         [](char *, unsigned char *sk, unsigned char *pk) {
             return nostr_derive_keys_from_mnemonic_with_passphrase(kMnemonic, "TREZOR", -1, sk,
                                                                    pk);
         }},
        {"derive: null private key",
         [](char *, unsigned char *, unsigned char *pk) {
             // The public key buffer is still a real one, so the loop can see whether anything was
             // written before the null was noticed.
             return nostr_derive_keys_from_mnemonic_with_passphrase(kMnemonic, "TREZOR", 0, nullptr,
                                                                    pk);
         }},
        {"derive: null public key",
         [](char *, unsigned char *sk, unsigned char *) {
             return nostr_derive_keys_from_mnemonic_with_passphrase(kMnemonic, "TREZOR", 0, sk,
                                                                    nullptr);
         }},
        {"generate: null passphrase",
         [](char *mnemonic, unsigned char *sk, unsigned char *pk) {
             return nostr_generate_mnemonic_and_keys_with_passphrase(mnemonic, kMinBuffer, nullptr,
                                                                     0, sk, pk);
         }},
        {"generate: passphrase not UTF-8",
         [](char *mnemonic, unsigned char *sk, unsigned char *pk) {
             // These three bytes have the shape of a UTF-8 sequence but encode the surrogate
             // U+D800, which UTF-8 does not allow.
             return nostr_generate_mnemonic_and_keys_with_passphrase(mnemonic, kMinBuffer,
                                                                     "\xed\xa0\x80", 0, sk, pk);
         }},
        {"generate: buffer of 255 bytes",
         [](char *mnemonic, unsigned char *sk, unsigned char *pk) {
             // The size passed is one below the minimum while the real buffer keeps all 256 bytes,
             // so a write would land in memory that is compared afterwards.
             return nostr_generate_mnemonic_and_keys_with_passphrase(mnemonic, kMinBuffer - 1,
                                                                     "TREZOR", 0, sk, pk);
         }},
        {"generate: null mnemonic",
         [](char *, unsigned char *sk, unsigned char *pk) {
             return nostr_generate_mnemonic_and_keys_with_passphrase(nullptr, kMinBuffer, "TREZOR",
                                                                     0, sk, pk);
         }},
        {"generate: account INT_MIN",
         [](char *mnemonic, unsigned char *sk, unsigned char *pk) {
             return nostr_generate_mnemonic_and_keys_with_passphrase(mnemonic, kMinBuffer, "TREZOR",
                                                                     INT_MIN, sk, pk);
         }},
        {"generate: null private key",
         [](char *mnemonic, unsigned char *, unsigned char *pk) {
             return nostr_generate_mnemonic_and_keys_with_passphrase(mnemonic, kMinBuffer, "TREZOR",
                                                                     0, nullptr, pk);
         }},
        {"generate: null public key",
         [](char *mnemonic, unsigned char *sk, unsigned char *) {
             return nostr_generate_mnemonic_and_keys_with_passphrase(mnemonic, kMinBuffer, "TREZOR",
                                                                     0, sk, nullptr);
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Kept as a separate copy so that the whole buffer is compared. For the derive rows, which
        // do not pass the buffer on, the comparison holds by itself.
        const std::vector<char> untouched(kMinBuffer, '#');
        std::vector<char> mnemonic = untouched;
        Key private_key = filled(0xee);
        Key public_key = filled(0xee);
        EXPECT_EQ(c.call(mnemonic.data(), private_key.data(), public_key.data()),
                  NOSTR_ERROR_INVALID_INPUT);
        EXPECT_EQ(mnemonic, untouched);
        EXPECT_EQ(private_key, filled(0xee));
        EXPECT_EQ(public_key, filled(0xee));
    }
}

TEST(Nip06StoppedTest, PassphraseFunctionsBeforeInitAreCryptoFailures) {
    nostr_cleanup();
    Key private_key = filled(0xee);
    Key public_key = filled(0xee);
    // The key buffers are not marked again before the second call below. The two checks after this
    // call show that the marks are still in place.
    EXPECT_EQ(nostr_derive_keys_from_mnemonic_with_passphrase(
                  kMnemonic, "TREZOR", 0, private_key.data(), public_key.data()),
              NOSTR_ERROR_CRYPTO_FAILED);
    EXPECT_EQ(private_key, filled(0xee));
    EXPECT_EQ(public_key, filled(0xee));

    std::vector<char> mnemonic(kMinBuffer, '#');
    // Unlike a refused argument, a stopped library fails after the words are written: the '#'
    // filling would not validate as a mnemonic, while the key buffers keep their marks.
    EXPECT_EQ(
        nostr_generate_mnemonic_and_keys_with_passphrase(mnemonic.data(), mnemonic.size(), "TREZOR",
                                                         0, private_key.data(), public_key.data()),
        NOSTR_ERROR_CRYPTO_FAILED);
    EXPECT_EQ(nostr_bip39_mnemonic_validate(mnemonic.data()), 0) << "the mnemonic is written";
    EXPECT_EQ(private_key, filled(0xee)) << "keys are written only on success";
    EXPECT_EQ(public_key, filled(0xee));
}

}  // namespace
