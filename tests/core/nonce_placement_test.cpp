#include "core/nonce_placement.h"

#include <gtest/gtest.h>
#include <quorvel.h>

#include <array>
#include <string>

#include "core/nonce_template.h"
#include "core/pow_event.h"
#include "fixtures.h"
#include "internal/cjson_owner.h"

namespace {

using quorvel::CjsonPtr;

constexpr time_t kCreatedAt = 1700000000;
constexpr std::uint64_t kRoom = std::uint64_t{1} << 43;

class NoncePlacementTest : public testing::Test {
  protected:
    void SetUp() override {
        ASSERT_EQ(nostr_init(), 0);
        const std::array<unsigned char, 32> pubkey =
            quorvel::test::public_key_of(quorvel::test::small_key(9));
        std::array<char, 65> hex{};
        nostr_bytes_to_hex(pubkey.data(), pubkey.size(), hex.data());
        pubkey_hex_ = hex.data();
    }
    void TearDown() override { nostr_cleanup(); }

    // The search's template of the event for `nonce`, its last `changing` digits varying.
    quorvel::NonceTemplate template_of(const std::string &tags, std::size_t content_size,
                                       int target, std::uint64_t nonce, unsigned changing) {
        const std::string json = R"({"kind":1,"created_at":0,"content":")" +
                                 std::string(content_size, 'n') + R"(","tags":)" + tags + "}";
        event_.reset(cJSON_Parse(json.c_str()));
        quorvel::PowEventFields fields;
        EXPECT_EQ(quorvel::read_pow_event(event_.get(), fields).problem,
                  quorvel::PowEventProblem::none);
        quorvel::TemplateText text;
        EXPECT_EQ(text.build(fields, pubkey_hex_.c_str(), target), NOSTR_SUCCESS);
        quorvel::NonceTemplate nonce_template;
        EXPECT_EQ(nonce_template.build(text, kCreatedAt, nonce, changing), NOSTR_SUCCESS);
        return nonce_template;
    }

    std::string pubkey_hex_;
    CjsonPtr event_;
};

const std::string kHex(64, 'a');
const std::string kReply = R"([["e",")" + kHex + R"(","","root"],["p",")" + kHex + R"("]])";
const std::string kClient = R"([["client","quorvel"]])";

// The nonce is the last thing before the target and the content, so a layout can be placed when
// its nonce starts late enough in a block for the last digits of 13 to 20 to reach the next one,
// and the text then ends in that block (55 bytes of it at most): the tags before the nonce and
// the content's length decide.
TEST_F(NoncePlacementTest, ChangingDigitsFallIntoTheLastBlockWhereTheLayoutAllows) {
    struct Case {
        const char *name;
        std::string tags;
        std::size_t content_size;
        int target;
        bool placed;
    };
    const Case cases[] = {
        {"reply, empty", kReply, 0, 20, true},
        {"reply, longest", kReply, 36, 20, true},
        {"reply, one byte too long", kReply, 37, 20, false},
        {"reply, three-digit target", kReply, 35, 256, true},
        {"reply, three-digit target, too long", kReply, 36, 256, false},
        {"client tag, longest", kClient, 36, 20, true},
        {"client tag, too long", kClient, 37, 20, false},
        {"no tags, empty", "[]", 0, 20, true},
        {"no tags, one byte", "[]", 1, 20, false},
        {"t tag", R"([["t","nostr"]])", 20, 20, false},
        {"one e tag", R"([["e",")" + kHex + R"("]])", 0, 20, false},
    };
    const std::uint64_t units[] = {1, 7};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const quorvel::NonceTemplate probe = template_of(c.tags, c.content_size, c.target, 0, 1);
        for (const std::uint64_t unit : units) {
            const std::uint64_t base = quorvel::placed_base(
                {probe.nonce_offset(), probe.nonce_length(), probe.text_size()}, unit);
            EXPECT_EQ(base != 0, c.placed) << "unit " << unit;
            if (base == 0) {
                continue;
            }
            EXPECT_EQ(base % unit, 0u);
            // From the first offset to the last the room holds: one length, one block.
            const unsigned changing = quorvel::changing_digits(unit);
            const quorvel::NonceTemplate first =
                template_of(c.tags, c.content_size, c.target, base, changing);
            const quorvel::NonceTemplate last =
                template_of(c.tags, c.content_size, c.target, base + kRoom - 1, changing);
            EXPECT_EQ(first.tail_blocks(), 1u) << "base " << base;
            EXPECT_EQ(last.tail_blocks(), 1u) << "base " << base;
            EXPECT_EQ(first.nonce_length(), last.nonce_length());
            EXPECT_LE(first.nonce_length(), 20u);
        }
        if (!c.placed) {
            // No nonce long enough for the room hashes one block.
            for (unsigned length = 13; length <= 20; ++length) {
                EXPECT_GT(template_of(c.tags, c.content_size, c.target,
                                      quorvel::power_of_ten(length - 1), quorvel::kChangingDigits)
                              .tail_blocks(),
                          1u)
                    << length << " digits";
            }
        }
    }
}

// Wider steps leave more digits to each template, so that it still serves many attempts.
TEST(ChangingDigits, GrowWithTheStep) {
    struct Case {
        std::uint64_t step;
        unsigned digits;
    };
    const Case cases[] = {
        {1, quorvel::kChangingDigits},
        {100, quorvel::kChangingDigits},
        {101, quorvel::kChangingDigits + 1},
        {std::uint64_t{1} << 63, 20},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(quorvel::changing_digits(c.step), c.digits) << "step " << c.step;
    }
}

}  // namespace
