// NIP-17 rumors, and the NIP-59 seal and gift wrap around one for each recipient: the wrap under a
// key of its own, mined with it by the search before the key is gone.
#include "core/gift_wrap.h"

#include <quorvel.h>

#include <array>
#include <cstdint>
#include <ctime>
#include <functional>
#include <memory>
#include <new>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "core/event_serialization.h"
#include "core/event_signing.h"
#include "core/event_verify.h"
#include "core/hex.h"
#include "core/pow_search.h"
#include "internal/cjson_owner.h"
#include "internal/wiped.h"
#include "nostr_crypto/nip44.h"
#include "nostr_secp256k1/random.h"

namespace quorvel {
namespace {

constexpr int kPrivateMessageKind = 14;
constexpr std::uint32_t kTwoDays = 2 * 24 * 60 * 60;
constexpr int kMaxDifficulty = 256;
// Draws that could each fail, bounded: a failure this many times in a row means a broken source.
constexpr int kRandomDraws = 16;

using KeyHex = std::array<char, 2 * kXonlyKeySize + 1>;

KeyHex hex_of(const unsigned char *key32) noexcept {
    KeyHex hex{};
    bytes_to_hex(key32, kXonlyKeySize, hex.data());
    return hex;
}

bool add_tag(cJSON *tags, const char *name, const char *value) noexcept {
    CjsonPtr tag(cJSON_CreateArray());
    if (!tag || !cJSON_AddItemToArray(tag.get(), cJSON_CreateString(name)) ||
        !cJSON_AddItemToArray(tag.get(), cJSON_CreateString(value))) {
        return false;
    }
    return cJSON_AddItemToArray(tags, tag.release()) != 0;
}

CjsonPtr rumor_tags(std::span<const unsigned char> recipients, const char *subject) noexcept {
    CjsonPtr tags(cJSON_CreateArray());
    if (!tags) {
        return nullptr;
    }
    for (std::size_t at = 0; at < recipients.size(); at += kXonlyKeySize) {
        if (!add_tag(tags.get(), "p", hex_of(recipients.data() + at).data())) {
            return nullptr;
        }
    }
    if (subject != nullptr && !add_tag(tags.get(), "subject", subject)) {
        return nullptr;
    }
    return tags;
}

// A created_at drawn evenly from the two days before now; nullopt without random bytes.
std::optional<time_t> random_recent_time() noexcept {
    // Draws at or above the last whole multiple of two days are drawn again, so none is favoured.
    constexpr std::uint32_t kFair = UINT32_MAX - UINT32_MAX % kTwoDays;
    for (int draw = 0; draw < kRandomDraws; ++draw) {
        std::array<unsigned char, 4> bytes{};
        if (!fill_random(bytes)) {
            return std::nullopt;
        }
        const std::uint32_t value = static_cast<std::uint32_t>(bytes[0]) << 24 |
                                    static_cast<std::uint32_t>(bytes[1]) << 16 |
                                    static_cast<std::uint32_t>(bytes[2]) << 8 | bytes[3];
        if (value < kFair) {
            return std::time(nullptr) - static_cast<time_t>(value % kTwoDays);
        }
    }
    return std::nullopt;
}

// A valid private key from the random source, for one wrap.
bool draw_one_time_key(SecretArray<32> &key) noexcept {
    for (int draw = 0; draw < kRandomDraws; ++draw) {
        if (!fill_random(key.span())) {
            return false;
        }
        if (Signer(key.span())) {
            return true;
        }
    }
    return false;
}

// The NIP-44 payload of the event's compact JSON, from private_key32 to public_key32.
int encrypt_event(const cJSON *event, const unsigned char *private_key32,
                  const unsigned char *public_key32, PlainHeapBuffer &payload) noexcept {
    const WipedJsonText text(cJSON_PrintUnformatted(event));
    if (!text) {
        return NOSTR_ERROR_MEMORY_FAILED;
    }
    return nip44::encrypt_to_payload(private_key32, public_key32, text.get(), payload);
}

// An unsigned event of the signer's whose id is its hash.
bool is_rumor_of(const cJSON *rumor, const Signer &signer) noexcept {
    std::array<unsigned char, kIdSize> id{};
    if (cJSON_GetObjectItemCaseSensitive(rumor, "sig") != nullptr ||
        event_id(rumor, id) != NOSTR_SUCCESS) {
        return false;
    }
    const KeyHex id_hex = hex_of(id.data());
    const cJSON *id_member = cJSON_GetObjectItemCaseSensitive(rumor, "id");
    const cJSON *pubkey = cJSON_GetObjectItemCaseSensitive(rumor, "pubkey");
    return cJSON_IsString(id_member) && std::string_view(id_member->valuestring) == id_hex.data() &&
           std::string_view(pubkey->valuestring) == public_key_hex(signer).data();
}

struct WrapSlice {
    nostr_pow_options options{};
    CjsonPtr winner;
    int status = NOSTR_ERROR_CRYPTO_FAILED;
};

// The wrap's own created_at, no log, and one nonce base for every worker's slice.
constexpr nostr_pow_options wrap_search_base(int difficulty) noexcept {
    nostr_pow_options options{};
    options.target_difficulty = difficulty;
    options.max_attempts = UINT64_MAX;
    options.keep_created_at = 1;
    options.log_path = "";
    options.nonce_placement = 1;
    return options;
}

nostr_pow_options wrap_search_options(int difficulty, unsigned worker, unsigned workers,
                                      int *stop) noexcept {
    nostr_pow_options options = wrap_search_base(difficulty);
    options.start_nonce = worker;
    options.nonce_step = workers;
    options.stop = stop;
    return options;
}

// Mines the unsigned wrap on `threads` threads (as many as start, the caller's among them), each
// slicing one search prepared for the key with its own nonces; the winner, signed, joins the wrap.
int mine_wrap(CjsonPtr &wrap, const unsigned char *private_key32, int difficulty,
              unsigned threads) {
    std::string pubkey_hex;
    std::unique_ptr<const WinnerMaker> winners = signed_winners(private_key32, pubkey_hex);
    std::unique_ptr<PreparedSearch> prepared;
    if (const int status = PreparedSearch::prepare(wrap.get(), pubkey_hex, std::move(winners),
                                                   wrap_search_base(difficulty), prepared);
        status != NOSTR_SUCCESS) {
        return status;
    }
    int stop = 0;
    std::vector<WrapSlice> slices(threads);
    for (unsigned worker = 0; worker < threads; ++worker) {
        slices[worker].options = wrap_search_options(difficulty, worker, threads, &stop);
    }
    const auto run = [&prepared](WrapSlice &slice) noexcept {
        slice.status = prepared->slice(slice.options, slice.winner);
    };
    std::vector<std::thread> started;
    started.reserve(threads - 1);
    try {
        for (unsigned worker = 1; worker < threads; ++worker) {
            started.emplace_back(run, std::ref(slices[worker]));
        }
    } catch (const std::system_error &) {
        // Fewer threads than asked for: the nonces of those that did not start stay untried.
    }
    run(slices[0]);
    for (std::thread &thread : started) {
        thread.join();
    }
    for (WrapSlice &slice : slices) {
        if (slice.status == NOSTR_SUCCESS) {
            take_winner(wrap.get(), slice.winner.get());
            return NOSTR_SUCCESS;
        }
    }
    return slices[0].status;
}

// The wrap around the seal for the recipient, signed by a key that exists only in this call.
int make_wrap(const cJSON *seal, const unsigned char *recipient32, int difficulty, unsigned threads,
              CjsonPtr &wrap) {
    SecretArray<32> one_time_key;
    if (!draw_one_time_key(one_time_key)) {
        return NOSTR_ERROR_CRYPTO_FAILED;
    }
    const Signer signer(one_time_key.span());
    PlainHeapBuffer content;
    if (const int status = encrypt_event(seal, one_time_key.data(), recipient32, content);
        status != NOSTR_SUCCESS) {
        return status;
    }
    const std::optional<time_t> created_at = random_recent_time();
    if (!created_at) {
        return NOSTR_ERROR_CRYPTO_FAILED;
    }
    CjsonPtr tags(cJSON_CreateArray());
    if (!tags || !add_tag(tags.get(), "p", hex_of(recipient32).data())) {
        return NOSTR_ERROR_MEMORY_FAILED;
    }
    if (difficulty == 0) {
        wrap = sign_event(signer, kGiftWrapKind, content.chars(), std::move(tags), *created_at);
        return wrap ? NOSTR_SUCCESS : NOSTR_ERROR_MEMORY_FAILED;
    }
    wrap = build_unsigned_event(public_key_hex(signer).data(), *created_at, kGiftWrapKind,
                                std::move(tags), content.chars());
    if (!wrap) {
        return NOSTR_ERROR_MEMORY_FAILED;
    }
    return mine_wrap(wrap, one_time_key.data(), difficulty, threads == 0 ? 1 : threads);
}

int gift_wrap(const cJSON *rumor, const unsigned char *sender_private_key32,
              const unsigned char *recipient32, int difficulty, unsigned threads,
              cJSON **wrap_out) {
    const Signer sender(std::span<const unsigned char, 32>(sender_private_key32, 32));
    if (!sender) {
        return NOSTR_ERROR_CRYPTO_FAILED;
    }
    if (!is_rumor_of(rumor, sender)) {
        return NOSTR_ERROR_INVALID_INPUT;
    }
    PlainHeapBuffer sealed;
    if (const int status = encrypt_event(rumor, sender_private_key32, recipient32, sealed);
        status != NOSTR_SUCCESS) {
        return status;
    }
    const std::optional<time_t> created_at = random_recent_time();
    if (!created_at) {
        return NOSTR_ERROR_CRYPTO_FAILED;
    }
    const CjsonPtr seal = sign_event(sender, kSealKind, sealed.chars(), nullptr, *created_at);
    if (!seal) {
        return NOSTR_ERROR_MEMORY_FAILED;
    }
    CjsonPtr wrap;
    const int status = make_wrap(seal.get(), recipient32, difficulty, threads, wrap);
    if (status == NOSTR_SUCCESS) {
        *wrap_out = wrap.release();
    }
    return status;
}

}  // namespace
}  // namespace quorvel

extern "C" cJSON *nostr_private_message_rumor(const unsigned char *sender_public_key32,
                                              const char *message,
                                              const unsigned char *recipients32,
                                              size_t recipient_count, const char *subject,
                                              time_t created_at) {
    if (sender_public_key32 == nullptr || message == nullptr || recipients32 == nullptr ||
        recipient_count == 0 || recipient_count > SIZE_MAX / quorvel::kXonlyKeySize) {
        return nullptr;
    }
    quorvel::CjsonPtr tags =
        quorvel::rumor_tags({recipients32, recipient_count * quorvel::kXonlyKeySize}, subject);
    if (!tags) {
        return nullptr;
    }
    quorvel::CjsonPtr rumor =
        quorvel::build_unsigned_event(quorvel::hex_of(sender_public_key32).data(),
                                      created_at == 0 ? std::time(nullptr) : created_at,
                                      quorvel::kPrivateMessageKind, std::move(tags), message);
    std::array<unsigned char, quorvel::kIdSize> id{};
    if (!rumor || quorvel::event_id(rumor.get(), id) != NOSTR_SUCCESS ||
        cJSON_AddStringToObject(rumor.get(), "id", quorvel::hex_of(id.data()).data()) == nullptr) {
        return nullptr;
    }
    return rumor.release();
}

extern "C" int nostr_gift_wrap(const cJSON *rumor, const unsigned char *sender_private_key32,
                               const unsigned char *recipient_public_key32, int difficulty,
                               unsigned threads, cJSON **wrap) {
    if (rumor == nullptr || sender_private_key32 == nullptr || recipient_public_key32 == nullptr ||
        wrap == nullptr || difficulty < 0 || difficulty > quorvel::kMaxDifficulty) {
        return NOSTR_ERROR_INVALID_INPUT;
    }
    try {
        return quorvel::gift_wrap(rumor, sender_private_key32, recipient_public_key32, difficulty,
                                  threads, wrap);
    } catch (const std::bad_alloc &) {
        return NOSTR_ERROR_MEMORY_FAILED;
    } catch (const std::length_error &) {
        return NOSTR_ERROR_MEMORY_FAILED;
    }
}
