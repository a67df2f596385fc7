// Sixteen messages at once in zmm registers (avx512_lanes.h).
#include "nostr_crypto/sha256/detail.h"

#if defined(QUORVEL_HAVE_AVX512)

#include "nostr_crypto/sha256/avx512_lanes.h"
#include "nostr_crypto/sha256/lanes.h"

namespace quorvel::sha256::detail {

constinit const Engine avx512_engine = lanes::engine<Avx512Lanes>("avx512", &CpuFeatures::avx512);

}  // namespace quorvel::sha256::detail

#else

QUORVEL_SHA256_NOT_BUILT(avx512);

#endif
