// Two SHA-NI streams interleaved: one stream is bound by the latency of sha256rnds2, a second
// one fills part of its gaps (ARCHITECTURE.md, Fast paths, for when four do better).
#include "nostr_crypto/sha256/detail.h"

#if defined(QUORVEL_HAVE_SHANI)

#include "nostr_crypto/sha256/shani_rounds.h"

namespace quorvel::sha256::detail {
constinit const Engine shani_multi_engine = shani::streams_engine<2>("shani_multi");
}

#else

QUORVEL_SHA256_NOT_BUILT(shani_multi);

#endif
