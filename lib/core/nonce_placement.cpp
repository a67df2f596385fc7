#include "core/nonce_placement.h"

#include <limits>

#include "core/nonce_template.h"

namespace quorvel {
namespace {

constexpr std::size_t kBlockSize = 64;
constexpr unsigned kMaxNonceLength = std::numeric_limits<std::uint64_t>::digits10 + 1;
// Offsets start_nonce + k * nonce_step below this keep a placed nonce's length: more than
// 2^43 attempts, hours for a large machine.
constexpr std::uint64_t kPlacedRoom = std::uint64_t{1} << 43;
// A template costs some microseconds (bench/placement_bench.cpp); spread over this many attempts
// it stays below a percent of the search.
constexpr std::uint64_t kAttemptsPerTemplate = 100000;

std::size_t padded_blocks(std::size_t text_size) noexcept {
    return (text_size + 9 + kBlockSize - 1) / kBlockSize;
}

// The smallest multiple of unit with `length` digits that leaves kPlacedRoom offsets before
// the length changes, or 0.
std::uint64_t base_of_length(unsigned length, std::uint64_t unit) noexcept {
    const std::uint64_t lowest = power_of_ten(length - 1);
    std::uint64_t base = 0;
    if (__builtin_add_overflow(lowest, (unit - lowest % unit) % unit, &base)) {
        return 0;
    }
    const std::uint64_t last = length < kMaxNonceLength ? power_of_ten(length) - 1
                                                        : std::numeric_limits<std::uint64_t>::max();
    return last - base >= kPlacedRoom ? base : 0;
}

// Blocks of the padded text of text_size bytes from the one holding byte `offset` to the end.
std::size_t blocks_from(std::size_t offset, std::size_t text_size) noexcept {
    return padded_blocks(text_size) - offset / kBlockSize;
}

}  // namespace

std::uint64_t placed_base(const NonceLayout &layout, std::uint64_t unit) noexcept {
    std::uint64_t best = 0;
    std::size_t latest = 0;
    for (unsigned length = kChangingDigits + 1; length <= kMaxNonceLength; ++length) {
        const std::size_t text_size = layout.text_size - layout.nonce_length + length;
        const std::size_t changing = layout.nonce_offset + length - kChangingDigits;
        if (blocks_from(changing, text_size) != 1) {
            continue;
        }
        const std::size_t in_block = changing % kBlockSize;
        if (const std::uint64_t base = base_of_length(length, unit);
            base != 0 && (best == 0 || in_block > latest)) {
            best = base;
            latest = in_block;
        }
    }
    return best;
}

unsigned changing_digits(std::uint64_t step) noexcept {
    for (unsigned digits = kChangingDigits; digits < kMaxNonceLength; ++digits) {
        if (power_of_ten(digits) / kAttemptsPerTemplate >= step) {
            return digits;
        }
    }
    return kMaxNonceLength;
}

}  // namespace quorvel
