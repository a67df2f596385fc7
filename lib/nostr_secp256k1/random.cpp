// The library's one reader of the system's random device: key generation, nonces, IVs and the
// curve context's seed all draw through here.
#include "nostr_secp256k1/random.h"

#include <quorvel.h>

#include <cstdio>

#include "internal/secure.h"

namespace {

// Our own stream buffer, so the bytes that pass through it can be wiped once the stream is
// closed; a larger draw is read straight into the caller's buffer.
constexpr std::size_t kStreamBuffer = 64;

}  // namespace

namespace quorvel {

bool fill_random(std::span<unsigned char> bytes) noexcept {
    if (bytes.empty()) {
        return false;
    }
    SecretArray<kStreamBuffer> buffer;
    std::FILE *device = std::fopen("/dev/urandom", "rbe");
    if (device == nullptr) {
        return false;
    }
    const bool buffered =
        std::setvbuf(device, reinterpret_cast<char *>(buffer.data()), _IOFBF, buffer.size()) == 0;
    const bool complete =
        buffered && std::fread(bytes.data(), 1, bytes.size(), device) == bytes.size();
    std::fclose(device);
    return complete;
}

}  // namespace quorvel

int nostr_secp256k1_get_random_bytes(unsigned char *buf, size_t len) {
    return buf != nullptr && quorvel::fill_random({buf, len}) ? 1 : 0;
}
