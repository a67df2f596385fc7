// The FIPS 180-4 compression in plain C++, on every CPU: the reference the other engines are
// checked against, and the fallback. Its batches are one message each, hashed whole.
#include <algorithm>

#include "nostr_crypto/sha2.h"
#include "nostr_crypto/sha256/detail.h"

namespace quorvel::sha256::detail {
namespace {

void compress_one(const std::uint32_t midstate[8], const unsigned char *const *tails,
                  std::size_t nblocks, std::uint32_t (*out)[8]) noexcept {
    std::copy_n(midstate, 8, out[0]);
    compress_portable(out[0], tails[0], nblocks);
}

// No plan of its own: the whole tail from the original midstate.
void search_whole_tail(const SearchPlan &plan, const unsigned char *const *tails,
                       std::uint32_t (*out)[8]) noexcept {
    compress_one(plan.midstate, tails, plan.nblocks, out);
}

void search_first_word(const SearchPlan &plan, const unsigned char *const *tails,
                       std::uint32_t *first) noexcept {
    std::uint32_t out[1][8];
    search_whole_tail(plan, tails, out);
    first[0] = out[0][0];
}

}  // namespace

void compress_portable(std::uint32_t state[8], const unsigned char *blocks,
                       std::size_t nblocks) noexcept {
    for (std::size_t i = 0; i < nblocks; ++i) {
        sha2_compress<Sha256>(state, blocks + i * Sha256::block_size);
    }
}

constinit const Engine portable_engine = {
    "portable", nullptr, 1, compress_portable, compress_one, search_whole_tail, search_first_word};

}  // namespace quorvel::sha256::detail
