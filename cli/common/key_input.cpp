#include "key_input.h"

#include <quorvel.h>

#include <algorithm>
#include <cstring>

#include "command.h"
#include "secret_text.h"

namespace quorvel::cli {
namespace {

// A key file holds one short line; a larger file is no key file.
constexpr std::size_t kMaxKeyFile = 4096;
// 64 hex digits; an nsec is 63 characters.
constexpr std::size_t kMaxKeyText = 64;

// The private key of a text (blanks around it ignored); path names the file
// it came from, null for standard input.
bool decode_private_key(std::string_view text, const char *path, PrivateKey &key) noexcept {
    const char *quote = path != nullptr ? "'" : "";
    const char *where = path != nullptr ? path : "the first line of standard input";
    text = trim_blanks(text);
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
        report_error("Invalid private key in %s%s%s (expected 64 hex digits or an nsec)", quote,
                     where, quote);
    }
    return status == NOSTR_SUCCESS;
}

}  // namespace

bool read_key_from_file(const char *path, PrivateKey &key) noexcept {
    InputText file;
    return read_text_input({path, true}, kMaxKeyFile, file) &&
           decode_private_key(file.view(), path, key);
}

bool read_key_and_body(const char *key_file, std::size_t limit, InputText &input, PrivateKey &key,
                       std::string_view &body) noexcept {
    const bool key_on_stdin = std::string_view(key_file) == "-";
    if (!key_on_stdin && !read_key_from_file(key_file, key)) {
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
    return decode_private_key(line, nullptr, key);
}

}  // namespace quorvel::cli
