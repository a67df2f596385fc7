// NIP-17 rumors in NIP-59 gift wraps: what the wraps hold, the work on them, and the status of
// each layer that does not check out, the forged ones built here by hand.
#include <gtest/gtest.h>
#include <quorvel.h>

#include <array>
#include <ctime>
#include <string>
#include <vector>

#include "fixtures.h"
#include "internal/cjson_owner.h"
#include "vectors.h"

namespace {

using quorvel::CjsonPtr;
using quorvel::test::public_key_of;
using quorvel::test::small_key;
using quorvel::test::to_hex;
using Key = std::array<unsigned char, 32>;

constexpr long kTwoDays = 2 * 24 * 60 * 60;

std::string printed(const cJSON *event) {
    const quorvel::CjsonText text(cJSON_PrintUnformatted(event));
    return text ? text.get() : "";
}

std::string member(const cJSON *event, const char *name) {
    const cJSON *item = cJSON_GetObjectItemCaseSensitive(event, name);
    return cJSON_IsString(item) ? item->valuestring : "";
}

std::string nip44_payload(const Key &from, const Key &to_public, const std::string &text) {
    std::vector<char> out(4 * text.size() + 256);
    EXPECT_EQ(
        nostr_nip44_encrypt(from.data(), to_public.data(), text.c_str(), out.data(), out.size()),
        NOSTR_SUCCESS);
    return out.data();
}

// An event of the kind whose content is the NIP-44 payload of inner from signer to recipient.
CjsonPtr layer_by_hand(int kind, const Key &signer, const Key &recipient_public,
                       const std::string &inner, const cJSON *tags = nullptr) {
    return CjsonPtr(nostr_create_and_sign_event(
        kind, nip44_payload(signer, recipient_public, inner).c_str(), tags, signer.data(), 0));
}

CjsonPtr parsed(const std::string &json) {
    return CjsonPtr(cJSON_Parse(json.c_str()));
}

class GiftWrap : public quorvel::test::LibraryTest {
  protected:
    void SetUp() override {
        LibraryTest::SetUp();
        recipients_ = {public_key_of(bob_), public_key_of(carol_)};
        rumor_.reset(nostr_private_message_rumor(public_key_of(alice_).data(), "gm, both",
                                                 recipients_[0].data(), recipients_.size(), "plans",
                                                 0));
        ASSERT_TRUE(rumor_);
    }

    CjsonPtr wrap_for(const Key &recipient_public, int difficulty = 0, unsigned threads = 1) {
        cJSON *wrap = nullptr;
        EXPECT_EQ(nostr_gift_wrap(rumor_.get(), alice_.data(), recipient_public.data(), difficulty,
                                  threads, &wrap),
                  NOSTR_SUCCESS);
        return CjsonPtr(wrap);
    }

    int unwrap(const cJSON *wrap, const Key &key, CjsonPtr &rumor) {
        cJSON *out = nullptr;
        const int status = nostr_gift_unwrap(wrap, key.data(), &out);
        rumor.reset(out);
        return status;
    }

    const Key alice_ = small_key(3), bob_ = small_key(5), carol_ = small_key(6),
              mallory_ = small_key(8), one_time_ = small_key(10);
    std::array<Key, 2> recipients_{};
    CjsonPtr rumor_;
};

TEST_F(GiftWrap, RumorIsAnUnsignedKind14WithItsIdAndEveryRecipient) {
    EXPECT_EQ(cJSON_GetObjectItemCaseSensitive(rumor_.get(), "kind")->valuedouble, 14);
    EXPECT_EQ(cJSON_GetObjectItemCaseSensitive(rumor_.get(), "sig"), nullptr);
    EXPECT_EQ(printed(cJSON_GetObjectItemCaseSensitive(rumor_.get(), "tags")),
              "[[\"p\",\"" + to_hex(recipients_[0]) + "\"],[\"p\",\"" + to_hex(recipients_[1]) +
                  "\"],[\"subject\",\"plans\"]]");
    Key id{};
    ASSERT_EQ(nostr_event_id(rumor_.get(), id.data()), NOSTR_SUCCESS);
    EXPECT_EQ(member(rumor_.get(), "id"), to_hex(id));
}

// Each recipient opens the same rumor; the wrap is signed by a key of its own, tags only its
// recipient and, like the seal, dates itself within the two days before now.
TEST_F(GiftWrap, EachRecipientOpensTheRumor) {
    for (const Key &recipient : {bob_, carol_}) {
        const CjsonPtr wrap = wrap_for(public_key_of(recipient));
        ASSERT_TRUE(wrap);
        EXPECT_EQ(nostr_verify_event(wrap.get()), NOSTR_SUCCESS);
        EXPECT_EQ(cJSON_GetObjectItemCaseSensitive(wrap.get(), "kind")->valuedouble, 1059);
        EXPECT_NE(member(wrap.get(), "pubkey"), to_hex(public_key_of(alice_)));
        EXPECT_EQ(printed(cJSON_GetObjectItemCaseSensitive(wrap.get(), "tags")),
                  "[[\"p\",\"" + to_hex(public_key_of(recipient)) + "\"]]");
        const double created_at =
            cJSON_GetObjectItemCaseSensitive(wrap.get(), "created_at")->valuedouble;
        const auto now = static_cast<double>(std::time(nullptr));
        EXPECT_LE(created_at, now);
        EXPECT_GT(created_at, now - kTwoDays - 1);
        CjsonPtr rumor;
        ASSERT_EQ(unwrap(wrap.get(), recipient, rumor), NOSTR_SUCCESS);
        EXPECT_EQ(printed(rumor.get()), printed(rumor_.get()));
    }
}

TEST_F(GiftWrap, MinedWrapCommitsItsTargetAndOpens) {
    const CjsonPtr wrap = wrap_for(public_key_of(bob_), 10, 3);
    ASSERT_TRUE(wrap);
    EXPECT_EQ(nostr_verify_event(wrap.get()), NOSTR_SUCCESS);
    Key id{};
    ASSERT_EQ(nostr_event_id(wrap.get(), id.data()), NOSTR_SUCCESS);
    EXPECT_GE(nostr_leading_zero_bits(id.data()), 10);
    const cJSON *tags = cJSON_GetObjectItemCaseSensitive(wrap.get(), "tags");
    ASSERT_EQ(cJSON_GetArraySize(tags), 2);
    EXPECT_EQ(printed(cJSON_GetArrayItem(tags, 0)),
              "[\"p\",\"" + to_hex(public_key_of(bob_)) + "\"]");
    const cJSON *nonce = cJSON_GetArrayItem(tags, 1);
    EXPECT_STREQ(cJSON_GetArrayItem(nonce, 0)->valuestring, "nonce");
    EXPECT_STREQ(cJSON_GetArrayItem(nonce, 2)->valuestring, "10");
    CjsonPtr rumor;
    EXPECT_EQ(unwrap(wrap.get(), bob_, rumor), NOSTR_SUCCESS);
}

// Every layer that does not check out, outermost first.
TEST_F(GiftWrap, EachFaultyLayerHasItsStatus) {
    const std::string rumor = printed(rumor_.get());
    const Key bob_public = public_key_of(bob_);
    const CjsonPtr p_tags = parsed("[[\"p\",\"" + to_hex(bob_public) + "\"]]");
    const auto wrap_of_seal = [&](const cJSON *seal) {
        return layer_by_hand(1059, one_time_, bob_public, printed(seal), p_tags.get());
    };
    CjsonPtr bad_sig = wrap_for(bob_public);
    std::string sig = member(bad_sig.get(), "sig");
    sig[0] = sig[0] == 'a' ? 'b' : 'a';
    cJSON_ReplaceItemInObjectCaseSensitive(bad_sig.get(), "sig", cJSON_CreateString(sig.c_str()));

    CjsonPtr forged_rumor = parsed(rumor);
    cJSON_ReplaceItemInObjectCaseSensitive(forged_rumor.get(), "content",
                                           cJSON_CreateString("gm, all"));
    CjsonPtr altered_seal = layer_by_hand(13, alice_, bob_public, rumor);
    cJSON_ReplaceItemInObjectCaseSensitive(altered_seal.get(), "created_at", cJSON_CreateNumber(1));
    struct Case {
        const char *what;
        CjsonPtr wrap;
        const Key *key;
        int status;
    };
    Case cases[] = {
        {"wrap for someone else", wrap_for(public_key_of(carol_)), &bob_,
         NOSTR_ERROR_WRAP_NOT_FOR_KEY},
        {"wrap with a bad signature", std::move(bad_sig), &bob_, NOSTR_ERROR_WRAP_INVALID},
        {"wrap of another kind",
         layer_by_hand(1, one_time_, bob_public,
                       printed(layer_by_hand(13, alice_, bob_public, rumor).get())),
         &bob_, NOSTR_ERROR_WRAP_INVALID},
        {"wrap of no JSON", layer_by_hand(1059, one_time_, bob_public, "not json"), &bob_,
         NOSTR_ERROR_SEAL_INVALID},
        {"seal altered after signing", wrap_of_seal(altered_seal.get()), &bob_,
         NOSTR_ERROR_SEAL_INVALID},
        {"seal of another kind", wrap_of_seal(layer_by_hand(14, alice_, bob_public, rumor).get()),
         &bob_, NOSTR_ERROR_SEAL_INVALID},
        {"seal encrypted for someone else",
         wrap_of_seal(layer_by_hand(13, alice_, public_key_of(carol_), rumor).get()), &bob_,
         NOSTR_ERROR_SEAL_INVALID},
        {"rumor of no JSON", wrap_of_seal(layer_by_hand(13, alice_, bob_public, "{").get()), &bob_,
         NOSTR_ERROR_RUMOR_INVALID},
        {"rumor altered after its id",
         wrap_of_seal(layer_by_hand(13, alice_, bob_public, printed(forged_rumor.get())).get()),
         &bob_, NOSTR_ERROR_RUMOR_INVALID},
        {"seal signed by one key, rumor claiming another",
         wrap_of_seal(layer_by_hand(13, mallory_, bob_public, rumor).get()), &bob_,
         NOSTR_ERROR_SEAL_AUTHOR_MISMATCH},
    };
    for (Case &c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(c.wrap);
        CjsonPtr out;
        EXPECT_EQ(unwrap(c.wrap.get(), *c.key, out), c.status);
        EXPECT_FALSE(out);
    }
}

TEST_F(GiftWrap, RefusesWhatItCannotWrap) {
    const Key bob_public = public_key_of(bob_);
    CjsonPtr signed_rumor(nostr_create_and_sign_event(14, "gm", nullptr, alice_.data(), 0));
    const CjsonPtr someone_elses(nostr_private_message_rumor(public_key_of(mallory_).data(), "gm",
                                                             bob_public.data(), 1, nullptr, 0));
    Key off_curve{};
    off_curve.fill(0xff);
    struct Case {
        const char *what;
        const cJSON *rumor;
        const Key *recipient;
        int difficulty;
        int status;
    };
    const Case cases[] = {
        {"a signed event", signed_rumor.get(), &bob_public, 0, NOSTR_ERROR_INVALID_INPUT},
        {"a rumor by someone else", someone_elses.get(), &bob_public, 0, NOSTR_ERROR_INVALID_INPUT},
        {"a difficulty above 256", rumor_.get(), &bob_public, 257, NOSTR_ERROR_INVALID_INPUT},
        {"a negative difficulty", rumor_.get(), &bob_public, -1, NOSTR_ERROR_INVALID_INPUT},
        {"a recipient off the curve", rumor_.get(), &off_curve, 0, NOSTR_ERROR_CRYPTO_FAILED},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        cJSON *wrap = nullptr;
        EXPECT_EQ(
            nostr_gift_wrap(c.rumor, alice_.data(), c.recipient->data(), c.difficulty, 1, &wrap),
            c.status);
        EXPECT_EQ(wrap, nullptr);
    }
    cJSON *out = nullptr;
    EXPECT_EQ(nostr_gift_wrap(nullptr, alice_.data(), bob_public.data(), 0, 1, &out),
              NOSTR_ERROR_INVALID_INPUT);
    EXPECT_EQ(nostr_gift_unwrap(rumor_.get(), bob_.data(), nullptr), NOSTR_ERROR_INVALID_INPUT);
    EXPECT_EQ(
        nostr_private_message_rumor(bob_public.data(), "gm", bob_public.data(), 0, nullptr, 0),
        nullptr);
}

}  // namespace
