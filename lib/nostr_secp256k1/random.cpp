#include <fcntl.h>
#include <unistd.h>

#include "quorvel.h"

int nostr_secp256k1_get_random_bytes(unsigned char *buf, size_t len) {
    if (buf == nullptr || len == 0) {
        return 0;
    }
    const int device = open("/dev/urandom", O_RDONLY | O_CLOEXEC);
    if (device < 0) {
        return 0;
    }
    const ssize_t delivered = read(device, buf, len);
    close(device);
    return delivered >= 0 && static_cast<size_t>(delivered) == len ? 1 : 0;
}
