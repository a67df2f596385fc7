#include <algorithm>
#include <iterator>

#include "quorvel.h"

namespace {

struct StatusText {
    // Only compared for equality, so rows may stand in any order and codes may have gaps; if two
    // rows shared a code, the earlier one would win.
    int code;
    const char *text;
};

// The NIP-44 codes are deliberately absent: they read as "Unknown error".
constexpr StatusText kStatusTexts[] = {
    {NOSTR_SUCCESS, "Success"},
    {NOSTR_ERROR_INVALID_INPUT, "Invalid input"},
    {NOSTR_ERROR_CRYPTO_FAILED, "Cryptographic operation failed"},
    {NOSTR_ERROR_MEMORY_FAILED, "Memory allocation failed"},
    {NOSTR_ERROR_IO_FAILED, "I/O operation failed"},
    {NOSTR_ERROR_NETWORK_FAILED, "Network operation failed"},
    {NOSTR_ERROR_NIP04_INVALID_FORMAT, "NIP-04 invalid format"},
    {NOSTR_ERROR_NIP04_DECRYPT_FAILED, "NIP-04 decryption failed"},
    {NOSTR_ERROR_NIP04_BUFFER_TOO_SMALL, "NIP-04 buffer too small"},
    {NOSTR_ERROR_NIP19_CHECKSUM, "NIP-19 bad checksum"},
    {NOSTR_ERROR_NIP19_PREFIX, "NIP-19 wrong prefix"},
    {NOSTR_ERROR_NIP19_TLV, "NIP-19 malformed TLV"},
    {NOSTR_ERROR_NIP19_BUFFER_TOO_SMALL, "NIP-19 buffer too small"},
    {NOSTR_ERROR_WRAP_INVALID, "Not a gift wrap that verifies"},
    {NOSTR_ERROR_WRAP_NOT_FOR_KEY, "Gift wrap not for this key"},
    {NOSTR_ERROR_SEAL_INVALID, "Seal invalid: not a signed kind 13 event for this key"},
    {NOSTR_ERROR_RUMOR_INVALID, "Rumor invalid: not an event whose id is its hash"},
    {NOSTR_ERROR_SEAL_AUTHOR_MISMATCH, "Rumor's author differs from the seal's signer"},
};

constexpr const char *kUnknownError = "Unknown error";

constexpr const char *status_text(int code) noexcept {
    // Not std::ranges: the WebAssembly build's library has no ranges algorithms yet.
    const auto *found =
        std::find_if(std::begin(kStatusTexts), std::end(kStatusTexts),
                     [code](const StatusText &entry) { return entry.code == code; });
    // The end pointer means no row matched and must not be dereferenced, so it is tested before
    // the text is read.
    return found != std::end(kStatusTexts) ? found->text : kUnknownError;
}

}  // namespace

// The result is never null and points to a string literal, so it stays valid for the whole run and
// callers must not free it.
const char *nostr_strerror(int error) {
    return status_text(error);
}
