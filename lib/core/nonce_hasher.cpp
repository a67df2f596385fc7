#include "core/nonce_hasher.h"

#include <bit>
#include <cstring>

namespace quorvel {

void NonceHasher::load(const NonceTemplate &nonce_template) {
    template_ = &nonce_template;
    tail_size_ = nonce_template.tail().size();
    lanes_.resize(engine_.width * tail_size_);
    tails_.resize(engine_.width);
    states_.reset(new std::uint32_t[engine_.width][8]);
    for (std::size_t lane = 0; lane < engine_.width; ++lane) {
        unsigned char *tail = lanes_.data() + lane * tail_size_;
        std::memcpy(tail, nonce_template.tail().data(), tail_size_);
        tails_[lane] = tail;
    }
}

void NonceHasher::hash(const std::uint64_t *nonces) noexcept {
    const std::size_t offset = template_->digit_offset();
    for (std::size_t lane = 0; lane < engine_.width; ++lane) {
        write_decimal(lanes_.data() + lane * tail_size_ + offset, nonces[lane],
                      template_->digits());
    }
    engine_.compress(template_->midstate().data(), tails_.data(), template_->tail_blocks(),
                     states_.get());
}

int NonceHasher::leading_zero_bits(std::size_t lane) const noexcept {
    int bits = 0;
    for (std::size_t i = 0; i < 8; ++i) {
        const std::uint32_t word = states_[lane][i];
        if (word != 0) {
            return bits + std::countl_zero(word);
        }
        bits += 32;
    }
    return bits;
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
