// The library's one reader of the system's random device: key generation, nonces, IVs and the
// curve context's seed all draw through here.
#include <quorvel.h>

#include <cstdio>

#include "internal/secure.h"
#include "nostr_secp256k1/curve.h"

namespace {

// Our own stream buffer, so the bytes that pass through it can be wiped once the stream is
// closed; a larger draw is read straight into the caller's buffer.
constexpr std::size_t kStreamBuffer = 64;

}  // namespace

bool quorvel::curve::random_bytes(unsigned char *out, std::size_t len) noexcept {
    quorvel::SecretArray<kStreamBuffer> buffer;
    std::FILE *device = std::fopen("/dev/urandom", "rbe");
    if (device == nullptr) {
        return false;
    }
    const bool buffered =
        std::setvbuf(device, reinterpret_cast<char *>(buffer.data()), _IOFBF, buffer.size()) == 0;
    const bool complete = buffered && std::fread(out, 1, len, device) == len;
    std::fclose(device);
    return complete;
}

int nostr_secp256k1_get_random_bytes(unsigned char *buf, size_t len) {
    return buf != nullptr && len != 0 && quorvel::curve::random_bytes(buf, len) ? 1 : 0;
}
