// SHA-NI streams interleaved: one stream is bound by the latency of
// sha256rnds2, a second one fills its gaps (kShaniStreams; more gained nothing
// where it was measured, see the dispatcher).
#if defined(QUORVEL_HAVE_SHANI)

#include "nostr_crypto/sha256_engine.h"
#include "nostr_crypto/sha256_shani_rounds.h"

namespace quorvel::sha256::detail {

void compress_batch_shani_multi(const std::uint32_t midstate[8], const unsigned char *const *tails,
                                std::size_t nblocks, std::uint32_t (*out)[8]) noexcept {
    std::array<shani::State, kShaniStreams> streams;
    streams.fill(shani::load_state(midstate));
    for (std::size_t b = 0; b < nblocks; ++b) {
        shani::compress_tails<kShaniStreams>(streams, tails, b);
    }
    shani::store_states<kShaniStreams>(streams, out);
}

void search_shani_multi(const SearchPlan &plan, const unsigned char *const *tails,
                        std::uint32_t (*out)[8]) noexcept {
    shani::search<kShaniStreams>(plan, tails, out);
}

}  // namespace quorvel::sha256::detail

#endif
