#include "core/nonce_hasher.h"

#include <algorithm>
#include <cstring>

namespace quorvel {
namespace {

// No nonce of two digits or more has this value once its last two are dropped.
constexpr std::uint64_t kUnwritten = UINT64_MAX;

// Writes `nonce` into a lane's digits; written_high is the lane's nonce without its last two
// digits. Consecutive batches mostly differ in the last two digits only, so the rest is
// rewritten only when it changes.
void write_lane(unsigned char *digits, unsigned length, std::uint64_t nonce,
                std::uint64_t &written_high) noexcept {
    const std::uint64_t high = nonce / 100;
    if (length < 3 || high != written_high) {
        written_high = high;
        write_decimal(digits, nonce, length);
        return;
    }
    // One two-byte store: the engine's wide load of these bytes waits on every store before it.
    std::memcpy(digits + length - 2, kDigitPairs + 2 * (nonce - high * 100), 2);
}

}  // namespace

void NonceHasher::load(const NonceTemplate &nonce_template) {
    template_ = &nonce_template;
    tail_size_ = nonce_template.tail().size();
    lanes_.resize(engine_.width * tail_size_);
    tails_.resize(engine_.width);
    first_.reset(new std::uint32_t[engine_.width]);
    states_.reset(new std::uint32_t[engine_.width][8]);
    states_done_ = false;
    lane_high_.assign(engine_.width, kUnwritten);
    const std::size_t digits_in_block = nonce_template.digit_offset() % 64;
    runs_ = engine_.run != nullptr && nonce_template.digits() >= 2 &&
            digits_in_block + nonce_template.digits() <= 64;
    if (!plan_) {
        plan_ = std::make_unique<sha256::SearchPlan>();
    }
    sha256::prepare_search(nonce_template.midstate().data(), nonce_template.tail().data(),
                           nonce_template.tail_blocks(), nonce_template.digit_offset(),
                           nonce_template.digits(), *plan_);
    for (std::size_t lane = 0; lane < engine_.width; ++lane) {
        unsigned char *tail = lanes_.data() + lane * tail_size_;
        std::memcpy(tail, nonce_template.tail().data(), tail_size_);
        tails_[lane] = tail;
    }
}

// Inlined into both callers: a call per batch costs the widest engines a few percent.
[[gnu::always_inline]] inline void NonceHasher::take_first_words() noexcept {
    states_done_ = false;
    lowest_first_ = *std::min_element(first_.get(), first_.get() + engine_.width);
    if (lowest_first_ == 0) {
        finish_ids();
    }
}

void NonceHasher::hash(const std::uint64_t *nonces) noexcept {
    // In locals: the digit stores could alias the members.
    unsigned char *digits = lanes_.data() + template_->digit_offset();
    const std::size_t stride = tail_size_;
    const unsigned length = template_->digits();
    std::uint64_t *written_high = lane_high_.data();
    for (std::size_t lane = 0, width = engine_.width; lane < width; ++lane) {
        write_lane(digits + lane * stride, length, nonces[lane], written_high[lane]);
    }
    engine_.search_first(*plan_, tails_.data(), first_.get());
    take_first_words();
}

std::uint64_t NonceHasher::run(std::uint64_t first, std::uint64_t step, std::uint64_t batches,
                               std::uint32_t limit) noexcept {
    const std::size_t width = engine_.width;
    unsigned char *digits = lanes_.data() + template_->digit_offset();
    for (std::size_t lane = 0; lane < width; ++lane) {
        write_lane(digits + lane * tail_size_, template_->digits(), first + lane * step,
                   lane_high_[lane]);
    }
    sha256::SearchRun run{tails_.data(),
                          template_->digit_offset(),
                          template_->digits(),
                          width * step,
                          batches,
                          limit,
                          0,
                          0,
                          first_.get()};
    engine_.run(*plan_, run);
    // The engine wrote the last batch's digits.
    const std::uint64_t last = first + (run.done - 1) * width * step;
    for (std::size_t lane = 0; lane < width; ++lane) {
        lane_high_[lane] = (last + lane * step) / 100;
    }
    run_lowest_ = run.lowest;
    take_first_words();
    return run.done;
}

// The lanes still hold the last batch's candidates.
void NonceHasher::finish_ids() noexcept {
    engine_.search(*plan_, tails_.data(), states_.get());
    states_done_ = true;
}

std::array<unsigned char, 32> NonceHasher::digest(std::size_t lane) noexcept {
    if (!states_done_) {
        finish_ids();
    }
    std::array<unsigned char, 32> bytes{};
    for (std::size_t i = 0; i < 8; ++i) {
        const std::uint32_t word = states_[lane][i];
        for (std::size_t j = 0; j < 4; ++j) {
            bytes[4 * i + j] = static_cast<unsigned char>(word >> (24 - 8 * j));
        }
    }
    return bytes;
}

}  // namespace quorvel
