// What the relay client reads out of texts: relay URLs, relay messages, the
// NIP-11 requirement and what a proof-of-work refusal asks for.
#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>

#include "fixtures.h"
#include "pow_refusal.h"
#include "relay_message.h"
#include "relay_url.h"

namespace {

using quorvel::relay::RelayMessage;

struct UrlCase {
    const char *text;
    bool secure;
    const char *host;
    const char *port;
    const char *target;
    const char *authority;
};

// What ctest lists beside each case, in place of the struct's bytes.
void PrintTo(const UrlCase &row, std::ostream *out) {
    *out << row.text;
}

class RelayUrl : public testing::TestWithParam<UrlCase> {};

TEST_P(RelayUrl, IsTakenApart) {
    const UrlCase &row = GetParam();
    const auto url = quorvel::relay::parse_relay_url(row.text);
    // Fatal, because the checks below dereference url.
    ASSERT_TRUE(url.has_value()) << row.text;
    // The original text is kept as written, with an upper-case scheme and the fragment, although
    // the target drops the fragment.
    EXPECT_EQ(url->text, row.text);
    EXPECT_EQ(url->secure, row.secure);
    EXPECT_EQ(url->host, row.host);
    EXPECT_EQ(url->port, row.port);
    EXPECT_EQ(url->target, row.target);
    EXPECT_EQ(url->authority, row.authority);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, RelayUrl,
    testing::Values(
        UrlCase{"ws://127.0.0.1:7000", false, "127.0.0.1", "7000", "/", "127.0.0.1:7000"},
        UrlCase{"wss://relay.example", true, "relay.example", "443", "/", "relay.example"},
        UrlCase{"WS://relay.example/path?x=1#frag", false, "relay.example", "80", "/path?x=1",
                "relay.example"},
        UrlCase{"wss://[::1]:8443/nostr", true, "::1", "8443", "/nostr", "[::1]:8443"},
        UrlCase{"ws://relay.example?x", false, "relay.example", "80", "/?x", "relay.example"}),
    quorvel::test::NamedBy<&UrlCase::text>());

TEST(RelayUrlRefusal, RefusesWhatIsNoRelayAddress) {
    for (const char *text :
         {"http://relay.example", "ws://", "ws://:80",
          "ws://relay.example:", "ws://relay.example:0", "ws://relay.example:65536",
          "ws://relay.example:8o", "ws://user@relay.example", "ws://[::1", "ws://[::1]x",
          "ws://[x\r\n]:80", "ws://[]:80", "ws://relay.example/a b", "ws://relay\r\n.example",
          "ws://relay.example/\x7f", "ws://relay.example/\x1b]0;t\x07"}) {
        EXPECT_FALSE(quorvel::relay::parse_relay_url(text)) << text;
    }
}

// event_id and accepted carry information only for OK messages; the other rows expect "" and
// false. text is the relay's own wording, except for malformed frames, where it is the reader's
// description of the problem.
struct MessageCase {
    const char *frame;
    RelayMessage::Kind type;
    const char *event_id;
    bool accepted;
    const char *text;
};

void PrintTo(const MessageCase &row, std::ostream *out) {
    *out << row.frame;
}

class RelayMessageFrame : public testing::TestWithParam<MessageCase> {};

TEST_P(RelayMessageFrame, IsReadAsNip01Says) {
    const MessageCase &row = GetParam();
    const RelayMessage message = quorvel::relay::read_relay_message(row.frame);
    EXPECT_EQ(message.type, row.type) << row.frame;
    EXPECT_EQ(message.event_id, row.event_id) << row.frame;
    EXPECT_EQ(message.accepted, row.accepted) << row.frame;
    EXPECT_EQ(message.text, row.text) << row.frame;
}

using Kind = RelayMessage::Kind;
INSTANTIATE_TEST_SUITE_P(
    Frames, RelayMessageFrame,
    testing::Values(
        MessageCase{R"(["OK","ab",true,""])", Kind::ok, "ab", true, ""},
        MessageCase{R"(["OK","ab",false,"pow: difficulty 3 is less than 8"])", Kind::ok, "ab",
                    false, "pow: difficulty 3 is less than 8"},
        MessageCase{R"(["OK","ab",true])", Kind::ok, "ab", true, ""},
        MessageCase{R"(["OK","ab","true",""])", Kind::malformed, "", false, "malformed OK message"},
        MessageCase{R"(["AUTH","challenge-1"])", Kind::auth, "", false, "challenge-1"},
        MessageCase{R"(["AUTH"])", Kind::malformed, "", false, "malformed AUTH message"},
        MessageCase{R"(["NOTICE","slow down"])", Kind::notice, "", false, "slow down"},
        MessageCase{R"(["CLOSED","sub","auth-required: no"])", Kind::closed, "", false,
                    "auth-required: no"},
        MessageCase{R"(["EOSE","sub"])", Kind::other, "", false, ""},
        MessageCase{R"({"OK":true})", Kind::malformed, "", false, "answer is not a relay message"},
        MessageCase{R"([1,2])", Kind::malformed, "", false, "answer is not a relay message"},
        MessageCase{"hello", Kind::malformed, "", false, "answer is not JSON"}),
    quorvel::test::NamedBy<&MessageCase::frame>());

// 0 means no requirement, so absent, negative, fractional and string values, cut-off JSON and an
// empty document all read alike. A huge number is not dropped but capped: 1e9 gives 257.
TEST(AnnouncedMinPow, ReadsLimitationOrNothing) {
    const std::pair<const char *, int> rows[] = {
        {R"({"limitation":{"min_pow_difficulty":24}})", 24},
        {R"({"limitation":{"min_pow_difficulty":0}})", 0},
        {R"({"limitation":{"min_pow_difficulty":-3}})", 0},
        {R"({"limitation":{"min_pow_difficulty":2.5}})", 0},
        {R"({"limitation":{"min_pow_difficulty":"24"}})", 0},
        {R"({"limitation":{"min_pow_difficulty":1e9}})", 257},
        {R"({"limitation":{}})", 0},
        {R"({"name":"relay"})", 0},
        {R"({"limitation":{"min_pow_difficulty":)", 0},
        {"", 0},
    };
    for (const auto &[document, bits] : rows) {
        EXPECT_EQ(quorvel::relay::announced_min_pow(document), bits) << document;
    }
}

// What a refusal asks for: the texts of relay software in use, texts whose
// figures were misread before, and texts where no figure tells the need.
TEST(PowRefusal, ReadsTheNeedAndWhoseWorkItIs) {
    struct Row {
        const char *message;
        bool is_pow;
        bool about_key;
        std::optional<unsigned> need;
    };
    const Row rows[] = {
        {"pow: difficulty 18 is less than 24", true, false, 24},
        {"pow: difficulty 18<24", true, false, 24},
        {"pow: insufficient pow, got 8, needed 16", true, false, 16},
        {"pow: insufficient proof-of-work (difficulty 16)", true, false, 16},
        {"pow: 16 bits needed.", true, false, 16},
        {"pow: got 8 bits, need 16 bits", true, false, 16},
        {"pow: insufficient difficulty: 8 bits, minimum is 16", true, false, 16},
        {"pow: your event has 9 bits of work, this relay requires 16", true, false, 16},
        {"pow: event 007b42\xE2\x80\xA6"
         "995 has difficulty 9, need 16",
         true, false, 16},
        {"pow: event 00f3a1b27c40e988 has difficulty 9, need at least 16", true, false, 16},
        {"pow: difficulty 18 is less than  30 bits", true, false, 30},
        {"pow: 3 < 12", true, false, 12},
        {"pow: need 20 bits, got 4 bits", true, false, 20},
        {"pow: requires a difficulty of 21", true, false, 21},
        {"pow: 20bits please", true, false, 20},
        {"pow: got 5, want 16 or so", true, false, 16},
        {"pow: difficulty 99999999999 is less than 999999999999", true, false, 257},
        {"pow: too little work", true, false, std::nullopt},
        {"pow: difficulty 9, 16", true, false, std::nullopt},
        {"pow: got 8", true, false, std::nullopt},
        {"pow: event 00f3a1b27c40e988 at difficulty 12 is too low", true, false, 12},
        {"pow: 007b42\xE2\x80\xA6"
         "995: 12 is too low",
         true, false, 12},
        {"pow: pubkey difficulty 0<8", true, true, 8},
        {"pubkey pow difficulty is too low", true, true, std::nullopt},
        {"blocked: pubkey pow too low, need 12", true, true, 12},
        {"blocked: pubkey not allowed", false, false, std::nullopt},
        {"blocked: difficulty 3 is less than 8", false, false, std::nullopt},
        {"POW: 3 < 8", false, false, std::nullopt},
    };
    for (const Row &row : rows) {
        const auto refusal = quorvel::relay::read_pow_refusal(row.message);
        ASSERT_EQ(refusal.has_value(), row.is_pow) << row.message;
        if (refusal) {
            EXPECT_EQ(refusal->about_key, row.about_key) << row.message;
            EXPECT_EQ(refusal->need, row.need) << row.message;
        }
    }
}

}  // namespace
