#include "key_input.h"

#include <quorvel.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstring>

#include "command.h"
#include "passphrase.h"
#include "secret_text.h"

namespace quorvel::cli {
namespace {

// A key file holds one short line; a larger file is no key file.
constexpr std::size_t kMaxKeyFile = 4096;
// 64 hex digits; an nsec is 63 characters.
constexpr std::size_t kMaxKeyText = 64;
constexpr std::string_view kEncryptedPrefix = "ncryptsec1";

bool report_decryption(int status, const char *where) noexcept {
    switch (status) {
        case NOSTR_SUCCESS:
            return true;
        case NOSTR_ERROR_CRYPTO_FAILED:
            report_error(
                "Wrong passphrase for the encrypted key in %s (or the key text was altered)",
                where);
            return false;
        case NOSTR_ERROR_MEMORY_FAILED:
            report_error("Not enough memory to decrypt the encrypted key in %s", where);
            return false;
        default:
            report_error(
                "Invalid encrypted key in %s (an ncryptsec of %d characters, log_n %d "
                "to %d, and a passphrase of UTF-8 text)",
                where, NOSTR_NCRYPTSEC_SIZE - 1, NOSTR_NCRYPTSEC_MIN_LOG_N,
                NOSTR_NCRYPTSEC_MAX_LOG_N);
            return false;
    }
}

// The private key of a text (blanks around it ignored); path names the file
// it came from, null for standard input.
bool decode_private_key(std::string_view text, const char *path, const char *passphrase_path,
                        PrivateKey &key) noexcept {
    const char *quote = path != nullptr ? "'" : "";
    const char *where = path != nullptr ? path : "the first line of standard input";
    text = trim_blanks(text);
    if (is_ncryptsec(text)) {
        return decrypt_private_key(text, where, passphrase_path, key);
    }
    // The library takes the key as C text: a copy that ends where the key does.
    quorvel::SecretArray<kMaxKeyText + 1> terminated;
    const bool fits = text.size() <= kMaxKeyText && text.find('\0') == std::string_view::npos;
    if (fits) {
        std::memcpy(terminated.data(), text.data(), text.size());
    }
    const int status =
        fits ? nostr_decode_nsec(chars(terminated), key.data()) : NOSTR_ERROR_INVALID_INPUT;
    if (status == NOSTR_ERROR_CRYPTO_FAILED) {
        report_error("Private key in %s%s%s is out of range", quote, where, quote);
    } else if (status != NOSTR_SUCCESS) {
        const bool mistyped = fits && has_bad_checksum(chars(terminated));
        report_error(
            "Invalid private key in %s%s%s (%s)", quote, where, quote,
            mistyped ? "an nsec with a bad checksum" : "expected 64 hex digits or an nsec");
    }
    return status == NOSTR_SUCCESS;
}

}  // namespace

bool has_bad_checksum(const char *text) noexcept {
    return nostr_bech32_check(text) == NOSTR_ERROR_NIP19_CHECKSUM;
}

bool is_ncryptsec(std::string_view text) noexcept {
    return text.size() >= kEncryptedPrefix.size() &&
           std::ranges::equal(
               text.substr(0, kEncryptedPrefix.size()), kEncryptedPrefix,
               [](char a, char b) { return std::tolower(static_cast<unsigned char>(a)) == b; });
}

bool decrypt_private_key(std::string_view text, const char *where, const char *passphrase_path,
                         PrivateKey &key, unsigned char *key_security) noexcept {
    std::array<char, NOSTR_NCRYPTSEC_SIZE> terminated{};
    if (text.size() >= terminated.size() || text.find('\0') != std::string_view::npos) {
        return report_decryption(NOSTR_ERROR_INVALID_INPUT, where);
    }
    std::ranges::copy(text, terminated.begin());
    PassphraseText passphrase;
    if (!passphrase_from(passphrase_path, "Passphrase of the encrypted key: ", passphrase)) {
        return false;
    }
    const int status =
        nostr_ncryptsec_decrypt(terminated.data(), chars(passphrase), key.data(), key_security);
    return report_decryption(status, where);
}

bool read_key_from_file(const char *path, PrivateKey &key, const char *passphrase_path) noexcept {
    InputText file;
    return read_text_input({path, true}, kMaxKeyFile, file) &&
           decode_private_key(file.view(), path, passphrase_path, key);
}

bool read_key_and_body(const char *key_file, std::size_t limit, InputText &input, PrivateKey &key,
                       std::string_view &body, const char *passphrase_path) noexcept {
    const bool key_on_stdin = std::string_view(key_file) == "-";
    if (!key_on_stdin && !read_key_from_file(key_file, key, passphrase_path)) {
        return false;
    }
    if (!read_input({}, key_on_stdin ? limit + kMaxKeyFile : limit, input)) {
        return false;
    }
    body = {input.c_str(), input.view().size()};
    if (!key_on_stdin) {
        return true;
    }
    const std::size_t line_end = std::min(body.find('\n'), body.size());
    const std::string_view line = body.substr(0, line_end);
    body.remove_prefix(std::min(line_end + 1, body.size()));
    return decode_private_key(line, nullptr, passphrase_path, key);
}

}  // namespace quorvel::cli
