// NIP-04: round trips, the payload's shape, the order and status of every
// refusal, and the PKCS#7 check on payloads built here with a fixed IV.
#include <gtest/gtest.h>
#include <quorvel.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "fixtures.h"
#include "nostr_crypto/base64.h"
#include "vectors.h"

namespace {

using quorvel::test::small_key;
using Bytes = std::vector<unsigned char>;
using Key = std::array<unsigned char, 32>;
using quorvel::test::base64_bytes;
using quorvel::test::base64_of;
using quorvel::test::from_hex;
using quorvel::test::public_key_of;

// The longest plaintext accepted, 16777216 bytes; the limit is inclusive.
constexpr std::size_t kMaxPlaintext = std::size_t{1} << 24;

// An x coordinate with no point on the curve.
Key off_curve_key() {
    Key key{};
    // All 0xff bytes are 2^256 - 1, which is above the secp256k1 field prime, so parsing it as a
    // public key has to fail.
    key.fill(0xff);
    return key;
}

// Holds two fixed key pairs. The encrypt helpers go from sender to recipient and the decrypt
// helpers use the recipient's private key with the sender's public key, so a round trip also
// exercises the ECDH secret from both ends.
class Nip04 : public quorvel::test::LibraryTest {
  protected:
    void SetUp() override {
        // The base setup comes first because deriving a public key needs an initialised library.
        LibraryTest::SetUp();
        sender_pub_ = public_key_of(sender_);
        recipient_pub_ = public_key_of(recipient_);
    }

    int encrypt(const std::string &plaintext, std::string &payload, std::size_t output_size) {
        std::vector<char> out(output_size, '#');
        const int status = nostr_nip04_encrypt(sender_.data(), recipient_pub_.data(),
                                               plaintext.c_str(), out.data(), out.size());
        // On success the payload is read up to its NUL. On failure the whole buffer is handed
        // back, fill characters included, so that the caller can check that nothing was written.
        payload = status == NOSTR_SUCCESS ? out.data() : std::string(out.begin(), out.end());
        return status;
    }

    std::string encrypt(const std::string &plaintext) {
        std::string payload;
        // A generous size, so that only the size tests meet the limit: 5 bytes of text get 4 * (1
        // + 6) + 64 = 92 bytes, where 54 are needed.
        EXPECT_EQ(encrypt(plaintext, payload, 4 * (plaintext.size() / 3 + 6) + 64), NOSTR_SUCCESS);
        return payload;
    }

    // The output as text on success; otherwise it must be untouched.
    int decrypt(const std::string &payload, std::string &plaintext, std::size_t output_size) {
        return quorvel::test::decrypt_leaving_untouched(nostr_nip04_decrypt, recipient_.data(),
                                                        sender_pub_.data(), payload, plaintext,
                                                        output_size);
    }

    int decrypt(const std::string &payload, std::string &plaintext) {
        // The text is always shorter than its payload, since Base64 expands the ciphertext and the
        // IV is added to it. The payload length plus one therefore holds any text and its NUL.
        return decrypt(payload, plaintext, payload.size() + 1);
    }

    // A payload made here from already padded bytes and a fixed IV.
    std::string payload_of(Bytes padded, const std::array<unsigned char, 16> &iv) const {
        // The ECDH result is used directly as the AES-256 key, with no hash in between, as NIP-04
        // requires.
        Key secret{};
        EXPECT_EQ(ecdh_shared_secret(sender_.data(), recipient_pub_.data(), secret.data()), 0);
        AES_context ctx;
        AES_init_ctx_iv(&ctx, secret.data(), iv.data());
        // Encrypts in place, which is why padded is taken by value. Its size must be a multiple of
        // 16, as CBC adds no padding of its own.
        AES_CBC_encrypt_buffer(&ctx, padded.data(), padded.size());
        return base64_of(padded) + "?iv=" + base64_of(Bytes(iv.begin(), iv.end()));
    }

    const Key sender_ = small_key(3);
    const Key recipient_ = small_key(5);
    Key sender_pub_{};
    Key recipient_pub_{};
    // Fixed so that payload_of gives the same bytes in every run. The test with an unrelated key
    // needs this: under a random IV, wrong plaintext would now and then end in valid padding, such
    // as a last byte of 1.
    static constexpr std::array<unsigned char, 16> kIv = {1, 2,  3,  4,  5,  6,  7,  8,
                                                          9, 10, 11, 12, 13, 14, 15, 16};
};

TEST_F(Nip04, SharedSecretIsTheSameBothWays) {
    Key forward{}, backward{};
    ASSERT_EQ(ecdh_shared_secret(sender_.data(), recipient_pub_.data(), forward.data()), 0);
    ASSERT_EQ(ecdh_shared_secret(recipient_.data(), sender_pub_.data(), backward.data()), 0);
    EXPECT_EQ(forward, backward);
    // Equality alone would also hold if neither call had written to its zeroed buffer.
    EXPECT_NE(forward, Key{});
}

TEST_F(Nip04, SharedSecretFailures) {
    Key out{};
    // All five failing calls share this buffer, so the single comparison at the end detects a
    // write by any of them.
    out.fill(0xee);
    const Key zero{};
    EXPECT_EQ(ecdh_shared_secret(sender_.data(), off_curve_key().data(), out.data()), -1);
    EXPECT_EQ(ecdh_shared_secret(zero.data(), recipient_pub_.data(), out.data()), -1);
    EXPECT_EQ(ecdh_shared_secret(nullptr, recipient_pub_.data(), out.data()), -1);
    EXPECT_EQ(ecdh_shared_secret(sender_.data(), nullptr, out.data()), -1);
    EXPECT_EQ(ecdh_shared_secret(sender_.data(), recipient_pub_.data(), nullptr), -1);
    Key expected{};
    expected.fill(0xee);
    EXPECT_EQ(out, expected) << "a failed ECDH leaves the output alone";
}

TEST_F(Nip04, RoundTripsAndPayloadShape) {
    // The lengths fall on both sides of the 16-byte block limits, where the amount of padding
    // changes from 1 byte to 16.
    for (const std::size_t length : {0U, 1U, 5U, 15U, 16U, 17U, 31U, 32U, 100U, 1000U, 4097U}) {
        SCOPED_TRACE("length " + std::to_string(length));
        std::string plaintext(length, 'x');
        for (std::size_t i = 0; i < length; ++i) {
            // Cycles through the 95 printable ASCII characters. A zero byte would cut the text
            // short, since the plaintext is passed as a C string.
            plaintext[i] = static_cast<char>(' ' + i % 95);
        }
        const std::string payload = encrypt(plaintext);

        // At least one padding byte is added, so 15 bytes fill one block but 16 bytes take two.
        const std::size_t padded = 16 * (length / 16) + 16;
        // 28 is the 4 characters of the separator plus 24 for the IV. For one block the ciphertext
        // takes 4 * (18 / 3) = 24 characters, which makes a payload of 52.
        EXPECT_EQ(payload.size(), 4 * ((padded + 2) / 3) + 28);
        const std::size_t separator = payload.find("?iv=");
        ASSERT_NE(separator, std::string::npos);
        EXPECT_EQ(base64_bytes(payload.substr(0, separator)).size(), padded);
        const std::string iv_text = payload.substr(separator + 4);
        EXPECT_EQ(iv_text.size(), 24U);
        // 16 IV bytes are five groups of three and one byte over, hence 22 significant characters
        // and two of padding.
        EXPECT_EQ(iv_text.substr(22), "==");
        EXPECT_EQ(base64_bytes(iv_text).size(), 16U);

        std::string decrypted;
        ASSERT_EQ(decrypt(payload, decrypted), NOSTR_SUCCESS);
        EXPECT_EQ(decrypted, plaintext);
    }
}

TEST_F(Nip04, EachMessageDrawsAFreshIv) {
    EXPECT_NE(encrypt("same text"), encrypt("same text"));
}

TEST_F(Nip04, MatchesAPayloadBuiltByHand) {
    Bytes padded = {'h', 'e', 'l', 'l', 'o'};
    // PKCS#7: 5 letters leave 11 bytes of the block free, and each of them holds the value 11.
    padded.resize(16, 11);
    std::string decrypted;
    ASSERT_EQ(decrypt(payload_of(padded, kIv), decrypted), NOSTR_SUCCESS);
    EXPECT_EQ(decrypted, "hello");
}

TEST_F(Nip04, EmptyTextFromNostrToolsDecrypts) {
    using quorvel::test::kNostrToolsNip04;
    const Bytes sender = from_hex(kNostrToolsNip04.sender_seckey);
    const Bytes recipient = from_hex(kNostrToolsNip04.recipient_seckey);
    Key sender_key{};
    std::copy(sender.begin(), sender.end(), sender_key.begin());
    const Key sender_pub = public_key_of(sender_key);
    for (const std::string_view payload : kNostrToolsNip04.payloads) {
        SCOPED_TRACE(payload);
        // Starts non-empty, so the final comparison proves that the helper really stored an empty
        // text. The output size of 1 leaves room for the NUL alone.
        std::string decrypted = "not empty";
        ASSERT_EQ(quorvel::test::decrypt_leaving_untouched(nostr_nip04_decrypt, recipient.data(),
                                                           sender_pub.data(), std::string(payload),
                                                           decrypted, 1),
                  NOSTR_SUCCESS);
        EXPECT_EQ(decrypted, "");
    }
}

// 5 bytes make a 52-character payload, and encrypt asks for 54 bytes.
TEST_F(Nip04, EncryptOutputSizeBoundary) {
    std::string payload;
    // 53 bytes would hold the 52 characters and a NUL, but the call asks for one byte more and
    // refuses. The buffer must keep all its fill characters.
    EXPECT_EQ(encrypt("hello", payload, 53), NOSTR_ERROR_NIP04_BUFFER_TOO_SMALL);
    EXPECT_EQ(payload, std::string(53, '#'));
    ASSERT_EQ(encrypt("hello", payload, 54), NOSTR_SUCCESS);
    EXPECT_EQ(payload.size(), 52U);
}

// The length check comes before the key is used: with an unusable public key
// and an output size no check refuses, 2^24 bytes get as far as ECDH.
TEST_F(Nip04, PlaintextLengthLimit) {
    std::string plaintext(kMaxPlaintext, 'a');
    char out[1] = {'#'};
    const Key bad_pub = off_curve_key();
    // The claimed size is far larger than the one-byte buffer, so this call must fail before it
    // writes. The crypto status shows that the length check let exactly 2^24 bytes through.
    EXPECT_EQ(nostr_nip04_encrypt(sender_.data(), bad_pub.data(), plaintext.c_str(), out, SIZE_MAX),
              NOSTR_ERROR_CRYPTO_FAILED);
    // One byte over the limit is now refused by length, before the unusable key is looked at. The
    // status is the same one that a small output buffer gives.
    plaintext.push_back('a');
    EXPECT_EQ(nostr_nip04_encrypt(sender_.data(), bad_pub.data(), plaintext.c_str(), out, SIZE_MAX),
              NOSTR_ERROR_NIP04_BUFFER_TOO_SMALL);
    EXPECT_EQ(out[0], '#');
}

TEST_F(Nip04, DecryptOutputNeedsTheTextAndItsNul) {
    const std::string payload = encrypt("seventeen bytes!!");
    std::string decrypted;
    // 17 characters fill the buffer and leave no room for the NUL; 18 is the smallest size that
    // works.
    EXPECT_EQ(decrypt(payload, decrypted, 17), NOSTR_ERROR_NIP04_BUFFER_TOO_SMALL);
    ASSERT_EQ(decrypt(payload, decrypted, 18), NOSTR_SUCCESS);
    EXPECT_EQ(decrypted, "seventeen bytes!!");
}

TEST_F(Nip04, MalformedPayloads) {
    const std::string good = encrypt("hello");
    const std::size_t separator = good.find("?iv=");
    const std::string ciphertext_text = good.substr(0, separator);
    const std::string iv_text = good.substr(separator + 4);
    struct FormatCase {
        const char *what;
        std::string payload;
    };
    // Each entry breaks one rule of the payload's form, while the output of 64 bytes is ample for
    // the text. The IV of 28 characters is 22 real ones plus 6, and the ciphertext QUJD decodes to
    // 3 bytes, which is not a multiple of 16.
    const FormatCase cases[] = {
        {"no separator", ciphertext_text + iv_text},
        {"separator first", "?iv=" + iv_text},
        {"separator last", ciphertext_text + "?iv="},
        {"empty payload", ""},
        {"IV of 20 characters", ciphertext_text + "?iv=" + iv_text.substr(0, 20)},
        {"IV of 28 characters", ciphertext_text + "?iv=" + iv_text.substr(0, 22) + "QUJDRA"},
        {"second separator", good + "?iv=" + iv_text},
        {"ciphertext not base64", "QUJD!UJD" + good.substr(8)},
        {"ciphertext not whole blocks", "QUJD?iv=" + iv_text},
        {"ciphertext of 17 bytes", ciphertext_text + "QQ==?iv=" + iv_text},
        {"IV not base64", ciphertext_text + "?iv=" + iv_text.substr(0, 23) + "!"},
    };
    for (const FormatCase &c : cases) {
        SCOPED_TRACE(c.what);
        std::string decrypted;
        EXPECT_EQ(decrypt(c.payload, decrypted, 64), NOSTR_ERROR_NIP04_INVALID_FORMAT);
    }
}

TEST_F(Nip04, UnpaddedIvIsAccepted) {
    const std::string payload = encrypt("hello");
    // Makes sure that the cut below removes only Base64 padding. The remaining 22 characters carry
    // 132 bits, still enough for the 128 bits of the IV.
    ASSERT_EQ(payload.substr(payload.size() - 2), "==");
    std::string decrypted;
    ASSERT_EQ(decrypt(payload.substr(0, payload.size() - 2), decrypted), NOSTR_SUCCESS);
    EXPECT_EQ(decrypted, "hello");
}

TEST_F(Nip04, Pkcs7PaddingCheck) {
    struct PaddingCase {
        const char *what;
        Bytes tail;  // the last bytes of the decrypted blocks, the rest is 'p'
        std::size_t blocks;
        int status;
        // On success this is 16 * blocks - k, where k is the value of the last byte. It is not
        // used for cases that fail.
        std::size_t text_length;
    };
    // k must lie in 1 to 16 and all of the last k bytes must equal it. The case k = 17 has two
    // blocks, so it is refused for its range and not for lack of data.
    const PaddingCase cases[] = {
        {"k = 1", {1}, 1, NOSTR_SUCCESS, 15},
        {"k = 15", Bytes(15, 15), 1, NOSTR_SUCCESS, 1},
        {"k = 16 after a full block", Bytes(16, 16), 2, NOSTR_SUCCESS, 16},
        {"k = 16 is the whole text", Bytes(16, 16), 1, NOSTR_SUCCESS, 0},
        {"k = 0", {0}, 1, NOSTR_ERROR_NIP04_DECRYPT_FAILED, 0},
        {"k = 17", Bytes(17, 17), 2, NOSTR_ERROR_NIP04_DECRYPT_FAILED, 0},
        {"k = 255", {255}, 1, NOSTR_ERROR_NIP04_DECRYPT_FAILED, 0},
        {"one padding byte differs", {3, 4, 4, 4}, 1, NOSTR_ERROR_NIP04_DECRYPT_FAILED, 0},
        {"last but one padding byte differs", {4, 4, 3, 4}, 1, NOSTR_ERROR_NIP04_DECRYPT_FAILED, 0},
    };
    for (const PaddingCase &c : cases) {
        SCOPED_TRACE(c.what);
        Bytes padded(16 * c.blocks, 'p');
        // Lays the tail over the end of the blocks: the tail 3, 4, 4, 4 in one block leaves 12
        // letters before it, and only the first of the four padding bytes is wrong.
        std::copy(c.tail.begin(), c.tail.end(),
                  padded.end() - static_cast<std::ptrdiff_t>(c.tail.size()));
        std::string decrypted;
        ASSERT_EQ(decrypt(payload_of(padded, kIv), decrypted), c.status);
        if (c.status == NOSTR_SUCCESS) {
            EXPECT_EQ(decrypted, std::string(c.text_length, 'p'));
        }
    }
}

TEST_F(Nip04, UnrelatedKeyFailsThePaddingCheck) {
    Bytes padded = {'h', 'e', 'l', 'l', 'o'};
    padded.resize(16, 11);
    const std::string payload = payload_of(padded, kIv);
    const Key stranger = small_key(9);
    std::vector<char> out(64, '#');
    // Calls the library directly because the decrypt helper uses the recipient's key. NIP-04 has
    // no MAC, so a wrong key shows itself only through bad padding.
    EXPECT_EQ(nostr_nip04_decrypt(stranger.data(), sender_pub_.data(), payload.c_str(), out.data(),
                                  out.size()),
              NOSTR_ERROR_NIP04_DECRYPT_FAILED);
}

TEST_F(Nip04, KeyFailuresAndNullArguments) {
    const std::string payload = encrypt("hello");
    const Key bad_pub = off_curve_key();
    const Key zero{};
    // Shared by all the calls below; the comparison at the end shows that none of them wrote to
    // it.
    std::vector<char> out(128, '#');
    const char *text = "hello";
    const std::size_t n = out.size();

    EXPECT_EQ(nostr_nip04_encrypt(sender_.data(), bad_pub.data(), text, out.data(), n),
              NOSTR_ERROR_CRYPTO_FAILED);
    EXPECT_EQ(nostr_nip04_encrypt(zero.data(), recipient_pub_.data(), text, out.data(), n),
              NOSTR_ERROR_CRYPTO_FAILED);
    EXPECT_EQ(
        nostr_nip04_decrypt(recipient_.data(), bad_pub.data(), payload.c_str(), out.data(), n),
        NOSTR_ERROR_CRYPTO_FAILED);
    EXPECT_EQ(nostr_nip04_decrypt(zero.data(), sender_pub_.data(), payload.c_str(), out.data(), n),
              NOSTR_ERROR_CRYPTO_FAILED);

    EXPECT_EQ(nostr_nip04_encrypt(nullptr, recipient_pub_.data(), text, out.data(), n),
              NOSTR_ERROR_INVALID_INPUT);
    EXPECT_EQ(nostr_nip04_encrypt(sender_.data(), nullptr, text, out.data(), n),
              NOSTR_ERROR_INVALID_INPUT);
    EXPECT_EQ(nostr_nip04_encrypt(sender_.data(), recipient_pub_.data(), nullptr, out.data(), n),
              NOSTR_ERROR_INVALID_INPUT);
    EXPECT_EQ(nostr_nip04_encrypt(sender_.data(), recipient_pub_.data(), text, nullptr, n),
              NOSTR_ERROR_INVALID_INPUT);
    EXPECT_EQ(nostr_nip04_decrypt(nullptr, sender_pub_.data(), payload.c_str(), out.data(), n),
              NOSTR_ERROR_INVALID_INPUT);
    EXPECT_EQ(nostr_nip04_decrypt(recipient_.data(), nullptr, payload.c_str(), out.data(), n),
              NOSTR_ERROR_INVALID_INPUT);
    EXPECT_EQ(nostr_nip04_decrypt(recipient_.data(), sender_pub_.data(), nullptr, out.data(), n),
              NOSTR_ERROR_INVALID_INPUT);
    EXPECT_EQ(
        nostr_nip04_decrypt(recipient_.data(), sender_pub_.data(), payload.c_str(), nullptr, n),
        NOSTR_ERROR_INVALID_INPUT);
    EXPECT_EQ(std::string(out.begin(), out.end()), std::string(n, '#'));
}

// Several faults at once report the first in the order of the steps.
TEST_F(Nip04, FirstFaultIsReported) {
    const Key bad_pub = off_curve_key();
    // 16 bytes are fewer than the 54 needed for this text, so the call has both a small output and
    // a bad key, and the size is reported. The decrypt call likewise reports the malformed payload
    // before the bad key.
    char out[16] = {};
    EXPECT_EQ(nostr_nip04_encrypt(sender_.data(), bad_pub.data(), "hello", out, sizeof out),
              NOSTR_ERROR_NIP04_BUFFER_TOO_SMALL);
    EXPECT_EQ(
        nostr_nip04_decrypt(recipient_.data(), bad_pub.data(), "QUJD?iv=QUJD", out, sizeof out),
        NOSTR_ERROR_NIP04_INVALID_FORMAT);
}

}  // namespace
