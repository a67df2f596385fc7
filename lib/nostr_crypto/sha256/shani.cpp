// One dependent SHA-256 stream on the SHA extensions.
#if defined(QUORVEL_HAVE_SHANI)

#include "nostr_crypto/sha256/engine.h"
#include "nostr_crypto/sha256/shani_rounds.h"

namespace quorvel::sha256::detail {

void compress_shani(std::uint32_t state[8], const unsigned char *blocks,
                    std::size_t nblocks) noexcept {
    std::array<shani::State, 1> stream = {shani::load_state(state)};
    for (std::size_t b = 0; b < nblocks; ++b) {
        shani::compress_blocks<1>(stream, {blocks + 64 * b});
    }
    shani::store_state(stream[0], state);
}

void search_shani(const SearchPlan &plan, const unsigned char *const *tails,
                  std::uint32_t (*out)[8]) noexcept {
    shani::search<1>(plan, tails, out);
}

void search_first_shani(const SearchPlan &plan, const unsigned char *const *tails,
                        std::uint32_t *first) noexcept {
    shani::search_first<1>(plan, tails, first);
}

}  // namespace quorvel::sha256::detail

#endif
