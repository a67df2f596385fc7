#include "core/nonce_template.h"

#include <quorvel.h>

#include <algorithm>
#include <cstring>
#include <new>
#include <string>
#include <utility>

#include "core/event_serialization.h"
#include "core/nonce_tag.h"
#include "nostr_crypto/sha2.h"
#include "nostr_crypto/sha256/engine.h"

namespace quorvel {
namespace {

constexpr std::size_t kBlockSize = 64;

// Where two serializations made with one value told apart ("0" against "1") first differ.
bool find_difference(const std::string &zero, const std::string &one, std::size_t &offset) {
    if (zero.size() != one.size()) {
        return false;
    }
    offset = 0;
    while (offset < zero.size() && zero[offset] == one[offset]) {
        ++offset;
    }
    return offset < zero.size() && zero[offset] == '0' && one[offset] == '1' &&
           zero.compare(offset + 1, std::string::npos, one, offset + 1, std::string::npos) == 0;
}

// Empty on failure: build() tests the first text for that, and find_digits() refuses an empty
// second one by its size.
std::string serialize(const cJSON *event) {
    CjsonText text = serialize_for_id(event);
    return text ? std::string(text.get()) : std::string();
}

// What stays of nonce (of `length` digits) once its last `varying` digits are dropped.
std::uint64_t leading_digits(std::uint64_t nonce, unsigned varying, unsigned length) noexcept {
    // A 20-digit nonce may vary in all its digits, and 10^20 overflows 64 bits. Otherwise 1234567
    // with 3 varying leaves 1234.
    return varying >= length ? 0 : nonce / power_of_ten(varying);
}

bool set_nonce_text(cJSON *event, const char *text) {
    cJSON *tags = cJSON_GetObjectItem(event, "tags");
    cJSON *nonce_tag = cJSON_GetArrayItem(tags, cJSON_GetArraySize(tags) - 1);
    cJSON *item = cJSON_CreateString(text);
    if (item == nullptr || !cJSON_ReplaceItemInArray(nonce_tag, 1, item)) {
        cJSON_Delete(item);
        return false;
    }
    return true;
}

// created_at as cJSON prints the number, so that the text is the one the winner is signed as.
std::string created_at_text(time_t created_at) {
    const CjsonPtr number(cJSON_CreateNumber(static_cast<double>(created_at)));
    const CjsonText text(number ? cJSON_PrintUnformatted(number.get()) : nullptr);
    if (!text) {
        throw std::bad_alloc();
    }
    return text.get();
}

}  // namespace

unsigned decimal_digits(std::uint64_t value) noexcept {
    unsigned digits = 1;
    while (value >= 10) {
        value /= 10;
        ++digits;
    }
    return digits;
}

// Fills from the end: 12345 in 5 digits writes 45, 23, then the lone 1. Digits beyond the count
// are dropped, so NonceHasher can pass whole nonces.
void write_decimal(unsigned char *out, std::uint64_t value, unsigned digits) noexcept {
    unsigned char *p = out + digits;
    while (p - out >= 2) {
        p -= 2;
        write_two_digits(p, static_cast<unsigned>(value % 100));
        value /= 100;
    }
    if (p != out) {
        *out = static_cast<unsigned char>('0' + value % 10);
    }
}

int TemplateText::build(const PowEventFields &event, const char *pubkey_hex, int target) {
    usable_ = false;
    CjsonPtr tags;
    if (int status = build_candidate_tags(event.tags, "0", target, tags); status != NOSTR_SUCCESS) {
        return status;
    }
    if (pubkey_hex == nullptr) {
        return NOSTR_SUCCESS;
    }
    CjsonPtr candidate =
        build_unsigned_event(pubkey_hex, 0, event.kind, std::move(tags), event.content);
    if (!candidate) {
        return NOSTR_ERROR_CRYPTO_FAILED;
    }
    const std::string zeros = serialize(candidate.get());
    std::size_t nonce_offset = 0;
    if (zeros.empty() || !set_nonce_text(candidate.get(), "1") ||
        !find_difference(zeros, serialize(candidate.get()), nonce_offset)) {
        return NOSTR_ERROR_CRYPTO_FAILED;
    }
    std::size_t created_at_offset = 0;
    CjsonPtr one(cJSON_CreateNumber(1));
    if (!one || !set_nonce_text(candidate.get(), "0") ||
        !cJSON_ReplaceItemInObjectCaseSensitive(candidate.get(), "created_at", one.get())) {
        return NOSTR_ERROR_CRYPTO_FAILED;
    }
    one.release();
    if (!find_difference(zeros, serialize(candidate.get()), created_at_offset) ||
        created_at_offset >= nonce_offset) {
        return NOSTR_ERROR_CRYPTO_FAILED;
    }
    head_ = zeros.substr(0, created_at_offset);
    middle_ = zeros.substr(created_at_offset + 1, nonce_offset - created_at_offset - 1);
    tail_ = zeros.substr(nonce_offset + 1);
    usable_ = true;
    return NOSTR_SUCCESS;
}

int NonceTemplate::build(const TemplateText &text, time_t created_at, std::uint64_t nonce,
                         unsigned varying) {
    if (!text.usable()) {
        return NOSTR_ERROR_CRYPTO_FAILED;
    }
    std::string nonce_text = std::to_string(nonce);
    const auto length = static_cast<unsigned>(nonce_text.size());
    const unsigned digits = std::min(varying, length);
    nonce_text.replace(length - digits, digits, digits, '0');
    std::string with_zeros = text.head();
    with_zeros += created_at_text(created_at);
    with_zeros += text.middle();
    digit_offset_ = with_zeros.size() + (length - digits);
    with_zeros += nonce_text;
    with_zeros += text.tail();

    const std::size_t block_start = digit_offset_ / kBlockSize * kBlockSize;
    const auto *bytes = reinterpret_cast<const unsigned char *>(with_zeros.data());
    midstate_ = SHA256_INITIAL_STATE;
    sha256::compress(midstate_.data(), bytes, block_start / kBlockSize);

    const std::size_t rest = with_zeros.size() - block_start;
    tail_.assign((rest + 9 + kBlockSize - 1) / kBlockSize * kBlockSize, 0);
    std::memcpy(tail_.data(), bytes + block_start, rest);
    tail_[rest] = 0x80;
    const std::uint64_t bits = static_cast<std::uint64_t>(with_zeros.size()) * 8;
    for (std::size_t i = 0; i < 8; ++i) {
        tail_[tail_.size() - 1 - i] = static_cast<unsigned char>(bits >> (8 * i));
    }
    nonce_offset_ = digit_offset_ - (length - digits);
    text_size_ = with_zeros.size();
    digit_offset_ -= block_start;
    created_at_ = created_at;
    digits_ = digits;
    nonce_length_ = length;
    leading_ = leading_digits(nonce, digits, length);
    return NOSTR_SUCCESS;
}

// The length is compared too, because leading digits alone can agree: when all digits vary they
// are 0 for both 12 and 123.
bool NonceTemplate::holds(std::uint64_t nonce, time_t created_at) const noexcept {
    const unsigned length = decimal_digits(nonce);
    return created_at == created_at_ && length == nonce_length_ &&
           leading_digits(nonce, digits_, length) == leading_;
}

}  // namespace quorvel
