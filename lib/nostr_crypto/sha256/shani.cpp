// One dependent SHA-256 stream on the SHA extensions, for ordinary hashing; as a search engine,
// one stream per batch.
#include "nostr_crypto/sha256/detail.h"

#if defined(QUORVEL_HAVE_SHANI)

#include "nostr_crypto/sha256/shani_rounds.h"

namespace quorvel::sha256::detail {
namespace {

void compress_shani(std::uint32_t state[8], const unsigned char *blocks,
                    std::size_t nblocks) noexcept {
    std::array<shani::State, 1> stream = {shani::load_state(state)};
    for (std::size_t b = 0; b < nblocks; ++b) {
        shani::compress_blocks<1>(stream, {blocks + 64 * b});
    }
    shani::store_state(stream[0], state);
}

}  // namespace

constinit const Engine shani_engine = shani::streams_engine<1>("shani", compress_shani);

}  // namespace quorvel::sha256::detail

#else

QUORVEL_SHA256_NOT_BUILT(shani);

#endif
