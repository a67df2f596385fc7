// Four SHA-NI streams interleaved round by round: where sha256rnds2 takes
// several cycles to finish but a new one can start sooner (AMD Zen), four
// independent chains keep the SHA unit busy.
#if defined(QUORVEL_HAVE_SHANI)

#include "nostr_crypto/sha256/engine.h"
#include "nostr_crypto/sha256/shani_rounds.h"

namespace quorvel::sha256::detail {

QUORVEL_SHANI_STREAMS_ENGINE(shani_x4, kShaniX4Streams)

}  // namespace quorvel::sha256::detail

#endif
