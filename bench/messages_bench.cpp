// Direct messages: NIP-44 and NIP-04 encryption and decryption of a short note, of a 16 KiB
// text and (NIP-44's extended length) of 100000 bytes, each call with its fresh random nonce or
// IV; and a private message's gift wrap, made (unmined, and mined to 12 bits on one thread) and
// opened.
#include <benchmark/benchmark.h>
#include <quorvel.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace {

using Key = std::array<unsigned char, 32>;
using EncryptFn = int (*)(const unsigned char *, const unsigned char *, const char *, char *,
                          size_t);
using DecryptFn = EncryptFn;

// Both schemes share one signature, so a pair of function pointers lets the same encrypt and
// decrypt loops measure either of them.
struct Scheme {
    EncryptFn encrypt;
    DecryptFn decrypt;
};
constexpr Scheme kNip44 = {nostr_nip44_encrypt, nostr_nip44_decrypt};
constexpr Scheme kNip04 = {nostr_nip04_encrypt, nostr_nip04_decrypt};

struct Parties {
    Key sender{};
    Key sender_pub{};
    Key recipient{};
    Key recipient_pub{};
};

// nostr_init is idempotent; the context stays up for every benchmark in the binary.
bool parties(Parties &p) {
    // Keys are big-endian and the other 31 bytes are zero, so the two private keys are the scalars
    // 3 and 5: non-zero, distinct and far below the curve order.
    p.sender[31] = 3;
    p.recipient[31] = 5;
    // The order matters: && stops at the first failure, so no public key is derived unless the
    // library has started.
    return nostr_init() == NOSTR_SUCCESS &&
           nostr_ec_public_key_from_private_key(p.sender.data(), p.sender_pub.data()) == 0 &&
           nostr_ec_public_key_from_private_key(p.recipient.data(), p.recipient_pub.data()) == 0;
}

// Repeats the alphabet, so a 100-byte text ends in 'v' (99 % 26 = 21). It contains no NUL, so the
// functions that take a C string see its whole length.
std::string message(std::size_t size) {
    std::string text(size, ' ');
    for (std::size_t i = 0; i < size; ++i) {
        text[i] = static_cast<char>('a' + i % 26);
    }
    return text;
}

// Room for either scheme's payload of this text.
std::vector<char> payload_buffer(std::size_t text_size) {
    // Base64 adds a third, and the schemes add padding, a nonce or IV and, in NIP-44, a MAC. Twice
    // the text covers the part that grows and 256 the fixed part: 100 bytes get 456, 16384 get
    // 33024.
    return std::vector<char>(2 * text_size + 256);
}

void set_bytes(benchmark::State &state, std::size_t size) {
    // Throughput counts plaintext bytes, not the longer payload, so that the two schemes compare
    // on the same text.
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(size));
}

void encrypt(benchmark::State &state, Scheme scheme) {
    Parties p;
    if (!parties(p)) {
        state.SkipWithError("library start failed");
        return;
    }
    const auto size = static_cast<std::size_t>(state.range(0));
    const std::string text = message(size);
    std::vector<char> payload = payload_buffer(size);
    for (auto _ : state) {
        // The sender's private key goes with the recipient's public key. The payload buffer was
        // allocated before the loop and is overwritten by each call, so no allocation of it is
        // timed.
        const int status = scheme.encrypt(p.sender.data(), p.recipient_pub.data(), text.c_str(),
                                          payload.data(), payload.size());
        if (status != NOSTR_SUCCESS) {
            state.SkipWithError("encryption failed");
            break;
        }
        benchmark::DoNotOptimize(payload.data());
    }
    set_bytes(state, size);
}

void decrypt(benchmark::State &state, Scheme scheme) {
    Parties p;
    if (!parties(p)) {
        state.SkipWithError("library start failed");
        return;
    }
    const auto size = static_cast<std::size_t>(state.range(0));
    const std::string text = message(size);
    std::vector<char> payload = payload_buffer(size);
    // One payload is made outside the timed loop, and each iteration decrypts that same payload.
    if (scheme.encrypt(p.sender.data(), p.recipient_pub.data(), text.c_str(), payload.data(),
                       payload.size()) != NOSTR_SUCCESS) {
        state.SkipWithError("encryption failed");
        return;
    }
    // One byte beyond the text leaves room for a terminating NUL.
    std::vector<char> plaintext(size + 1);
    for (auto _ : state) {
        // The mirrored pair, recipient's private and sender's public key, yields the same ECDH
        // secret that encrypt derived from the other halves.
        const int status = scheme.decrypt(p.recipient.data(), p.sender_pub.data(), payload.data(),
                                          plaintext.data(), plaintext.size());
        if (status != NOSTR_SUCCESS) {
            state.SkipWithError("decryption failed");
            break;
        }
        benchmark::DoNotOptimize(plaintext.data());
    }
    set_bytes(state, size);
}

// A private message of 100 bytes from sender to recipient.
cJSON *rumor_of(const Parties &p) {
    return nostr_private_message_rumor(p.sender_pub.data(), message(100).c_str(),
                                       p.recipient_pub.data(), 1, nullptr, 0);
}

void BM_GiftWrap(benchmark::State &state) {
    Parties p;
    cJSON *rumor = nullptr;
    if (!parties(p) || (rumor = rumor_of(p)) == nullptr) {
        state.SkipWithError("library start failed");
        return;
    }
    for (auto _ : state) {
        cJSON *wrap = nullptr;
        if (nostr_gift_wrap(rumor, p.sender.data(), p.recipient_pub.data(),
                            static_cast<int>(state.range(0)), 1, &wrap) != NOSTR_SUCCESS) {
            state.SkipWithError("wrapping failed");
            break;
        }
        cJSON_Delete(wrap);
    }
    cJSON_Delete(rumor);
}

void BM_GiftUnwrap(benchmark::State &state) {
    Parties p;
    cJSON *rumor = nullptr;
    cJSON *wrap = nullptr;
    if (!parties(p) || (rumor = rumor_of(p)) == nullptr ||
        nostr_gift_wrap(rumor, p.sender.data(), p.recipient_pub.data(), 0, 1, &wrap) !=
            NOSTR_SUCCESS) {
        cJSON_Delete(rumor);
        state.SkipWithError("wrapping failed");
        return;
    }
    for (auto _ : state) {
        cJSON *opened = nullptr;
        if (nostr_gift_unwrap(wrap, p.recipient.data(), &opened) != NOSTR_SUCCESS) {
            state.SkipWithError("unwrapping failed");
            break;
        }
        cJSON_Delete(opened);
    }
    cJSON_Delete(wrap);
    cJSON_Delete(rumor);
}

BENCHMARK_CAPTURE(encrypt, nip44, kNip44)->Arg(100)->Arg(16384)->Arg(100000);
BENCHMARK_CAPTURE(decrypt, nip44, kNip44)->Arg(100)->Arg(16384)->Arg(100000);
BENCHMARK_CAPTURE(encrypt, nip04, kNip04)->Arg(100)->Arg(16384);
BENCHMARK_CAPTURE(decrypt, nip04, kNip04)->Arg(100)->Arg(16384);
BENCHMARK(BM_GiftWrap)->Arg(0)->Arg(12);
BENCHMARK(BM_GiftUnwrap);

}  // namespace
