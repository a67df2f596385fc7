#include <gtest/gtest.h>

#include <array>
#include <climits>
#include <string_view>

#include "quorvel.h"

namespace {

// Key 1: valid, so a failing check can only mean there is no curve context.
constexpr std::array<unsigned char, 32> kValidKey = [] {
    std::array<unsigned char, 32> key{};
    key[31] = 1;
    return key;
}();

bool library_started() {
    return nostr_ec_private_key_verify(kValidKey.data()) == 0;
}

TEST(Lifecycle, InitTwiceThenOneCleanupStops) {
    nostr_cleanup();
    EXPECT_EQ(nostr_init(), NOSTR_SUCCESS);
    EXPECT_EQ(nostr_init(), NOSTR_SUCCESS);
    EXPECT_TRUE(library_started());
    // Starts are not counted: this single call undoes both, so code that shares the library can't
    // rely on paired calls.
    nostr_cleanup();
    EXPECT_FALSE(library_started());
}

TEST(Lifecycle, CleanupWhileStoppedDoesNothing) {
    nostr_cleanup();
    nostr_cleanup();
    EXPECT_FALSE(library_started());
    // The extra cleanup must not spoil a later start.
    EXPECT_EQ(nostr_init(), NOSTR_SUCCESS);
    EXPECT_TRUE(library_started());
    nostr_cleanup();
}

TEST(Lifecycle, RestartsAfterCleanup) {
    ASSERT_EQ(nostr_init(), NOSTR_SUCCESS);
    nostr_cleanup();
    EXPECT_EQ(nostr_init(), NOSTR_SUCCESS);
    EXPECT_TRUE(library_started());
    nostr_cleanup();
    EXPECT_FALSE(library_started());
}

TEST(Status, TextForEveryCode) {
    struct Case {
        int code;
        std::string_view text;
    };
    constexpr Case cases[] = {
        {NOSTR_SUCCESS, "Success"},
        {NOSTR_ERROR_INVALID_INPUT, "Invalid input"},
        {NOSTR_ERROR_CRYPTO_FAILED, "Cryptographic operation failed"},
        {NOSTR_ERROR_MEMORY_FAILED, "Memory allocation failed"},
        {NOSTR_ERROR_IO_FAILED, "I/O operation failed"},
        {NOSTR_ERROR_NETWORK_FAILED, "Network operation failed"},
        {-6, "Unknown error"},
        {-7, "Unknown error"},
        {-8, "Unknown error"},
        {-9, "Unknown error"},
        {NOSTR_ERROR_NIP04_INVALID_FORMAT, "NIP-04 invalid format"},
        {NOSTR_ERROR_NIP04_DECRYPT_FAILED, "NIP-04 decryption failed"},
        {NOSTR_ERROR_NIP04_BUFFER_TOO_SMALL, "NIP-04 buffer too small"},
        {NOSTR_ERROR_NIP44_INVALID_FORMAT, "Unknown error"},
        {NOSTR_ERROR_NIP44_DECRYPT_FAILED, "Unknown error"},
        {NOSTR_ERROR_NIP44_BUFFER_TOO_SMALL, "Unknown error"},
        {NOSTR_ERROR_NIP19_CHECKSUM, "NIP-19 bad checksum"},
        {NOSTR_ERROR_NIP19_PREFIX, "NIP-19 wrong prefix"},
        {NOSTR_ERROR_NIP19_TLV, "NIP-19 malformed TLV"},
        {NOSTR_ERROR_NIP19_BUFFER_TOO_SMALL, "NIP-19 buffer too small"},
        {NOSTR_ERROR_WRAP_INVALID, "Not a gift wrap that verifies"},
        {NOSTR_ERROR_WRAP_NOT_FOR_KEY, "Gift wrap not for this key"},
        {NOSTR_ERROR_SEAL_INVALID, "Seal invalid: not a signed kind 13 event for this key"},
        {NOSTR_ERROR_RUMOR_INVALID, "Rumor invalid: not an event whose id is its hash"},
        {NOSTR_ERROR_SEAL_AUTHOR_MISMATCH, "Rumor's author differs from the seal's signer"},
        {-25, "Unknown error"},
        {1, "Unknown error"},
        {INT_MAX, "Unknown error"},
        {INT_MIN, "Unknown error"},
    };
    for (const Case &c : cases) {
        const char *text = nostr_strerror(c.code);
        ASSERT_NE(text, nullptr) << c.code;
        EXPECT_EQ(text, c.text) << c.code;
    }
}

}  // namespace
