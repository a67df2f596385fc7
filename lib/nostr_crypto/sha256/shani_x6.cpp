// Six SHA-NI streams interleaved round by round. Their words no longer all fit in xmm0-15, yet
// where the SHA unit takes a new sha256rnds2 well before the last one finishes, six chains in a
// run of batches can keep it busier than four (about 6 % on an AMD EPYC of family 26); the
// timing takes whichever does better here.
#include "nostr_crypto/sha256/detail.h"

#if defined(QUORVEL_HAVE_SHANI)

#include "nostr_crypto/sha256/shani_rounds.h"

namespace quorvel::sha256::detail {
constinit const Engine shani_x6_engine = shani::streams_engine<6>("shani_x6");
}

#else

QUORVEL_SHA256_NOT_BUILT(shani_x6);

#endif
