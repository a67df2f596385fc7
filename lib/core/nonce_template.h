// The serialization of every candidate that shares a creation time, a nonce
// length and the nonce's leading digits: only the last digits differ, so the
// SHA-256 of the blocks before them is computed once and each attempt hashes the rest.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

#include "core/pow_event.h"

namespace quorvel {

// The candidate's serialization around the two parts that change between templates, made once
// per search: the text before created_at, between it and the nonce, and after the nonce.
class TemplateText {
  public:
    // The status the search fails with when it cannot be made. A null pubkey_hex stands for a
    // key the curve rejected: the text stays unusable, and every template of it fails.
    // May throw std::bad_alloc.
    int build(const PowEventFields &event, const char *pubkey_hex, int target);
    bool usable() const noexcept { return usable_; }
    const std::string &head() const noexcept { return head_; }
    const std::string &middle() const noexcept { return middle_; }
    const std::string &tail() const noexcept { return tail_; }

  private:
    std::string head_;
    std::string middle_;
    std::string tail_;
    bool usable_ = false;
};

class NonceTemplate {
  public:
    time_t created_at() const noexcept { return created_at_; }
    // The nonce's last digits, which each attempt writes.
    unsigned digits() const noexcept { return digits_; }
    unsigned nonce_length() const noexcept { return nonce_length_; }
    // In the whole serialization, of `text_size()` bytes before padding.
    std::size_t nonce_offset() const noexcept { return nonce_offset_; }
    std::size_t text_size() const noexcept { return text_size_; }
    const std::array<std::uint32_t, 8> &midstate() const noexcept { return midstate_; }
    // From the block holding the first varying digit to the end, padding included.
    const std::vector<unsigned char> &tail() const noexcept { return tail_; }
    std::size_t tail_blocks() const noexcept { return tail_.size() / 64; }
    std::size_t digit_offset() const noexcept { return digit_offset_; }

    // Builds the template of the nonces that have `nonce`'s length and all its digits but the
    // last `varying` ones (all of them when it has no more); the status is what the search
    // returns when it fails. May throw std::bad_alloc.
    int build(const TemplateText &text, time_t created_at, std::uint64_t nonce, unsigned varying);
    // Whether nonce's candidate at created_at is this template's with its digits written.
    bool holds(std::uint64_t nonce, time_t created_at) const noexcept;

  private:
    time_t created_at_ = 0;
    unsigned digits_ = 0;
    unsigned nonce_length_ = 0;
    std::uint64_t leading_ = 0;  // the nonce's digits before the varying ones
    std::size_t nonce_offset_ = 0;
    std::size_t text_size_ = 0;
    std::array<std::uint32_t, 8> midstate_{};
    std::vector<unsigned char> tail_;
    std::size_t digit_offset_ = 0;
};

inline constexpr char kDigitPairs[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

// Writes value (below 100) as two digits.
inline void write_two_digits(unsigned char *out, unsigned value) noexcept {
    out[0] = static_cast<unsigned char>(kDigitPairs[2 * value]);
    out[1] = static_cast<unsigned char>(kDigitPairs[2 * value + 1]);
}

// Writes the `digits` decimal digits of value, most significant first.
void write_decimal(unsigned char *out, std::uint64_t value, unsigned digits) noexcept;
unsigned decimal_digits(std::uint64_t value) noexcept;

// 10^exponent, for exponents up to 19.
constexpr std::uint64_t power_of_ten(unsigned exponent) noexcept {
    std::uint64_t power = 1;
    for (unsigned i = 0; i < exponent; ++i) {
        power *= 10;
    }
    return power;
}

}  // namespace quorvel
