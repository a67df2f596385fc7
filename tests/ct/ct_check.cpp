// Constant-time check, run under valgrind by scripts/ct-check.sh. Secret bytes
// are marked undefined with memcheck's client requests, so any branch or memory
// index that depends on them is reported as a use of uninitialised data.
// Results that are public by design are marked defined again before use.
#include <quorvel.h>
#include <valgrind/memcheck.h>

#include <array>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "nostr_crypto/memory_clear.h"
#include "nostr_crypto/nip44.h"

namespace {

namespace nip44 = quorvel::nip44;

int g_passed = 0;
int g_failed = 0;

void secret(void *data, std::size_t size) {
    VALGRIND_MAKE_MEM_UNDEFINED(data, size);
}

template <typename T>
T declassify(T value) {
    VALGRIND_MAKE_MEM_DEFINED(&value, sizeof value);
    return value;
}

void check(bool holds, const char *what) {
    (holds ? g_passed : g_failed) += 1;
    if (!holds) {
        std::fprintf(stderr, "ct-check: FAILED %s\n", what);
    }
}

bool defined_and_zero(const unsigned char *bytes, std::size_t size) {
    if (VALGRIND_CHECK_MEM_IS_DEFINED(bytes, size) != 0) {
        return false;
    }
    for (std::size_t i = 0; i < size; ++i) {
        if (bytes[i] != 0) {
            return false;
        }
    }
    return true;
}

// The NIP-44 MAC comparison, on equal MACs and on MACs that differ first at
// the first, the middle and the last byte.
void mac_comparison() {
    for (const std::size_t differ_at :
         {std::size_t{32}, std::size_t{0}, std::size_t{16}, std::size_t{31}}) {
        std::array<unsigned char, 32> expected{};
        std::array<unsigned char, 32> received{};
        for (std::size_t i = 0; i < expected.size(); ++i) {
            expected[i] = received[i] = static_cast<unsigned char>(i * 7 + 1);
        }
        if (differ_at < received.size()) {
            received[differ_at] ^= 0x40;
        }
        secret(expected.data(), expected.size());
        secret(received.data(), received.size());
        const bool equal = declassify(nip44::macs_equal(expected.data(), received.data()));
        check(equal == (differ_at == received.size()), "macs_equal result");
    }
}

void scrubbing() {
    std::array<unsigned char, 48> buffer{};
    buffer.fill(0x5a);
    secret(buffer.data(), buffer.size());
    memory_clear(buffer.data(), buffer.size());
    check(defined_and_zero(buffer.data(), buffer.size()), "memory_clear leaves defined zeros");
}

// A NIP-44 encryption that fails once the message keys exist (its output is too
// small): message keys by HKDF, padding, ChaCha20, the MAC, then memory_clear of
// the caller's nonce and the wiping of every working buffer, all on secrets.
void nip44_failed_encryption() {
    nip44::ConversationKey conversation_key;
    for (std::size_t i = 0; i < conversation_key.size(); ++i) {
        conversation_key[i] = static_cast<unsigned char>(0x30 + i);
    }
    std::array<char, 40> plaintext{};
    std::memcpy(plaintext.data(), "a secret text of some length", 28);
    std::array<unsigned char, 32> nonce{};
    nonce.fill(0x11);
    std::array<char, 8> output{};
    secret(conversation_key.data(), conversation_key.size());
    secret(plaintext.data(), 28);
    const int status = nip44::encrypt_with_conversation_key(
        conversation_key, std::string_view(plaintext.data(), 28), nonce.data(), output.data(),
        output.size());
    check(status == NOSTR_ERROR_NIP44_BUFFER_TOO_SMALL, "short output refused");
    check(defined_and_zero(nonce.data(), nonce.size()), "nonce cleared on failure");
}

// The BIP-39 seed's PBKDF2-HMAC-SHA512 over a secret mnemonic and passphrase.
void seed_derivation() {
    std::array<unsigned char, 24> password{};
    password.fill('w');
    std::array<unsigned char, 16> salt{};
    salt.fill('s');
    std::array<unsigned char, 64> seed{};
    secret(password.data(), password.size());
    secret(salt.data(), salt.size());
    const int status = nostr_pbkdf2_hmac_sha512(password.data(), password.size(), salt.data(),
                                                salt.size(), 2048, seed.data(), seed.size());
    check(status == 0, "pbkdf2 succeeds");
}

}  // namespace

int main() {
    if (RUNNING_ON_VALGRIND == 0) {
        std::fprintf(stderr, "ct-check: run under valgrind (scripts/ct-check.sh)\n");
        return 2;
    }
    mac_comparison();
    scrubbing();
    nip44_failed_encryption();
    seed_derivation();
    std::printf("ct-check: %d passed, %d failed\n", g_passed, g_failed);
    return g_failed == 0 ? 0 : 1;
}
