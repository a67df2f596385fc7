// NIP-11 documents: whatever a relay serves, the minimum it announces is a
// difficulty from 0 to 256, or 257 for more than any id can have.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fuzz_support.h"
#include "relay_message.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    const std::string_view document(reinterpret_cast<const char *>(data), size);
    const int bits = quorvel::relay::announced_min_pow(document);
    quorvel::fuzz::require(bits >= 0 && bits <= 257, "announced difficulty in range");
    return 0;
}
