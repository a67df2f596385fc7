// Encrypted private keys: the published text, NFKC passphrases, every key-security byte, and what
// must be refused: wrong passphrases, altered texts, costs out of range, bad arguments.
#include <gtest/gtest.h>
#include <quorvel.h>

#include <array>
#include <cstddef>
#include <string>
#include <vector>

#include "fixtures.h"
#include "nip19.h"
#include "nostr_crypto/bech32.h"
#include "vectors.h"

namespace {

using quorvel::test::bech32_text;
using quorvel::test::from_hex;
using quorvel::test::json_string;
using quorvel::test::load_json_vectors;
using quorvel::test::small_key;
using quorvel::test::to_hex;

using Key = std::array<unsigned char, 32>;
using Bytes = std::vector<unsigned char>;

// The lowest cost the library takes, since each step up in log_n doubles the scrypt work. Tests
// that encrypt for real use it to stay fast.
constexpr int kQuickLogN = NOSTR_NCRYPTSEC_MIN_LOG_N;
// One version byte, one log_n byte, 16 of salt, 24 of nonce, one key-security byte, 32 of
// ciphertext and 16 of tag: 1 + 1 + 16 + 24 + 1 + 32 + 16 = 91.
constexpr std::size_t kPayloadSize = 91;
// Where each field of the payload starts.
constexpr std::size_t kLogNAt = 1;
// Salt fills bytes 2 to 17 and the nonce bytes 18 to 41, so the two are adjacent and can be
// compared as one range.
constexpr std::size_t kSaltAt = 2;
constexpr std::size_t kNonceAt = 18;
constexpr std::size_t kKeySecurityAt = 42;
// The ciphertext is as long as the key, 32 bytes, which puts the tag at 43 + 32 = 75 and its last
// byte at 90.
constexpr std::size_t kCiphertextAt = 43;
constexpr std::size_t kTagAt = 75;

// Opens with the passphrase "nostr". The refusal tests below start from this text and spoil one
// thing at a time.
const char *const kVectorText =
    "ncryptsec1qgg9947rlpvqu76pj5ecreduf9jxhselq2nae2kghhvd5g7dgjtcxfqtd67p9m0w57lspw8gsq6yphnm8623"
    "nsl8xn9j4jdzz84zm3frztj3z7s35vpzmqf6ksu8r89qk5z2zxfmu5gv8th8wclt0h4p";

class Nip49Test : public quorvel::test::LibraryTest {
  protected:
    // Uses EXPECT rather than ASSERT because gtest's fatal assertions need a function returning
    // void. A failed encryption is therefore reported here while the caller carries on with
    // whatever text the buffer holds.
    static std::string encrypt(const Key &key, const std::string &passphrase,
                               unsigned char key_security, int log_n = kQuickLogN) {
        std::array<char, NOSTR_NCRYPTSEC_SIZE> text{};
        EXPECT_EQ(nostr_ncryptsec_encrypt(key.data(), passphrase.c_str(), log_n, key_security,
                                          text.data(), text.size()),
                  NOSTR_SUCCESS);
        return text.data();
    }

    // The status, the key left in a buffer that starts as 0xEE, and the key-security byte.
    struct Decrypted {
        int status;
        Key key;
        unsigned char key_security;
    };
    static Decrypted decrypt(const std::string &text, const std::string &passphrase) {
        Decrypted result{};
        // The fill is a marker: a byte still 0xEE after a refusal shows that the library did not
        // write there.
        result.key.fill(0xEE);
        result.key_security = 0xEE;
        result.status = nostr_ncryptsec_decrypt(text.c_str(), passphrase.c_str(), result.key.data(),
                                                &result.key_security);
        return result;
    }

    // Undoes only the bech32 layer, with no passphrase, so tests can look at the fields that
    // travel in the clear. The buffer has room for exactly 91 bytes, and the decoded length is
    // checked apart from the status.
    static Bytes payload_of(const std::string &text) {
        Bytes payload(kPayloadSize);
        std::size_t length = 0;
        EXPECT_EQ(quorvel::bech32_decode(text, "ncryptsec", payload, length), 1);
        EXPECT_EQ(length, kPayloadSize);
        return payload;
    }
};

TEST_F(Nip49Test, DecryptsThePublishedTexts) {
    const quorvel::CjsonPtr root = load_json_vectors("nip49_vectors.json");
    const cJSON *item = nullptr;
    // Items are borrowed from the tree that root owns, so root has to outlive the loop.
    cJSON_ArrayForEach(item, cJSON_GetObjectItem(root.get(), "decrypt")) {
        const std::string text = json_string(item, "ncryptsec");
        const Decrypted got = decrypt(text, json_string(item, "passphrase"));
        // Stops at the first failure, because the key would then hold no decrypted value worth
        // comparing.
        ASSERT_EQ(got.status, NOSTR_SUCCESS) << text;
        EXPECT_EQ(to_hex(got.key), json_string(item, "private_key"));
        EXPECT_EQ(payload_of(text)[kLogNAt], cJSON_GetObjectItem(item, "log_n")->valueint);
    }
}

TEST_F(Nip49Test, TakesPassphrasesInNfkc) {
    const quorvel::CjsonPtr root = load_json_vectors("nip49_vectors.json");
    const cJSON *item = nullptr;
    cJSON_ArrayForEach(item, cJSON_GetObjectItem(root.get(), "nfkc")) {
        // Passphrases are stored as hex so that their exact bytes reach the library, whatever an
        // editor or JSON parser might do to composed characters.
        const Bytes given = from_hex(json_string(item, "passphrase"));
        const Bytes normalized = from_hex(json_string(item, "normalized"));
        const std::string forms[] = {{given.begin(), given.end()},
                                     {normalized.begin(), normalized.end()}};
        // Encrypted under one form, decrypted under the other.
        for (std::size_t i = 0; i < 2; ++i) {
            // A different key for each direction, from 7 and then 8, so a result left over from
            // the first pass could not pass for the second. With i = 0 the given form encrypts and
            // the normalized one decrypts; with i = 1 they swap.
            const Key key = small_key(static_cast<unsigned char>(7 + i));
            const Decrypted got = decrypt(encrypt(key, forms[i], 2), forms[1 - i]);
            ASSERT_EQ(got.status, NOSTR_SUCCESS) << i;
            EXPECT_EQ(got.key, key);
        }
    }
}

TEST_F(Nip49Test, RoundTripsEveryKeySecurityByteUnderFreshSaltAndNonce) {
    const Key key = small_key(42);
    std::vector<Bytes> payloads;
    for (const unsigned char key_security : std::array<unsigned char, 3>{0, 1, 2}) {
        const std::string text = encrypt(key, "correct horse", key_security);
        // NOSTR_NCRYPTSEC_SIZE counts the terminating null, which the string's size leaves out.
        ASSERT_EQ(text.size(), NOSTR_NCRYPTSEC_SIZE - 1);
        const Bytes payload = payload_of(text);
        EXPECT_EQ(payload[0], 0x02);
        EXPECT_EQ(payload[kLogNAt], kQuickLogN);
        EXPECT_EQ(payload[kKeySecurityAt], key_security);
        const Decrypted got = decrypt(text, "correct horse");
        ASSERT_EQ(got.status, NOSTR_SUCCESS);
        EXPECT_EQ(got.key, key);
        EXPECT_EQ(got.key_security, key_security);
        // Compares bytes 2 to 41, salt and nonce together, with those of each earlier pass. Key
        // and passphrase stay the same throughout, so a difference here has to come from fresh
        // random bytes.
        for (const Bytes &earlier : payloads) {
            EXPECT_NE(Bytes(earlier.begin() + kSaltAt, earlier.begin() + kKeySecurityAt),
                      Bytes(payload.begin() + kSaltAt, payload.begin() + kKeySecurityAt));
        }
        payloads.push_back(payload);
    }
}

TEST_F(Nip49Test, RefusesWrongPassphrasesWithoutWritingAKey) {
    const Key untouched = [] {
        Key key;
        key.fill(0xEE);
        return key;
    }();
    // Near misses of "nostr": empty, another case, a trailing space, one letter short, a trailing
    // newline. They show that the passphrase is neither trimmed nor folded to one case.
    for (const char *passphrase : {"", "Nostr", "nostr ", "nost", "nostr\n"}) {
        const Decrypted got = decrypt(kVectorText, passphrase);
        EXPECT_EQ(got.status, NOSTR_ERROR_CRYPTO_FAILED) << '"' << passphrase << '"';
        // A refusal must leave both outputs as they were, so a caller never finds a half-decrypted
        // key in its buffer.
        EXPECT_EQ(got.key, untouched);
        EXPECT_EQ(got.key_security, 0xEE);
    }
}

// Each character replaced breaks the checksum; none needs the passphrase to be found out.
TEST_F(Nip49Test, RefusesEveryAlteredCharacter) {
    const std::string text = kVectorText;
    for (std::size_t i = 0; i < text.size(); ++i) {
        std::string altered = text;
        // The replacement always differs from the original: 'q' becomes 'p' and anything else
        // becomes 'q'. The loop also covers the prefix and the '1' separator, where the text fails
        // before its data is looked at.
        altered[i] = altered[i] == 'q' ? 'p' : 'q';
        EXPECT_EQ(decrypt(altered, "nostr").status, NOSTR_ERROR_INVALID_INPUT) << i;
    }
    // Damage to the length rather than to one character: first letter lost, one added at the end,
    // prefix alone, nothing at all, and a cut after 100 characters.
    for (const std::string &other : {text.substr(1), text + "q", std::string("ncryptsec1"),
                                     std::string(), text.substr(0, 100)}) {
        EXPECT_EQ(decrypt(other, "nostr").status, NOSTR_ERROR_INVALID_INPUT) << other;
    }
    // Bech32 allows a text written wholly in upper case, so this one still decrypts.
    EXPECT_EQ(decrypt(quorvel::test::upper(text), "nostr").status, NOSTR_SUCCESS);
}

// A payload altered and written again with a good checksum: a field the text is read by is
// refused as it is read, one the cipher covers as a wrong passphrase.
TEST_F(Nip49Test, RefusesEveryAlteredField) {
    struct Case {
        const char *field;
        std::size_t at;
        unsigned char value;
        int status;
    };
    // Costs 15 and 23 fall just outside the accepted range and are refused on reading. Cost 17 is
    // inside it, so scrypt runs, derives a different key, and the tag no longer matches. Key
    // security splits the same way: 3 is no known value, while 1 is valid but authenticated along
    // with the ciphertext.
    const Case cases[] = {
        {"version 1", 0, 0x01, NOSTR_ERROR_INVALID_INPUT},
        {"version 3", 0, 0x03, NOSTR_ERROR_INVALID_INPUT},
        {"log_n 15", kLogNAt, 15, NOSTR_ERROR_INVALID_INPUT},
        {"log_n 23", kLogNAt, 23, NOSTR_ERROR_INVALID_INPUT},
        {"log_n 255", kLogNAt, 255, NOSTR_ERROR_INVALID_INPUT},
        {"log_n 17", kLogNAt, 17, NOSTR_ERROR_CRYPTO_FAILED},
        {"salt", kSaltAt + 5, 0x00, NOSTR_ERROR_CRYPTO_FAILED},
        {"nonce", kNonceAt + 23, 0x00, NOSTR_ERROR_CRYPTO_FAILED},
        {"key security 1", kKeySecurityAt, 0x01, NOSTR_ERROR_CRYPTO_FAILED},
        {"key security 3", kKeySecurityAt, 0x03, NOSTR_ERROR_INVALID_INPUT},
        {"ciphertext", kCiphertextAt, 0x00, NOSTR_ERROR_CRYPTO_FAILED},
        {"tag", kTagAt + 15, 0x00, NOSTR_ERROR_CRYPTO_FAILED},
    };
    const Bytes payload = payload_of(kVectorText);
    for (const Case &c : cases) {
        Bytes altered = payload;
        // Guards the table itself: if the vector already held the new value, nothing would be
        // altered and decryption would succeed.
        ASSERT_NE(altered[c.at], c.value) << c.field;
        altered[c.at] = c.value;
        EXPECT_EQ(decrypt(bech32_text("ncryptsec", altered), "nostr").status, c.status) << c.field;
    }
    // A 92-byte payload, then the right payload under another prefix. Both carry good checksums,
    // so length and prefix must be checked on their own.
    Bytes longer = payload;
    longer.push_back(0);
    EXPECT_EQ(decrypt(bech32_text("ncryptsec", longer), "nostr").status, NOSTR_ERROR_INVALID_INPUT);
    EXPECT_EQ(decrypt(bech32_text("nsec", payload), "nostr").status, NOSTR_ERROR_INVALID_INPUT);
}

TEST_F(Nip49Test, RefusesBadArgumentsToEncrypt) {
    const Key key = small_key(1);
    // Zero is outside the range of valid secp256k1 secret keys. Its row expects
    // NOSTR_ERROR_CRYPTO_FAILED, unlike the malformed arguments.
    const Key zero{};
    struct Case {
        const char *what;
        const unsigned char *key;
        const char *passphrase;
        int log_n;
        unsigned char key_security;
        std::size_t output_size;
        int status;
    };
    // Each row departs in one argument from a call that would work: key 1, passphrase "p", cost
    // 16, key security 2, full-size output. The byte 0xff never occurs in UTF-8, so that
    // passphrase has no NFKC form.
    const Case cases[] = {
        {"log_n 15", key.data(), "p", 15, 2, NOSTR_NCRYPTSEC_SIZE, NOSTR_ERROR_INVALID_INPUT},
        {"log_n 23", key.data(), "p", 23, 2, NOSTR_NCRYPTSEC_SIZE, NOSTR_ERROR_INVALID_INPUT},
        {"log_n 0", key.data(), "p", 0, 2, NOSTR_NCRYPTSEC_SIZE, NOSTR_ERROR_INVALID_INPUT},
        {"log_n -16", key.data(), "p", -16, 2, NOSTR_NCRYPTSEC_SIZE, NOSTR_ERROR_INVALID_INPUT},
        {"key security 3", key.data(), "p", 16, 3, NOSTR_NCRYPTSEC_SIZE, NOSTR_ERROR_INVALID_INPUT},
        {"short output", key.data(), "p", 16, 2, NOSTR_NCRYPTSEC_SIZE - 1,
         NOSTR_ERROR_INVALID_INPUT},
        {"no key", nullptr, "p", 16, 2, NOSTR_NCRYPTSEC_SIZE, NOSTR_ERROR_INVALID_INPUT},
        {"no passphrase", key.data(), nullptr, 16, 2, NOSTR_NCRYPTSEC_SIZE,
         NOSTR_ERROR_INVALID_INPUT},
        {"not UTF-8", key.data(), "\xff", 16, 2, NOSTR_NCRYPTSEC_SIZE, NOSTR_ERROR_INVALID_INPUT},
        {"zero key", zero.data(), "p", 16, 2, NOSTR_NCRYPTSEC_SIZE, NOSTR_ERROR_CRYPTO_FAILED},
    };
    for (const Case &c : cases) {
        std::array<char, NOSTR_NCRYPTSEC_SIZE + 1> output{};
        EXPECT_EQ(nostr_ncryptsec_encrypt(c.key, c.passphrase, c.log_n, c.key_security,
                                          output.data(), c.output_size),
                  c.status)
            << c.what;
        // A refused call must leave an empty string, even when the refusal concerns the key and
        // not the buffer.
        EXPECT_EQ(output[0], '\0') << c.what;
    }
    // Text, passphrase and key buffer are null in turn. The last call has the matching text and
    // passphrase, so neither of them can be the cause of the refusal.
    Key out{};
    EXPECT_EQ(nostr_ncryptsec_decrypt(nullptr, "p", out.data(), nullptr),
              NOSTR_ERROR_INVALID_INPUT);
    EXPECT_EQ(nostr_ncryptsec_decrypt(kVectorText, nullptr, out.data(), nullptr),
              NOSTR_ERROR_INVALID_INPUT);
    EXPECT_EQ(nostr_ncryptsec_decrypt(kVectorText, "nostr", nullptr, nullptr),
              NOSTR_ERROR_INVALID_INPUT);
}

}  // namespace
