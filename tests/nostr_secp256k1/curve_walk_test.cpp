// The batched walk against the curve adapter's own derivation, key by key.
#include "nostr_secp256k1/curve_walk.h"

#include <gtest/gtest.h>

#include <array>
#include <memory>

#include "quorvel.h"
#include "vectors.h"

namespace {

using quorvel::CurveWalk;
using quorvel::CurveX;
using quorvel::WalkCandidates;

class CurveWalkTest : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_EQ(nostr_init(), NOSTR_SUCCESS); }
    void TearDown() override { nostr_cleanup(); }
};

using quorvel::test::bytes32_from_hex;

CurveX xonly_of(const CurveX &seckey) {
    nostr_secp256k1_keypair keypair{};
    nostr_secp256k1_xonly_pubkey xonly{};
    CurveX x{};
    EXPECT_EQ(nostr_secp256k1_keypair_create(&keypair, seckey.data()), 1);
    EXPECT_EQ(nostr_secp256k1_keypair_xonly_pub(&xonly, &keypair), 1);
    EXPECT_EQ(nostr_secp256k1_xonly_pubkey_serialize(x.data(), &xonly), 1);
    return x;
}

std::array<unsigned char, 33> compressed_of(const CurveX &seckey) {
    nostr_secp256k1_pubkey point{};
    std::array<unsigned char, 33> out{};
    EXPECT_EQ(nostr_secp256k1_ec_pubkey_create(&point, seckey.data()), 1);
    EXPECT_EQ(nostr_secp256k1_ec_pubkey_serialize_compressed(out.data(), &point), 1);
    return out;
}

CurveX plus(const CurveX &key, unsigned step) {
    CurveX sum = key;
    CurveX offset{};
    for (std::size_t k = 0; k < 4; ++k) {
        offset[31 - k] = static_cast<unsigned char>(step >> (8 * k));
    }
    EXPECT_EQ(nostr_secp256k1_ec_seckey_tweak_add(sum.data(), offset.data()), 1);
    return sum;
}

CurveX times_lambda(const CurveX &key, unsigned power) {
    CurveX product = key;
    const CurveX lambda = quorvel::endomorphism_scalar(power);
    EXPECT_EQ(nostr_secp256k1_ec_seckey_tweak_mul(product.data(), lambda.data()), 1);
    return product;
}

// Three batches from two starts, one with an odd y: every point and both of its images, each
// batch's centre, its ends and the steps between batches included.
TEST_F(CurveWalkTest, MatchesTheAdapterOverBatchBoundaries) {
    const char *starts[] = {"b7e151628aed2a6abf7158809cf4f3c762e7160f38b4da56a784d9045190cfef",
                            "0000000000000000000000000000000000000000000000000000000000000003"};
    constexpr unsigned kBatches = 3;
    auto batch = std::make_unique<std::array<WalkCandidates, CurveWalk::kBatch>>();
    for (const char *hex : starts) {
        const CurveX start = bytes32_from_hex(hex);
        CurveWalk walk;
        ASSERT_TRUE(walk.start(compressed_of(start)));
        for (unsigned b = 0; b < kBatches; ++b) {
            walk.next_batch(*batch);
            ASSERT_EQ(walk.steps(), (b + 1) * CurveWalk::kBatch);
            for (unsigned i = 0; i < CurveWalk::kBatch; ++i) {
                const CurveX key = plus(start, b * static_cast<unsigned>(CurveWalk::kBatch) + i);
                for (unsigned power = 0; power < quorvel::kEndomorphismImages; ++power) {
                    ASSERT_EQ((*batch)[i][power], xonly_of(times_lambda(key, power)))
                        << hex << " step " << b * CurveWalk::kBatch + i << " power " << power;
                }
            }
        }
    }
}

TEST_F(CurveWalkTest, RefusesAStartThatIsNoPoint) {
    CurveWalk walk;
    std::array<unsigned char, 33> off_curve{};
    const auto bytes = quorvel::test::from_hex(
        "02eefdea4cdb677750a420fee807eacf21eb9898ae79b9768766e4faa04a2d4a34");
    std::copy(bytes.begin(), bytes.end(), off_curve.begin());
    EXPECT_FALSE(walk.start(off_curve));
    std::array<unsigned char, 33> bad_tag = compressed_of(
        bytes32_from_hex("0000000000000000000000000000000000000000000000000000000000000003"));
    bad_tag[0] = 4;
    EXPECT_FALSE(walk.start(bad_tag));
}

}  // namespace
