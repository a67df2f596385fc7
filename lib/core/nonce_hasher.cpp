#include "core/nonce_hasher.h"

#include <cstring>

namespace quorvel {
namespace {

// No nonce of two digits or more has this value once its last two are dropped.
constexpr std::uint64_t kUnwritten = UINT64_MAX;

}  // namespace

void NonceHasher::load(const NonceTemplate &nonce_template) {
    template_ = &nonce_template;
    tail_size_ = nonce_template.tail().size();
    lanes_.resize(engine_.width * tail_size_);
    tails_.resize(engine_.width);
    states_.reset(new std::uint32_t[engine_.width][8]);
    lane_high_.assign(engine_.width, kUnwritten);
    for (std::size_t lane = 0; lane < engine_.width; ++lane) {
        unsigned char *tail = lanes_.data() + lane * tail_size_;
        std::memcpy(tail, nonce_template.tail().data(), tail_size_);
        tails_[lane] = tail;
    }
}

void NonceHasher::write_lane(std::size_t lane, std::uint64_t nonce) noexcept {
    unsigned char *digits = lanes_.data() + lane * tail_size_ + template_->digit_offset();
    const unsigned length = template_->digits();
    const std::uint64_t high = nonce / 100;
    if (length < 3 || high != lane_high_[lane]) {
        lane_high_[lane] = high;
        write_decimal(digits, nonce, length);
        return;
    }
    write_two_digits(digits + length - 2, static_cast<unsigned>(nonce - high * 100));
}

void NonceHasher::hash(const std::uint64_t *nonces) noexcept {
    for (std::size_t lane = 0; lane < engine_.width; ++lane) {
        write_lane(lane, nonces[lane]);
    }
    engine_.compress(template_->midstate().data(), tails_.data(), template_->tail_blocks(),
                     states_.get());
}

std::array<unsigned char, 32> NonceHasher::digest(std::size_t lane) const noexcept {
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
