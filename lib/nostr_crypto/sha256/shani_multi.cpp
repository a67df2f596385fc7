// Two SHA-NI streams interleaved: one stream is bound by the latency of sha256rnds2, a second
// one fills part of its gaps (ARCHITECTURE.md, Fast paths, for when four do better).
#if defined(QUORVEL_HAVE_SHANI)

#include "nostr_crypto/sha256/engine.h"
#include "nostr_crypto/sha256/shani_rounds.h"

namespace quorvel::sha256::detail {

QUORVEL_SHANI_STREAMS_ENGINE(shani_multi, kShaniStreams)

}  // namespace quorvel::sha256::detail

#endif
