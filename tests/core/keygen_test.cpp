// Fresh keys from the random device: what they must satisfy, the argument
// checks that come first, and the results while the library is stopped.
#include <gtest/gtest.h>
#include <quorvel.h>

#include <array>
#include <cstring>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "fixtures.h"

namespace {

using Key = std::array<unsigned char, 32>;

// The smallest buffer size that is accepted: 255 is refused below, although the mnemonic itself
// never needs more than 108 bytes.
constexpr std::size_t kMinBuffer = 256;

class KeygenTest : public quorvel::test::LibraryTest {};

Key filled(unsigned char byte) {
    Key key;
    key.fill(byte);
    return key;
}

// Reading strings from a stream splits at any whitespace and skips runs of it, so doubled spaces
// don't add words. The default-made iterator marks the end.
std::size_t word_count(const char *text) {
    std::istringstream in(text);
    return static_cast<std::size_t>(std::distance(std::istream_iterator<std::string>(in),
                                                  std::istream_iterator<std::string>()));
}

TEST_F(KeygenTest, KeypairIsValidAndFresh) {
    Key first_private{};
    Key first_public{};
    ASSERT_EQ(nostr_generate_keypair(first_private.data(), first_public.data()), NOSTR_SUCCESS);
    EXPECT_EQ(nostr_ec_private_key_verify(first_private.data()), 0);
    // Deriving the public key again from the private one shows that the two outputs belong
    // together, which checking each alone would not.
    Key derived{};
    ASSERT_EQ(nostr_ec_public_key_from_private_key(first_private.data(), derived.data()), 0);
    EXPECT_EQ(first_public, derived);

    Key second_private{};
    Key second_public{};
    ASSERT_EQ(nostr_generate_keypair(second_private.data(), second_public.data()), NOSTR_SUCCESS);
    // Two random 32-byte keys are equal with negligible chance, so a match means that the random
    // source repeats itself.
    EXPECT_NE(first_private, second_private);
    EXPECT_NE(first_public, second_public);
}

TEST_F(KeygenTest, MnemonicGivesTheSameKeysAgain) {
    constexpr int kAccount = 3;
    // The fill holds no NUL, so the string functions below depend on the call having written its
    // own terminator.
    std::vector<char> mnemonic(kMinBuffer, '#');
    Key private_key{};
    Key public_key{};
    ASSERT_EQ(nostr_generate_mnemonic_and_keys(mnemonic.data(), mnemonic.size(), kAccount,
                                               private_key.data(), public_key.data()),
              NOSTR_SUCCESS);
    EXPECT_EQ(word_count(mnemonic.data()), 12U);
    // The longest case for the English word list: 12 words of 8 letters, 11 spaces and the NUL
    // make 96 + 11 + 1 = 108.
    EXPECT_LE(std::strlen(mnemonic.data()) + 1, 108U);
    EXPECT_EQ(nostr_bip39_mnemonic_validate(mnemonic.data()), 0);

    Key again_private{};
    Key again_public{};
    ASSERT_EQ(nostr_derive_keys_from_mnemonic(mnemonic.data(), kAccount, again_private.data(),
                                              again_public.data()),
              NOSTR_SUCCESS);
    EXPECT_EQ(again_private, private_key);
    EXPECT_EQ(again_public, public_key);

    std::vector<char> other(kMinBuffer, '#');
    // The key buffers are used again here, so their earlier contents must have been compared
    // before this call.
    ASSERT_EQ(nostr_generate_mnemonic_and_keys(other.data(), other.size(), kAccount,
                                               again_private.data(), again_public.data()),
              NOSTR_SUCCESS);
    EXPECT_STRNE(other.data(), mnemonic.data());
    EXPECT_NE(again_private, private_key);
}

TEST_F(KeygenTest, BadArgumentsComeFirstAndWriteNothing) {
    struct Case {
        const char *what;
        bool mnemonic;
        std::size_t size;
        bool private_out;
        bool public_out;
    };
    // Each row has one bad argument and is otherwise good, so every check is seen to work alone.
    const Case cases[] = {
        {"buffer of 255 bytes", true, kMinBuffer - 1, true, true},
        {"buffer of 0 bytes", true, 0, true, true},
        {"null mnemonic", false, kMinBuffer, true, true},
        {"null private key", true, kMinBuffer, false, true},
        {"null public key", true, kMinBuffer, true, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // The real buffer has the full size even where the call is told 255 or 0. A stray write
        // would land in valid memory and show up in the comparison.
        const std::vector<char> untouched(kMinBuffer, '#');
        std::vector<char> mnemonic = untouched;
        Key private_key = filled(0xee);
        Key public_key = filled(0xee);
        EXPECT_EQ(nostr_generate_mnemonic_and_keys(c.mnemonic ? mnemonic.data() : nullptr, c.size,
                                                   0, c.private_out ? private_key.data() : nullptr,
                                                   c.public_out ? public_key.data() : nullptr),
                  NOSTR_ERROR_INVALID_INPUT);
        EXPECT_EQ(mnemonic, untouched);
        EXPECT_EQ(private_key, filled(0xee));
        EXPECT_EQ(public_key, filled(0xee));
    }

    // One buffer serves both calls, as neither may write to the pointer that is valid.
    Key key = filled(0xee);
    EXPECT_EQ(nostr_generate_keypair(key.data(), nullptr), NOSTR_ERROR_INVALID_INPUT);
    EXPECT_EQ(nostr_generate_keypair(nullptr, key.data()), NOSTR_ERROR_INVALID_INPUT);
    EXPECT_EQ(key, filled(0xee));
}

TEST(KeygenStoppedTest, CryptoFailureBeforeInitAfterTheMnemonicIsWritten) {
    // Stops a library that an earlier test in the process may have left running.
    nostr_cleanup();
    Key private_key = filled(0xee);
    Key public_key = filled(0xee);
    EXPECT_EQ(nostr_generate_keypair(private_key.data(), public_key.data()),
              NOSTR_ERROR_CRYPTO_FAILED);

    std::vector<char> mnemonic(kMinBuffer, '#');
    // Filled again because the failed keypair call is not checked for what it wrote, and the
    // marker must be whole for the comparison below.
    private_key = filled(0xee);
    public_key = filled(0xee);
    EXPECT_EQ(nostr_generate_mnemonic_and_keys(mnemonic.data(), mnemonic.size(), 0,
                                               private_key.data(), public_key.data()),
              NOSTR_ERROR_CRYPTO_FAILED);
    // The words are complete and valid in spite of the error status, so a caller can't take a
    // failure to mean that the buffer holds nothing secret. Validating them works while stopped.
    EXPECT_EQ(nostr_bip39_mnemonic_validate(mnemonic.data()), 0);
    EXPECT_EQ(private_key, filled(0xee)) << "keys are written only on success";
    EXPECT_EQ(public_key, filled(0xee));
}

}  // namespace
