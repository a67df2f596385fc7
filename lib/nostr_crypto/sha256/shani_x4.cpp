// Four SHA-NI streams interleaved round by round: where sha256rnds2 takes
// several cycles to finish but a new one can start sooner (AMD Zen), four
// independent chains keep the SHA unit busy.
#include "nostr_crypto/sha256/detail.h"

#if defined(QUORVEL_HAVE_SHANI)

#include "nostr_crypto/sha256/shani_rounds.h"

namespace quorvel::sha256::detail {
constinit const Engine shani_x4_engine = shani::streams_engine<4>("shani_x4");
}

#else

QUORVEL_SHA256_NOT_BUILT(shani_x4);

#endif
