#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>

#include "nostr_secp256k1/context.h"
#include "quorvel.h"
#include "vectors.h"

namespace {

using Bytes32 = std::array<unsigned char, 32>;

class CurveAdapter : public ::testing::Test {
  protected:
    // A fatal failure here makes gtest skip the test body but still run TearDown. Tests that drop
    // the context themselves also reach TearDown, so nostr_cleanup has to tolerate being called
    // with the context already gone.
    void SetUp() override { ASSERT_EQ(nostr_init(), NOSTR_SUCCESS); }
    void TearDown() override { nostr_cleanup(); }
};

using quorvel::test::bytes32_from_hex;

// Valid arguments for every wrapper, derived while a context exists.
struct Material {
    Bytes32 seckey =
        bytes32_from_hex("b7e151628aed2a6abf7158809cf4f3c762e7160f38b4da56a784d9045190cfef");
    Bytes32 msg =
        bytes32_from_hex("243f6a8885a308d313198a2e03707344a4093822299f31d0082efa98ec4e6c89");
    Bytes32 aux =
        bytes32_from_hex("0000000000000000000000000000000000000000000000000000000000000001");
    Bytes32 tweak =
        bytes32_from_hex("0000000000000000000000000000000000000000000000000000000000000007");
    nostr_secp256k1_pubkey pubkey{};
    nostr_secp256k1_keypair keypair{};
    nostr_secp256k1_xonly_pubkey xonly{};
    Bytes32 xonly_bytes{};
    std::array<unsigned char, 33> compressed{};
    std::array<unsigned char, 64> sig{};
};

// The order follows the dependencies: public key and keypair come from seckey, the x-only key from
// the keypair, then the serialized forms and the signature. The checks are EXPECT because gtest's
// ASSERT macros cannot be used in a function that returns a value, so a failed step is reported
// and the remaining ones still run.
Material make_material() {
    Material m;
    EXPECT_EQ(nostr_secp256k1_ec_pubkey_create(&m.pubkey, m.seckey.data()), 1);
    EXPECT_EQ(nostr_secp256k1_keypair_create(&m.keypair, m.seckey.data()), 1);
    EXPECT_EQ(nostr_secp256k1_keypair_xonly_pub(&m.xonly, &m.keypair), 1);
    EXPECT_EQ(nostr_secp256k1_xonly_pubkey_serialize(m.xonly_bytes.data(), &m.xonly), 1);
    EXPECT_EQ(nostr_secp256k1_ec_pubkey_serialize_compressed(m.compressed.data(), &m.pubkey), 1);
    EXPECT_EQ(
        nostr_secp256k1_schnorrsig_sign32(m.sig.data(), m.msg.data(), &m.keypair, m.aux.data()), 1);
    return m;
}

// Positions count from 0, so -1 matches none of them and arg passes every pointer through.
constexpr int kNoneNull = -1;

// The pointer at position `index` among a wrapper's required pointers, or null
// when that is the one the case leaves out.
template <typename T>
T *arg(T *pointer, int index, int null_at) {
    return index == null_at ? nullptr : pointer;
}

// required_pointers must equal the number of arg() positions inside call. Too small leaves a
// pointer untested; too large adds a round in which nothing is null, so the wrapper returns 1
// where the test expects 0.
struct WrapperCase {
    const char *name;
    int required_pointers;
    // A plain function pointer is enough because the lambdas capture nothing; whatever they need
    // comes in through m.
    int (*call)(Material &m, int null_at);
};

constexpr WrapperCase kWrappers[] = {
    {"ec_seckey_verify", 1,
     [](Material &m, int n) {
         return nostr_secp256k1_ec_seckey_verify(arg(m.seckey.data(), 0, n));
     }},
    {"ec_pubkey_create", 2,
     [](Material &m, int n) {
         nostr_secp256k1_pubkey out{};
         return nostr_secp256k1_ec_pubkey_create(arg(&out, 0, n), arg(m.seckey.data(), 1, n));
     }},
    {"keypair_create", 2,
     [](Material &m, int n) {
         nostr_secp256k1_keypair out{};
         return nostr_secp256k1_keypair_create(arg(&out, 0, n), arg(m.seckey.data(), 1, n));
     }},
    {"keypair_xonly_pub", 2,
     [](Material &m, int n) {
         nostr_secp256k1_xonly_pubkey out{};
         return nostr_secp256k1_keypair_xonly_pub(arg(&out, 0, n), arg(&m.keypair, 1, n));
     }},
    {"xonly_pubkey_parse", 2,
     [](Material &m, int n) {
         nostr_secp256k1_xonly_pubkey out{};
         return nostr_secp256k1_xonly_pubkey_parse(arg(&out, 0, n),
                                                   arg(m.xonly_bytes.data(), 1, n));
     }},
    {"xonly_pubkey_serialize", 2,
     [](Material &m, int n) {
         Bytes32 out{};
         return nostr_secp256k1_xonly_pubkey_serialize(arg(out.data(), 0, n), arg(&m.xonly, 1, n));
     }},
    {"schnorrsig_sign32", 3,
     [](Material &m, int n) {
         std::array<unsigned char, 64> out{};
         // aux is passed directly and left out of the count of three, so this table makes no claim
         // about a null there.
         return nostr_secp256k1_schnorrsig_sign32(arg(out.data(), 0, n), arg(m.msg.data(), 1, n),
                                                  arg(&m.keypair, 2, n), m.aux.data());
     }},
    {"schnorrsig_verify", 3,
     [](Material &m, int n) {
         return nostr_secp256k1_schnorrsig_verify(arg(m.sig.data(), 0, n), arg(m.msg.data(), 1, n),
                                                  arg(&m.xonly, 2, n));
     }},
    {"ec_pubkey_serialize_compressed", 2,
     [](Material &m, int n) {
         std::array<unsigned char, 33> out{};
         return nostr_secp256k1_ec_pubkey_serialize_compressed(arg(out.data(), 0, n),
                                                               arg(&m.pubkey, 1, n));
     }},
    {"ec_seckey_tweak_add", 2,
     [](Material &m, int n) {
         // The tweak is added in place, so it works on a copy. Changing m.seckey would alter the
         // input of later rows and of the second pass over the table.
         Bytes32 key = m.seckey;
         return nostr_secp256k1_ec_seckey_tweak_add(arg(key.data(), 0, n),
                                                    arg(m.tweak.data(), 1, n));
     }},
    {"ec_seckey_tweak_mul", 2,
     [](Material &m, int n) {
         Bytes32 key = m.seckey;
         return nostr_secp256k1_ec_seckey_tweak_mul(arg(key.data(), 0, n),
                                                    arg(m.tweak.data(), 1, n));
     }},
    {"ec_seckey_negate", 1,
     [](Material &m, int n) {
         Bytes32 key = m.seckey;
         return nostr_secp256k1_ec_seckey_negate(arg(key.data(), 0, n));
     }},
    {"ec_pubkey_tweak_add", 2,
     [](Material &m, int n) {
         nostr_secp256k1_pubkey point = m.pubkey;
         return nostr_secp256k1_ec_pubkey_tweak_add(arg(&point, 0, n), arg(m.tweak.data(), 1, n));
     }},
    {"ec_pubkey_tweak_mul", 2,
     [](Material &m, int n) {
         nostr_secp256k1_pubkey point = m.pubkey;
         return nostr_secp256k1_ec_pubkey_tweak_mul(arg(&point, 0, n), arg(m.tweak.data(), 1, n));
     }},
    {"ec_pubkey_parse", 2,
     [](Material &m, int n) {
         nostr_secp256k1_pubkey out{};
         return nostr_secp256k1_ec_pubkey_parse(arg(&out, 0, n), arg(m.compressed.data(), 1, n),
                                                m.compressed.size());
     }},
    {"ecdh", 3,
     [](Material &m, int n) {
         Bytes32 out{};
         // The two trailing nulls are the hash callback and its data. They are not required
         // pointers: the call is expected to succeed with both absent.
         return nostr_secp256k1_ecdh(arg(out.data(), 0, n), arg(&m.pubkey, 1, n),
                                     arg(m.seckey.data(), 2, n), nullptr, nullptr);
     }},
};

TEST_F(CurveAdapter, EveryWrapperFailsWithoutContextOrWithANullPointer) {
    Material m = make_material();
    for (const WrapperCase &w : kWrappers) {
        // The arguments are good: only the missing context or pointer can make them fail.
        EXPECT_EQ(w.call(m, kNoneNull), 1) << w.name;
        // Runs while the context still exists, so a 0 here can only come from the nulled pointer.
        // For ecdh, null_at takes 0, 1 and 2, which nulls the output, the public key and the
        // secret key in turn.
        for (int null_at = 0; null_at < w.required_pointers; ++null_at) {
            EXPECT_EQ(w.call(m, null_at), 0) << w.name << " pointer " << null_at;
        }
    }
    // m holds its keys and signature by value, so they outlive the context and the second pass
    // repeats the very calls that returned 1 above.
    nostr_cleanup();
    for (const WrapperCase &w : kWrappers) {
        EXPECT_EQ(w.call(m, kNoneNull), 0) << w.name << " without context";
    }
}

TEST_F(CurveAdapter, FailedParseLeavesOutputAsItWas) {
    // x of the BIP-340 "public key not on the curve" vector.
    const auto off_curve = quorvel::test::from_hex(
        "02eefdea4cdb677750a420fee807eacf21eb9898ae79b9768766e4faa04a2d4a34");
    nostr_secp256k1_pubkey pubkey;
    // A non-zero pattern shows a failed parse that clears the output as well as one that writes
    // part of it; a zeroed struct would hide the clearing.
    std::memset(pubkey.data, 0xa5, sizeof pubkey.data);
    const nostr_secp256k1_pubkey before = pubkey;
    EXPECT_EQ(nostr_secp256k1_ec_pubkey_parse(&pubkey, off_curve.data(), off_curve.size()), 0);
    EXPECT_EQ(std::memcmp(pubkey.data, before.data, sizeof pubkey.data), 0);

    nostr_secp256k1_xonly_pubkey xonly;
    std::memset(xonly.data, 0x5a, sizeof xonly.data);
    const nostr_secp256k1_xonly_pubkey xonly_before = xonly;
    // Skipping the 02 prefix leaves the 32 bytes of x that the x-only form expects.
    EXPECT_EQ(nostr_secp256k1_xonly_pubkey_parse(&xonly, off_curve.data() + 1), 0);
    EXPECT_EQ(std::memcmp(xonly.data, xonly_before.data, sizeof xonly.data), 0);
}

TEST_F(CurveAdapter, ParseRoundTripsACompressedKey) {
    const Material m = make_material();
    nostr_secp256k1_pubkey parsed{};
    ASSERT_EQ(nostr_secp256k1_ec_pubkey_parse(&parsed, m.compressed.data(), m.compressed.size()),
              1);
    std::array<unsigned char, 33> again{};
    ASSERT_EQ(nostr_secp256k1_ec_pubkey_serialize_compressed(again.data(), &parsed), 1);
    EXPECT_EQ(again, m.compressed);
    // The compressed form carries the same x as the x-only key.
    EXPECT_TRUE(std::equal(m.xonly_bytes.begin(), m.xonly_bytes.end(), m.compressed.begin() + 1));
}

TEST_F(CurveAdapter, ContextCreateKeepsAnExistingContext) {
    const secp256k1_context *existing = quorvel::curve_context();
    ASSERT_NE(existing, nullptr);
    // Creating again must report success and keep the same object, since replacing it would
    // invalidate pointers such as existing.
    EXPECT_EQ(nostr_secp256k1_context_create(), 1);
    EXPECT_EQ(quorvel::curve_context(), existing);
    nostr_secp256k1_context_destroy();
    EXPECT_EQ(quorvel::curve_context(), nullptr);
    // A second destroy must do nothing, and TearDown then runs its cleanup in the same state.
    nostr_secp256k1_context_destroy();
    EXPECT_EQ(quorvel::curve_context(), nullptr);
}

TEST_F(CurveAdapter, VerifyRejectsEveryFlippedMessageBit) {
    const Material m = make_material();
    // Without this baseline, a verify that always returned 0 would pass the loop below.
    ASSERT_EQ(nostr_secp256k1_schnorrsig_verify(m.sig.data(), m.msg.data(), &m.xonly), 1);
    for (std::size_t bit = 0; bit < m.msg.size() * 8; ++bit) {
        // Each round starts from the signed message again, so exactly one bit differs.
        Bytes32 flipped = m.msg;
        // Bit 13 lands in byte 1 (13 / 8) with mask 0x20 (1 << 5). The XOR is computed as unsigned
        // int, hence the cast back to a byte.
        flipped[bit / 8] = static_cast<unsigned char>(flipped[bit / 8] ^ (1U << (bit % 8)));
        EXPECT_EQ(nostr_secp256k1_schnorrsig_verify(m.sig.data(), flipped.data(), &m.xonly), 0)
            << "bit " << bit;
    }
}

TEST_F(CurveAdapter, TweakAddChangesKeyOnlyOnSuccess) {
    // n - 1 plus 1 is zero, which is no key: the caller's key must survive.
    Bytes32 key =
        bytes32_from_hex("fffffffffffffffffffffffffffffffebaaedce6af48a03bbfd25e8cd0364140");
    const Bytes32 before = key;
    const Bytes32 one =
        bytes32_from_hex("0000000000000000000000000000000000000000000000000000000000000001");
    EXPECT_EQ(nostr_secp256k1_ec_seckey_tweak_add(key.data(), one.data()), 0);
    EXPECT_EQ(key, before);

    Bytes32 two =
        bytes32_from_hex("0000000000000000000000000000000000000000000000000000000000000002");
    EXPECT_EQ(nostr_secp256k1_ec_seckey_tweak_add(two.data(), one.data()), 1);
    EXPECT_EQ(two,
              bytes32_from_hex("0000000000000000000000000000000000000000000000000000000000000003"));
}

// The point tweaks agree with the key tweaks: (k + t) * G and (k * t) * G either way.
TEST_F(CurveAdapter, PointTweaksMatchKeyTweaks) {
    const Material m = make_material();
    using PointTweak = int (*)(nostr_secp256k1_pubkey *, const unsigned char *);
    using KeyTweak = int (*)(unsigned char *, const unsigned char *);
    const std::pair<PointTweak, KeyTweak> tweaks[] = {
        {nostr_secp256k1_ec_pubkey_tweak_add, nostr_secp256k1_ec_seckey_tweak_add},
        {nostr_secp256k1_ec_pubkey_tweak_mul, nostr_secp256k1_ec_seckey_tweak_mul}};
    for (const auto &[point_tweak, key_tweak] : tweaks) {
        nostr_secp256k1_pubkey point = m.pubkey;
        Bytes32 key = m.seckey;
        ASSERT_EQ(point_tweak(&point, m.tweak.data()), 1);
        ASSERT_EQ(key_tweak(key.data(), m.tweak.data()), 1);
        nostr_secp256k1_pubkey from_key{};
        ASSERT_EQ(nostr_secp256k1_ec_pubkey_create(&from_key, key.data()), 1);
        std::array<unsigned char, 33> a{};
        std::array<unsigned char, 33> b{};
        ASSERT_EQ(nostr_secp256k1_ec_pubkey_serialize_compressed(a.data(), &point), 1);
        ASSERT_EQ(nostr_secp256k1_ec_pubkey_serialize_compressed(b.data(), &from_key), 1);
        EXPECT_EQ(a, b);
    }
    // The negated key has the same x and the other y.
    Bytes32 negated = m.seckey;
    ASSERT_EQ(nostr_secp256k1_ec_seckey_negate(negated.data()), 1);
    nostr_secp256k1_pubkey other{};
    ASSERT_EQ(nostr_secp256k1_ec_pubkey_create(&other, negated.data()), 1);
    std::array<unsigned char, 33> other_compressed{};
    ASSERT_EQ(nostr_secp256k1_ec_pubkey_serialize_compressed(other_compressed.data(), &other), 1);
    EXPECT_EQ(other_compressed[0] ^ m.compressed[0], 1);
    EXPECT_TRUE(
        std::equal(m.compressed.begin() + 1, m.compressed.end(), other_compressed.begin() + 1));
}

// Has the signature of a libsecp256k1 ECDH hash function: it ignores y and copies the raw x
// instead of hashing. data must point to an int, which counts the calls, and the 1 returned
// reports success.
int copy_x(unsigned char *output, const unsigned char *x32, const unsigned char *, void *data) {
    std::memcpy(output, x32, 32);
    ++*static_cast<int *>(data);
    return 1;
}

TEST_F(CurveAdapter, EcdhPassesCallbackAndDataThrough) {
    // 1 * P is P, so a callback that copies x must yield P's own x.
    const Material m = make_material();
    const Bytes32 one =
        bytes32_from_hex("0000000000000000000000000000000000000000000000000000000000000001");
    Bytes32 shared_x{};
    int calls = 0;
    ASSERT_EQ(nostr_secp256k1_ecdh(shared_x.data(), &m.pubkey, one.data(), copy_x, &calls), 1);
    EXPECT_EQ(calls, 1);
    EXPECT_TRUE(std::equal(shared_x.begin(), shared_x.end(), m.compressed.begin() + 1));
}

TEST(RandomBytes, FillsWholeBufferWithoutLibraryStarted) {
    nostr_cleanup();
    std::array<unsigned char, 64> first{};
    std::array<unsigned char, 64> second{};
    ASSERT_EQ(nostr_secp256k1_get_random_bytes(first.data(), first.size()), 1);
    ASSERT_EQ(nostr_secp256k1_get_random_bytes(second.data(), second.size()), 1);
    // A call that wrote nothing would leave both arrays zeroed and equal, while two random 64-byte
    // fills matching by chance is negligible.
    EXPECT_NE(first, second);
}

TEST(RandomBytes, RejectsEmptyRequests) {
    std::array<unsigned char, 16> buffer{};
    // A request for zero bytes counts as a failure, not as a trivial success.
    EXPECT_EQ(nostr_secp256k1_get_random_bytes(buffer.data(), 0), 0);
    EXPECT_EQ(buffer, (std::array<unsigned char, 16>{}));
    EXPECT_EQ(nostr_secp256k1_get_random_bytes(nullptr, buffer.size()), 0);
}

}  // namespace
