// Every public entry point against null pointers and zero or huge lengths:
// the status it must give, and, where a failure must write nothing, that the
// output space around it still holds its marker.
#include <gtest/gtest.h>
#include <quorvel.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cstdint>
#include <cstring>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "fixtures.h"
#include "internal/cjson_owner.h"

#if defined(__SANITIZE_ADDRESS__)
// Huge lengths make allocations that must fail with a status, not abort the run.
extern "C" const char *__asan_default_options() {
    // The sanitizer's runtime calls this hook at start-up to get its default options, which is why
    // it needs C linkage and this exact name. Without the option, an oversized malloc would end
    // the process with a report instead of returning null to the library.
    return "allocator_may_return_null=1";
}
#endif

namespace {

using quorvel::CjsonPtr;
using quorvel::CjsonText;
using quorvel::test::small_key;

// Not zero, so a call that clears its output on failure is noticed as well as one that fills it. A
// byte that happens to be written as 0xA5 is not noticed.
constexpr unsigned char kMarker = 0xA5;
// The largest length there is, so that arithmetic on it wraps: adding 1 gives 0 and doubling gives
// SIZE_MAX - 1. Some rows also pass it as the claimed size of an output, to rule out the output
// size as the cause of a refusal.
constexpr std::size_t kHuge = SIZE_MAX;
// Large enough that the allocation it asks for cannot succeed.
constexpr std::size_t kUnallocatable = SIZE_MAX / 2;
// The spacing and member order must be exactly what cJSON prints unformatted, because untouched()
// compares the printed event with this text directly. It has no pubkey, id or sig, which is what
// the event_id_without_pubkey and verify_event_unsigned rows depend on.
constexpr const char *kEventJson = R"({"kind":1,"created_at":1,"tags":[],"content":"x"})";
// A listed, checksummed mnemonic, so only the account can be at fault.
constexpr const char *kValidMnemonic =
    "abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon "
    "about";

// The calls under test act as this key's owner, while kOtherKey is the correspondent. Both live as
// long as the program, so rows can hold raw pointers into them.
const std::array<unsigned char, 32> kKey = small_key(3);
const std::array<unsigned char, 32> kOtherKey = small_key(5);

// Calls into the library, so it must not run while the tables are being built. The message rows
// reach it through other_public_key(), inside the body of their lambdas.
std::array<unsigned char, 32> public_key_of(const std::array<unsigned char, 32> &key) {
    std::array<unsigned char, 32> pub{};
    EXPECT_EQ(nostr_ec_public_key_from_private_key(key.data(), pub.data()), 0);
    return pub;
}

// The owner releases cJSON's allocated text once it is copied. A failed print gives "", which can
// never equal kEventJson, so untouched() then reports a change.
std::string printed(const cJSON *item) {
    const CjsonText text(cJSON_PrintUnformatted(item));
    return text ? text.get() : "";
}

// What a call may write to: two marked areas and a parsed event. The inputs
// a call reads come from elsewhere, so none of these is ever both.
struct Outputs {
    // The two areas allow a call with several outputs to have all of them watched. They are also
    // far larger than a 32-byte key, so writing beyond a key's end shows up as well.
    std::array<unsigned char, 512> a{};
    std::array<unsigned char, 512> b{};
    CjsonPtr event{cJSON_Parse(kEventJson)};
    nostr_bip32_key key{};
    AES_context aes{};
    std::array<std::uint32_t, 16> words{};

    // The records are filled with memset, not member by member, so that padding bytes carry the
    // marker too. untouched() inspects the raw bytes and would otherwise find unmarked padding.
    Outputs() {
        a.fill(kMarker);
        b.fill(kMarker);
        std::memset(&key, kMarker, sizeof key);
        std::memset(&aes, kMarker, sizeof aes);
        std::memset(words.data(), kMarker, sizeof words);
    }
    // The same storage as a, seen as characters, so text outputs are covered by the same marker
    // check. Its real size is 512 bytes whatever size a row claims.
    char *text() { return reinterpret_cast<char *>(a.data()); }

    // Byte areas are compared with the marker, and the event through its printed form, which
    // catches added, removed, reordered or altered members. Rows that initialise a cipher context
    // or use another master key do so on locals, because changing one of these fields would count
    // as a write.
    bool untouched() const {
        const auto marked = [](const void *data, std::size_t size) {
            const auto *bytes = static_cast<const unsigned char *>(data);
            return std::all_of(bytes, bytes + size, [](unsigned char c) { return c == kMarker; });
        };
        return marked(a.data(), a.size()) && marked(b.data(), b.size()) &&
               marked(&key, sizeof key) && marked(&aes, sizeof aes) &&
               marked(words.data(), sizeof words) && printed(event.get()) == kEventJson;
    }
};

// One row of the table: the call, the status it must give and whether every output must keep its
// marker. Rows are built before the tests run, but call is invoked later, inside the test, so
// whatever it captures must still exist by then.
struct BadInput {
    // Used as the test's name by GoogleTest, so it has to be unique across all families and made
    // up of letters, digits and underscores.
    std::string name;
    std::function<int(Outputs &)> call;
    // What counts as a refusal depends on the function: 0, -1, a NOSTR_ERROR code or an input
    // type. A few rows turn another result into an int first, such as a strcmp result or whether a
    // pointer is null.
    int status;
    // False in a single row, decode_nsec_huge_text, which checks the permitted range of writes
    // itself.
    bool writes_nothing;
};

// GoogleTest finds this by argument type when it prints a parameter, so a failure shows the row's
// name instead of a dump of the struct's bytes.
void PrintTo(const BadInput &c, std::ostream *os) {
    *os << c.name;
}

// Void entry points: 0 stands for "returned".
template <typename F>
std::function<int(Outputs &)> returns(F f) {
    // Captures f by value, because the returned function is called long after returns() has ended.
    // The fixed 0 can only show that the call came back; the marker check does the real work for
    // these rows.
    return [f](Outputs &o) {
        f(o);
        return 0;
    };
}

// Two status conventions meet here: the nostr_secp256k1_ rows expect 0 for a refusal, while the
// nostr_ec_ and nostr_schnorr_sign rows expect -1. In the strerror rows 0 is the strcmp result,
// meaning that the text was exactly "Unknown error".
std::vector<BadInput> lifecycle_and_curve() {
    // Captured by value as a plain pointer. That stays valid after this function returns because
    // kKey is a namespace-scope constant.
    const auto k = kKey.data();
    return {
        {"strerror_int_min",
         [](Outputs &) { return std::strcmp(nostr_strerror(INT_MIN), "Unknown error"); }, 0, true},
        {"strerror_int_max",
         [](Outputs &) { return std::strcmp(nostr_strerror(INT_MAX), "Unknown error"); }, 0, true},
        {"seckey_verify_null", [](Outputs &) { return nostr_secp256k1_ec_seckey_verify(nullptr); },
         0, true},
        {"pubkey_create_null_out",
         [k](Outputs &) { return nostr_secp256k1_ec_pubkey_create(nullptr, k); }, 0, true},
        {"pubkey_create_null_key",
         [](Outputs &o) {
             // The marked area is passed as the key object, so even a partly built or zeroed
             // public key would show in untouched().
             return nostr_secp256k1_ec_pubkey_create(
                 reinterpret_cast<nostr_secp256k1_pubkey *>(o.a.data()), nullptr);
         },
         0, true},
        {"keypair_create_null_key",
         [](Outputs &o) {
             return nostr_secp256k1_keypair_create(
                 reinterpret_cast<nostr_secp256k1_keypair *>(o.a.data()), nullptr);
         },
         0, true},
        {"keypair_create_null_out",
         [k](Outputs &) { return nostr_secp256k1_keypair_create(nullptr, k); }, 0, true},
        {"keypair_xonly_null_pair",
         [](Outputs &o) {
             // The output pointer is usable here and the null is the source keypair, so a refusal
             // has to leave the output as it was.
             return nostr_secp256k1_keypair_xonly_pub(
                 reinterpret_cast<nostr_secp256k1_xonly_pubkey *>(o.a.data()), nullptr);
         },
         0, true},
        {"xonly_parse_null_input",
         [](Outputs &o) {
             return nostr_secp256k1_xonly_pubkey_parse(
                 reinterpret_cast<nostr_secp256k1_xonly_pubkey *>(o.a.data()), nullptr);
         },
         0, true},
        {"xonly_serialize_null_key",
         [](Outputs &o) { return nostr_secp256k1_xonly_pubkey_serialize(o.a.data(), nullptr); }, 0,
         true},
        {"schnorr_sign32_null_keypair",
         [k](Outputs &o) {
             return nostr_secp256k1_schnorrsig_sign32(o.a.data(), k, nullptr, nullptr);
         },
         0, true},
        {"schnorr_verify_null_key",
         [k](Outputs &o) { return nostr_secp256k1_schnorrsig_verify(o.b.data(), k, nullptr); }, 0,
         true},
        {"serialize_compressed_null_key",
         [](Outputs &o) {
             return nostr_secp256k1_ec_pubkey_serialize_compressed(o.a.data(), nullptr);
         },
         0, true},
        {"tweak_add_null_tweak",
         [](Outputs &o) { return nostr_secp256k1_ec_seckey_tweak_add(o.a.data(), nullptr); }, 0,
         true},
        {"pubkey_parse_zero_length",
         [k](Outputs &o) {
             // The key pointer is usable, so the length alone has to cause the refusal.
             return nostr_secp256k1_ec_pubkey_parse(
                 reinterpret_cast<nostr_secp256k1_pubkey *>(o.a.data()), k, 0);
         },
         0, true},
        {"pubkey_parse_huge_length",
         [k](Outputs &o) {
             // The buffer behind k holds 32 bytes. The length must therefore be judged as a number
             // before any input is read, or the call would run far past the key.
             return nostr_secp256k1_ec_pubkey_parse(
                 reinterpret_cast<nostr_secp256k1_pubkey *>(o.a.data()), k, kHuge);
         },
         0, true},
        {"ecdh_null_pubkey",
         [k](Outputs &o) { return nostr_secp256k1_ecdh(o.a.data(), nullptr, k, nullptr, nullptr); },
         0, true},
        {"random_null_buffer",
         [](Outputs &) { return nostr_secp256k1_get_random_bytes(nullptr, 32); }, 0, true},
        {"random_zero_length",
         [](Outputs &o) { return nostr_secp256k1_get_random_bytes(o.a.data(), 0); }, 0, true},
        {"private_key_verify_null", [](Outputs &) { return nostr_ec_private_key_verify(nullptr); },
         -1, true},
        {"public_key_null_key",
         [](Outputs &o) { return nostr_ec_public_key_from_private_key(nullptr, o.a.data()); }, -1,
         true},
        {"public_key_null_out",
         [k](Outputs &) { return nostr_ec_public_key_from_private_key(k, nullptr); }, -1, true},
        {"schnorr_sign_null_key",
         [k](Outputs &o) { return nostr_schnorr_sign(nullptr, k, o.a.data()); }, -1, true},
        {"schnorr_sign_null_message",
         [k](Outputs &o) { return nostr_schnorr_sign(k, nullptr, o.a.data()); }, -1, true},
        {"ec_sign_null_out", [k](Outputs &) { return nostr_ec_sign(k, k, nullptr); }, -1, true},
    };
}

// Several rows pair a null pointer with length 0, and these are refused too: an empty input still
// needs a pointer. The hkdf_expand limit is 255 blocks of 32 bytes, 8160 in all, so 8161 is the
// first length that is too long. kHuge checks the same limit where rounding up to whole blocks
// would wrap.
std::vector<BadInput> hashes_and_derivation() {
    // Static, so lambdas without captures can use it and it outlives this call. It is 64 bytes
    // long, which covers the 32-byte keys, hashes and PRKs that the rows read from it.
    static const unsigned char data[64] = {1, 2, 3};
    return {
        {"sha256_null_data_zero_length",
         [](Outputs &o) { return nostr_sha256(nullptr, 0, o.a.data()); }, -1, true},
        {"sha256_null_out", [](Outputs &) { return nostr_sha256(data, 3, nullptr); }, -1, true},
        {"sha512_null_data_zero_length",
         [](Outputs &o) { return nostr_sha512(nullptr, 0, o.a.data()); }, -1, true},
        {"hmac256_null_key_zero_length",
         [](Outputs &o) { return nostr_hmac_sha256(nullptr, 0, data, 3, o.a.data()); }, -1, true},
        {"hmac256_null_data",
         [](Outputs &o) { return nostr_hmac_sha256(data, 3, nullptr, 0, o.a.data()); }, -1, true},
        {"hmac256_unallocatable_data",
         [](Outputs &o) { return nostr_hmac_sha256(data, 3, data, kUnallocatable, o.a.data()); },
         -1, true},
        {"hmac512_null_out", [](Outputs &) { return nostr_hmac_sha512(data, 3, data, 3, nullptr); },
         -1, true},
        {"hmac512_unallocatable_data",
         [](Outputs &o) { return nostr_hmac_sha512(data, 3, data, kUnallocatable, o.a.data()); },
         -1, true},
        {"hkdf_extract_null_ikm",
         [](Outputs &o) { return nostr_hkdf_extract(data, 3, nullptr, 0, o.a.data()); }, -1, true},
        {"hkdf_extract_null_out",
         [](Outputs &) { return nostr_hkdf_extract(data, 3, data, 3, nullptr); }, -1, true},
        {"hkdf_expand_zero_length",
         [](Outputs &o) { return nostr_hkdf_expand(data, 32, data, 3, o.a.data(), 0); }, -1, true},
        {"hkdf_expand_8161_bytes",
         [](Outputs &o) { return nostr_hkdf_expand(data, 32, data, 3, o.a.data(), 8161); }, -1,
         true},
        {"hkdf_expand_huge_length",
         [](Outputs &o) { return nostr_hkdf_expand(data, 32, data, 3, o.a.data(), kHuge); }, -1,
         true},
        {"hkdf_expand_null_prk",
         [](Outputs &o) { return nostr_hkdf_expand(nullptr, 32, data, 3, o.a.data(), 32); }, -1,
         true},
        {"hkdf_null_out",
         [](Outputs &) { return nostr_hkdf(data, 3, data, 3, data, 3, nullptr, 32); }, -1, true},
        {"hkdf_zero_length",
         [](Outputs &o) { return nostr_hkdf(data, 3, data, 3, data, 3, o.a.data(), 0); }, -1, true},
        {"pbkdf2_null_password",
         [](Outputs &o) {
             // The other arguments are acceptable: one iteration and a 64-byte output, which is
             // one whole SHA-512 block. That leaves the null password as the fault.
             return nostr_pbkdf2_hmac_sha512(nullptr, 0, data, 3, 1, o.a.data(), 64);
         },
         -1, true},
        {"pbkdf2_null_salt",
         [](Outputs &o) {
             return nostr_pbkdf2_hmac_sha512(data, 3, nullptr, 0, 1, o.a.data(), 64);
         },
         -1, true},
        {"pbkdf2_zero_iterations",
         [](Outputs &o) { return nostr_pbkdf2_hmac_sha512(data, 3, data, 3, 0, o.a.data(), 64); },
         -1, true},
        {"pbkdf2_negative_iterations",
         [](Outputs &o) {
             // Complements the zero row: a test for zero alone would let this value through, and
             // converted to unsigned it would ask for 2147483648 rounds.
             return nostr_pbkdf2_hmac_sha512(data, 3, data, 3, INT_MIN, o.a.data(), 64);
         },
         -1, true},
        {"pbkdf2_zero_length",
         [](Outputs &o) { return nostr_pbkdf2_hmac_sha512(data, 3, data, 3, 1, o.a.data(), 0); },
         -1, true},
        {"pbkdf2_length_not_whole_blocks",
         [](Outputs &o) { return nostr_pbkdf2_hmac_sha512(data, 3, data, 3, 1, o.a.data(), 65); },
         -1, true},
        {"pbkdf2_huge_length",
         [](Outputs &o) {
             // SIZE_MAX leaves a remainder of 63 when divided by 64, so it is not a whole number
             // of blocks either. It must be refused before output starts, as the real area has 512
             // bytes.
             return nostr_pbkdf2_hmac_sha512(data, 3, data, 3, 1, o.a.data(), kHuge);
         },
         -1, true},
        {"pbkdf2_huge_salt",
         [](Outputs &o) {
             // PBKDF2 appends a 4-byte block number to the salt. With this length the sum wraps to
             // 3, so an unchecked size would yield a tiny buffer for an enormous copy.
             return nostr_pbkdf2_hmac_sha512(data, 3, data, kHuge, 1, o.a.data(), 64);
         },
         -1, true},
        {"pbkdf2_unallocatable_salt",
         [](Outputs &o) {
             // Here adding 4 does not wrap, so unlike the row above an overflow check cannot catch
             // it. The refusal has to come from handling an allocation that fails.
             return nostr_pbkdf2_hmac_sha512(data, 3, data, kUnallocatable, 1, o.a.data(), 64);
         },
         -1, true},
        {"rfc6979_null_key",
         [](Outputs &o) { return nostr_rfc6979_generate_k(nullptr, data, o.a.data()); }, -1, true},
        {"rfc6979_null_hash",
         [](Outputs &o) { return nostr_rfc6979_generate_k(data, nullptr, o.a.data()); }, -1, true},
        {"rfc6979_null_out",
         [](Outputs &) { return nostr_rfc6979_generate_k(data, data, nullptr); }, -1, true},
    };
}

std::vector<BadInput> keys_and_texts() {
    const auto k = kKey.data();
    static const unsigned char entropy[32] = {7};
    static const std::uint32_t path[1] = {0};
    static const std::string long_nsec = "nsec1" + std::string(100000, 'q');
    static const std::string many_words = [] {
        std::string text;
        for (int i = 0; i < 100000; ++i) {
            text += "abandon ";
        }
        return text;
    }();
    return {
        {"hex_null_text", [](Outputs &o) { return nostr_hex_to_bytes(nullptr, o.a.data(), 1); }, -1,
         true},
        {"hex_null_out", [](Outputs &) { return nostr_hex_to_bytes("00", nullptr, 1); }, -1, true},
        {"hex_huge_length", [](Outputs &o) { return nostr_hex_to_bytes("00", o.a.data(), kHuge); },
         -1, true},
        {"hex_zero_length_text", [](Outputs &o) { return nostr_hex_to_bytes("00", o.a.data(), 0); },
         -1, true},
        {"detect_null", [](Outputs &) { return nostr_detect_input_type(nullptr); },
         NOSTR_INPUT_UNKNOWN, true},
        {"detect_empty", [](Outputs &) { return nostr_detect_input_type(""); }, NOSTR_INPUT_UNKNOWN,
         true},
        {"detect_huge_word_list",
         [](Outputs &) { return nostr_detect_input_type(many_words.c_str()); }, NOSTR_INPUT_UNKNOWN,
         true},
        {"decode_nsec_null_text", [](Outputs &o) { return nostr_decode_nsec(nullptr, o.a.data()); },
         NOSTR_ERROR_INVALID_INPUT, true},
        {"decode_nsec_null_out", [](Outputs &) { return nostr_decode_nsec("nsec1x", nullptr); },
         NOSTR_ERROR_INVALID_INPUT, true},
        {"decode_nsec_empty", [](Outputs &o) { return nostr_decode_nsec("", o.a.data()); },
         NOSTR_ERROR_INVALID_INPUT, true},
        {"decode_nsec_huge_text",
         [](Outputs &o) {
             // The key's 32 bytes may hold partial output; nothing may lie beyond them.
             const int status = nostr_decode_nsec(long_nsec.c_str(), o.a.data());
             return std::all_of(o.a.begin() + 32, o.a.end(),
                                [](unsigned char c) { return c == kMarker; })
                        ? status
                        : 99;
         },
         NOSTR_ERROR_INVALID_INPUT, false},
        {"decode_npub_null_text", [](Outputs &o) { return nostr_decode_npub(nullptr, o.a.data()); },
         -1, true},
        {"decode_npub_null_out", [](Outputs &) { return nostr_decode_npub("npub1x", nullptr); }, -1,
         true},
        {"bech32_check_null", [](Outputs &) { return nostr_bech32_check(nullptr); },
         NOSTR_ERROR_INVALID_INPUT, true},
        {"bech32_null_key",
         [](Outputs &o) { return nostr_key_to_bech32(nullptr, "npub", o.text()); },
         NOSTR_ERROR_INVALID_INPUT, true},
        {"bech32_null_prefix",
         [k](Outputs &o) { return nostr_key_to_bech32(k, nullptr, o.text()); },
         NOSTR_ERROR_INVALID_INPUT, true},
        {"bech32_null_out", [k](Outputs &) { return nostr_key_to_bech32(k, "npub", nullptr); },
         NOSTR_ERROR_INVALID_INPUT, true},
        {"mnemonic_from_null_entropy",
         [](Outputs &o) { return nostr_bip39_mnemonic_from_bytes(nullptr, 16, o.text()); }, -1,
         true},
        {"mnemonic_from_null_out",
         [](Outputs &) { return nostr_bip39_mnemonic_from_bytes(entropy, 16, nullptr); }, -1, true},
        {"mnemonic_from_zero_length",
         [](Outputs &o) { return nostr_bip39_mnemonic_from_bytes(entropy, 0, o.text()); }, -1,
         true},
        {"mnemonic_from_huge_length",
         [](Outputs &o) { return nostr_bip39_mnemonic_from_bytes(entropy, kHuge, o.text()); }, -1,
         true},
        {"mnemonic_validate_null", [](Outputs &) { return nostr_bip39_mnemonic_validate(nullptr); },
         -1, true},
        {"mnemonic_validate_huge_text",
         [](Outputs &) { return nostr_bip39_mnemonic_validate(many_words.c_str()); }, -1, true},
        {"mnemonic_check_null", [](Outputs &) { return nostr_bip39_mnemonic_check(nullptr); }, -1,
         true},
        {"mnemonic_check_huge_text",
         [](Outputs &) { return nostr_bip39_mnemonic_check(many_words.c_str()); }, -1, true},
        {"mnemonic_seed_null_mnemonic",
         [](Outputs &o) { return nostr_bip39_mnemonic_to_seed(nullptr, "", o.a.data(), 64); }, -1,
         true},
        {"mnemonic_seed_null_out",
         [](Outputs &) { return nostr_bip39_mnemonic_to_seed("abandon", nullptr, nullptr, 64); },
         -1, true},
        {"mnemonic_seed_zero_length",
         [](Outputs &o) { return nostr_bip39_mnemonic_to_seed("abandon", nullptr, o.a.data(), 0); },
         -1, true},
        {"mnemonic_seed_huge_length",
         [](Outputs &o) {
             return nostr_bip39_mnemonic_to_seed("abandon", nullptr, o.a.data(), kHuge);
         },
         -1, true},
        {"master_null_seed",
         [](Outputs &o) { return nostr_bip32_key_from_seed(nullptr, 16, &o.key); }, -1, true},
        {"master_null_out",
         [](Outputs &) { return nostr_bip32_key_from_seed(entropy, 16, nullptr); }, -1, true},
        {"master_zero_length",
         [](Outputs &o) { return nostr_bip32_key_from_seed(entropy, 0, &o.key); }, -1, true},
        {"master_huge_length",
         [](Outputs &o) { return nostr_bip32_key_from_seed(entropy, kHuge, &o.key); }, -1, true},
        {"child_null_parent",
         [](Outputs &o) { return nostr_bip32_derive_child(nullptr, 0, &o.key); }, -1, true},
        {"child_null_out", [](Outputs &o) { return nostr_bip32_derive_child(&o.key, 0, nullptr); },
         -1, true},
        {"path_null_master",
         [](Outputs &o) { return nostr_bip32_derive_path(nullptr, path, 1, &o.key); }, -1, true},
        {"path_null_path",
         [](Outputs &o) { return nostr_bip32_derive_path(&o.key, nullptr, 1, &o.key); }, -1, true},
        {"path_zero_length",
         [](Outputs &o) {
             const nostr_bip32_key master{};
             return nostr_bip32_derive_path(&master, path, 0, &o.key);
         },
         -1, true},
        {"path_null_out",
         [](Outputs &o) { return nostr_bip32_derive_path(&o.key, path, 1, nullptr); }, -1, true},
        {"nip06_null_mnemonic",
         [](Outputs &o) {
             return nostr_derive_keys_from_mnemonic(nullptr, 0, o.a.data(), o.b.data());
         },
         NOSTR_ERROR_INVALID_INPUT, true},
        {"nip06_null_private_out",
         [](Outputs &o) {
             return nostr_derive_keys_from_mnemonic("abandon", 0, nullptr, o.b.data());
         },
         NOSTR_ERROR_INVALID_INPUT, true},
        {"nip06_null_public_out",
         [](Outputs &o) {
             return nostr_derive_keys_from_mnemonic("abandon", 0, o.a.data(), nullptr);
         },
         NOSTR_ERROR_INVALID_INPUT, true},
        {"nip06_empty_mnemonic",
         [](Outputs &o) { return nostr_derive_keys_from_mnemonic("", 0, o.a.data(), o.b.data()); },
         NOSTR_ERROR_INVALID_INPUT, true},
        {"nip06_negative_account",
         [](Outputs &o) {
             return nostr_derive_keys_from_mnemonic(kValidMnemonic, -1, o.a.data(), o.b.data());
         },
         NOSTR_ERROR_INVALID_INPUT, true},
        {"keypair_null_private_out",
         [](Outputs &o) { return nostr_generate_keypair(nullptr, o.b.data()); },
         NOSTR_ERROR_INVALID_INPUT, true},
        {"keypair_null_public_out",
         [](Outputs &o) { return nostr_generate_keypair(o.a.data(), nullptr); },
         NOSTR_ERROR_INVALID_INPUT, true},
        {"generate_mnemonic_null_buffer",
         [](Outputs &o) {
             return nostr_generate_mnemonic_and_keys(nullptr, 256, 0, o.a.data(), o.b.data());
         },
         NOSTR_ERROR_INVALID_INPUT, true},
        {"generate_mnemonic_zero_size",
         [](Outputs &o) {
             return nostr_generate_mnemonic_and_keys(o.text(), 0, 0, o.b.data(), o.b.data() + 32);
         },
         NOSTR_ERROR_INVALID_INPUT, true},
        {"generate_mnemonic_size_255",
         [](Outputs &o) {
             return nostr_generate_mnemonic_and_keys(o.text(), 255, 0, o.b.data(), o.b.data() + 32);
         },
         NOSTR_ERROR_INVALID_INPUT, true},
        {"generate_mnemonic_null_public_out",
         [](Outputs &o) {
             return nostr_generate_mnemonic_and_keys(o.text(), 256, 0, o.b.data(), nullptr);
         },
         NOSTR_ERROR_INVALID_INPUT, true},
        {"generate_mnemonic_account_minus_one",
         [](Outputs &o) {
             return nostr_generate_mnemonic_and_keys(o.text(), 256, -1, o.b.data(),
                                                     o.b.data() + 32);
         },
         NOSTR_ERROR_INVALID_INPUT, true},
        {"generate_mnemonic_account_int_min",
         [](Outputs &o) {
             return nostr_generate_mnemonic_and_keys(o.text(), 256, INT_MIN, o.b.data(),
                                                     o.b.data() + 32);
         },
         NOSTR_ERROR_INVALID_INPUT, true},
    };
}

// The AES calls and some ChaCha20 helpers return nothing, so their rows go through returns() and
// rely on the marker check. A ChaCha20 state has 16 words, which makes index 16 the first one out
// of range. Zero-length chacha20_encrypt is the exception among the null rows: with nothing to
// process it succeeds, even though every pointer is null.
std::vector<BadInput> ciphers() {
    static const std::uint8_t key[32] = {9};
    static const std::uint8_t nonce[12] = {};
    return {
        {"aes_init_null_ctx", returns([](Outputs &) { AES_init_ctx(nullptr, key); }), 0, true},
        {"aes_init_null_key", returns([](Outputs &o) { AES_init_ctx(&o.aes, nullptr); }), 0, true},
        {"aes_init_iv_null_iv", returns([](Outputs &o) { AES_init_ctx_iv(&o.aes, key, nullptr); }),
         0, true},
        {"aes_set_iv_null_iv", returns([](Outputs &o) { AES_ctx_set_iv(&o.aes, nullptr); }), 0,
         true},
        {"aes_encrypt_null_buffer",
         returns([](Outputs &o) { AES_CBC_encrypt_buffer(&o.aes, nullptr, 16); }), 0, true},
        {"aes_encrypt_zero_length", returns([](Outputs &o) {
             // A local context, because initialising o.aes would overwrite its marker and fail the
             // row for the wrong reason. The key's first 16 bytes serve as the IV.
             AES_context ctx{};
             AES_init_ctx_iv(&ctx, key, key);
             AES_CBC_encrypt_buffer(&ctx, o.a.data(), 0);
         }),
         0, true},
        {"aes_decrypt_partial_block", returns([](Outputs &o) {
             AES_context ctx{};
             AES_init_ctx_iv(&ctx, key, key);
             // AES works on blocks of 16 bytes, so 15 is one short of a block. The buffer must be
             // left alone entirely, not decrypted in part or rounded up to 16, and the context is
             // set up properly so the length is the only fault.
             AES_CBC_decrypt_buffer(&ctx, o.a.data(), 15);
         }),
         0, true},
        {"aes_decrypt_null_ctx",
         returns([](Outputs &o) { AES_CBC_decrypt_buffer(nullptr, o.a.data(), 16); }), 0, true},
        {"chacha_quarter_round_null",
         returns([](Outputs &) { chacha20_quarter_round(nullptr, 0, 1, 2, 3); }), 0, true},
        {"chacha_quarter_round_bad_index",
         returns([](Outputs &o) { chacha20_quarter_round(o.words.data(), 0, 1, 2, 16); }), 0, true},
        {"chacha_init_null_key",
         returns([](Outputs &o) { chacha20_init_state(o.words.data(), nullptr, 0, nonce); }), 0,
         true},
        {"chacha_serialize_null_state",
         returns([](Outputs &o) { chacha20_serialize_state(nullptr, o.a.data()); }), 0, true},
        {"chacha_block_null_key",
         [](Outputs &o) { return chacha20_block(nullptr, 0, nonce, o.a.data()); }, -1, true},
        {"chacha_encrypt_zero_length",
         [](Outputs &) { return chacha20_encrypt(nullptr, 0, nullptr, nullptr, nullptr, 0); }, 0,
         true},
        {"chacha_encrypt_null_output",
         [](Outputs &o) { return chacha20_encrypt(key, 0, nonce, o.b.data(), nullptr, 16); }, -1,
         true},
        {"chacha_encrypt_null_key",
         [](Outputs &o) { return chacha20_encrypt(nullptr, 0, nonce, o.b.data(), o.a.data(), 16); },
         -1, true},
        // Past the last counter: refused before any byte is written.
        {"chacha_encrypt_past_last_counter",
         [](Outputs &o) {
             // One block is 64 bytes, and counter 0xffffffff has just one block left. The 65th
             // byte would need a second block whose counter wraps to 0, which would repeat
             // keystream, so 64 bytes is the most this counter allows.
             return chacha20_encrypt(key, 0xffffffff, nonce, o.b.data(), o.a.data(), 65);
         },
         -1, true},
        {"base64_null_data",
         [](Outputs &o) {
             // base64_encode returns the length written as an unsigned size, and 0 is its sign of
             // failure. The cast only fits it to the table's int.
             return static_cast<int>(base64_encode(nullptr, 3, o.text(), o.a.size()));
         },
         0, true},
        {"base64_null_out",
         [](Outputs &) { return static_cast<int>(base64_encode(key, 3, nullptr, 64)); }, 0, true},
        {"base64_zero_size",
         [](Outputs &o) { return static_cast<int>(base64_encode(key, 3, o.text(), 0)); }, 0, true},
        {"base64_huge_length",
         [](Outputs &o) {
             // The usual size formula, (n + 2) / 3 * 4, wraps here: SIZE_MAX + 2 is 1, and 1 / 3 *
             // 4 is 0. An unchecked result would seem to fit the output while the loop read far
             // past the 32-byte key.
             return static_cast<int>(base64_encode(key, kHuge, o.text(), o.a.size()));
         },
         0, true},
    };
}

// Made on first use, inside a test, once the library has started.
const unsigned char *other_public_key() {
    // The static array is computed once and kept, so the returned pointer stays valid for every
    // later row.
    static const auto pub = public_key_of(kOtherKey);
    return pub.data();
}

// A payload from the other key that decrypts, for outputs too small to take its text.
const char *payload_for_us(bool version2) {
    // Encrypts from the other key to ours. Both sides derive the same shared secret, so decrypting
    // with kKey and other_public_key() can succeed, and the rows that use it have no fault but the
    // one they name.
    static const auto make = [](bool nip44_payload) {
        char text[512];
        const auto our_pub = public_key_of(kKey);
        const int status =
            nip44_payload
                ? nostr_nip44_encrypt(kOtherKey.data(), our_pub.data(), "hi", text, sizeof text)
                : nostr_nip04_encrypt(kOtherKey.data(), our_pub.data(), "hi", text, sizeof text);
        EXPECT_EQ(status, NOSTR_SUCCESS);
        return std::string(text);
    };
    // Both payloads are made on the first call, whichever one is asked for, and then reused. The
    // c_str() pointers stay valid because the strings are static.
    static const std::string nip04 = make(false);
    static const std::string nip44 = make(true);
    return version2 ? nip44.c_str() : nip04.c_str();
}

std::vector<BadInput> messages_and_events() {
    const auto k = kKey.data();
    static const std::string over_nip04(std::size_t{1} << 24 | 1, 'x');
    // The amended NIP-44's extended length prefix starts here.
    static const std::string extended_nip44(65536, 'x');
    return {
        {"ecdh_null_key",
         [](Outputs &o) { return ecdh_shared_secret(nullptr, other_public_key(), o.a.data()); }, -1,
         true},
        {"ecdh_null_pub", [k](Outputs &o) { return ecdh_shared_secret(k, nullptr, o.a.data()); },
         -1, true},
        {"ecdh_null_out",
         [k](Outputs &) { return ecdh_shared_secret(k, other_public_key(), nullptr); }, -1, true},
        {"nip04_encrypt_null_key",
         [](Outputs &o) {
             return nostr_nip04_encrypt(nullptr, other_public_key(), "hi", o.text(), o.a.size());
         },
         NOSTR_ERROR_INVALID_INPUT, true},
        {"nip04_encrypt_null_text",
         [k](Outputs &o) {
             return nostr_nip04_encrypt(k, other_public_key(), nullptr, o.text(), o.a.size());
         },
         NOSTR_ERROR_INVALID_INPUT, true},
        {"nip04_encrypt_null_out",
         [k](Outputs &) { return nostr_nip04_encrypt(k, other_public_key(), "hi", nullptr, 512); },
         NOSTR_ERROR_INVALID_INPUT, true},
        {"nip04_encrypt_zero_size",
         [k](Outputs &o) { return nostr_nip04_encrypt(k, other_public_key(), "hi", o.text(), 0); },
         NOSTR_ERROR_NIP04_BUFFER_TOO_SMALL, true},
        {"nip04_encrypt_text_over_16_mib",
         [k](Outputs &o) {
             return nostr_nip04_encrypt(k, other_public_key(), over_nip04.c_str(), o.text(), kHuge);
         },
         NOSTR_ERROR_NIP04_BUFFER_TOO_SMALL, true},
        {"nip04_decrypt_null_key",
         [](Outputs &o) {
             return nostr_nip04_decrypt(nullptr, other_public_key(), payload_for_us(false),
                                        o.text(), o.a.size());
         },
         NOSTR_ERROR_INVALID_INPUT, true},
        {"nip04_decrypt_null_payload",
         [k](Outputs &o) {
             return nostr_nip04_decrypt(k, other_public_key(), nullptr, o.text(), o.a.size());
         },
         NOSTR_ERROR_INVALID_INPUT, true},
        {"nip04_decrypt_null_out",
         [k](Outputs &) {
             return nostr_nip04_decrypt(k, other_public_key(), payload_for_us(false), nullptr, 512);
         },
         NOSTR_ERROR_INVALID_INPUT, true},
        {"nip04_decrypt_empty_payload",
         [k](Outputs &o) {
             return nostr_nip04_decrypt(k, other_public_key(), "", o.text(), o.a.size());
         },
         NOSTR_ERROR_NIP04_INVALID_FORMAT, true},
        {"nip04_decrypt_zero_size",
         [k](Outputs &o) {
             return nostr_nip04_decrypt(k, other_public_key(), payload_for_us(false), o.text(), 0);
         },
         NOSTR_ERROR_NIP04_BUFFER_TOO_SMALL, true},
        {"nip44_encrypt_null_key",
         [](Outputs &o) {
             return nostr_nip44_encrypt(nullptr, other_public_key(), "hi", o.text(), o.a.size());
         },
         NOSTR_ERROR_INVALID_INPUT, true},
        {"nip44_encrypt_null_out",
         [k](Outputs &) { return nostr_nip44_encrypt(k, other_public_key(), "hi", nullptr, 512); },
         NOSTR_ERROR_INVALID_INPUT, true},
        {"nip44_encrypt_zero_size",
         [k](Outputs &o) { return nostr_nip44_encrypt(k, other_public_key(), "hi", o.text(), 0); },
         NOSTR_ERROR_NIP44_BUFFER_TOO_SMALL, true},
        {"nip44_encrypt_extended_length_into_a_short_output",
         [k](Outputs &o) {
             return nostr_nip44_encrypt(k, other_public_key(), extended_nip44.c_str(), o.text(),
                                        o.a.size());
         },
         NOSTR_ERROR_NIP44_BUFFER_TOO_SMALL, true},
        {"nip44_with_nonce_null_nonce",
         [k](Outputs &o) {
             return nostr_nip44_encrypt_with_nonce(k, other_public_key(), "hi", nullptr, o.text(),
                                                   o.a.size());
         },
         NOSTR_ERROR_INVALID_INPUT, true},
        {"nip44_with_nonce_null_text",
         [k](Outputs &o) {
             return nostr_nip44_encrypt_with_nonce(k, other_public_key(), nullptr, o.b.data(),
                                                   o.text(), o.a.size());
         },
         NOSTR_ERROR_INVALID_INPUT, true},
        // Refused once the message keys exist, so the nonce is zeroed.
        {"nip44_with_nonce_extended_length_into_a_short_output",
         [k](Outputs &o) {
             return nostr_nip44_encrypt_with_nonce(k, other_public_key(), extended_nip44.c_str(),
                                                   o.b.data(), o.text(), o.a.size());
         },
         NOSTR_ERROR_NIP44_BUFFER_TOO_SMALL, false},
        {"nip44_decrypt_null_pub",
         [k](Outputs &o) {
             return nostr_nip44_decrypt(k, nullptr, payload_for_us(true), o.text(), o.a.size());
         },
         NOSTR_ERROR_INVALID_INPUT, true},
        {"nip44_decrypt_null_payload",
         [k](Outputs &o) {
             return nostr_nip44_decrypt(k, other_public_key(), nullptr, o.text(), o.a.size());
         },
         NOSTR_ERROR_INVALID_INPUT, true},
        {"nip44_decrypt_empty_payload",
         [k](Outputs &o) {
             return nostr_nip44_decrypt(k, other_public_key(), "", o.text(), o.a.size());
         },
         NOSTR_ERROR_NIP44_INVALID_FORMAT, true},
        {"nip44_decrypt_zero_size",
         [k](Outputs &o) {
             return nostr_nip44_decrypt(k, other_public_key(), payload_for_us(true), o.text(), 0);
         },
         NOSTR_ERROR_NIP44_BUFFER_TOO_SMALL, true},
        {"sign_event_null_key",
         [](Outputs &o) {
             const CjsonPtr event(nostr_create_and_sign_event(1, "x", o.event.get(), nullptr, 1));
             return event != nullptr ? 1 : 0;
         },
         0, true},
        {"pow_null_event",
         [k](Outputs &) { return nostr_add_proof_of_work(nullptr, k, 4, nullptr, nullptr); },
         NOSTR_ERROR_INVALID_INPUT, true},
        {"pow_null_key",
         [](Outputs &o) {
             return nostr_add_proof_of_work(o.event.get(), nullptr, 4, nullptr, nullptr);
         },
         NOSTR_ERROR_INVALID_INPUT, true},
        {"pow_options_null_options",
         [k](Outputs &o) {
             return nostr_add_proof_of_work_with_options(o.event.get(), k, nullptr);
         },
         NOSTR_ERROR_INVALID_INPUT, true},
        {"event_id_null_event", [](Outputs &o) { return nostr_event_id(nullptr, o.a.data()); },
         NOSTR_ERROR_INVALID_INPUT, true},
        {"event_id_null_out", [](Outputs &o) { return nostr_event_id(o.event.get(), nullptr); },
         NOSTR_ERROR_INVALID_INPUT, true},
        {"event_id_without_pubkey",
         [](Outputs &o) { return nostr_event_id(o.event.get(), o.a.data()); },
         NOSTR_ERROR_INVALID_INPUT, true},
        {"verify_event_null", [](Outputs &) { return nostr_verify_event(nullptr); },
         NOSTR_ERROR_INVALID_INPUT, true},
        {"verify_event_unsigned", [](Outputs &o) { return nostr_verify_event(o.event.get()); },
         NOSTR_ERROR_INVALID_INPUT, true},
        {"leading_zero_bits_null", [](Outputs &) { return nostr_leading_zero_bits(nullptr); }, -1,
         true},
        {"pow_event_problem_null",
         [](Outputs &) { return nostr_pow_event_problem(nullptr) != nullptr ? 1 : 0; }, 1, true},
    };
}

// Well-formed text: a null output must be refused whatever the text holds.
constexpr const char *kNote = "note1g64996d4ewqmd3duhr7huwjt37xmg7s7fdhdx6c76hyt4zj2rjaqrymcvg";

// Decodes text into a marked record of its own: the status, or 99 when the
// record was written to.
template <typename Record>
int into_marked(int (*decode)(const char *, Record *), const char *text) {
    Record record;
    // Fills padding as well, so the whole record can be compared byte by byte afterwards. Outputs
    // has no NIP-19 records, which is why this check is made here and folded into the returned
    // status.
    std::memset(&record, kMarker, sizeof record);
    const int status = decode(text, &record);
    const auto *bytes = reinterpret_cast<const unsigned char *>(&record);
    const bool marked =
        std::all_of(bytes, bytes + sizeof record, [](unsigned char c) { return c == kMarker; });
    return marked ? status : 99;
}

// Encodes into a buffer one byte short of the text and its NUL.
template <typename Record>
int one_byte_short(int (*encode)(const Record *, char *, std::size_t), const Record &record,
                   Outputs &o) {
    std::array<char, NOSTR_NIP19_MAX_TEXT + 1> text{};
    // The first encoding measures the text and shows that the record is valid. If it fails, 99 is
    // returned, so the row cannot pass on an error that has nothing to do with the buffer.
    if (encode(&record, text.data(), text.size()) != NOSTR_SUCCESS) {
        return 99;
    }
    // strlen leaves out the NUL, so passing it as the size is exactly one too few: a text of 63
    // characters needs 64 bytes and is offered 63.
    return encode(&record, o.text(), std::strlen(text.data()));
}

void append(std::vector<BadInput> &rows, std::vector<BadInput> more) {
    // The parameter is the function's own copy, so its rows can be moved out, which spares copying
    // each std::function and name. Callers that are done with a vector should move it in.
    std::move(more.begin(), more.end(), std::back_inserter(rows));
}

// The refusals every entity shares, with its own odd rows kept in their place
// after its encode rows and after its decode rows.
template <typename Record>
std::vector<BadInput> entity_rows(const std::string &prefix,
                                  int (*encode)(const Record *, char *, std::size_t),
                                  int (*decode)(const char *, Record *), const Record &valid,
                                  std::vector<BadInput> odd_encodes = {},
                                  std::vector<BadInput> odd_decodes = {}) {
    // Rows capture this pointer, not a copy of the record, so valid has to outlive the table.
    // Callers must pass static objects; a temporary would bind to the reference and be gone before
    // the tests run.
    const Record *record = &valid;
    std::vector<BadInput> rows = {
        {prefix + "_encode_null_record",
         [encode](Outputs &o) { return encode(nullptr, o.text(), o.a.size()); },
         NOSTR_ERROR_INVALID_INPUT, true},
        {prefix + "_encode_null_out",
         [encode, record](Outputs &) { return encode(record, nullptr, 512); },
         NOSTR_ERROR_INVALID_INPUT, true},
        {prefix + "_encode_one_byte_short",
         [encode, record](Outputs &o) { return one_byte_short(encode, *record, o); },
         NOSTR_ERROR_NIP19_BUFFER_TOO_SMALL, true},
    };
    append(rows, std::move(odd_encodes));
    // The null-text row watches a local record through into_marked. The null-output row has no
    // record to watch, so it only checks the status, and kNote is well-formed bech32 though not of
    // the entity's own kind.
    append(rows,
           {{prefix + "_decode_null_text",
             [decode](Outputs &) { return into_marked(decode, nullptr); },
             NOSTR_ERROR_INVALID_INPUT, true},
            {prefix + "_decode_null_out", [decode](Outputs &) { return decode(kNote, nullptr); },
             NOSTR_ERROR_INVALID_INPUT, true}});
    append(rows, std::move(odd_decodes));
    return rows;
}

// A too-small output is left untouched, as is every record a failed decode had.
std::vector<BadInput> nip19_entities() {
    const auto k = kKey.data();
    // Carries the nprofile prefix, so it reaches that decoder's handling of length. For
    // nostr_note_decode it is both too long and the wrong kind.
    static const std::string huge = "nprofile1" + std::string(100000, 'q');
    // One relay is enough to give the encoder a variable-length part. The record starts zeroed, so
    // the unused relay slots are empty strings.
    static const nostr_nprofile profile = [] {
        nostr_nprofile p{};
        p.pubkey[0] = 1;
        p.relay_count = 1;
        std::strcpy(p.relays[0], "wss://relay.example.com");
        return p;
    }();
    static const nostr_nprofile too_many_relays = [] {
        nostr_nprofile p{};
        // One more than the array can hold. The count must be checked before the relays are
        // walked, or the encoder would read past the last slot.
        p.relay_count = NOSTR_NIP19_MAX_RELAYS + 1;
        return p;
    }();
    static const nostr_nevent event = [] {
        nostr_nevent e{};
        // The kind is an optional part of an nevent, and this flag says that it is present.
        // Without it the value on the next line would not count.
        e.has_kind = 1;
        e.kind = 1;
        return e;
    }();
    static const nostr_naddr address = [] {
        nostr_naddr a{};
        std::strcpy(a.identifier, "banana");
        return a;
    }();
    static const nostr_naddr unterminated = [] {
        nostr_naddr a{};
        // Fills the whole array and leaves no NUL. The encoder must limit its search for the end
        // to the field's size, as a plain strlen would run on beyond it.
        std::memset(a.identifier, 'd', sizeof a.identifier);
        return a;
    }();
    // The short-buffer row encodes k, yet takes its size from kNote. That works because every
    // 32-byte id gives a text of the same length: 5 characters of prefix and separator, 52 of data
    // and 6 of checksum, 63 in all.
    std::vector<BadInput> rows = {
        {"note_encode_null_id",
         [](Outputs &o) { return nostr_note_encode(nullptr, o.text(), o.a.size()); },
         NOSTR_ERROR_INVALID_INPUT, true},
        {"note_encode_null_out", [k](Outputs &) { return nostr_note_encode(k, nullptr, 512); },
         NOSTR_ERROR_INVALID_INPUT, true},
        {"note_encode_zero_size", [k](Outputs &o) { return nostr_note_encode(k, o.text(), 0); },
         NOSTR_ERROR_NIP19_BUFFER_TOO_SMALL, true},
        {"note_encode_one_byte_short",
         [k](Outputs &o) { return nostr_note_encode(k, o.text(), std::strlen(kNote)); },
         NOSTR_ERROR_NIP19_BUFFER_TOO_SMALL, true},
        {"note_decode_null_text", [](Outputs &o) { return nostr_note_decode(nullptr, o.a.data()); },
         NOSTR_ERROR_INVALID_INPUT, true},
        {"note_decode_null_out", [](Outputs &) { return nostr_note_decode(kNote, nullptr); },
         NOSTR_ERROR_INVALID_INPUT, true},
        {"note_decode_huge_text",
         [](Outputs &o) { return nostr_note_decode(huge.c_str(), o.a.data()); },
         NOSTR_ERROR_INVALID_INPUT, true},
    };
    // The first braced list holds the extra encode rows and the second the extra decode rows.
    // naddr passes only the first, and nevent neither.
    append(rows,
           entity_rows("nprofile", nostr_nprofile_encode, nostr_nprofile_decode, profile,
                       {{"nprofile_encode_17_relays",
                         [](Outputs &o) {
                             return nostr_nprofile_encode(&too_many_relays, o.text(), o.a.size());
                         },
                         NOSTR_ERROR_INVALID_INPUT, true}},
                       {{"nprofile_decode_huge_text",
                         [](Outputs &) { return into_marked(nostr_nprofile_decode, huge.c_str()); },
                         NOSTR_ERROR_INVALID_INPUT, true}}));
    append(rows, entity_rows("nevent", nostr_nevent_encode, nostr_nevent_decode, event));
    append(rows,
           entity_rows(
               "naddr", nostr_naddr_encode, nostr_naddr_decode, address,
               {{"naddr_encode_unterminated_identifier",
                 [](Outputs &o) { return nostr_naddr_encode(&unterminated, o.text(), o.a.size()); },
                 NOSTR_ERROR_INVALID_INPUT, true}}));
    return rows;
}

// Called when GoogleTest registers the parameterised tests, before any of them runs. The families
// may therefore build strings and records here, but must leave library calls to the rows' lambdas.
std::vector<BadInput> all_cases() {
    std::vector<BadInput> cases;
    for (auto family : {lifecycle_and_curve, hashes_and_derivation, keys_and_texts, ciphers,
                        messages_and_events, nip19_entities}) {
        // family() returns a temporary vector that lives for the whole loop, so its rows can be
        // moved into the table. A new family takes part only once it is added to the list above.
        for (BadInput &c : family()) {
            cases.push_back(std::move(c));
        }
    }
    return cases;
}

// Joins the fixture that gives debug_log_exists() with GoogleTest's parameter access, so each row
// runs as a test of its own and a crash or failure can be traced to one name.
class BadInputTest : public quorvel::test::WorkingDirTest,
                     public testing::WithParamInterface<BadInput> {};

TEST_P(BadInputTest, RefusedWithItsStatus) {
    const BadInput &c = GetParam();
    // Built anew for each row, so a write by one call cannot hide or cause a failure in another.
    Outputs outputs;
    EXPECT_EQ(c.call(outputs), c.status);
    // Checked after the call and apart from the status, so a row that returns the right code but
    // wrote to an output still fails.
    if (c.writes_nothing) {
        EXPECT_TRUE(outputs.untouched());
    }
    // Only a search that starts logs; none of these may.
    EXPECT_FALSE(debug_log_exists());
}

INSTANTIATE_TEST_SUITE_P(Table, BadInputTest, testing::ValuesIn(all_cases()),
                         [](const testing::TestParamInfo<BadInput> &entry) {
                             // Replaces GoogleTest's numeric suffix, so a row can be selected by
                             // name, for example with the filter
                             // Table/BadInputTest.RefusedWithItsStatus/aes_init_null_ctx.
                             return entry.param.name;
                         });

}  // namespace
