#include "commands.h"

#include <quorvel.h>

#include <cstdlib>
#include <cstring>

#include "command.h"
#include "input.h"
#include "internal/wiped.h"
#include "key_input.h"
#include "keys.h"
#include "output.h"

namespace {

using quorvel::cli::InputText;
using quorvel::cli::report_error;

using CryptFunction = int (*)(const unsigned char *, const unsigned char *, const char *, char *,
                              std::size_t);

// min_text and max_text bound the plain message in bytes, both ends included. Each status code is
// paired with the hint that report_decryption_error prints for it, so the two have to be changed
// together.
struct SchemeEntry {
    const char *name;
    CryptFunction encrypt;
    CryptFunction decrypt;
    std::size_t min_text;
    std::size_t max_text;
    int invalid_format;
    const char *format_hint;
    int decryption_failed;
    const char *failure_hint;
};

// Neither scheme's own limit (2^32 - 1 bytes for NIP-44, none for NIP-04) bounds what a command
// may hold at once: 16 MiB does, the library's limit for NIP-04.
constexpr std::size_t kMaxMessage = std::size_t{1} << 24;

constexpr SchemeEntry kNip44 = {
    "NIP-44",
    nostr_nip44_encrypt,
    nostr_nip44_decrypt,
    1,
    kMaxMessage,
    NOSTR_ERROR_NIP44_INVALID_FORMAT,
    "not the base64 of a version 2 message",
    NOSTR_ERROR_NIP44_DECRYPT_FAILED,
    "MAC mismatch or bad padding: wrong key, or altered payload",
};
constexpr SchemeEntry kNip04 = {
    "NIP-04",
    nostr_nip04_encrypt,
    nostr_nip04_decrypt,
    0,
    kMaxMessage,
    NOSTR_ERROR_NIP04_INVALID_FORMAT,
    "expected <base64>?iv=<base64>",
    NOSTR_ERROR_NIP04_DECRYPT_FAILED,
    "bad padding: wrong key, or altered payload",
};

// Four characters for each started group of three bytes, without a NUL: 3 bytes give 4, 4 bytes
// give 8.
constexpr std::size_t base64_length(std::size_t bytes) noexcept {
    return 4 * ((bytes + 2) / 3);
}

// Room for the payload of a text of either scheme: its padding (at most a
// quarter of the text, or 32 bytes), nonce and MAC or IV, and the NUL.
constexpr std::size_t payload_capacity(std::size_t text_size) noexcept {
    // For 65535 bytes: 65535 + 16383 + 128 = 82046, which takes 109396 characters of base64, and
    // 109428 with the last 32. Those 32 have room for NIP-04's "?iv=", the 24 characters of its
    // 16-byte IV and the NUL, 29 in all.
    return base64_length(text_size + text_size / 4 + 128) + 32;
}

int encrypt(const MsgOptions &options, const SchemeEntry &scheme, const PublicKey &peer) {
    InputText input;
    PrivateKey key;
    std::string_view text;
    if (!quorvel::cli::read_key_and_body(options.key_file, scheme.max_text, input, key, text,
                                         options.passphrase_file)) {
        return EXIT_FAILURE;
    }
    // The library gets the text without a length, so "ab", a NUL and "cd" would be encrypted as
    // "ab" and the rest lost without a word.
    if (text.find('\0') != std::string_view::npos) {
        report_error("The message holds a NUL byte, which the library cannot encrypt");
        return EXIT_FAILURE;
    }
    if (text.size() < scheme.min_text) {
        report_error("Empty message: %s takes %zu to %zu bytes", scheme.name, scheme.min_text,
                     scheme.max_text);
        return EXIT_FAILURE;
    }
    if (text.size() > scheme.max_text) {
        report_error("Message too long: %zu bytes, %s takes at most %zu", text.size(), scheme.name,
                     scheme.max_text);
        return EXIT_FAILURE;
    }
    const quorvel::PlainHeapBuffer payload(payload_capacity(text.size()));
    if (!payload) {
        report_error("Memory allocation failed");
        return EXIT_FAILURE;
    }
    const int status =
        scheme.encrypt(key.data(), peer.data(), text.data(), payload.chars(), payload.size());
    if (status != NOSTR_SUCCESS) {
        report_error("Encryption failed: %s", nostr_strerror(status));
        return EXIT_FAILURE;
    }
    return quorvel::cli::print_line(payload.chars()) ? EXIT_SUCCESS : EXIT_FAILURE;
}

void report_decryption_error(const SchemeEntry &scheme, int status) noexcept {
    if (status == scheme.invalid_format) {
        report_error("Invalid %s payload (%s)", scheme.name, scheme.format_hint);
    } else if (status == scheme.decryption_failed) {
        report_error("Decryption failed (%s)", scheme.failure_hint);
    } else {
        report_error("Decryption failed: %s", nostr_strerror(status));
    }
}

// The input limit is the capacity for the longest message's payload, not max_text itself, since
// base64 and padding make a payload longer than its text.
int decrypt(const MsgOptions &options, const SchemeEntry &scheme, const PublicKey &peer) {
    InputText input;
    PrivateKey key;
    std::string_view body;
    if (!quorvel::cli::read_key_and_body(options.key_file, payload_capacity(scheme.max_text), input,
                                         key, body, options.passphrase_file)) {
        return EXIT_FAILURE;
    }
    // Drops, among other blanks, the newline that encrypt prints after the payload.
    const std::string_view payload = quorvel::cli::trim_blanks(body);
    if (payload.empty()) {
        report_error("No payload received");
        return EXIT_FAILURE;
    }
    if (payload.find('\0') != std::string_view::npos) {
        report_error("Invalid %s payload (it holds a NUL byte)", scheme.name);
        return EXIT_FAILURE;
    }
    // The library reads the payload as C text, and decrypts into at most its size.
    const quorvel::PlainHeapBuffer terminated(payload.size() + 1);
    const quorvel::WipedHeapBuffer text(payload.size() + 1);
    if (!terminated || !text) {
        report_error("Memory allocation failed");
        return EXIT_FAILURE;
    }
    // The trimmed view may end before blanks that are still in the input, so it has no NUL of its
    // own and is copied to get one.
    std::memcpy(terminated.data(), payload.data(), payload.size());
    terminated.chars()[payload.size()] = '\0';
    const int status =
        scheme.decrypt(key.data(), peer.data(), terminated.chars(), text.chars(), text.size());
    if (status != NOSTR_SUCCESS) {
        report_decryption_error(scheme, status);
        return EXIT_FAILURE;
    }
    const std::string_view message = text.chars();
    if (message.size() < scheme.min_text) {
        report_error("Decryption failed (the message is empty, which %s does not allow)",
                     scheme.name);
        return EXIT_FAILURE;
    }
    return quorvel::cli::print_text(message) ? EXIT_SUCCESS : EXIT_FAILURE;
}

}  // namespace

int run_msg_command(const MsgOptions &options) {
    if (options.command == MsgCommand::dm) {
        return send_private_message(options);
    }
    if (options.command == MsgCommand::open) {
        return open_gift_wraps(options);
    }
    const SchemeEntry &scheme = options.scheme == MsgScheme::nip44 ? kNip44 : kNip04;
    PublicKey peer{};
    if (!decode_peer_key(options, peer)) {
        return EXIT_FAILURE;
    }
    return options.command == MsgCommand::encrypt ? encrypt(options, scheme, peer)
                                                  : decrypt(options, scheme, peer);
}
