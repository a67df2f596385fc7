// NIP-44 v2: the whole official vector file, the size classes, payloads built
// here around chosen plaintext bytes, and the status, order and nonce wiping of
// every refusal.
#include <gtest/gtest.h>
#include <quorvel.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "fixtures.h"
#include "nostr_crypto/base64.h"
#include "nostr_crypto/nip44.h"
#include "vectors.h"

namespace {

namespace nip44 = quorvel::nip44;
using nip44::ConversationKey;
using quorvel::test::from_hex;
using quorvel::test::json_string;
using quorvel::test::small_key;
using quorvel::test::to_hex;
using Bytes = std::vector<unsigned char>;
using Key = std::array<unsigned char, 32>;
using quorvel::test::base64_bytes;
using quorvel::test::base64_of;
using quorvel::test::public_key_of;

// A wrong length is recorded as a test failure, and the copy is limited to 32 bytes so that it
// cannot run past the key.
Key key_of(const std::string &hex) {
    const Bytes bytes = from_hex(hex);
    Key key{};
    EXPECT_EQ(bytes.size(), key.size()) << hex;
    std::copy_n(bytes.begin(), std::min(bytes.size(), key.size()), key.begin());
    return key;
}

// Sets the key directly, for vectors that give a conversation key and no key pair to derive it
// from.
void load_conversation_key(ConversationKey &conversation_key, const std::string &hex) {
    const Key key = key_of(hex);
    std::memcpy(conversation_key.data(), key.data(), key.size());
}

// The long vectors carry SHA-256 values in place of the texts, so plaintext and payload are
// compared through this.
std::string sha256_hex(const std::string &text) {
    Key digest{};
    EXPECT_EQ(nostr_sha256(reinterpret_cast<const unsigned char *>(text.data()), text.size(),
                           digest.data()),
              0);
    return to_hex(digest);
}

std::string repeated(const std::string &pattern, std::size_t count) {
    std::string text;
    text.reserve(pattern.size() * count);
    for (std::size_t i = 0; i < count; ++i) {
        text += pattern;
    }
    return text;
}

// The amended NIP's length prefix: two bytes, or from 65536 on two zero bytes and a u32.
std::size_t prefix_length(std::size_t plaintext_length) {
    return plaintext_length < 65536 ? 2 : 6;
}

std::size_t payload_length(std::size_t plaintext_length) {
    return 4 *
           ((nip44::calc_padded_len(plaintext_length) + prefix_length(plaintext_length) + 65 + 2) /
            3);
}

// A payload made here from chosen padded bytes, with a valid MAC.
std::string seal_by_hand(const ConversationKey &conversation_key, const Key &nonce,
                         const Bytes &padded) {
    // Takes the padded bytes as given, with no check of prefix or size class. The tests can
    // therefore put malformed padding behind a correct MAC and reach the checks that come after
    // authentication.
    nip44::MessageKeys keys;
    EXPECT_EQ(nip44::get_message_keys(conversation_key, nonce.data(), keys), 0);
    Bytes ciphertext(padded.size());
    EXPECT_EQ(chacha20_encrypt(keys.chacha_key(), 0, keys.chacha_nonce(), padded.data(),
                               ciphertext.data(), padded.size()),
              0);
    // The MAC covers the nonce followed by the ciphertext. The version byte is outside it and is
    // added only afterwards.
    Bytes authenticated(nonce.begin(), nonce.end());
    authenticated.insert(authenticated.end(), ciphertext.begin(), ciphertext.end());
    Key mac{};
    EXPECT_EQ(nostr_hmac_sha256(keys.hmac_key(), 32, authenticated.data(), authenticated.size(),
                                mac.data()),
              0);
    Bytes payload;
    payload.reserve(1 + authenticated.size() + mac.size());
    // The payload is version 2, nonce, ciphertext and MAC in that order: 1 + 32 + 34 + 32 = 99
    // bytes for the smallest size class.
    payload.push_back(2);
    payload.insert(payload.end(), authenticated.begin(), authenticated.end());
    payload.insert(payload.end(), mac.begin(), mac.end());
    return base64_of(payload);
}

// The prefix (big-endian, of prefix_size bytes), the text, zeros up to the given padded length.
Bytes padded_bytes(std::uint64_t prefix, const std::string &text, std::size_t padded_length,
                   std::size_t prefix_size = 2) {
    Bytes padded(prefix_size + padded_length, 0);
    for (std::size_t i = 0; i < prefix_size; ++i) {
        padded[i] = static_cast<unsigned char>(prefix >> (8 * (prefix_size - 1 - i)));
    }
    std::copy_n(text.begin(), std::min(text.size(), padded_length),
                padded.begin() + static_cast<std::ptrdiff_t>(prefix_size));
    return padded;
}

// Combines the vector file, reloaded for each test, with two fixed key pairs. The static
// decrypt_with helpers start from a conversation key and use the internal functions, while encrypt
// and decrypt go through the public ones from opposite ends of the conversation.
class Nip44 : public quorvel::test::LibraryTest {
  protected:
    void SetUp() override {
        LibraryTest::SetUp();
        root_ = quorvel::test::load_json_vectors("nip44.vectors.json");
        sender_pub_ = public_key_of(sender_);
        recipient_pub_ = public_key_of(recipient_);
    }

    const cJSON *v2(const char *validity, const char *name) const {
        // A missing name gives null, and cJSON lookups and array loops accept null as empty. A
        // misspelt group would thus loop zero times, which is why the vector tests check their
        // counts.
        const cJSON *v2 = cJSON_GetObjectItemCaseSensitive(root_.get(), "v2");
        return cJSON_GetObjectItemCaseSensitive(cJSON_GetObjectItemCaseSensitive(v2, validity),
                                                name);
    }

    // The output must be untouched on failure.
    static int decrypt_with(const ConversationKey &conversation_key, const std::string &payload,
                            std::string &plaintext, std::size_t output_size) {
        nip44::DecodedPayload decoded;
        int status = nip44::decode_payload(payload.c_str(), decoded);
        std::vector<char> out(output_size, '#');
        // Decoding and decryption are separate steps; a format error ends the work before any key
        // is used. The caller sees one status, whichever step refused.
        if (status == NOSTR_SUCCESS) {
            status = nip44::decrypt_with_conversation_key(conversation_key, decoded, out.data(),
                                                          out.size());
        }
        if (status == NOSTR_SUCCESS) {
            plaintext = out.data();
        } else {
            EXPECT_EQ(std::string(out.begin(), out.end()), std::string(output_size, '#'));
        }
        return status;
    }

    static int decrypt_with(const ConversationKey &conversation_key, const std::string &payload,
                            std::string &plaintext) {
        return decrypt_with(conversation_key, payload, plaintext, payload.size() + 1);
    }

    // The nonce is taken by reference because a failed call may wipe it. Tests pass a copy of
    // kNonce and then look at what is left of it.
    int encrypt(const std::string &plaintext, Key &nonce, std::string &payload,
                std::size_t output_size) {
        std::vector<char> out(output_size, '#');
        const int status =
            nostr_nip44_encrypt_with_nonce(sender_.data(), recipient_pub_.data(), plaintext.c_str(),
                                           nonce.data(), out.data(), out.size());
        if (status == NOSTR_SUCCESS) {
            payload = out.data();
        } else {
            EXPECT_EQ(std::string(out.begin(), out.end()), std::string(output_size, '#'));
        }
        return status;
    }

    std::string encrypt(const std::string &plaintext) {
        // A fixed nonce makes the result repeatable, so it can be compared with seal_by_hand. The
        // output size is exact, payload plus NUL, so a need for even one byte more would fail
        // here.
        Key nonce = kNonce;
        std::string payload;
        EXPECT_EQ(encrypt(plaintext, nonce, payload, payload_length(plaintext.size()) + 1),
                  NOSTR_SUCCESS);
        return payload;
    }

    int decrypt(const std::string &payload, std::string &plaintext, std::size_t output_size) {
        // Uses the recipient's private key and the sender's public key, the reverse of encrypt. A
        // round trip works only if both sides derive the same conversation key.
        return quorvel::test::decrypt_leaving_untouched(nostr_nip44_decrypt, recipient_.data(),
                                                        sender_pub_.data(), payload, plaintext,
                                                        output_size);
    }

    int decrypt(const std::string &payload, std::string &plaintext) {
        return decrypt(payload, plaintext, payload.size() + 1);
    }

    // Returns void because ASSERT_EQ needs that. A failure leaves only this helper, and the
    // calling test goes on.
    void load_own_conversation_key(ConversationKey &conversation_key) const {
        ASSERT_EQ(
            nip44::get_conversation_key(sender_.data(), recipient_pub_.data(), conversation_key),
            0);
    }

    quorvel::CjsonPtr root_;
    const Key sender_ = small_key(3);
    const Key recipient_ = small_key(5);
    Key sender_pub_{};
    Key recipient_pub_{};
    // Has no zero byte, so a wiped nonce is easy to tell from an untouched one.
    static constexpr Key kNonce = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88, 0x99, 0xaa, 0xbb,
                                   0xcc, 0xdd, 0xee, 0xff, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07,
                                   0x08, 0x09, 0x0a, 0x0b, 0x0c, 0x0d, 0x0e, 0x0f, 0x10, 0x20};
};

// ---- The official vectors ------------------------------------------------------------------

TEST_F(Nip44, CalcPaddedLen) {
    struct Case {
        std::size_t length;
        std::size_t padded;
    };
    std::vector<Case> cases;
    const cJSON *pair = nullptr;
    cJSON_ArrayForEach(pair, v2("valid", "calc_padded_len")) {
        cases.push_back({static_cast<std::size_t>(cJSON_GetArrayItem(pair, 0)->valuedouble),
                         static_cast<std::size_t>(cJSON_GetArrayItem(pair, 1)->valuedouble)});
    }
    EXPECT_EQ(cases.size(), 24U);
    cases.insert(cases.end(), {{0, 32},
                               {1, 32},
                               {257, 320},
                               {1025, 1280},
                               {65535, 65536},
                               {65536, 65536},
                               {65537, 81920},
                               {100000, 114688},
                               {0xffffffff, std::size_t{1} << 32}});
    for (const Case &c : cases) {
        EXPECT_EQ(nip44::calc_padded_len(c.length), c.padded) << "length " << c.length;
    }
}

TEST_F(Nip44, ValidConversationKeys) {
    const cJSON *item = nullptr;
    int count = 0;
    cJSON_ArrayForEach(item, v2("valid", "get_conversation_key")) {
        ++count;
        SCOPED_TRACE(json_string(item, "sec1") + " / " + json_string(item, "pub2"));
        const Key sec1 = key_of(json_string(item, "sec1"));
        const Key pub2 = key_of(json_string(item, "pub2"));
        ConversationKey conversation_key;
        ASSERT_EQ(nip44::get_conversation_key(sec1.data(), pub2.data(), conversation_key), 0);
        EXPECT_EQ(to_hex(conversation_key.span()), json_string(item, "conversation_key"));
    }
    // The exact count exposes a vector group that was not found or not fully read.
    EXPECT_EQ(count, 35);
}

TEST_F(Nip44, InvalidConversationKeysFailEveryOperation) {
    // A well-formed payload, so the decrypt calls below get past the format check and fail on the
    // key pair instead.
    const std::string payload = encrypt("hello");
    const cJSON *item = nullptr;
    int count = 0;
    cJSON_ArrayForEach(item, v2("invalid", "get_conversation_key")) {
        ++count;
        SCOPED_TRACE(json_string(item, "note"));
        const Key sec1 = key_of(json_string(item, "sec1"));
        const Key pub2 = key_of(json_string(item, "pub2"));
        ConversationKey conversation_key;
        EXPECT_EQ(nip44::get_conversation_key(sec1.data(), pub2.data(), conversation_key), -1);

        // Refused before the message keys exist, so the nonce is left alone.
        Key nonce = kNonce;
        std::vector<char> out(200, '#');
        EXPECT_EQ(nostr_nip44_encrypt_with_nonce(sec1.data(), pub2.data(), "hello", nonce.data(),
                                                 out.data(), out.size()),
                  NOSTR_ERROR_CRYPTO_FAILED);
        EXPECT_EQ(nonce, kNonce);
        // The crypto status shows that the key was refused first. Had a conversation key been
        // derived, this payload would have failed its MAC with a different status.
        EXPECT_EQ(
            nostr_nip44_decrypt(sec1.data(), pub2.data(), payload.c_str(), out.data(), out.size()),
            NOSTR_ERROR_CRYPTO_FAILED);
        EXPECT_EQ(std::string(out.begin(), out.end()), std::string(out.size(), '#'));
    }
    EXPECT_EQ(count, 8);
}

TEST_F(Nip44, MessageKeys) {
    const cJSON *group = v2("valid", "get_message_keys");
    ConversationKey conversation_key;
    load_conversation_key(conversation_key, json_string(group, "conversation_key"));
    const cJSON *item = nullptr;
    int count = 0;
    cJSON_ArrayForEach(item, cJSON_GetObjectItemCaseSensitive(group, "keys")) {
        ++count;
        SCOPED_TRACE(json_string(item, "nonce"));
        const Key nonce = key_of(json_string(item, "nonce"));
        nip44::MessageKeys keys;
        ASSERT_EQ(nip44::get_message_keys(conversation_key, nonce.data(), keys), 0);
        // The three parts, 32 + 12 + 32 bytes, are compared one by one, so a failure tells which
        // of them is wrong.
        EXPECT_EQ(to_hex({keys.chacha_key(), 32}), json_string(item, "chacha_key"));
        EXPECT_EQ(to_hex({keys.chacha_nonce(), 12}), json_string(item, "chacha_nonce"));
        EXPECT_EQ(to_hex({keys.hmac_key(), 32}), json_string(item, "hmac_key"));
    }
    EXPECT_EQ(count, 32);
}

// Through the public functions: sec1 encrypts to sec2's key, sec2 decrypts.
TEST_F(Nip44, EncryptDecryptVectors) {
    const cJSON *item = nullptr;
    int count = 0;
    cJSON_ArrayForEach(item, v2("valid", "encrypt_decrypt")) {
        ++count;
        const std::string plaintext = json_string(item, "plaintext");
        const std::string expected = json_string(item, "payload");
        SCOPED_TRACE(plaintext);
        const Key sec1 = key_of(json_string(item, "sec1"));
        const Key sec2 = key_of(json_string(item, "sec2"));
        const Key pub1 = public_key_of(sec1);
        const Key pub2 = public_key_of(sec2);
        const Key given_nonce = key_of(json_string(item, "nonce"));

        ConversationKey conversation_key;
        ASSERT_EQ(nip44::get_conversation_key(sec1.data(), pub2.data(), conversation_key), 0);
        EXPECT_EQ(to_hex(conversation_key.span()), json_string(item, "conversation_key"));

        Key nonce = given_nonce;
        // Exactly the payload and its NUL, which also checks that encryption asks for no more than
        // that.
        std::vector<char> out(expected.size() + 1, '#');
        ASSERT_EQ(nostr_nip44_encrypt_with_nonce(sec1.data(), pub2.data(), plaintext.c_str(),
                                                 nonce.data(), out.data(), out.size()),
                  NOSTR_SUCCESS);
        EXPECT_EQ(std::string(out.data()), expected);
        EXPECT_EQ(nonce, given_nonce) << "success leaves the nonce as it was";

        std::vector<char> text(plaintext.size() + 1, '#');
        // Decrypts the payload from the vector and not the one just made, so an error shared by
        // both directions cannot hide.
        ASSERT_EQ(nostr_nip44_decrypt(sec2.data(), pub1.data(), expected.c_str(), text.data(),
                                      text.size()),
                  NOSTR_SUCCESS);
        EXPECT_EQ(std::string(text.data()), plaintext);
    }
    EXPECT_EQ(count, 10);
}

TEST_F(Nip44, LongMessageVectors) {
    const cJSON *item = nullptr;
    int count = 0;
    cJSON_ArrayForEach(item, v2("valid", "encrypt_decrypt_long_msg")) {
        ++count;
        const std::string plaintext = repeated(
            json_string(item, "pattern"), static_cast<std::size_t>(cJSON_GetNumberValue(
                                              cJSON_GetObjectItemCaseSensitive(item, "repeat"))));
        SCOPED_TRACE(std::to_string(plaintext.size()) + " bytes");
        // Confirms that the repeated pattern gives the intended text; otherwise a wrong payload
        // hash below would point at the encryption.
        ASSERT_EQ(sha256_hex(plaintext), json_string(item, "plaintext_sha256"));
        ConversationKey conversation_key;
        load_conversation_key(conversation_key, json_string(item, "conversation_key"));
        Key nonce = key_of(json_string(item, "nonce"));

        std::vector<char> out(payload_length(plaintext.size()) + 1, '#');
        // Starts from the conversation key given in the vector, so key derivation plays no part in
        // this test.
        ASSERT_EQ(nip44::encrypt_with_conversation_key(conversation_key, plaintext, nonce.data(),
                                                       out.data(), out.size()),
                  NOSTR_SUCCESS);
        const std::string payload = out.data();
        EXPECT_EQ(payload.size(), payload_length(plaintext.size()));
        EXPECT_EQ(sha256_hex(payload), json_string(item, "payload_sha256"));

        std::string decrypted;
        ASSERT_EQ(decrypt_with(conversation_key, payload, decrypted), NOSTR_SUCCESS);
        EXPECT_EQ(sha256_hex(decrypted), json_string(item, "plaintext_sha256"));
    }
    EXPECT_EQ(count, 3);
}

// Every invalid payload is refused, but for the known differences below. The
// vectors name the reason, not a status; here each reason has the status of the
// first check it fails.
TEST_F(Nip44, InvalidDecryptVectors) {
    struct Expectation {
        // Compared with the start of the vector's note, so the rest of the note may vary.
        const char *note_prefix;
        int status;
    };
    const Expectation expectations[] = {
        {"unknown encryption version", NOSTR_ERROR_NIP44_INVALID_FORMAT},
        {"invalid base64", NOSTR_ERROR_NIP44_INVALID_FORMAT},
        {"invalid MAC", NOSTR_ERROR_NIP44_DECRYPT_FAILED},
        {"invalid padding", NOSTR_ERROR_NIP44_DECRYPT_FAILED},
        {"invalid payload length: 0", NOSTR_ERROR_NIP44_INVALID_FORMAT},
        {"invalid payload length: 4", NOSTR_ERROR_NIP44_INVALID_FORMAT},
        {"invalid payload length: 48", NOSTR_ERROR_NIP44_INVALID_FORMAT},
        // The text length is not bounded here: 92 characters decode to 67 bytes,
        // more than the 65 of an empty ciphertext, and the MAC refuses them.
        {"invalid payload length: 92", NOSTR_ERROR_NIP44_DECRYPT_FAILED},
    };
    // Vectors whose refusal this library does not make, and what it does instead.
    struct KnownDifference {
        const char *note;
        // Needed next to the note, because several vectors can share a note such as the one for
        // invalid padding. Both must match for an entry to apply.
        const char *vector_plaintext;
        const char *decrypted;
        const char *reason;
    };
    const KnownDifference known_differences[] = {
        {"invalid padding", "noble", "",
         "a length prefix of 0 is accepted and the bytes after the text are not checked, so "
         "this payload (prefix 0, \"noble\" where zeros belong) decrypts to the empty text"},
    };
    const cJSON *item = nullptr;
    int count = 0;
    int differences_seen = 0;
    cJSON_ArrayForEach(item, v2("invalid", "decrypt")) {
        ++count;
        const std::string note = json_string(item, "note");
        const std::string vector_plaintext = json_string(item, "plaintext");
        SCOPED_TRACE(note + ", " + vector_plaintext);
        ConversationKey conversation_key;
        load_conversation_key(conversation_key, json_string(item, "conversation_key"));
        const std::string payload = json_string(item, "payload");
        std::string plaintext;

        const KnownDifference *difference = nullptr;
        for (const KnownDifference &d : known_differences) {
            if (note == d.note && vector_plaintext == d.vector_plaintext) {
                difference = &d;
            }
        }
        // A known difference is tested for what the library does do, success with a given text,
        // and then skips the table of refusals.
        if (difference != nullptr) {
            ++differences_seen;
            SCOPED_TRACE(difference->reason);
            ASSERT_EQ(decrypt_with(conversation_key, payload, plaintext, 256), NOSTR_SUCCESS);
            EXPECT_EQ(plaintext, difference->decrypted);
            continue;
        }
        const Expectation *expectation = nullptr;
        for (const Expectation &e : expectations) {
            // The first match wins. The entry for length 4 is also a prefix of a note about length
            // 48, so it takes that one as well; this does no harm because both expect the same
            // status. Keep that in mind before giving them different ones.
            if (note.rfind(e.note_prefix, 0) == 0 && expectation == nullptr) {
                expectation = &e;
            }
        }
        // A note that matches no entry fails the test, so a new kind of vector cannot pass
        // unnoticed.
        ASSERT_NE(expectation, nullptr) << "no expectation for this note";
        EXPECT_EQ(decrypt_with(conversation_key, payload, plaintext, 256), expectation->status);
    }
    EXPECT_EQ(count, 12);
    // Fails when the listed difference no longer occurs in the vectors, so the table cannot go
    // stale.
    EXPECT_EQ(differences_seen, 1);
}

// Known differences: the vectors refuse an empty plaintext, which this library accepts (it pads
// to a length prefix of 0 and 32 zero bytes, and decrypts back to ""), and the lengths from
// 65536 on, which the amended NIP's extended prefix allows (the file predates it).
TEST_F(Nip44, InvalidMessageLengthVectors) {
    const cJSON *item = nullptr;
    int count = 0;
    cJSON_ArrayForEach(item, v2("invalid", "encrypt_msg_lengths")) {
        ++count;
        const auto length = static_cast<std::size_t>(cJSON_GetNumberValue(item));
        SCOPED_TRACE("length " + std::to_string(length));
        const std::string plaintext(length, 'a');
        Key nonce = kNonce;
        std::string payload;
        EXPECT_EQ(encrypt(plaintext, nonce, payload, payload_length(length) + 1), NOSTR_SUCCESS);
        std::string decrypted;
        ASSERT_EQ(decrypt(payload, decrypted, length + 1), NOSTR_SUCCESS);
        EXPECT_EQ(decrypted, plaintext);
    }
    EXPECT_EQ(count, 4);
}

// ---- Sizes and limits ----------------------------------------------------------------------

TEST_F(Nip44, ShortTextsMakeA132CharacterPayload) {
    for (const std::size_t length : {0U, 1U, 16U, 32U}) {
        SCOPED_TRACE("length " + std::to_string(length));
        const std::string plaintext(length, 'q');
        std::string payload;
        Key nonce = kNonce;
        // One byte short: the 132 characters fit but the NUL does not.
        EXPECT_EQ(encrypt(plaintext, nonce, payload, 132), NOSTR_ERROR_NIP44_BUFFER_TOO_SMALL);
        EXPECT_EQ(nonce, Key{}) << "refused after the message keys exist";

        // The refused call has zeroed the nonce, so it must be set again before the next try.
        nonce = kNonce;
        ASSERT_EQ(encrypt(plaintext, nonce, payload, 133), NOSTR_SUCCESS);
        EXPECT_EQ(payload.size(), 132U);
        // 1 version byte, 32 of nonce, 2 of prefix, 32 of padded text and 32 of MAC. All lengths
        // up to 32 share this size, so the payload does not reveal which it was.
        EXPECT_EQ(base64_bytes(payload).size(), 99U);
        std::string decrypted;
        ASSERT_EQ(decrypt(payload, decrypted), NOSTR_SUCCESS);
        EXPECT_EQ(decrypted, plaintext);
    }
}

// The short prefix up to 65535 bytes, the extended one from 65536 on, each payload the same
// construction as one built here by hand.
TEST_F(Nip44, ShortAndExtendedPrefixesMeetAt65536) {
    ConversationKey conversation_key;
    load_own_conversation_key(conversation_key);
    for (const std::size_t length : {65535U, 65536U, 100000U}) {
        SCOPED_TRACE("length " + std::to_string(length));
        const std::string plaintext(length, 'L');
        const std::string payload = encrypt(plaintext);
        EXPECT_EQ(payload.size(), payload_length(length));
        EXPECT_EQ(payload,
                  seal_by_hand(conversation_key, kNonce,
                               padded_bytes(length, plaintext, nip44::calc_padded_len(length),
                                            prefix_length(length))));
        std::string decrypted;
        ASSERT_EQ(decrypt(payload, decrypted, length + 1), NOSTR_SUCCESS);
        EXPECT_EQ(decrypted, plaintext);
    }
    EXPECT_EQ(payload_length(65535), 87472U);
}

TEST_F(Nip44, RoundTripsAcrossSizeClasses) {
    // Lengths on both sides of the size class limits, such as 64 and 65 or 256 and 257, up to one
    // below the maximum.
    for (const std::size_t length :
         {1U, 31U, 33U, 64U, 65U, 255U, 256U, 257U, 1000U, 4096U, 20000U, 65534U}) {
        SCOPED_TRACE("length " + std::to_string(length));
        std::string plaintext(length, ' ');
        for (std::size_t i = 0; i < length; ++i) {
            // Runs from '!' to 'z' and repeats after 90 characters. It contains no zero byte,
            // which would end the C string early.
            plaintext[i] = static_cast<char>('!' + i % 90);
        }
        const std::string payload = encrypt(plaintext);
        EXPECT_EQ(payload.size(), payload_length(length));
        std::string decrypted;
        ASSERT_EQ(decrypt(payload, decrypted), NOSTR_SUCCESS);
        EXPECT_EQ(decrypted, plaintext);
    }
}

TEST_F(Nip44, EmptyTextIsAZeroPrefixAnd32ZeroBytes) {
    const std::string payload = encrypt("");
    ConversationKey conversation_key;
    load_own_conversation_key(conversation_key);
    // 34 zero bytes are the 2-byte prefix and the 32 bytes of the smallest size class.
    EXPECT_EQ(payload, seal_by_hand(conversation_key, kNonce, Bytes(34, 0)));
    std::string decrypted = "not empty";
    ASSERT_EQ(decrypt(payload, decrypted), NOSTR_SUCCESS);
    EXPECT_EQ(decrypted, "");
}

TEST_F(Nip44, DecryptOutputNeedsTheTextAndItsNul) {
    const std::string payload = encrypt("twelve bytes");
    std::string decrypted;
    // 12 bytes hold the text but not its NUL. Decryption is otherwise valid, so only the size can
    // be the cause.
    EXPECT_EQ(decrypt(payload, decrypted, 12), NOSTR_ERROR_NIP44_BUFFER_TOO_SMALL);
    ASSERT_EQ(decrypt(payload, decrypted, 13), NOSTR_SUCCESS);
    EXPECT_EQ(decrypted, "twelve bytes");
}

// ---- Authentication and padding ------------------------------------------------------------

// Any changed byte of nonce, ciphertext or MAC, the last MAC byte included.
TEST_F(Nip44, EveryTamperedByteIsRefused) {
    const Bytes decoded = base64_bytes(encrypt("attack at dawn"));
    ASSERT_EQ(decoded.size(), 99U);
    // Starts at 1 because the version byte is refused with another status and has its own loop
    // below. Bytes 1 to 32 are the nonce, 33 to 66 the ciphertext and 67 to 98 the MAC.
    for (std::size_t i = 1; i < decoded.size(); ++i) {
        Bytes tampered = decoded;
        tampered[i] ^= 0x01;
        std::string plaintext;
        ASSERT_EQ(decrypt(base64_of(tampered), plaintext, 64), NOSTR_ERROR_NIP44_DECRYPT_FAILED)
            << "byte " << i;
    }
    // The MAC does not cover the version byte, so only the format check can refuse these. 0x82
    // differs from 2 in the top bit alone and catches a comparison that ignores it.
    for (const int version : {0, 1, 3, 0x82}) {
        Bytes tampered = decoded;
        tampered[0] = static_cast<unsigned char>(version);
        std::string plaintext;
        EXPECT_EQ(decrypt(base64_of(tampered), plaintext, 64), NOSTR_ERROR_NIP44_INVALID_FORMAT)
            << "version " << version;
    }
    std::string plaintext;
    // NIP-44 reserves a leading # for future encodings, so the payload is refused although the
    // rest of it is valid.
    EXPECT_EQ(decrypt("#" + base64_of(decoded), plaintext, 64), NOSTR_ERROR_NIP44_INVALID_FORMAT);
}

// Payloads with a valid MAC around chosen padded plaintext bytes.
TEST_F(Nip44, PaddingChecksAfterAValidMac) {
    struct PaddingCase {
        const char *what;
        Bytes padded;
        int status;
        const char *text;
    };
    Bytes nonzero_padding = padded_bytes(5, "hello", 32);
    nonzero_padding.back() = 0x7f;
    const PaddingCase cases[] = {
        {"one ciphertext byte", {0x00}, NOSTR_ERROR_NIP44_DECRYPT_FAILED, ""},
        {"no ciphertext byte", {}, NOSTR_ERROR_NIP44_INVALID_FORMAT, ""},
        {"prefix longer than the rest", padded_bytes(33, "", 32), NOSTR_ERROR_NIP44_DECRYPT_FAILED,
         ""},
        {"prefix as long as the rest", padded_bytes(32, std::string(32, 'f'), 32), NOSTR_SUCCESS,
         "ffffffffffffffffffffffffffffffff"},
        {"wrong size class for the prefix", padded_bytes(1, "a", 64),
         NOSTR_ERROR_NIP44_DECRYPT_FAILED, ""},
        {"size class 64", padded_bytes(33, std::string(33, 'g'), 64), NOSTR_SUCCESS,
         "ggggggggggggggggggggggggggggggggg"},
        {"too short for its size class", padded_bytes(1, "a", 31), NOSTR_ERROR_NIP44_DECRYPT_FAILED,
         ""},
        {"zero prefix", padded_bytes(0, "", 32), NOSTR_SUCCESS, ""},
        {"padding bytes are not checked", nonzero_padding, NOSTR_SUCCESS, "hello"},
        {"a NUL ends the text", padded_bytes(5, std::string("ab\0cd", 5), 32), NOSTR_SUCCESS, "ab"},
        {"extended prefix cut short", {0, 0, 1}, NOSTR_ERROR_NIP44_DECRYPT_FAILED, ""},
        {"extended prefix of a length the short one holds", padded_bytes(5, "hello", 32, 6),
         NOSTR_ERROR_NIP44_DECRYPT_FAILED, ""},
        {"extended prefix, wrong size class", padded_bytes(65536, "", 65568, 6),
         NOSTR_ERROR_NIP44_DECRYPT_FAILED, ""},
        {"extended prefix longer than the rest", padded_bytes(65537, "", 65536, 6),
         NOSTR_ERROR_NIP44_DECRYPT_FAILED, ""},
    };
    ConversationKey conversation_key;
    load_own_conversation_key(conversation_key);
    for (const PaddingCase &c : cases) {
        SCOPED_TRACE(c.what);
        const std::string payload = seal_by_hand(conversation_key, kNonce, c.padded);
        std::string decrypted;
        ASSERT_EQ(decrypt(payload, decrypted, 64), c.status);
        if (c.status == NOSTR_SUCCESS) {
            EXPECT_EQ(decrypted, c.text);
        }
    }
    // The library's own payload is the same construction.
    EXPECT_EQ(encrypt("hello"),
              seal_by_hand(conversation_key, kNonce, padded_bytes(5, "hello", 32)));
}

// ---- Order of the checks, nonce wiping, arguments ------------------------------------------

TEST_F(Nip44, FirstFaultIsReported) {
    const Key zero{};
    std::string payload = encrypt("hello");
    // Too small for any payload, so the encrypt call at the end has a size fault besides its
    // unusable key.
    std::vector<char> out(4, '#');
    // Format before keys.
    EXPECT_EQ(nostr_nip44_decrypt(zero.data(), sender_pub_.data(), "#abc", out.data(), out.size()),
              NOSTR_ERROR_NIP44_INVALID_FORMAT);
    // The MAC before the output size.
    Bytes decoded = base64_bytes(payload);
    // Breaks only the MAC. The output size of 1 is too small for the text as well, yet the MAC
    // failure must be the one reported.
    decoded.back() ^= 0x80;
    std::string plaintext;
    EXPECT_EQ(decrypt(base64_of(decoded), plaintext, 1), NOSTR_ERROR_NIP44_DECRYPT_FAILED);
    // The length limit before keys, and keys before the output size.
    Key nonce = kNonce;
    EXPECT_EQ(nostr_nip44_encrypt_with_nonce(zero.data(), recipient_pub_.data(), "hello",
                                             nonce.data(), out.data(), out.size()),
              NOSTR_ERROR_CRYPTO_FAILED);
    // An unusable key is found before the message keys exist, so the nonce is not wiped, unlike
    // after a refusal for output size.
    EXPECT_EQ(nonce, kNonce);
}

TEST_F(Nip44, NullArguments) {
    const std::string payload = encrypt("hello");
    Key nonce = kNonce;
    std::vector<char> out(200, '#');
    const char *text = "hello";
    const std::size_t n = out.size();
    // Short names for the pointers, so that each call below shows at a glance which single
    // argument is null.
    const unsigned char *s = sender_.data();
    const unsigned char *rp = recipient_pub_.data();
    const unsigned char *r = recipient_.data();
    const unsigned char *sp = sender_pub_.data();
    unsigned char *nc = nonce.data();

    EXPECT_EQ(nostr_nip44_encrypt(nullptr, rp, text, out.data(), n), NOSTR_ERROR_INVALID_INPUT);
    EXPECT_EQ(nostr_nip44_encrypt(s, nullptr, text, out.data(), n), NOSTR_ERROR_INVALID_INPUT);
    EXPECT_EQ(nostr_nip44_encrypt(s, rp, nullptr, out.data(), n), NOSTR_ERROR_INVALID_INPUT);
    EXPECT_EQ(nostr_nip44_encrypt(s, rp, text, nullptr, n), NOSTR_ERROR_INVALID_INPUT);
    EXPECT_EQ(nostr_nip44_encrypt_with_nonce(nullptr, rp, text, nc, out.data(), n),
              NOSTR_ERROR_INVALID_INPUT);
    EXPECT_EQ(nostr_nip44_encrypt_with_nonce(s, nullptr, text, nc, out.data(), n),
              NOSTR_ERROR_INVALID_INPUT);
    EXPECT_EQ(nostr_nip44_encrypt_with_nonce(s, rp, nullptr, nc, out.data(), n),
              NOSTR_ERROR_INVALID_INPUT);
    EXPECT_EQ(nostr_nip44_encrypt_with_nonce(s, rp, text, nullptr, out.data(), n),
              NOSTR_ERROR_INVALID_INPUT);
    EXPECT_EQ(nostr_nip44_encrypt_with_nonce(s, rp, text, nc, nullptr, n),
              NOSTR_ERROR_INVALID_INPUT);
    EXPECT_EQ(nostr_nip44_decrypt(nullptr, sp, payload.c_str(), out.data(), n),
              NOSTR_ERROR_INVALID_INPUT);
    EXPECT_EQ(nostr_nip44_decrypt(r, nullptr, payload.c_str(), out.data(), n),
              NOSTR_ERROR_INVALID_INPUT);
    EXPECT_EQ(nostr_nip44_decrypt(r, sp, nullptr, out.data(), n), NOSTR_ERROR_INVALID_INPUT);
    EXPECT_EQ(nostr_nip44_decrypt(r, sp, payload.c_str(), nullptr, n), NOSTR_ERROR_INVALID_INPUT);
    EXPECT_EQ(std::string(out.begin(), out.end()), std::string(n, '#'));
    // None of the null checks may wipe the nonce, not even when another argument is the null one.
    EXPECT_EQ(nonce, kNonce);
}

TEST_F(Nip44, RandomNonceRoundTrip) {
    // 132 characters and the NUL, the exact size for a text this short.
    std::vector<char> first(133), second(133);
    ASSERT_EQ(nostr_nip44_encrypt(sender_.data(), recipient_pub_.data(), "hi", first.data(),
                                  first.size()),
              NOSTR_SUCCESS);
    ASSERT_EQ(nostr_nip44_encrypt(sender_.data(), recipient_pub_.data(), "hi", second.data(),
                                  second.size()),
              NOSTR_SUCCESS);
    // Same keys and same text, so the payloads can differ only through the nonce drawn for each
    // call.
    EXPECT_STRNE(first.data(), second.data());
    // Both payloads must decrypt, since the nonce travels inside the payload and the recipient
    // needs nothing else to find it.
    for (const std::vector<char> &payload : {first, second}) {
        std::string decrypted;
        ASSERT_EQ(decrypt(payload.data(), decrypted), NOSTR_SUCCESS);
        EXPECT_EQ(decrypted, "hi");
    }
}

}  // namespace
