// What every engine's run of batches (SearchRun) shares: the lanes' digits counted on from one
// batch to the next, and the run of an engine that hashes one batch per call.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "nostr_crypto/sha256/engine.h"

namespace quorvel::sha256::detail {

// Each lane's nonce in its tail: the last two digits as a number beside it, the digits before
// them added to in the tail when they change. Always inlined: engines built for other
// instruction sets must not share one copy.
template <std::size_t N>
class RunDigits {
  public:
    [[gnu::always_inline]] explicit RunDigits(const SearchRun &run) noexcept
        : advance_pair_(static_cast<unsigned>(run.advance % 100)),
          advance_high_(run.advance / 100),
          high_length_(run.digits - 2) {
        for (std::size_t s = 0; s < N; ++s) {
            high_[s] = run.tails[s] + run.digits_offset;
            const unsigned char *pair = high_[s] + high_length_;
            pair_[s] = 10u * (pair[0] - unsigned{'0'}) + (pair[1] - unsigned{'0'});
        }
    }

    [[gnu::always_inline]] unsigned pair(std::size_t s) const noexcept { return pair_[s]; }

    // To lane s's next nonce.
    [[gnu::always_inline]] void advance(std::size_t s) noexcept {
        if (const std::uint64_t carry = next_pair(s); carry != 0) {
            add_to_high_digits(high_[s], carry);
        }
    }

    // What advance_telling_rise() did to a lane's digits before the last two, in the tail:
    // nothing, a rise of 1 to 9 in the digit just before the last two and nothing else, or more.
    static constexpr unsigned kNoRise = 0;
    static constexpr unsigned kWiderChange = 10;

    // The same, for a caller that keeps the digits elsewhere too.
    [[gnu::always_inline]] unsigned advance_telling_rise(std::size_t s) noexcept {
        const std::uint64_t carry = next_pair(s);
        if (carry == 0) {
            return kNoRise;
        }
        if (high_length_ != 0) {
            unsigned char &last_high = high_[s][high_length_ - 1];
            if (carry <= static_cast<unsigned>('9' - last_high)) {
                last_high = static_cast<unsigned char>(last_high + carry);
                return static_cast<unsigned>(carry);
            }
        }
        add_to_high_digits(high_[s], carry);
        return kWiderChange;
    }

    // Lane s's last two digits into its tail, in one store.
    [[gnu::always_inline]] void write_pair(std::size_t s) const noexcept {
        const unsigned char digits[2] = {static_cast<unsigned char>('0' + pair_[s] / 10),
                                         static_cast<unsigned char>('0' + pair_[s] % 10)};
        std::memcpy(high_[s] + high_length_, digits, 2);
    }

  private:
    // Lane s's last two digits to the next nonce's; what the digits before them grow by.
    [[gnu::always_inline]] std::uint64_t next_pair(std::size_t s) noexcept {
        pair_[s] += advance_pair_;
        std::uint64_t carry = advance_high_;
        if (pair_[s] >= 100) {
            pair_[s] -= 100;
            ++carry;
        }
        return carry;
    }

    // The digits before the last two hold a number that grows by `amount`; a run never takes it
    // past them.
    [[gnu::always_inline]] void add_to_high_digits(unsigned char *digits,
                                                   std::uint64_t amount) const noexcept {
        for (unsigned i = high_length_; i-- > 0 && amount != 0;) {
            amount += static_cast<unsigned>(digits[i] - '0');
            digits[i] = static_cast<unsigned char>('0' + amount % 10);
            amount /= 10;
        }
    }

    const unsigned advance_pair_;
    const std::uint64_t advance_high_;
    const unsigned high_length_;
    std::array<unsigned char *, N> high_;
    std::array<unsigned, N> pair_;
};

// The run of an engine whose rounds read the digits from the tails: one direct call of
// SearchFirst per batch, and one store per lane for its last two digits.
template <std::size_t Width, SearchFirstWordFn SearchFirst>
void run_in_batches(const SearchPlan &plan, SearchRun &run) noexcept {
    RunDigits<Width> digits(run);
    std::uint32_t lowest = UINT32_MAX;
    std::uint64_t done = 0;
    for (;;) {
        SearchFirst(plan, run.tails, run.first);
        const std::uint32_t batch_lowest = *std::min_element(run.first, run.first + Width);
        lowest = std::min(lowest, batch_lowest);
        if (++done == run.batches || batch_lowest <= run.limit) {
            break;
        }
        for (std::size_t s = 0; s < Width; ++s) {
            digits.advance(s);
            digits.write_pair(s);
        }
    }
    run.done = done;
    run.lowest = lowest;
}

}  // namespace quorvel::sha256::detail
