/*
 * Finds where the changing nonce digits lie in the text an event's id is hashed from, by
 * serializing the event with zeros and then with ones in their place. build() compresses the full
 * blocks before them into the midstate and keeps the padded rest as the tail, so an attempt only
 * needs new digits in the tail. holds() compares a nonce and a time with what the last build()
 * stored, so it means something only after one that returned NOSTR_SUCCESS.
 */
#include "core/nonce_template.h"

#include <quorvel.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <utility>

#include "core/event_serialization.h"
#include "core/nonce_tag.h"
#include "nostr_crypto/sha2.h"
#include "nostr_crypto/sha256/engine.h"

namespace quorvel {
namespace {

constexpr std::size_t kBlockSize = 64;

// Two serializations that differ only in the placeholder digits; where they
// differ is where every attempt writes its nonce.
bool find_digits(const std::string &zeros, const std::string &ones, unsigned digits,
                 std::size_t &offset) {
    if (zeros.size() != ones.size()) {
        return false;
    }
    offset = 0;
    while (offset < zeros.size() && zeros[offset] == ones[offset]) {
        ++offset;
    }
    const std::size_t end = offset + digits;
    // The first difference alone is not enough: the digits must be all '0' in one text and all '1'
    // in the other, with equal text after them.
    return end <= zeros.size() && zeros.compare(offset, digits, std::string(digits, '0')) == 0 &&
           ones.compare(offset, digits, std::string(digits, '1')) == 0 &&
           zeros.compare(end, std::string::npos, ones, end, std::string::npos) == 0;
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

// Relies on build_candidate_tags() appending the nonce tag last, with the nonce text as its item
// 1.
bool set_nonce_text(cJSON *event, const std::string &text) {
    cJSON *tags = cJSON_GetObjectItem(event, "tags");
    cJSON *nonce_tag = cJSON_GetArrayItem(tags, cJSON_GetArraySize(tags) - 1);
    cJSON *item = cJSON_CreateString(text.c_str());
    if (item == nullptr || !cJSON_ReplaceItemInArray(nonce_tag, 1, item)) {
        cJSON_Delete(item);
        return false;
    }
    return true;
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

int NonceTemplate::build(const PowEventFields &event, const char *pubkey_hex, int target,
                         time_t created_at, std::uint64_t nonce, unsigned varying) {
    std::string nonce_text = std::to_string(nonce);
    const auto length = static_cast<unsigned>(nonce_text.size());
    const unsigned digits = std::min(varying, length);
    nonce_text.replace(length - digits, digits, digits, '0');
    CjsonPtr tags;
    if (int status = build_candidate_tags(event.tags, nonce_text.c_str(), target, tags);
        status != NOSTR_SUCCESS) {
        return status;
    }
    if (pubkey_hex == nullptr) {
        return NOSTR_ERROR_CRYPTO_FAILED;
    }
    CjsonPtr candidate =
        build_unsigned_event(pubkey_hex, created_at, event.kind, std::move(tags), event.content);
    if (!candidate) {
        return NOSTR_ERROR_CRYPTO_FAILED;
    }
    const std::string with_zeros = serialize(candidate.get());
    nonce_text.replace(length - digits, digits, digits, '1');
    if (with_zeros.empty() || !set_nonce_text(candidate.get(), nonce_text) ||
        !find_digits(with_zeros, serialize(candidate.get()), digits, digit_offset_)) {
        return NOSTR_ERROR_CRYPTO_FAILED;
    }

    // Digits at offset 150 lie in the block starting at 128: two blocks go into the midstate, and
    // digit_offset_ ends as 22.
    const std::size_t block_start = digit_offset_ / kBlockSize * kBlockSize;
    const auto *bytes = reinterpret_cast<const unsigned char *>(with_zeros.data());
    midstate_ = SHA256_INITIAL_STATE;
    sha256::compress(midstate_.data(), bytes, block_start / kBlockSize);

    const std::size_t rest = with_zeros.size() - block_start;
    // Padding takes at least 9 bytes, the 0x80 and the 8-byte length: a rest of 55 fits one block,
    // one of 56 needs two.
    tail_.assign((rest + 9 + kBlockSize - 1) / kBlockSize * kBlockSize, 0);
    std::memcpy(tail_.data(), bytes + block_start, rest);
    tail_[rest] = 0x80;
    const std::uint64_t bits = static_cast<std::uint64_t>(with_zeros.size()) * 8;
    for (std::size_t i = 0; i < 8; ++i) {
        tail_[tail_.size() - 1 - i] = static_cast<unsigned char>(bits >> (8 * i));
    }
    // Must come before block_start is subtracted below, since this offset counts from the start of
    // the whole text.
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
