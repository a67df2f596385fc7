// Hashes a batch of candidates of one template at once, one nonce per lane.
#pragma once

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "core/nonce_template.h"
#include "nostr_crypto/sha256/engine.h"

namespace quorvel {

class NonceHasher {
  public:
    explicit NonceHasher(const sha256::BatchEngine &engine) : engine_(engine) {}

    std::size_t width() const noexcept { return engine_.width; }
    // Gives every lane its own copy of the template's tail and plans the search of its
    // digits. May throw std::bad_alloc.
    void load(const NonceTemplate &nonce_template);
    // Hashes the candidates of nonces[0] to nonces[width() - 1], as far as their first id word;
    // the whole ids only when one of them starts with 32 zero bits.
    void hash(const std::uint64_t *nonces) noexcept;
    // Whether run() takes this template: the engine runs batches itself, and the digits that
    // change are at least two and all in one block.
    bool runs() const noexcept { return runs_; }
    // Hashes the batches of nonces first + (k * width() + lane) * step for k < batches, as far
    // as their first id words, and stops after the first batch in which a lane's first word is
    // at most `limit`. The last batch stays as hash() leaves one. The batches hashed, at least one;
    // their lowest first word in run_lowest().
    std::uint64_t run(std::uint64_t first, std::uint64_t step, std::uint64_t batches,
                      std::uint32_t limit) noexcept;
    std::uint32_t run_lowest() const noexcept { return run_lowest_; }
    int leading_zero_bits(std::size_t lane) const noexcept {
        if (first_[lane] != 0) {
            return std::countl_zero(first_[lane]);
        }
        for (std::size_t i = 1; i < 8; ++i) {
            if (states_[lane][i] != 0) {
                return 32 * static_cast<int>(i) + std::countl_zero(states_[lane][i]);
            }
        }
        return 256;
    }
    // The most leading zero bits of any lane of the last hash(): the lane whose first id word is
    // lowest has them.
    int best_leading_zero_bits() const noexcept {
        if (lowest_first_ != 0) {
            return std::countl_zero(lowest_first_);
        }
        int best = 0;
        for (std::size_t lane = 0; lane < engine_.width; ++lane) {
            best = std::max(best, leading_zero_bits(lane));
        }
        return best;
    }
    // The id of a lane of the last hash(); finishes the ids first if need be.
    std::array<unsigned char, 32> digest(std::size_t lane) noexcept;

  private:
    void finish_ids() noexcept;
    void take_first_words() noexcept;

    sha256::BatchEngine engine_;
    const NonceTemplate *template_ = nullptr;
    std::size_t tail_size_ = 0;
    std::vector<unsigned char> lanes_;
    std::vector<unsigned char *> tails_;
    std::unique_ptr<std::uint32_t[]> first_;
    std::uint32_t lowest_first_ = 0;  // of the last hash()
    std::uint32_t run_lowest_ = 0;
    bool runs_ = false;
    std::unique_ptr<std::uint32_t[][8]> states_;
    bool states_done_ = false;  // states_ holds the ids of the last hash()
    std::unique_ptr<sha256::SearchPlan> plan_;
    // Each lane's nonce without its last two digits; kUnwritten before the first.
    std::vector<std::uint64_t> lane_high_;
};

}  // namespace quorvel
